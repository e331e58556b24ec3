// The contraption classes and editor forms the editor tests build, registered
// like the program's own: two contraption types share one form class; three
// more types have no editor of their own (tests give them failing editors
// for their duration).

#include "EditorTestSupport.h"

namespace editortest {
namespace {

ContraptionRegistration<GadgetSP> gadget("EditorTest.Gadget", {1, 1, 0, 0});
ContraptionRegistration<GadgetSP> gizmo("EditorTest.Gizmo", {1, 1, 0, 0});
ContraptionRegistration<GadgetSP> doohickey("EditorTest.Doohickey", {1, 1, 0, 0});
ContraptionRegistration<GadgetSP> gremlin("EditorTest.Gremlin", {1, 1, 0, 0});
ContraptionRegistration<GadgetSP> phantom("EditorTest.Phantom", {1, 1, 0, 0});
ContraptionRegistration<DeckSP> deck("EditorTest.Deck", {1, 1, 0, 0});

ContraptionEditorRegistration<TestForm> gadgetEditor("EditorTest.Gadget");
ContraptionEditorRegistration<TestForm> gizmoEditor("EditorTest.Gizmo");
ContraptionEditorRegistration<DeckForm> deckEditor("EditorTest.Deck");

} // namespace
} // namespace editortest

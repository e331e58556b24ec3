// The contraption classes and editor forms the editor tests build, registered
// like the program's own: two contraption types share one form class.

#include "EditorTestSupport.h"

namespace editortest {
namespace {

ContraptionRegistration<GadgetSP> gadget("EditorTest.Gadget", {1, 1, 0, 0});
ContraptionRegistration<GadgetSP> gizmo("EditorTest.Gizmo", {1, 1, 0, 0});

ContraptionEditorRegistration<TestForm> gadgetEditor("EditorTest.Gadget");
ContraptionEditorRegistration<TestForm> gizmoEditor("EditorTest.Gizmo");

} // namespace
} // namespace editortest

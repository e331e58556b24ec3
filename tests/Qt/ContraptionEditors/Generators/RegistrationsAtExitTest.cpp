// The quiet removal of the filter and generator editors' registrations at
// exit, in a program without an application object, as the real program
// ends after its own has gone.

#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using EditorFactory = Factory<VLContraptionEditorContentWidget>;

// Every row is removed at exit; one whose name is already gone is passed
// over and the rest still go. An exception escaping the exit path would end
// the child through abort instead of its exit code.
TEST(FilterAndGeneratorRegistrationsAtExitDeathTest, ANameAlreadyGoneIsPassedOver)
{
    ASSERT_NE(EditorFactory::instance().findBuilder("SParaEQ"), nullptr);
    EXPECT_EXIT(
        {
            unregisterEditorBuilderQuietly(EditorFactory::builderNamed("SParaEQ"));
            std::exit(EditorFactory::instance().findBuilder("SParaEQ") == nullptr ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace

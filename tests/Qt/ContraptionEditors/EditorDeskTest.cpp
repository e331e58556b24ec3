// Opening editors on a real editors pane, offscreen, with the program's
// document and the test contraptions: reuse of an open editor, contraption
// types whose editor cannot be built, where new editors go, scrolling a far
// editor into sight, and editors reopened by a loaded document.

#include "EditorDeskSupport.h"

#include "Portable/Foundation/PortableFilePath.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ChildProcess.h"
#include "Support/ScratchFolder.h"
#include "Support/XvfbServerNumber.h"

#include <QtCore/QPointer>
#include <QtWidgets/QScrollBar>

#include <gmock/gmock.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

namespace editortest {
namespace {

using EditorDeskTest = EditorDeskFixture;

TEST_F(EditorDeskTest, ReopeningRaisesTheOpenEditor)
{
    GadgetSP& gadget = make("Gadget");
    GadgetSP& other = make("Gizmo");
    VLContraptionEditorFrame* frame = open(gadget);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(viewOf(gadget)->editorVisible());
    EXPECT_TRUE(viewOf(gadget)->editorPlacementKnown());
    VLContraptionEditorFrame* otherFrame = open(other);
    EXPECT_EQ(frames().back(), otherFrame);

    EXPECT_EQ(open(gadget), frame);
    EXPECT_EQ(frames().size(), 2u);
    EXPECT_EQ(frames().back(), frame);
}

// A closed frame lingers on the canvas until its deletion comes round; an
// editor reopened before that is the one found and raised.
TEST_F(EditorDeskTest, AClosedEditorReopenedAtOnceIsTheNewOne)
{
    GadgetSP& gadget = make("Gadget");
    GadgetSP& other = make("Gizmo");
    QPointer<VLContraptionEditorFrame> closed = open(gadget);
    ASSERT_TRUE(closed);
    closed->close();
    EXPECT_EQ(closed->contraptionView(), nullptr);

    VLContraptionEditorFrame* reopened = open(gadget);
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, closed.data());
    EXPECT_TRUE(reopened->isVisible());
    EXPECT_EQ(reopened->contraptionView(), viewOf(gadget));
    open(other);
    EXPECT_EQ(open(gadget), reopened);
    EXPECT_EQ(frames().back(), reopened);

    flushDeletes();
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(pane_->findContraptionEditorFrame(viewOf(gadget)), reopened);
}

// A form that fails half-way through its construction.
class BrokenForm : public VLContraptionEditorContentWidget
{
public:
    BrokenForm(QWidget* parent, ContraptionView* view) : VLContraptionEditorContentWidget(parent, view)
    {
        throw std::runtime_error("the form's resources are missing");
    }
};

TEST_F(EditorDeskTest, TypesWithoutAWorkingEditorLeaveNoTrace)
{
    // A type without a builder, one whose form throws and one whose builder
    // builds nothing.
    ContraptionEditorRegistration<BrokenForm> brokenEditor("EditorTest.Gremlin");
    Constructor<VLContraptionEditorContentWidget> emptyBuilder("EditorTest.Phantom");
    EditorBuilderRegistration emptyEditor(&emptyBuilder);
    struct Case
    {
        const char* type;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"Doohickey", ""},
        {"Gremlin", "The editor of Gremlin could not be built: the form's resources are missing\n"},
        {"Phantom", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GadgetSP& gadget = make(c.type);
        ContraptionView* view = viewOf(gadget);
        view->setEditorPosition(70, 30);
        testing::internal::CaptureStderr();
        pane_->openContraptionEditor(view, true);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
        flushDeletes();
        EXPECT_TRUE(frames().empty());
        EXPECT_FALSE(view->editorVisible());
        EXPECT_FALSE(view->editorPlacementKnown());
        EXPECT_EQ(view->editorX(), 70);
        EXPECT_EQ(view->editorY(), 30);
    }
    EXPECT_THROW(VLContraptionEditorsPane::findEditorBuilder("Doohickey"),
                 Factory<VLContraptionEditorContentWidget>::BuilderNotFoundException);
    EXPECT_EQ(VLContraptionEditorsPane::findEditorBuilder("Phantom"), &emptyEditor);
}

TEST_F(EditorDeskTest, NewEditorsGoToFreePlacesKnownOnesStay)
{
    GadgetSP& first = make("Gadget");
    GadgetSP& second = make("Gadget");
    GadgetSP& third = make("Gizmo");
    VLContraptionEditorFrame* a = open(first);
    EXPECT_EQ(a->pos(), QPoint(0, 0));
    VLContraptionEditorFrame* b = open(second);
    ASSERT_LT(a->width() + b->width(), pane_->width());
    EXPECT_EQ(b->pos(), QPoint(a->width(), 0));
    EXPECT_EQ(viewOf(second)->editorX(), a->width());

    // A view that knows its placement keeps it, free room elsewhere or not.
    open(third)->close();
    flushDeletes();
    ASSERT_TRUE(viewOf(third)->editorPlacementKnown());
    viewOf(third)->setEditorPosition(350, 120);
    EXPECT_EQ(open(third)->pos(), QPoint(350, 120));
}

TEST_F(EditorDeskTest, AFarEditorIsScrolledIntoSightAndPainted)
{
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    GadgetSP& gadget = make("Gadget");
    ContraptionView* view = viewOf(gadget);
    open(gadget)->close();
    flushDeletes();
    view->setEditorPosition(8'000'000, 50);

    VLContraptionEditorFrame* frame = open(gadget, false);
    EXPECT_EQ(frame->pos(), QPoint(8'000'000, 50));
    EXPECT_EQ(pane_->horizontalScrollBar()->value(), 0);
    pane_->ensureEditorVisible(frame);
    const QPoint shown = frame->mapTo(pane_->viewport(), QPoint(0, 0));
    EXPECT_GE(shown.x(), 0);
    EXPECT_LE(shown.x() + frame->width(), pane_->viewport()->width());
    EXPECT_GT(pane_->horizontalScrollBar()->value(), 7'000'000);

    // What the pane shows there is the frame's title bar.
    const QImage picture = pane_->viewport()->grab().toImage();
    const QPoint inTitle =
        shown + QPoint(frame->helpButton()->x() - 10, frame->helpButton()->geometry().center().y());
    EXPECT_EQ(QColor(picture.pixel(inTitle)), appearanceColoursForWidget(frame)->colour("EditorTitleBar"));
}

TEST_F(EditorDeskTest, ALoadedDocumentReopensItsEditorsInPlace)
{
    GadgetSP& gadget = make("Gadget");
    make("Gizmo");
    VLContraptionEditorFrame* frame = open(gadget);
    frame->move(1230, 840);
    const std::string name = gadget.name();

    testsupport::ScratchFolder folder("editor-desk");
    const std::string path = folder.file("open-editor.vlh");
    document_->setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(document_->save());
    frame->close();
    flushDeletes();
    EXPECT_TRUE(frames().empty());

    bool discarded = false;
    ASSERT_TRUE(document_->load(PortableFilePath(path, PortableFilePath::NATIVE_PATH), discarded));
    flushDeletes();
    ASSERT_EQ(frames().size(), 1u);
    VLContraptionEditorFrame* reopened = frames().front();
    EXPECT_EQ(reopened->contraptionView()->contraption().name(), name);
    EXPECT_EQ(reopened->pos(), QPoint(1230, 840));
    EXPECT_TRUE(reopened->isVisible());
    EXPECT_EQ(pane_->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(pane_->verticalScrollBar()->value(), 0);
}

// On a real X server the canvas and the frames have no X windows of their
// own (their masks clip in the pane's backing store), and a frame far out on
// the canvas, scrolled into sight, is drawn where it lies.
TEST(EditorDeskOnX11Test, FramesHaveNoXWindowsAndAFarOneIsDrawn)
{
    // No session bus, as on a desktop without one: given no address, the
    // D-Bus library tries to start a bus for the X display and leaks what it
    // read when it cannot.
    const testsupport::ScratchFolder folder("desk-on-x11");
    const std::string noSessionBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder.path() + "/no-session-bus";
    testsupport::ChildProcess child;
    ASSERT_TRUE(
        child.start({"xvfb-run", "-a", "-n", testsupport::xvfbServerNumber(), "-s", "-screen 0 1024x768x24",
                     "env", "QT_QPA_PLATFORM=xcb", noSessionBus, VELMORA_EDITOR_DESK_ON_X11}));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(9);
    while (child.isRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(child.isRunning()) << child.output();
    ASSERT_TRUE(WIFEXITED(child.waitStatus()) && WEXITSTATUS(child.waitStatus()) == 0) << child.output();
    const std::string output = child.output();
    EXPECT_THAT(output, ::testing::HasSubstr("frames: 3\n"));
    EXPECT_THAT(output, ::testing::HasSubstr("native frames: 0\n"));
    EXPECT_THAT(output, ::testing::HasSubstr("canvas native: 0\n"));
    EXPECT_THAT(output, ::testing::HasSubstr("far frame x: 8000000 "));
    // The pane's X window has no child windows at all.
    EXPECT_THAT(output, ::testing::ContainsRegex("0 children\\."));
    std::smatch colours;
    ASSERT_TRUE(
        std::regex_search(output, colours, std::regex("far title: (#[0-9a-f]{6}) expected: (#[0-9a-f]{6})")))
        << output;
    EXPECT_EQ(colours[1].str(), colours[2].str()) << output;
}

} // namespace
} // namespace editortest

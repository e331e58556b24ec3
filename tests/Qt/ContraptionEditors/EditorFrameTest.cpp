// Editor frames on a real editors pane, offscreen, with the program's document
// and the test contraption: their size on the grid, their title, closing,
// selection, dragging and resizing by the pointer, what reaches the
// contraption's view and the saved document, and their painting.

#include "EditorDeskSupport.h"

#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Qt/ContraptionEditors/ContraptionTitleBarLabel.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ChildProcess.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <QtCore/QFile>

#include <cstdlib>
#include <fstream>
#include <map>

namespace editortest {
namespace {

// Mouse events with explicit global positions: a drag moves the frame under
// the pointer, so positions are kept in global terms and mapped into the
// frame as it is at each event.
class PointerOnFrame
{
public:
    explicit PointerOnFrame(QWidget& frame) : frame_(frame) {}

    void hover(QPoint local)
    {
        send(QEvent::MouseMove, frame_.mapToGlobal(local), Qt::NoButton, Qt::NoButton);
    }
    void press(QPoint local)
    {
        global_ = frame_.mapToGlobal(local);
        send(QEvent::MouseButtonPress, global_, Qt::LeftButton, Qt::LeftButton);
    }
    void moveBy(QPoint delta)
    {
        global_ += delta;
        send(QEvent::MouseMove, global_, Qt::NoButton, Qt::LeftButton);
    }
    void release() { send(QEvent::MouseButtonRelease, global_, Qt::LeftButton, Qt::NoButton); }

private:
    void send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        const QPointF local = frame_.mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&frame_, &event);
    }

    QWidget& frame_;
    QPoint global_;
};

bool hasResizeCursor(const QWidget& widget)
{
    if (!widget.testAttribute(Qt::WA_SetCursor))
        return false;
    const Qt::CursorShape shape = widget.cursor().shape();
    return shape == Qt::SizeHorCursor || shape == Qt::SizeVerCursor || shape == Qt::SizeFDiagCursor ||
           shape == Qt::SizeBDiagCursor;
}

using EditorFrameTest = EditorDeskFixture;

TEST_F(EditorFrameTest, FixedSizeContentGivesAnOuterSizeOnTheGrid)
{
    GadgetSP& gadget = make("Gadget");
    auto* frame = new VLContraptionEditorFrame(pane_->canvas(), viewOf(gadget));
    auto* form = new TestForm(frame, viewOf(gadget));
    form->setFixedSize(203, 97);
    frame->setContentWidget(form);
    frame->show();
    QApplication::processEvents();

    EXPECT_EQ(frame->width() % 10, 0) << frame->width();
    EXPECT_EQ(frame->height() % 10, 0) << frame->height();
    EXPECT_EQ(frame->size(), frame->frameSizeForContent(QSize(203, 97)));
    EXPECT_EQ(form->size(), QSize(203, 97));
    // The content lies below the separator, inside the frame.
    EXPECT_GE(form->y(), frame->separator()->geometry().bottom());
    EXPECT_TRUE(frame->rect().contains(form->geometry()));
    // The frame stays non-native: only a plug-in's editor would need a window.
    EXPECT_FALSE(frame->testAttribute(Qt::WA_NativeWindow));
    EXPECT_FALSE(pane_->canvas()->testAttribute(Qt::WA_NativeWindow));
}

// The title row as the user reads it: left to right the name, "?", the
// preset number and the close cross, with their tool tips and fonts.
TEST_F(EditorFrameTest, TheTitleRowsButtons)
{
    GadgetSP& gadget = make("Gadget");
    VLContraptionEditorFrame* frame = open(gadget);
    ASSERT_NE(frame, nullptr);
    const int height = 17 - frame->contentsMargins().left();
    const QFont labelFont = frame->titleLabel()->font();
    EXPECT_EQ(labelFont.weight(), QFont::Bold);

    struct Case
    {
        const char* what;
        VLToolButton* button;
        QString text;
        QString toolTip;
        bool labelFont;
    };
    const std::vector<Case> cases = {
        {"help", frame->helpButton(), QStringLiteral("?"), QStringLiteral("Help"), false},
        {"presets", frame->presetsButton(), QStringLiteral("--"), QStringLiteral("Presets"), true},
        {"close", frame->closeButton(), QString(), QStringLiteral("Close"), false},
    };
    int left = frame->titleLabel()->geometry().right();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.button->text(), c.text);
        EXPECT_EQ(c.button->toolTip(), c.toolTip);
        EXPECT_TRUE(c.button->autoRaise());
        EXPECT_EQ(c.button->height(), height);
        EXPECT_GT(c.button->x(), left);
        left = c.button->x();
        const QFont font = c.button->font();
        if (c.labelFont) {
            EXPECT_EQ(font, labelFont);
        } else {
            EXPECT_EQ(font.family(), QStringLiteral("Arial"));
            // The set-up's metric twin stands in for the family.
            EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
            EXPECT_EQ(font.pointSize(), 8);
            EXPECT_EQ(font.weight(), QFont::Black);
            EXPECT_EQ(font.stretch(), int(QFont::Expanded));
            EXPECT_EQ(c.button->width(), 15);
        }
    }
    EXPECT_EQ(frame->helpButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_EQ(frame->presetsButton()->toolButtonStyle(), Qt::ToolButtonTextOnly);
    EXPECT_EQ(frame->closeButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_FALSE(frame->closeButton()->icon().isNull());
    EXPECT_TRUE(frame->presetsButton()->property("VLIsPresetButton").toBool());
    EXPECT_EQ(frame->presetsButton()->width(),
              QFontMetrics(labelFont).horizontalAdvance(QStringLiteral("000")) + 6);
}

TEST_F(EditorFrameTest, TheTitleFollowsRenames)
{
    GadgetSP& gadget = make("Gadget");
    VLContraptionEditorFrame* frame = open(gadget);
    ASSERT_NE(frame, nullptr);
    frame->contentWidget()->setFixedSize(300, 100);
    QApplication::processEvents();
    EXPECT_EQ(frame->titleText(), QString::fromStdString(gadget.name()));

    const QString longName =
        QStringLiteral("A contraption whose name runs on far beyond its editor's title bar");
    gadget.setName(longName.toStdString());
    ContraptionTitleBarLabel* label = frame->titleLabel();
    EXPECT_EQ(frame->titleText(), longName);
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("..."))) << label->text().toStdString();
    EXPECT_TRUE(longName.startsWith(label->text().chopped(3)));
    EXPECT_EQ(label->toolTip(), longName);

    gadget.setName("Short");
    EXPECT_EQ(label->text(), QStringLiteral("Short"));
    EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(EditorFrameTest, DeletingTheContraptionClosesItsEditor)
{
    GadgetSP& gadget = make("Gadget");
    GadgetSP& other = make("Gizmo");
    QPointer<VLContraptionEditorFrame> frame = open(gadget);
    QPointer<VLContraptionEditorFrame> kept = open(other);
    ASSERT_TRUE(frame && kept);

    document_->patch().destroyContraption(&gadget);
    flushDeletes();
    EXPECT_TRUE(frame.isNull());
    EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(frames().size(), 1u);
}

TEST_F(EditorFrameTest, ClosingOneSomeOrAll)
{
    std::vector<GadgetSP*> gadgets;
    for (int i = 0; i < 3; ++i)
        gadgets.push_back(&make("Gadget"));
    std::vector<QPointer<VLContraptionEditorFrame>> opened;
    for (GadgetSP* gadget : gadgets)
        opened.emplace_back(open(*gadget));

    // "Close All But This" from the editor's menu leaves only that one.
    QMenu* menu = opened[1]->contentWidget()->editorMenu();
    QAction* closeOthers = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Close All But This"))
            closeOthers = action;
    }
    ASSERT_NE(closeOthers, nullptr);
    closeOthers->trigger();
    flushDeletes();
    EXPECT_TRUE(opened[0].isNull());
    EXPECT_FALSE(opened[1].isNull());
    EXPECT_TRUE(opened[2].isNull());
    EXPECT_FALSE(viewOf(*gadgets[0])->editorVisible());
    EXPECT_TRUE(viewOf(*gadgets[1])->editorVisible());

    // The close button closes its own frame; with Shift, every frame.
    opened[0] = open(*gadgets[0]);
    opened[2] = open(*gadgets[2]);
    QTest::mouseClick(opened[0]->closeButton(), Qt::LeftButton);
    flushDeletes();
    EXPECT_TRUE(opened[0].isNull());
    EXPECT_EQ(frames().size(), 2u);

    QTest::mouseClick(opened[2]->closeButton(), Qt::LeftButton, Qt::ShiftModifier);
    flushDeletes();
    EXPECT_TRUE(frames().empty());
    for (GadgetSP* gadget : gadgets)
        EXPECT_FALSE(viewOf(*gadget)->editorVisible());
    // The desk is empty again.
    EXPECT_EQ(pane_->horizontalScrollBar()->maximum(), 0);
}

// "?" asks the help viewer (a stand-in that records the one command it
// reads, then leaves) for the page of the contraption's class.
TEST_F(EditorFrameTest, TheHelpButtonShowsTheClassPage)
{
    testsupport::ScratchFolder folder("editor-help");
    const std::string viewer = folder.file("viewer");
    const std::string input = folder.file("input");
    std::ofstream(viewer) << "#!/bin/sh\nIFS= read -r line && printf '%s\\n' \"$line\" > '" << input << "'\n";
    QFile::setPermissions(QString::fromStdString(viewer),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setHelpViewerProgram(QString::fromStdString(viewer));

    GadgetSP& gadget = make("Gizmo");
    VLContraptionEditorFrame* frame = open(gadget);
    QTest::mouseClick(frame->helpButton(), Qt::LeftButton);
    // The command reaches the viewer as the event loop runs.
    const auto recorded = [&] {
        QApplication::processEvents();
        return testsupport::commandOutput("cat '" + input + "' 2>/dev/null");
    };
    EXPECT_TRUE(testsupport::waitUntil([&] { return !recorded().empty(); }, std::chrono::milliseconds(5000),
                                       testsupport::HEAVY_POLL));
    EXPECT_EQ(recorded(),
              "setSource qthelp://org.velmora.help/doc/topics/contraption_ref/Gizmo.htm;syncContents;\n");
    setHelpViewerProgram(QString());
}

TEST_F(EditorFrameTest, APressInsideSelectsTheContraption)
{
    GadgetSP& gadget = make("Gadget");
    GadgetSP& other = make("Gizmo");
    VLContraptionEditorFrame* frame = open(gadget);
    VLContraptionEditorFrame* otherFrame = open(other);
    PatcherSelection& selection = document_->patcherSelection();
    selection.selectContraption(viewOf(other));
    EXPECT_TRUE(otherFrame->isSelected());
    EXPECT_FALSE(frame->isSelected());

    // A press on a form widget deep inside the frame.
    auto* form = dynamic_cast<TestForm*>(frame->contentWidget());
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->pi_UseADC, Qt::LeftButton);
    ASSERT_EQ(selection.selectedContraptionCount(), 1);
    EXPECT_EQ(selection.selectedContraptions().front(), viewOf(gadget));
    EXPECT_TRUE(frame->isSelected());
    EXPECT_FALSE(otherFrame->isSelected());
    // Raised above the other.
    EXPECT_EQ(frames().back(), frame);
}

TEST_F(EditorFrameTest, DraggingTheTitleBarMovesInGridSteps)
{
    GadgetSP& gadget = make("Gadget");
    VLContraptionEditorFrame* frame = open(gadget);
    frame->contentWidget()->setFixedSize(200, 100);
    QApplication::processEvents();
    frame->move(100, 100);
    PointerOnFrame pointer(*frame);

    pointer.press(QPoint(20, 8));
    pointer.moveBy(QPoint(7, 0));
    EXPECT_EQ(frame->pos(), QPoint(100, 100));
    pointer.moveBy(QPoint(6, 0));
    EXPECT_EQ(frame->pos(), QPoint(110, 100));
    // 3 pixels were kept: 7 more make another step.
    pointer.moveBy(QPoint(7, 0));
    EXPECT_EQ(frame->pos(), QPoint(120, 100));
    pointer.moveBy(QPoint(-4, 25));
    EXPECT_EQ(frame->pos(), QPoint(120, 120));
    // Never past the canvas origin.
    pointer.moveBy(QPoint(-500, -500));
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
    pointer.release();

    // The view follows, and so does the saved document.
    EXPECT_EQ(viewOf(gadget)->editorX(), 0);
    EXPECT_EQ(viewOf(gadget)->editorY(), 0);

    // Below the title band nothing moves.
    pointer.press(QPoint(100, 60));
    pointer.moveBy(QPoint(40, 40));
    pointer.release();
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
}

// A box that opens during a drag takes the button's release, so the dragged
// frame never hears it. The next press must start a drag of its own, on
// another frame or on the same one, not be refused nor continue the old one.
TEST_F(EditorFrameTest, ADragWhoseReleaseWasLostDoesNotHoldUpTheNext)
{
    VLContraptionEditorFrame* first = open(make("Gadget"));
    VLContraptionEditorFrame* second = open(make("Gadget"));
    for (VLContraptionEditorFrame* frame : {first, second})
        frame->contentWidget()->setFixedSize(200, 100);
    QApplication::processEvents();
    first->move(100, 100);
    second->move(400, 100);
    PointerOnFrame onFirst(*first);
    PointerOnFrame onSecond(*second);

    onFirst.press(QPoint(20, 8));
    onFirst.moveBy(QPoint(20, 0));
    ASSERT_EQ(first->pos(), QPoint(120, 100));
    // The release went to the box.

    onSecond.press(QPoint(20, 8));
    onSecond.moveBy(QPoint(0, 30));
    onSecond.release();
    EXPECT_EQ(second->pos(), QPoint(400, 130));
    EXPECT_EQ(first->pos(), QPoint(120, 100));

    // The same frame, pressed again far from where its lost drag ended,
    // moves only by what the new drag moves.
    onFirst.press(QPoint(20, 8));
    onFirst.moveBy(QPoint(20, 0));
    // The release is lost once more.
    onFirst.press(QPoint(150, 8));
    onFirst.moveBy(QPoint(0, 10));
    onFirst.release();
    EXPECT_EQ(first->pos(), QPoint(140, 110));
}

TEST_F(EditorFrameTest, ResizeCursorsOnlyForAResizableForm)
{
    GadgetSP& gadget = make("Gadget");
    VLContraptionEditorFrame* frame = open(gadget);
    VLContraptionEditorContentWidget* form = frame->contentWidget();
    form->setFixedSize(300, 200);
    QApplication::processEvents();
    const int w = frame->width();
    const int h = frame->height();
    PointerOnFrame pointer(*frame);

    const std::vector<QPoint> border = {{2, 2}, {w / 2, 1}, {w - 2, h / 2}, {w - 2, h - 2}, {1, h - 10}};
    for (QPoint at : border) {
        pointer.hover(at);
        EXPECT_FALSE(hasResizeCursor(*frame)) << at.x() << "," << at.y();
    }

    form->setMinimumSize(100, 80);
    form->setMaximumSize(400, 300);
    form->setUserResizable(true);
    QApplication::processEvents();
    struct Case
    {
        QPoint at;
        bool resize;
        Qt::CursorShape shape;
    };
    const std::vector<Case> cases = {
        {{2, 2}, true, Qt::SizeFDiagCursor},          {{18, 1}, true, Qt::SizeFDiagCursor},
        {{19, 1}, true, Qt::SizeVerCursor},           {{w - 2, 2}, true, Qt::SizeBDiagCursor},
        {{w - 18, h - 2}, true, Qt::SizeFDiagCursor}, {{w - 19, h - 2}, true, Qt::SizeVerCursor},
        {{2, h - 18}, true, Qt::SizeBDiagCursor},     {{2, h / 2}, true, Qt::SizeHorCursor},
        {{w - 3, h / 2}, true, Qt::SizeHorCursor},    {{w / 2, h / 2}, false, Qt::ArrowCursor},
        {{w / 2, 10}, false, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        pointer.hover(c.at);
        EXPECT_EQ(hasResizeCursor(*frame), c.resize) << c.at.x() << "," << c.at.y();
        if (c.resize) {
            EXPECT_EQ(frame->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
        }
    }
}

// A resize by the bottom-right corner grows in grid steps and stops at the
// content's maximum; one by the top-left corner keeps the opposite corner.
// Both reach the view and the saved document.
TEST_F(EditorFrameTest, ResizingStopsAtTheMaximumAndIsSaved)
{
    GadgetSP& gadget = make("Gadget");
    ContraptionView* view = viewOf(gadget);
    view->setPersistEditorSize(true);
    VLContraptionEditorFrame* frame = open(gadget);
    VLContraptionEditorContentWidget* form = frame->contentWidget();
    form->setMinimumSize(100, 80);
    form->setMaximumSize(400, 300);
    form->setUserResizable(true);
    QApplication::processEvents();
    frame->setGeometry(200, 150, 300, 200);
    const QSize maximum = frame->frameSizeForContent(QSize(400, 300));
    PointerOnFrame pointer(*frame);

    pointer.hover(QPoint(frame->width() - 2, frame->height() - 2));
    pointer.press(QPoint(frame->width() - 2, frame->height() - 2));
    pointer.moveBy(QPoint(23, 9));
    EXPECT_EQ(frame->geometry(), QRect(200, 150, 320, 200));
    pointer.moveBy(QPoint(2000, 2000));
    EXPECT_EQ(frame->size(), maximum);
    EXPECT_EQ(frame->pos(), QPoint(200, 150));
    pointer.release();
    EXPECT_EQ(view->editorWidth(), maximum.width());
    EXPECT_EQ(view->editorHeight(), maximum.height());

    pointer.hover(QPoint(2, 2));
    pointer.press(QPoint(2, 2));
    pointer.moveBy(QPoint(50, 40));
    const QRect afterTopLeft = frame->geometry();
    EXPECT_EQ(afterTopLeft.topLeft(), QPoint(250, 190));
    EXPECT_EQ(afterTopLeft.bottomRight(), QRect(QPoint(200, 150), maximum).bottomRight());
    pointer.release();

    testsupport::ScratchFolder folder("editor-frame");
    const std::string path = folder.file("placement.vlh");
    document_->setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(document_->save());
    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "for v in ET.parse(sys.argv[1]).getroot().iter('contraption-view'):\n"
        "    print(v.get('editor-x'), v.get('editor-y'), v.get('editor-width'), v.get('editor-height'))\n";
    const std::string printed = testsupport::runPythonPeer("-c \"" + script + "\" '" + path + "'");
    const std::string expected = std::to_string(afterTopLeft.x()) + " " + std::to_string(afterTopLeft.y()) +
                                 " " + std::to_string(afterTopLeft.width()) + " " +
                                 std::to_string(afterTopLeft.height()) + "\n";
    EXPECT_EQ(printed, expected);
}

// Placements read from a document are outside input: a stored place beyond
// the canvas or below zero, and a stored size beyond the frame's limits, are
// brought within them when the frame shows.
TEST_F(EditorFrameTest, StoredPlacementsAreMadeSafe)
{
    GadgetSP& gadget = make("Gadget");
    ContraptionView* view = viewOf(gadget);
    view->setPersistEditorSize(true);
    struct Case
    {
        QPoint stored;
        QSize storedSize;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {{-35, 47}, {0, 0}, {0, 40}},
        {{999'999, 12}, {5000, 4000}, {999'990, 10}},
        {{123, 456}, {20, 10}, {120, 450}},
    };
    for (const Case& c : cases) {
        view->setEditorPosition(c.stored.x(), c.stored.y());
        if (!c.storedSize.isEmpty())
            view->setEditorSize(c.storedSize.width(), c.storedSize.height());
        auto* frame = new VLContraptionEditorFrame(pane_->canvas(), view);
        auto* form = new TestForm(frame, view);
        form->setMinimumSize(100, 80);
        form->setMaximumSize(400, 300);
        frame->setContentWidget(form);
        frame->show();
        EXPECT_EQ(frame->pos(), c.expected) << c.stored.x() << "," << c.stored.y();
        EXPECT_GE(frame->width(), frame->minimumWidth());
        EXPECT_LE(frame->width(), frame->maximumWidth());
        EXPECT_LE(frame->height(), frame->maximumHeight());
        EXPECT_GE(frame->height(), frame->minimumHeight());
        frame->close();
        flushDeletes();
    }
}

TEST_F(EditorFrameTest, PaintingInBothSchemes)
{
    GadgetSP& gadget = make("Gadget");
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        SCOPED_TRACE(schemeName(scheme));
        useColourScheme(scheme);
        VLContraptionEditorFrame* frame = open(gadget);
        frame->contentWidget()->setFixedSize(300, 200);
        frame->move(40, 30);
        QApplication::processEvents();
        const AppearanceColours* colours = appearanceColoursForWidget(frame);
        ASSERT_FALSE(isFallbackAppearanceColours(colours));

        for (bool selected : {false, true}) {
            SCOPED_TRACE(selected ? "selected" : "not selected");
            document_->patcherSelection().deselectAll();
            if (selected)
                document_->patcherSelection().selectContraption(viewOf(gadget));
            ASSERT_EQ(frame->isSelected(), selected);
            QApplication::processEvents();
            // The frame as the canvas shows it, mask and all.
            const QImage shown = pane_->canvas()->grab(frame->geometry()).toImage();
            const QColor canvasColour = pane_->canvas()->palette().color(QPalette::Button);

            const QPoint inTitle(frame->helpButton()->x() - 10, frame->helpButton()->geometry().center().y());
            EXPECT_EQ(QColor(shown.pixel(inTitle)),
                      colours->colour(selected ? "HighlightedSchematicFill" : "EditorTitleBar"));
            const QColor edge = shown.pixel(1, frame->height() / 2);
            if (selected)
                EXPECT_EQ(edge, colours->colour("HighlightedSchematicLine"));
            else
                EXPECT_EQ(edge, frame->palette().color(QPalette::Mid));
            EXPECT_EQ(QColor(shown.pixel(0, 0)), canvasColour);

            // The body's gradient begins at the separator (the row below it
            // holds the body's outline).
            const int s = frame->separator()->y();
            const QGradientStops stops = colours->windowGradient().gradient()->stops();
            ASSERT_GE(stops.size(), 2);
            const QColor top = stops.front().second;
            const QColor bottom = stops.back().second;
            ASSERT_NE(top, bottom);
            const QColor nearSeparator = shown.pixel(3, s + 2);
            const QColor below = shown.pixel(3, s + 62);
            EXPECT_EQ(below, bottom);
            const int tolerance = 2 + std::abs(top.red() - bottom.red()) * 3 / 60;
            EXPECT_NEAR(nearSeparator.red(), top.red(), tolerance);
            EXPECT_NEAR(nearSeparator.green(), top.green(),
                        2 + std::abs(top.green() - bottom.green()) * 3 / 60);
            EXPECT_NEAR(nearSeparator.blue(), top.blue(), 2 + std::abs(top.blue() - bottom.blue()) * 3 / 60);
        }
        frame->close();
        flushDeletes();
    }
}

// The two close icons are drawn once for all frames: a second frame with the
// same palette reuses them, a palette with other colours draws them again.
TEST_F(EditorFrameTest, CloseIconsAreSharedAndRedrawnForOtherColours)
{
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    GadgetSP& first = make("Gadget");
    GadgetSP& second = make("Gadget");
    open(first);
    QApplication::processEvents();
    const int drawn = VLContraptionEditorFrame::closeIconDrawCount();
    EXPECT_GT(drawn, 0);
    open(second);
    QApplication::processEvents();
    EXPECT_EQ(VLContraptionEditorFrame::closeIconDrawCount(), drawn);
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    QApplication::processEvents();
    EXPECT_GT(VLContraptionEditorFrame::closeIconDrawCount(), drawn);
    // Both frames took the new pair; drawing it again for the second frame
    // was not needed.
    EXPECT_LE(VLContraptionEditorFrame::closeIconDrawCount(), drawn + 1);
}

} // namespace
} // namespace editortest

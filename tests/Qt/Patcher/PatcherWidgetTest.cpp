// The patcher view on a real document: zooming with Ctrl and the wheel
// within its limits, Backspace and Delete on the selection and on a name
// being edited, and the palette's drag payload, byte for byte against
// Python's struct, and as real drags (on an X server of their own, where a
// drag's source is known) from the palette into the view.

#include "PatcherTestSupport.h"

#include "Qt/Patcher/ContraptionTreeWidget.h"
#include "Qt/Patcher/PatcherInteractors.h"
#include "Qt/Patcher/PatcherNodeTextItem.h"
#include "Qt/Patcher/PatcherWidget.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Support/XvfbServerNumber.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QTextCursor>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>

#include <cmath>
#include <fstream>

namespace patchertest {
namespace {

// A document, its model and a patcher view whose scene the model feeds.
class PatcherWidgetFixture : public ::testing::Test
{
protected:
    // The panel is told the scene before the model is attached, so whatever the model asks of the
    // panel from then on finds panel_.scene set. The fixed 500 by 500 size gives the wheel and
    // scroll tests a known viewport to work in.
    PatcherWidgetFixture() : folder_("patcher-widget"), model_(document_, panel_)
    {
        panel_.scene = widget_.patcherScene();
        widget_.patcherScene()->setPatchModel(&model_);
        widget_.resize(500, 500);
    }
    // This body runs before any member is destroyed. model_ is declared last and so goes first,
    // while widget_ and its scene still live; detaching here keeps the scene from holding a
    // pointer to a model that is gone.
    ~PatcherWidgetFixture() override { widget_.patcherScene()->setPatchModel(nullptr); }

    // createContraption takes no position, so the place is set on the document's views first. The
    // returned pointer stays the patch's: tests that want the contraption gone call
    // destroyContraption and do not delete it.
    SignalProcessor* make(const char* shortName, int32_t x, int32_t y)
    {
        document_.contraptionViews().setNewViewPosition(x, y);
        return document_.patch().createContraption(builder(shortName));
    }
    // The cast is unchecked and relies on the view's node being the scene's PatcherNode. Ask again
    // after creating or destroying contraptions rather than keeping the result, as a node goes
    // with its contraption.
    PatcherNode* node(const SignalProcessor* contraption)
    {
        return static_cast<PatcherNode*>(document_.contraptionViews().viewOf(contraption)->patcherNode());
    }
    std::string text() { return editingtest::savedText(document_, folder_); }

    // One notch is 120, Qt's usual unit of wheel angle. The turn goes into the vertical angle
    // delta and the pixel delta stays empty, as with a plain mouse wheel. sendEvent delivers at
    // once, so a caller can read the scale or the scroll bar on its next line.
    void wheel(int delta, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(100, 100);
        QWheelEvent event(at, widget_.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget_.viewport(), &event);
    }

    // The order of these members matters: model_ is built from document_ and panel_, and must
    // therefore be declared after them. Destruction runs in reverse, so the model goes before what
    // it refers to.
    testsupport::ScratchFolder folder_;
    VLDocument document_;
    RecordingPanel panel_;
    PatcherWidget widget_;
    VLPatchModel model_;
};

using PatcherWidgetZoom = PatcherWidgetFixture;

// Qt's positive wheel delta is a turn away from the user, which zooms out.
TEST_F(PatcherWidgetZoom, NotchesTowardsTheUserZoomInUpToTheLimitAndNoFurther)
{
    QSignalSpy changed(&widget_, &PatcherWidget::viewScaleChanged);
    struct Step
    {
        int notches;
        double scale;
        int emitted;
    };
    // The rows build on each other and emitted is the running total. A notch multiplies the scale
    // by the square root of 2: ten give 2^5 = 32, and three more give 2^6.5, about 90.51. A
    // fourteenth would give 128, which is over the upper limit, so the last row keeps both the
    // scale and the count.
    const Step steps[] = {{10, 32.0, 10}, {3, 90.50966799187809, 13}, {1, 90.50966799187809, 13}};
    for (const Step& step : steps) {
        for (int i = 0; i < step.notches; ++i)
            wheel(-120, Qt::ControlModifier);
        EXPECT_NEAR(widget_.viewScale(), step.scale, 1e-9);
        EXPECT_EQ(changed.count(), step.emitted);
    }
}

TEST_F(PatcherWidgetZoom, AStepOutBelowTheLowerLimitIsRefusedSilently)
{
    // From 0.08 one notch out would give about 0.057, under the lower limit of 0.07. The whole
    // step is refused: the scale is not clamped to 0.07, and no signal goes out. Setting the
    // transform directly puts the view near the limit without dozens of notches.
    widget_.setTransform(QTransform::fromScale(0.08, 0.08));
    QSignalSpy changed(&widget_, &PatcherWidget::viewScaleChanged);
    wheel(120, Qt::ControlModifier);
    EXPECT_NEAR(widget_.viewScale(), 0.08, 1e-12);
    EXPECT_EQ(changed.count(), 0);
    // Both limits themselves are allowed.
    widget_.setTransform(QTransform::fromScale(0.14, 0.14));
    // 0.14 times 0.5 lands on 0.07 itself. The count of exactly one signal afterwards also shows
    // that setTransform, called just before, does not emit viewScaleChanged.
    EXPECT_TRUE(widget_.zoomBy(0.5));
    EXPECT_NEAR(widget_.viewScale(), 0.07, 1e-12);
    EXPECT_EQ(changed.count(), 1);
    // 50 times 2 reaches 100 and is taken; a further factor of 1.01 would make 101 and is refused.
    // The return value tells a caller whether the step was applied.
    widget_.setTransform(QTransform::fromScale(50, 50));
    EXPECT_TRUE(widget_.zoomBy(2.0));
    EXPECT_FALSE(widget_.zoomBy(1.01));
}

TEST_F(PatcherWidgetZoom, WithoutCtrlTheWheelScrollsAndKeepsTheScale)
{
    // The scene must be larger than the 500 pixel view, or the scroll bar would have no range and
    // its value could not change whatever the wheel did.
    widget_.setSceneRect(0, 0, 3000, 3000);
    QSignalSpy changed(&widget_, &PatcherWidget::viewScaleChanged);
    const int before = widget_.verticalScrollBar()->value();
    wheel(-120, Qt::NoModifier);
    EXPECT_GT(widget_.verticalScrollBar()->value(), before);
    EXPECT_DOUBLE_EQ(widget_.viewScale(), 1.0);
    EXPECT_EQ(changed.count(), 0);
}

using PatcherWidgetKeys = PatcherWidgetFixture;

TEST_F(PatcherWidgetKeys, BackspaceDeletesTheSelectionAsOneClear)
{
    SignalProcessor* source = make("PtSource", 20, 20);
    SignalProcessor* sink = make("PtSink", 20, 120);
    // The wire hangs on both contraptions that are about to be deleted and is itself selected too.
    // Clearing therefore meets it by two routes and must still remove it once, in a way that a
    // single undo can restore.
    ProcessingConnection* wire = document_.patch().connectAudio(source, 0, sink, 0);
    const std::string before = text();
    PatcherSelection& selection = document_.patcherSelection();
    selection.selectContraption(document_.contraptionViews().viewOf(source));
    selection.selectContraption(document_.contraptionViews().viewOf(sink));
    selection.selectAudioConnection(wire);
    // Measured after the setup, so that creating and connecting do not count. The key press must
    // add exactly one entry; three separate deletions would add more and fail below.
    const std::size_t stack = document_.undoHistory().undoStackSize();
    QTest::keyClick(&widget_, Qt::Key_Backspace);
    EXPECT_TRUE(document_.patch().graph().nodes().empty());
    EXPECT_TRUE(widget_.patcherScene()->nodes().empty());
    ASSERT_EQ(document_.undoHistory().undoStackSize(), stack + 1);
    EXPECT_EQ(document_.undoHistory().undoVerbName(), "Clear");
    // One undo has to bring back the nodes, the wire and their data: the saved text is compared as
    // a whole, so a lost position or connection shows up as well as a missing node.
    ASSERT_TRUE(document_.undoHistory().undo());
    EXPECT_EQ(text(), before);
}

// While a name is edited, the keys that edit it reach it instead of the
// window's shortcuts, and Delete takes a character, not the contraption.
TEST_F(PatcherWidgetKeys, KeysOfANameBeingEditedNeverTriggerShortcuts)
{
    struct KeyCase
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const KeyCase cases[] = {{"Delete", Qt::Key_Delete, Qt::NoModifier},
                             {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
                             {"Space", Qt::Key_Space, Qt::NoModifier},
                             {"Ctrl+A", Qt::Key_A, Qt::ControlModifier},
                             {"Ctrl+C", Qt::Key_C, Qt::ControlModifier}};
    // The window takes widget_ as a child and would delete it when it is destroyed. giveBack is
    // declared after the window and so runs before it, on the normal way out and on an early
    // return from a failed ASSERT alike. Its deleter deletes nothing, it just takes the view back
    // out.
    QMainWindow window;
    window.setCentralWidget(&widget_);
    // The view is the fixture's: the window must not delete it.
    const std::unique_ptr<QMainWindow, void (*)(QMainWindow*)> giveBack(&window, [](QMainWindow* w) {
        w->takeCentralWidget();
    });
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gives the window a shortcut on the very key it is about to send. Qt lets a
        // shortcut win over the focused widget unless the key is claimed for editing, so a label
        // that failed to claim it would show up as a triggered action.
        auto* action = new QAction(&window);
        action->setShortcut(QKeySequence(c.key | c.modifiers));
        window.addAction(action);
        QSignalSpy fired(action, &QAction::triggered);
        SignalProcessor* box = make("PtBox11", 40, 40);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // The window must be exposed and active before the view's focus counts. The assertion on
        // the scene's focus item below makes sure that the key goes to the label: with the focus
        // elsewhere, Delete would mean something quite different.
        widget_.setFocus();
        node(box)->beginRename();
        PatcherNodeTextItem* label = node(box)->label();
        ASSERT_EQ(widget_.scene()->focusItem(), label);
        QTextCursor cursor = label->textCursor();
        // Setting the position also drops any selection made when renaming began. With the cursor
        // at the start, Delete takes the first character, so a label reading "abc" must read "bc",
        // while Backspace has nothing in front of it to take.
        cursor.setPosition(0);
        label->setTextCursor(cursor);
        const QString name = label->toPlainText();
        QTest::keyClick(widget_.viewport(), c.key, c.modifiers);
        EXPECT_EQ(fired.count(), 0);
        EXPECT_EQ(document_.patch().graph().nodes().size(), 1u);
        if (c.key == Qt::Key_Delete) {
            EXPECT_EQ(label->toPlainText(), name.mid(1));
        }
        // Editing ends before the contraption goes, so the label is not destroyed while it has the
        // focus. The box and the action are removed as well: the next case expects a single node
        // and a window with just its own shortcut.
        widget_.scene()->setFocusItem(nullptr);
        document_.patch().destroyContraption(box);
        delete action;
    }
}

// ---- The payload

std::string peer()
{
    // The single quotes are for the shell, which thus takes the path as one argument even if it
    // contains spaces. Callers append the verb and further quoted arguments.
    return "'" + testsupport::testSourceFile("Qt/Patcher", "patch_fragment.py") + "'";
}

TEST(PatchFragmentBytes, PythonReadsWhatThePaletteWrites)
{
    testsupport::ScratchFolder folder("fragment");
    const std::string path = folder.path() + "/fragment.bin";
    PatchFragment fragment{QStringLiteral("TestGen1"), {0, 1, 0, 1024}};
    const QByteArray bytes = writePatchFragment(fragment);
    // The stream is a temporary that ends with this statement. The file is therefore flushed and
    // closed before Python opens it; a named stream would need an explicit close here.
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    EXPECT_EQ(testsupport::runPythonPeer(peer() + " read '" + path + "'"), "TestGen1\n0\n1\n0\n1024\n");
}

// What Python writes is taken only when it is exactly five strings, a
// valid name and counts from 0 to 1024.
TEST(PatchFragmentBytes, OnlyWellFormedFragmentsFromPythonAreTaken)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> texts;
        bool taken;
    };
    // The pairs sit on the edges of what is accepted: 1024 is taken and 1025 is not. "0x10" guards
    // against a parser that detects the number base, and the empty count against one that reads
    // nothing as 0. "Box_2" shows that digits and underscores belong to a valid name, unlike a
    // space or a dot.
    const Case cases[] = {
        {"plain", {"TestGen1", "0", "1", "0", "0"}, true},
        {"upper limit", {"Box_2", "1024", "1024", "0", "0"}, true},
        {"count above the limit", {"Box", "1025", "0", "0", "0"}, false},
        {"negative count", {"Box", "-1", "0", "0", "0"}, false},
        {"count not a number", {"Box", "abc", "0", "0", "0"}, false},
        {"count in hex", {"Box", "0x10", "0", "0", "0"}, false},
        {"empty count", {"Box", "", "0", "0", "0"}, false},
        {"four strings", {"Box", "0", "0", "0"}, false},
        {"six strings", {"Box", "0", "0", "0", "0", "0"}, false},
        {"cut in a length", {"Box", "0", "0", "0", "<cut>"}, false},
        {"null name", {"<null>", "0", "0", "0", "0"}, false},
        {"name with a space", {"a b", "0", "0", "0", "0"}, false},
        {"name with a dot", {"a.b", "0", "0", "0", "0"}, false},
    };
    testsupport::ScratchFolder folder("fragment");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.path() + "/in.bin";
        std::string arguments = peer() + " write '" + path + "'";
        // Quoting each text keeps the empty one as an argument of its own. Unquoted, the "empty
        // count" case would reach Python with four texts and test the wrong thing.
        for (const std::string& text : c.texts)
            arguments += " '" + text + "'";
        testsupport::runPythonPeer(arguments);
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QMimeData data;
        data.setData(QString::fromLatin1(kPatchFragmentMimeType), file.readAll());
        EXPECT_EQ(parsePatchFragment(&data).has_value(), c.taken);
    }
    // The same bytes in another format are not a fragment.
    QMimeData other;
    other.setData(QStringLiteral("x-application/velmora-contraption-preset-index"),
                  writePatchFragment(PatchFragment{QStringLiteral("Box"), {0, 0, 0, 0}}));
    EXPECT_FALSE(parsePatchFragment(&other).has_value());
}

// ---- Real drags

bool runsOnX()
{
    // Asks for the platform plugin that is actually running, not for what the environment
    // requested. The drag tests branch on this to choose between running their body and starting
    // themselves again.
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Runs the current test again in this program under xvfb-run with the X
// platform; its output goes to the failure message.
void runAgainOnX()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Suite and test name joined by a dot form a filter that picks out just the running test in
    // the child process.
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("drag.log"));
    // Setting the platform to xcb makes runsOnX() true in the child, which is what ends the
    // recursion: the child runs the test body instead of starting another process. With -a,
    // xvfb-run looks for another server number if the suggested one is taken. Both output streams
    // go to the log.
    const std::string command = "env QT_QPA_PLATFORM=xcb xvfb-run -a -n " + testsupport::xvfbServerNumber() +
                                " -s '-nolisten tcp' '" +
                                QCoreApplication::applicationFilePath().toStdString() + "' --gtest_filter='" +
                                name + "' > '" + log.toStdString() + "' 2>&1";
    const int status = std::system(command.c_str());
    QFile output(log);
    (void)output.open(QIODevice::ReadOnly);
    const QByteArray text = output.readAll();
    EXPECT_EQ(status, 0) << text.toStdString();
    // The exit status alone is not enough, since a GoogleTest run whose filter matches nothing can
    // also end with 0. The summary line proves that one test really ran and passed.
    EXPECT_TRUE(text.contains("[  PASSED  ] 1 test")) << text.toStdString();
}

// Makes the protected startDrag callable, so that a test can begin the palette's drag directly
// instead of imitating the mouse gesture that leads to it.
class DraggingTree : public ContraptionTreeWidget
{
public:
    using ContraptionTreeWidget::ContraptionTreeWidget;
    using ContraptionTreeWidget::startDrag;
};

// The palette beside the view, as the panel puts them, in a shown window.
class PatcherWidgetDrag : public PatcherWidgetFixture
{
protected:
    void SetUp() override
    {
        // Elsewhere the test runs itself again on an X server.
        if (!runsOnX())
            return;
        // The window owns the tree as its child. Off X the method has returned by now and tree_
        // stays null, which TearDown uses to tell whether there is a layout to undo.
        tree_ = new DraggingTree(&widget_, document_, &window_);
        tree_->populate();
        // The view gets the palette as the one drag source it accepts, with a question to ask it.
        // The panel's two answers are wired to the same tree, so view and panel agree on whether a
        // creating drag is running and on which class it carries.
        widget_.setPaletteDragSource(tree_, [this] { return tree_->isDragCreating(); });
        panel_.dragCreatingAnswer = [this] { return tree_->isDragCreating(); };
        panel_.dragIndexAnswer = [this] { return tree_->dragFactoryIndex(); };
        auto* layout = new QHBoxLayout(&window_);
        layout->addWidget(tree_);
        layout->addWidget(&widget_);
        window_.resize(900, 600);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    // window_ belongs to the derived fixture and is destroyed before the base's widget_. A window
    // that still had the view as a child would delete a member object, so the view is taken out
    // here. Off X it has no parent and the last call changes nothing.
    void TearDown() override
    {
        if (tree_ != nullptr)
            static_cast<QHBoxLayout*>(window_.layout())->removeWidget(&widget_);
        widget_.setParent(nullptr);
    }

    // Makes the item of a class current, and runs the palette's drag; during
    // it, during(drag) sends events to the view, then the drag is cancelled.
    void dragFromPalette(const char* shortName, const std::function<void(QDrag*)>& during)
    {
        // The search is recursive because class items may sit below others in the tree. Exactly
        // one match is required, or the drag could carry another class than the test names.
        const QList<QTreeWidgetItem*> items =
            tree_->findItems(QString::fromLatin1(shortName), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1);
        tree_->setCurrentItem(items.front());
        // The drag starts under the pointer: on the palette, so that only the
        // test's events reach the view.
        QCursor::setPos(tree_->mapToGlobal(QPoint(10, 10)));
        QTest::qWait(50);
        bool ran = false;
        // startDrag blocks in a loop of its own until the drag ends. The zero timer is set
        // beforehand and fires inside that loop, so the callback runs while the drag is live; the
        // cancel at its end lets startDrag return.
        QTimer::singleShot(0, tree_, [this, during, &ran] {
            ran = true;
            // Only inside the drag's loop does an event know its source.
            ASSERT_TRUE(tree_->isDragging());
            auto* drag = tree_->findChild<QDrag*>();
            during(drag);
            QDrag::cancel();
        });
        tree_->startDrag(Qt::CopyAction);
        // Should startDrag have returned without running its loop, the timer is still pending and
        // refers to the local ran. Processing events here lets it fire while that variable exists,
        // and the failed isDragging check then reports what happened.
        QApplication::processEvents();
        EXPECT_TRUE(ran);
    }

    // The position is in viewport pixels. The event is ignored before it is sent, so a true result
    // can come only from a handler that accepted it; sendMove and sendDrop work the same way.
    bool sendEnter(const QMimeData* data, QPoint at)
    {
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(widget_.viewport(), &enter);
        return enter.isAccepted();
    }
    bool sendMove(const QMimeData* data, QPoint at)
    {
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        move.ignore();
        QApplication::sendEvent(widget_.viewport(), &move);
        return move.isAccepted();
    }
    bool sendDrop(const QMimeData* data, QPoint at)
    {
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QApplication::sendEvent(widget_.viewport(), &drop);
        return drop.isAccepted();
    }

    QWidget window_;
    DraggingTree* tree_ = nullptr;
};

TEST_F(PatcherWidgetDrag, ADropCreatesTheContraptionWhereItWasDropped)
{
    if (!runsOnX())
        return runAgainOnX();
    const std::size_t stack = document_.undoHistory().undoStackSize();
    bool entered = false;
    bool dropped = false;
    dragFromPalette("PtBox11", [&](QDrag* drag) {
        ASSERT_NE(drag, nullptr);
        // The drag enters at one point and is dropped at another, so the position checked further
        // down must come from the drop. A contraption left at the entry point would be 50 pixels
        // off in x.
        entered = sendEnter(drag->mimeData(), QPoint(150, 100));
        sendMove(drag->mimeData(), QPoint(200, 120));
        dropped = sendDrop(drag->mimeData(), QPoint(200, 120));
    });
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(tree_->isDragCreating());
    ASSERT_EQ(document_.patch().graph().nodes().size(), 1u);
    EXPECT_EQ(document_.undoHistory().undoStackSize(), stack + 1);
    EXPECT_EQ(document_.undoHistory().undoVerbName(), "Create Contraption");
    SignalProcessor* made = document_.patch().graph().nodes().front()->contraption();
    EXPECT_EQ(made->typeName(), "PtBox11");
    const QPointF dropScene = widget_.mapToScene(QPoint(200, 120));
    ContraptionView* view = document_.contraptionViews().viewOf(made);
    // The view's position lies 32 units left of the drop and level with it, cut to whole numbers.
    // A drop at scene point (200, 120) gives 168 and 120. Going through mapToScene keeps the check
    // right whatever the scroll position is.
    EXPECT_EQ(view->patcherX(), static_cast<int32_t>(dropScene.x() - 32));
    EXPECT_EQ(view->patcherY(), static_cast<int32_t>(dropScene.y()));
    // Preview and interactor are reached through static functions and are not tied to one view.
    // What one drag left behind would still be there for the next.
    EXPECT_EQ(PatcherWidget::dropPreviewNode().get(), nullptr);
    EXPECT_EQ(PatcherWidget::dropDragInteractor(), nullptr);
}

TEST_F(PatcherWidgetDrag, ADragInAndOutLeavesNoNodeAndNothingSelected)
{
    if (!runsOnX())
        return runAgainOnX();
    SignalProcessor* existing = make("PtBox22", 300, 300);
    // The selection made here must be gone at the end: a drag that enters the view clears it, and
    // leaving does not bring it back.
    document_.patcherSelection().selectContraption(document_.contraptionViews().viewOf(existing));
    std::size_t nodesWhileInside = 0;
    dragFromPalette("PtBox11", [&](QDrag* drag) {
        EXPECT_TRUE(sendEnter(drag->mimeData(), QPoint(150, 100)));
        // Two nodes are the existing one and the preview. The preview lives in the scene alone, so
        // the patch itself still counts one contraption after the drag.
        nodesWhileInside = widget_.patcherScene()->nodes().size();
        QDragLeaveEvent leave;
        QApplication::sendEvent(widget_.viewport(), &leave);
    });
    QApplication::processEvents();
    // Items taken out of the scene may wait for deletion. Flushing them before counting keeps such
    // leftovers out of the checks.
    widget_.patcherScene()->flushDeletedItems();
    EXPECT_EQ(nodesWhileInside, 2u);
    EXPECT_EQ(widget_.patcherScene()->nodes().size(), 1u);
    EXPECT_EQ(document_.patch().graph().nodes().size(), 1u);
    EXPECT_TRUE(document_.patcherSelection().selectedContraptions().empty());
    EXPECT_TRUE(widget_.patcherScene()->selectedItems().isEmpty());
    EXPECT_EQ(PatcherWidget::dropPreviewNode().get(), nullptr);
    EXPECT_TRUE(std::none_of(widget_.patcherScene()->interactors().begin(),
                             widget_.patcherScene()->interactors().end(), [](GraphicsSceneInteractor* i) {
                                 return dynamic_cast<ExperimentalAdvancedPatcherNodeDragInteractor*>(i) != nullptr;
                             }));
}

// The fragment format from anywhere but the palette, or another format from
// the palette, makes no preview and no contraption.
TEST_F(PatcherWidgetDrag, OtherSourcesAndFormatsAreRefused)
{
    if (!runsOnX())
        return runAgainOnX();
    QLabel other(QStringLiteral("elsewhere"), &window_);
    {
        // The drag manager deletes the drag once it ends.
        QDrag& drag = *new QDrag(&other);
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kPatchFragmentMimeType),
                      writePatchFragment(PatchFragment{QStringLiteral("Forged"), {1, 1, 0, 0}}));
        drag.setMimeData(data);
        // Both flags start as true, the opposite of what is expected, so a callback that never ran
        // could not pass for a refusal.
        bool entered = true;
        bool dropped = true;
        bool ran = false;
        QCursor::setPos(tree_->mapToGlobal(QPoint(10, 10)));
        QTimer::singleShot(0, &other, [&] {
            ran = true;
            // The events know where the drag comes from.
            QDragEnterEvent probe(QPoint(1, 1), Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            EXPECT_EQ(probe.source(), &other);
            entered = sendEnter(drag.mimeData(), QPoint(150, 100));
            dropped = sendDrop(drag.mimeData(), QPoint(150, 100));
            QDrag::cancel();
        });
        drag.exec(Qt::CopyAction);
        QApplication::processEvents();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(entered);
        EXPECT_FALSE(dropped);
    }
    // The palette's own drag with its payload swapped for another format.
    bool entered = true;
    // Here the source is right and the payload's format is wrong, the reverse of the case above.
    // Together they show that neither condition is enough alone.
    dragFromPalette("PtBox11", [&](QDrag*) {
        QMimeData preset;
        preset.setData(QStringLiteral("x-application/velmora-contraption-preset-index"), "1");
        entered = sendEnter(&preset, QPoint(150, 100));
    });
    EXPECT_FALSE(entered);
    EXPECT_TRUE(widget_.patcherScene()->nodes().empty());
    EXPECT_TRUE(document_.patch().graph().nodes().empty());
}

// The first patch's two drops: a generator, then the sound output 21 px
// left of and 20 px below where the generator was dropped, which lies in
// reach of the generator's outlet row: the drop wires them.
TEST_F(PatcherWidgetDrag, ADropInReachOfAnOutletRowConnectsIt)
{
    if (!runsOnX())
        return runAgainOnX();
    const QPoint first(200, 100);
    const QPoint second = first + QPoint(-21, 20);
    // Each pass is a complete drag with its own enter, move and drop, so the second one finds the
    // generator already in the patch. The capture at = at makes a copy because C++17 does not let
    // a lambda capture a structured binding by name.
    for (auto [shortName, at] : {std::pair{"TestGen", first}, std::pair{"SoundOut", second}})
        dragFromPalette(shortName, [&, at = at](QDrag* drag) {
            sendEnter(drag->mimeData(), at);
            sendMove(drag->mimeData(), at);
            sendDrop(drag->mimeData(), at);
        });
    ASSERT_EQ(document_.patch().graph().nodes().size(), 2u);
    // Exactly one wire, running from the generator to the output although the output was dropped
    // last: the direction follows the ports, not the order of creation.
    ASSERT_EQ(document_.patch().graph().audioConnections().size(), 1u);
    const ProcessingConnection* wire = document_.patch().graph().audioConnections().front();
    EXPECT_EQ(wire->fromContraption()->typeName(), "TestGen");
    EXPECT_EQ(wire->toContraption()->typeName(), "SoundOut");
}

} // namespace
} // namespace patchertest

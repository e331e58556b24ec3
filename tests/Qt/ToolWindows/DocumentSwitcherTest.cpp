// The document switcher: its engine (slots from MIDI values, requests that
// pile up while a document loads, the save modes) with an opener that
// records what the main window is asked, and its window and slot list driven
// with real events offscreen over the real application and document set.
#include "Qt/MainWindow/MainWindowFixture.h"

#include "Portable/Application/Document/DocumentSet.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/LivePeers.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/RealTimeEngineImplementation.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/DocumentFileOperations.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/Documents/DocumentDialogRunner.h"
#include "Qt/Documents/DocumentPaths.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/ToolWindows/DocumentSwitcher.h"
#include "Qt/ToolWindows/DocumentSwitcherWindow.h"
#include "Qt/ToolWindows/ToolWindowBindings.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/AllocationCounter.h"
#include "Support/AppearanceSchemes.h"
#include "Support/JackMidiSourcePeer.h"
#include "Support/LentSettings.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Win32/Midi/MidiSystem.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

// Stands where the main window is: records each openDocument it is asked and
// answers it, running whatever the test gives it while the "load" runs.
class RecordingMainWindow : public QWidget
{
    Q_OBJECT

public:
    // The modes seen by the tests below are 0 to ask about unsaved changes, 1 to save them and 2
    // to discard them. The path is kept as a std::string, so the record does not depend on the
    // caller's buffer after the call.
    struct Open
    {
        std::string path;
        int mode;
    };
    std::vector<Open> opened;
    // Runs once, inside the next openDocument. It lets a test send requests or hide the window at
    // the moment when a real load would be running.
    std::function<void()> duringOpen;
    bool answer = true;

public slots:
    bool openDocument(const char* path, int mode)
    {
        // The record is made before the callback runs, so an open caused from inside it would be
        // listed after this one. The callback is taken out of the member before it is called, and
        // a second open therefore does not run it again.
        opened.push_back({path, mode});
        if (duringOpen)
            std::exchange(duringOpen, nullptr)();
        // A successful open gives the document its new path, as a real load would. The switcher
        // compares slots with that path, so a refused open must leave it alone: the same slot can
        // then be asked for again.
        if (answer)
            VLDocument::singleton()->setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        return answer;
    }
};

namespace {

PortableFilePath nativePath(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

// Most tests here work through manager(), which ties the switcher to recorder_ and action_. The
// others call registerToolWindows and makeWindow and then reach the manager through instance(),
// tied to the real main window; they use just the scratch files of this class.
class DocumentSwitcherTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        startApplication();
        // An action that is not checkable sends no toggled signal when setChecked is called, and
        // showWindow depends on that change to bring the window up.
        action_.setCheckable(true);
    }

    void TearDown() override
    {
        // The adapter goes before the base class tears the application down, and while the action
        // and the recorder it was given still exist. Tests on the real main window leave the
        // pointer null, and deleting null does nothing.
        delete adapter_;
        adapter_ = nullptr;
        MainWindowFixture::TearDown();
    }

    // The manager over the recording window, tied to an action as the main
    // window ties it.
    DocumentSwitcherWindowVisibilityManager& manager()
    {
        // Built on first use, so that tests with the real main window do not get a manager tied to
        // the recorder. Once the adapter exists, instance() can be dereferenced.
        if (adapter_ == nullptr)
            adapter_ = new ActionToggledWidgetVisibilityAdapter(documentSwitcherManager(&recorder_), &recorder_,
                                                                &action_);
        return *DocumentSwitcherWindowVisibilityManager::instance();
    }

    DocumentSwitcherWindow& showWindow()
    {
        // The adapter has to exist before the action is checked, or nobody would react to the
        // change. When the action is already checked, this returns the window that is there; after
        // the action has been unchecked, checking it again makes a new one.
        manager();
        action_.setChecked(true);
        auto* window = manager().switcherWindow();
        EXPECT_NE(window, nullptr);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // The file has to exist on disk, because the switcher does not open a slot whose file is
    // missing. Calling it again with the same name rewrites that file and gives the same path.
    std::string makeFile(const std::string& name)
    {
        const std::string path = files_.path() + "/" + name;
        std::ofstream(path) << "<velmora-document/>\n";
        return path;
    }

    void fill(int slot, const std::string& path) { manager().documentSet().setDocumentFilePath(slot, nativePath(path)); }
    // An empty slot gives an empty string, which the drag test uses to tell empty slots from
    // filled ones.
    std::string slotPath(int slot) { return manager().documentSet().documentFilePath(slot).toNativePath(); }

    void applySaveMode(int mode)
    {
        // The current settings are copied and one field is changed, so the switch message and the
        // path display stay as they were.
        DocumentSwitcherSettings settings = manager().settings();
        settings.openDocumentSaveMode_ = mode;
        manager().applySettings(settings);
    }

    RecordingMainWindow recorder_;
    QAction action_;
    ActionToggledWidgetVisibilityAdapter* adapter_ = nullptr;
    testsupport::ScratchFolder files_{"switcher"};
};

// All 128 slots are filled, so a case that opens nothing does so because of its value and not
// because its slot is empty.
TEST_F(DocumentSwitcherTest, MidiValuesSelectTheSlotOfTheirHighSevenBits)
{
    for (int slot = 0; slot < 128; ++slot)
        fill(slot, makeFile("slot" + std::to_string(slot) + ".vlh"));
    struct Case
    {
        int value;
        int slot; // -1: nothing opens
    };
    // The slot is the value divided by 128: 640 and 767 both give 5, and 16256 to 16383 give 127.
    // 16384 would be slot 128, one past the end, and opens nothing. In the last case the added
    // 0x10000 makes no difference: the remaining 384 gives slot 3.
    const Case cases[] = {{640, 5}, {5 * 128 + 127, 5}, {127 * 128, 127}, {16383, 127}, {0, 0}, {16384, -1},
                          {0x10000 + 3 * 128, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The open document's slot is not opened again. Without this reset the second value for
        // slot 5 would find its document already open and record nothing.
        VLDocument::singleton()->setFilePath(PortableFilePath());
        recorder_.opened.clear();
        manager().midiValueReceived(c.value);
        if (c.slot < 0) {
            EXPECT_TRUE(recorder_.opened.empty());
        } else {
            ASSERT_EQ(recorder_.opened.size(), 1u);
            EXPECT_EQ(recorder_.opened[0].path, slotPath(c.slot));
        }
    }
}

TEST_F(DocumentSwitcherTest, RequestsDuringALoadCollapseIntoTheLatest)
{
    for (int slot : {1, 2, 3, 4})
        fill(slot, makeFile("quick" + std::to_string(slot) + ".vlh"));
    // Both requests arrive while slot 1 is loading. Neither may start a nested open: they share
    // one pending place, the request for 3 replaces that for 2, and 3 is opened after the load of
    // 1 has returned.
    recorder_.duringOpen = [this] {
        EXPECT_TRUE(isDocumentSwitchRunning());
        manager().midiValueReceived(2 * 128);
        manager().midiValueReceived(3 * 128);
    };
    manager().midiValueReceived(1 * 128);
    ASSERT_EQ(recorder_.opened.size(), 2u);
    EXPECT_EQ(recorder_.opened[0].path, slotPath(1));
    EXPECT_EQ(recorder_.opened[1].path, slotPath(3));
    EXPECT_FALSE(isDocumentSwitchRunning());

    // A failed open clears the busy flag as well.
    recorder_.opened.clear();
    // The refused open leaves the document's path unchanged, so slot 4 does not count as open and
    // the same request is sent a second time below. Were the busy flag still set, that request
    // would just be stored.
    recorder_.answer = false;
    manager().midiValueReceived(4 * 128);
    EXPECT_EQ(recorder_.opened.size(), 1u);
    EXPECT_FALSE(isDocumentSwitchRunning());
    recorder_.answer = true;
    manager().midiValueReceived(4 * 128);
    EXPECT_EQ(recorder_.opened.size(), 2u);
}

// The window may go while a switch it started runs: hidden with its View
// action (F9) as the nested event processing of the load takes input. The
// switch, and any request that came in meanwhile, must go on without it.
TEST_F(DocumentSwitcherTest, HidingTheWindowDuringASwitchLetsThePendingSwitchRunWithoutIt)
{
    for (int slot : {1, 5, 6})
        fill(slot, makeFile("gone" + std::to_string(slot) + ".vlh"));
    // Both outcomes are run because the pending request has to be served after a failed open as
    // well as after a successful one.
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "the open succeeds" : "the open fails");
        recorder_.opened.clear();
        // The first pass ends with slot 5 as the open document. If the path were kept, the second
        // pass's request for slot 5 would be ignored.
        VLDocument::singleton()->setFilePath(PortableFilePath());
        DocumentSwitcherWindow& window = showWindow();
        QPointer<DocumentSwitcherWindow> shown(&window);
        recorder_.answer = opens;
        // The action is unchecked from a posted event, and draining the queue here makes the
        // window go in the middle of the open. The request for slot 5 comes after that, so it is
        // made and served with no window there.
        recorder_.duringOpen = [this] {
            QMetaObject::invokeMethod(
                &action_, [this] { action_.setChecked(false); }, Qt::QueuedConnection);
            // Drained as a load drains posted events.
            QCoreApplication::sendPostedEvents();
            manager().midiValueReceived(5 * 128);
        };
        // The passes start from different rows, 1 and 6, and both differ from slot 5, which is
        // asked for during the open.
        window.tableView()->setCurrentIndex(window.tableView()->model()->index(opens ? 1 : 6, 0));
        QTest::keyClick(window.tableView(), Qt::Key_Return);
        // The window is deleted, not merely hidden, before the key click returns. From here on the
        // reference to it must not be used in this pass.
        EXPECT_TRUE(shown.isNull());
        ASSERT_EQ(recorder_.opened.size(), 2u);
        EXPECT_EQ(recorder_.opened[1].path, slotPath(5));
        EXPECT_FALSE(isDocumentSwitchRunning());
    }
    recorder_.answer = true;
}

TEST_F(DocumentSwitcherTest, TheOpenDocumentsSlotEmptySlotsAndMissingFilesAskNothing)
{
    // Three reasons to ask nothing: slot 0 holds the document that is open, slot 1 names a file
    // that does not exist, and slot 9 is empty. Slot 2 differs from the open file just in the case
    // of its name.
    const std::string open = makeFile("open.vlh");
    fill(0, open);
    fill(1, files_.path() + "/missing.vlh");
    fill(2, makeFile("OPEN.vlh"));
    VLDocument::singleton()->setFilePath(nativePath(open));
    for (int slot : {0, 1, 9}) {
        manager().midiValueReceived(slot * 128);
        EXPECT_TRUE(recorder_.opened.empty()) << slot;
    }
    // Another case is another file.
    manager().midiValueReceived(2 * 128);
    ASSERT_EQ(recorder_.opened.size(), 1u);
    EXPECT_EQ(recorder_.opened[0].path, slotPath(2));
}

TEST_F(DocumentSwitcherTest, MidiUsesTheSettingsSaveModeAndTheWindowAsksUnlessCtrlDiscards)
{
    fill(0, makeFile("zero.vlh"));
    fill(1, makeFile("one.vlh"));
    // The automatic mode is chosen because it differs from both modes the window uses, so the
    // three opens below cannot be mistaken for one another.
    applySaveMode(DocumentSwitcherSettings::SAVE_CHANGES_AUTOMATICALLY);
    manager().midiValueReceived(0);
    ASSERT_EQ(recorder_.opened.size(), 1u);
    EXPECT_EQ(recorder_.opened[0].mode, 1);

    DocumentSwitcherWindow& window = showWindow();
    DocumentSwitcherTableView* view = window.tableView();
    const QPoint one = view->visualRect(view->model()->index(1, 0)).center();
    // The plain click comes first, as it does with a real mouse. One new record after the click
    // and the double-click together shows that the pair opens the document once.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, one);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, one);
    ASSERT_EQ(recorder_.opened.size(), 2u);
    EXPECT_EQ(recorder_.opened[1].mode, 0) << "a double-click asks";
    const QPoint zero = view->visualRect(view->model()->index(0, 0)).center();
    // Slot 1 is the open document by now, so slot 0 can be opened again. The record has to show
    // the discard mode although the settings still say to save automatically.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, zero);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, zero);
    ASSERT_EQ(recorder_.opened.size(), 3u);
    EXPECT_EQ(recorder_.opened[2].mode, 2) << "Ctrl discards";
    EXPECT_EQ(window.currentSlotMark(), 0);

    // The view needs the focus and a current row for Return to act on. Slot 0 was opened last, so
    // slot 1 is a real switch and the mark has to move with it.
    view->setFocus();
    view->selectItem(1, 0);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(recorder_.opened.size(), 4u);
    EXPECT_EQ(recorder_.opened[3].path, slotPath(1));
    EXPECT_EQ(window.currentSlotMark(), 1);
}

TEST_F(DocumentSwitcherTest, MidiSwitchingNeedsAMessageTypeAndTakesTheLatestValue)
{
    struct Case
    {
        int32_t message;
        bool on;
    };
    // The cases are a message of zero, a proper program change, and a nonzero value that is
    // refused all the same, so being nonzero is not enough to turn switching on.
    const Case cases[] = {{0, false},
                          {static_cast<int32_t>(MidiMessageSpec(0, 3, MidiMessageSpec::programChange, 0).value()), true},
                          {0x30000 | 0x0500, false}};
    for (const Case& c : cases) {
        DocumentSwitcherSettings settings = manager().settings();
        settings.switchMidiMessage_ = c.message;
        manager().applySettings(settings);
        manager().setMidiSwitching(true);
        EXPECT_EQ(manager().isMidiSwitchingEnabled(), c.on) << c.message;
        // The settings keep the message as a signed 32-bit number and the controller gives it back
        // unsigned, hence the cast. While switching is off the controller's own message reads
        // zero.
        EXPECT_EQ(manager().midiController().messageSpec().value(), c.on ? uint32_t(c.message) : 0u);
    }
    // Switched on, a change to a message of type none turns it off.
    DocumentSwitcherSettings settings = manager().settings();
    settings.switchMidiMessage_ = static_cast<int32_t>(MidiMessageSpec(0, 0, MidiMessageSpec::controlChange7Bit, 7).value());
    manager().applySettings(settings);
    manager().setMidiSwitching(true);
    ASSERT_TRUE(manager().isMidiSwitchingEnabled());
    // The message is taken away while switching is on, and applying the settings alone has to turn
    // it off, with no call to setMidiSwitching.
    settings.switchMidiMessage_ = 0;
    manager().applySettings(settings);
    EXPECT_FALSE(manager().isMidiSwitchingEnabled());

    // The audio side's values: latest wins, each taken once.
    EventPostingMidiController& controller = manager().midiController();
    // The value 2 * 128 is overwritten before anyone reads it, so the single take gives 768.
    // Taking it empties the place, and the next call reports that nothing is waiting.
    int value = -1;
    EXPECT_FALSE(controller.takeLatestValue(value));
    controller.handleValue(MidiMessageSpec(), 2 * 128);
    controller.handleValue(MidiMessageSpec(), 6 * 128);
    ASSERT_TRUE(controller.takeLatestValue(value));
    EXPECT_EQ(value, 6 * 128);
    EXPECT_FALSE(controller.takeLatestValue(value));
}

// The start-up action turns switching on while the window may already be
// shown (it comes back from the settings first): its MIDI button shows it.
TEST_F(DocumentSwitcherTest, TheMidiButtonFollowsSwitchingTurnedOnOrOffElsewhere)
{
    // The message is stored before the window is made, and the button is then expected to be
    // enabled but not pressed: naming a message does not start switching.
    DocumentSwitcherSettings settings = manager().settings();
    settings.switchMidiMessage_ =
        static_cast<int32_t>(MidiMessageSpec(0, 0, MidiMessageSpec::programChange, 0).value());
    manager().applySettings(settings);
    DocumentSwitcherWindow& window = showWindow();
    auto* button = window.findChild<VLToolButton*>(QStringLiteral("enableMidiSwitchingToolButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->isChecked());

    // These calls go to the manager and not through the button, so the button can follow just by
    // being told of the change. The click afterwards starts from off and has to turn switching on.
    manager().enableMidiSwitching();
    EXPECT_TRUE(manager().isMidiSwitchingEnabled());
    EXPECT_TRUE(button->isChecked());
    manager().setMidiSwitching(false);
    EXPECT_FALSE(button->isChecked());

    // And the button itself still switches.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(manager().isMidiSwitchingEnabled());
    EXPECT_TRUE(button->isChecked());
}

// ---- The window and its slot list

void dropOn(QAbstractItemView* view, int row, QMimeData* data, Qt::DropAction action,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A row outside the visible part has no useful rectangle in the viewport, and the tests drop
    // on rows as far down as 125. The list is scrolled first, and the events are processed so that
    // the layout is settled before the position is taken.
    view->scrollTo(view->model()->index(row, 0));
    QCoreApplication::processEvents();
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    // The toolkit delivers a drop only to the widget that took the drag in.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(view->viewport(), &move);
    // Copy and move are both offered, and the action the test wants is then set on the event. The
    // modifiers travel separately, so a case can be a move with Alt held.
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
    drop.setDropAction(action);
    QCoreApplication::sendEvent(view->viewport(), &drop);
    // The function takes over the data it is given. The events just refer to it, so it is deleted
    // after the last one has been delivered.
    delete data;
}

// The caller owns the result; in these tests it goes straight to dropOn, which deletes it.
QMimeData* urlData(const std::vector<std::string>& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return data;
}

TEST_F(DocumentSwitcherTest, DroppedDocumentFilesFillSlotsFromTheTarget)
{
    DocumentSwitcherWindow& window = showWindow();
    std::vector<std::string> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(makeFile("drop" + std::to_string(i) + ".vlh"));
    // Five files dropped on slot 125 fill 125, 126 and 127. The last two have no slot left and are
    // dropped without wrapping round, and slot 124, before the target, stays empty.
    dropOn(window.tableView(), 125, urlData(five), Qt::CopyAction);
    EXPECT_EQ(slotPath(125), five[0]);
    EXPECT_EQ(slotPath(126), five[1]);
    EXPECT_EQ(slotPath(127), five[2]);
    EXPECT_TRUE(manager().documentSet().documentFilePath(124).isEmpty());

    const std::string capitals = makeFile("LOUD.VLH");
    const std::string other = makeFile("notes.txt");
    std::filesystem::create_directory(files_.path() + "/folder.vlh");
    // The folder is refused although its name ends in .vlh, and the text file because of its
    // ending, while the capital ending is accepted. Skipped entries use up no slot: the third
    // entry lands on the target itself and slot 11 stays empty.
    dropOn(window.tableView(), 10, urlData({files_.path() + "/folder.vlh", other, capitals}), Qt::CopyAction);
    EXPECT_EQ(slotPath(10), capitals);
    EXPECT_TRUE(manager().documentSet().documentFilePath(11).isEmpty());
}

// A file manager sends a name that is not valid UTF-8 percent-encoded in its
// URI list; the slot must hold that file, not its shown text.
TEST_F(DocumentSwitcherTest, ADroppedDocumentWhoseNameIsNotValidUtf8FillsItsSlotAndOpens)
{
    DocumentSwitcherWindow& window = showWindow();
    // Python names the files (Latin-1 bytes and a byte no encoding has) and
    // writes the URI list as a file manager would.
    const std::string uris = testsupport::runPythonPeer(
        "-c 'import sys, os, urllib.parse\n"
        "d = os.fsencode(sys.argv[1])\n"
        "for n in (b\"caf\\xe9.vlh\", b\"take \\xff #2.VLH\"):\n"
        "    p = d + b\"/\" + n\n"
        "    open(p, \"wb\").write(b\"<velmora-document/>\\n\")\n"
        "    sys.stdout.write(\"file://\" + urllib.parse.quote(p) + \"\\r\\n\")\n' " +
        files_.path());
    auto* data = new QMimeData;
    // The list is stored as raw bytes rather than through setUrls, so the percent-encoded names
    // arrive as the other program wrote them.
    data->setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(uris));
    dropOn(window.tableView(), 20, data, Qt::CopyAction);
    // The path is compared byte for byte. The bytes E9 and FF are not valid UTF-8 where they
    // stand, so a detour through displayed text would change them. The # has to survive too, as
    // part of the name and not as the start of a URL fragment.
    EXPECT_EQ(slotPath(20), files_.path() + "/caf\xe9.vlh");
    EXPECT_EQ(slotPath(21), files_.path() + "/take \xff #2.VLH");

    // Opening the slot shows that the bytes also survive the way from the slot to the main
    // window's openDocument call.
    window.tableView()->setCurrentIndex(window.tableView()->model()->index(21, 0));
    QTest::keyClick(window.tableView(), Qt::Key_Return);
    ASSERT_EQ(recorder_.opened.size(), 1u);
    EXPECT_EQ(recorder_.opened[0].path, files_.path() + "/take \xff #2.VLH");
}

TEST_F(DocumentSwitcherTest, DraggingSlotThreeOntoSevenCopiesMovesOrInserts)
{
    // In before and after, the five characters stand for slots 3 to 7, and the drag goes from the
    // first of them to the last.
    struct Case
    {
        const char* name;
        const char* before; // slots 3 to 7: a letter a document, '.' empty
        Qt::DropAction action;
        Qt::KeyboardModifiers modifiers;
        const char* after;
    };
    // A plain move inserts: A goes to slot 7 and the rest close up by one, giving BCDEA. An empty
    // slot takes up the shift: in AB.DE, D and E move up into the gap, B stays and slot 3 is left
    // empty. With Alt, A replaces E and nothing shifts. With Ctrl, slot 3 keeps A as well.
    const Case cases[] = {
        {"insert, all filled", "ABCDE", Qt::MoveAction, Qt::NoModifier, "BCDEA"},
        {"insert, slot 5 empty", "AB.DE", Qt::MoveAction, Qt::NoModifier, ".BDEA"},
        {"Alt replaces", "ABCDE", Qt::MoveAction, Qt::AltModifier, ".BCDA"},
        {"Ctrl copies", "ABCDE", Qt::CopyAction, Qt::ControlModifier, "ABCDA"},
    };
    DocumentSwitcherWindow& window = showWindow();
    DocumentSetListModel* model = window.listModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The five slots are set afresh for each case, because the previous drag has rearranged
        // them. An empty place has to be cleared explicitly.
        for (int slot = 3; slot <= 7; ++slot) {
            const char letter = c.before[slot - 3];
            if (letter == '.')
                manager().documentSet().clearDocumentFilePath(slot);
            else
                fill(slot, makeFile(std::string(1, letter) + ".vlh"));
        }
        // The current item follows the dragged document.
        window.tableView()->selectItem(3, 0);
        // The payload comes from the model itself, as in a real drag inside the list, and dropOn
        // deletes it afterwards.
        dropOn(window.tableView(), 7, model->mimeData({model->index(3, 0)}), c.action, c.modifiers);
        std::string after;
        for (int slot = 3; slot <= 7; ++slot) {
            const std::string path = slotPath(slot);
            // Each file is named by its single letter, so the first character of the stem is
            // enough to read the order back.
            after += path.empty() ? '.' : std::filesystem::path(path).stem().string()[0];
        }
        EXPECT_EQ(after, c.after);
        // After a copy the dragged document is in both slots, so the current row is checked for
        // moves alone.
        if (c.action == Qt::MoveAction) {
            EXPECT_EQ(window.tableView()->currentIndex().row(), 7);
        }
    }
}

TEST_F(DocumentSwitcherTest, SlotPayloadsFromOutsideAreChecked)
{
    DocumentSwitcherWindow& window = showWindow();
    DocumentSetListModel* model = window.listModel();
    fill(4, makeFile("four.vlh"));
    // 128 and -1 lie just outside the slots, and x is no number. 9 is a proper slot number, but
    // that slot is empty and so has nothing to move.
    for (const QString& text : {QStringLiteral("128"), QStringLiteral("-1"), QStringLiteral("x"), QStringLiteral("9")}) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << text;
        QMimeData data;
        data.setData(QLatin1String(DocumentSetListModel::slotIndexMimeType), bytes);
        // Row and column -1 with a valid parent index is how Qt describes a drop on an item rather
        // than between two. The target is the filled slot 4, so a payload accepted by mistake
        // could damage its path.
        EXPECT_FALSE(model->dropMimeData(&data, Qt::MoveAction, -1, -1, model->index(4, 0))) << text.toStdString();
    }
    QMimeData empty;
    empty.setData(QLatin1String(DocumentSetListModel::slotIndexMimeType), QByteArray());
    EXPECT_FALSE(model->dropMimeData(&empty, Qt::MoveAction, -1, -1, model->index(4, 0)));
    // A refused payload must leave the target's document where it was.
    EXPECT_EQ(slotPath(4), files_.path() + "/four.vlh");
}

TEST_F(DocumentSwitcherTest, EmptyRowsCannotBeSelectedAndTheMarkFollowsTheOpenDocument)
{
    const std::string lower = makeFile("a.vlh");
    const std::string upper = makeFile("A.vlh");
    // The two names differ in case alone, and the one that is not opened stands in the earlier
    // slot. A comparison that ignored case would put the mark on slot 0.
    fill(0, upper);
    fill(2, lower);
    DocumentSwitcherWindow& window = showWindow();
    DocumentSwitcherTableView* view = window.tableView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(view->model()->index(1, 0)).center());
    EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
    // An empty row refuses selection but still takes drops; without the second flag an empty slot
    // could not be filled by dragging.
    EXPECT_FALSE(view->model()->flags(view->model()->index(1, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(view->model()->flags(view->model()->index(1, 0)) & Qt::ItemIsDropEnabled);

    // The mark is checked without processing events in between, so it has to follow the document's
    // path directly. The marked row is told apart by a background brush, and other rows give no
    // background.
    VLDocument::singleton()->setFilePath(nativePath(lower));
    EXPECT_EQ(window.currentSlotMark(), 2);
    EXPECT_EQ(view->model()->data(view->model()->index(2, 0), Qt::BackgroundRole).value<QBrush>(),
              window.palette().alternateBase());
    EXPECT_FALSE(view->model()->data(view->model()->index(0, 0), Qt::BackgroundRole).isValid());

    // The Clear button of the marked row.
    view->scrollToRow(2);
    QCoreApplication::processEvents();
    // Several row buttons can share this object name, so the right one is found by asking the view
    // which row it belongs to. Buttons that are not visible are passed over.
    auto buttons = view->viewport()->findChildren<VLToolButton*>(QStringLiteral("slotClearButton"));
    VLToolButton* clear = nullptr;
    for (VLToolButton* button : buttons)
        if (button->isVisible() && view->indexOfWidget(button).row() == 2)
            clear = button;
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(manager().documentSet().documentFilePath(2).isEmpty());
    // The document itself stays open, but no slot holds it any more, so the mark goes back to -1
    // and the row loses its background.
    EXPECT_EQ(window.currentSlotMark(), -1);
    EXPECT_FALSE(view->model()->data(view->model()->index(2, 0), Qt::BackgroundRole).isValid());
}

TEST_F(DocumentSwitcherTest, InsertCurrentDocumentNeedsATitledDocumentAndTheTitleFollowsTheSet)
{
    // With an empty path the document counts as untitled and there is no file to put into a slot.
    // The button therefore stays disabled even with a row selected.
    VLDocument::singleton()->setFilePath(PortableFilePath());
    fill(3, makeFile("three.vlh"));
    DocumentSwitcherWindow& window = showWindow();
    auto* add = window.findChild<VLToolButton*>(QStringLiteral("addCurrentDocumentToolButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), QStringLiteral("Insert Current Document"));
    window.tableView()->selectItem(3, 0);
    EXPECT_FALSE(add->isEnabled());
    const std::string current = makeFile("current.vlh");
    VLDocument::singleton()->setFilePath(nativePath(current));
    EXPECT_TRUE(add->isEnabled());
    // The document goes into the current row and replaces three.vlh there. As that slot now holds
    // the open document, the mark moves to it at once.
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(slotPath(3), current);
    EXPECT_EQ(window.currentSlotMark(), 3);

    // Changing a slot does not name the set. The title changes when the set gets a file path, and
    // shows the file's name without folder or ending.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Untitled - Document Switcher"));
    manager().documentSet().setFilePath(nativePath(files_.path() + "/live set.vls"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("live set - Document Switcher"));
}

TEST_F(DocumentSwitcherTest, FullPathsFollowTheSetting)
{
    DocumentSwitcherWindow& window = showWindow();
    for (bool full : {true, false}) {
        DocumentSwitcherSettings settings = manager().settings();
        settings.displayFullFilePaths_ = full;
        manager().applySettings(settings);
        // The two values differ in a single bit, the one worth 2: it is set while file names are
        // shown and clear for full paths.
        EXPECT_EQ(window.tableView()->columnInfo(0).flags_, full ? 13 : 15);
    }
}

TEST_F(DocumentSwitcherTest, HelpAsksForTheSwitchersPage)
{
    const std::string input = files_.path() + "/viewer-input";
    const std::string viewer = files_.path() + "/viewer";
    std::ofstream(viewer) << "#!/bin/sh\nIFS= read -r line; printf '%s\\n' \"$line\" > '" << input << "'\n";
    QFile::setPermissions(QString::fromStdString(viewer), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setHelpViewerProgram(QString::fromStdString(viewer));
    // The viewer program is a setting outside this test, so a local object puts it back on every
    // way out of the function.
    struct ViewerReset
    {
        ~ViewerReset() { setHelpViewerProgram(QString()); }
    } viewerReset;
    DocumentSwitcherWindow& window = showWindow();
    QTest::mouseClick(window.findChild<VLToolButton*>(QStringLiteral("helpToolButton")), Qt::LeftButton);
    const auto recorded = [&] {
        std::ifstream in(input, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The script runs as a process of its own, and its output file can exist before the line is
    // complete. Waiting for the final newline keeps the comparison from reading half of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorded().empty() && recorded().back() == '\n'; }, 5000));
    EXPECT_EQ(recorded(), "setSource qthelp://org.velmora.help/doc/topics/doc_switch.htm;syncContents;\n");
}

// Every button of the tool bar shows a picture of its own, in both schemes:
// none falls back to its letter for want of a picture among the resources.
TEST_F(DocumentSwitcherTest, EveryToolBarButtonShowsAPictureOfItsOwn)
{
    DocumentSwitcherWindow& window = showWindow();
    const char* const buttons[] = {"newDocumentSetToolButton",     "openDocumentSetToolButton",
                                   "saveDocumentSetToolButton",    "saveDocumentSetAsToolButton",
                                   "addCurrentDocumentToolButton", "clearAllToolButton",
                                   "enableMidiSwitchingToolButton", "helpToolButton"};
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        // The list starts empty for each scheme, so a picture is compared with the other buttons
        // of its own scheme and may look the same in both.
        std::vector<QImage> pictures;
        for (const char* name : buttons) {
            SCOPED_TRACE(std::string(name) + " in scheme " + std::to_string(scheme));
            auto* button = window.findChild<VLToolButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            ASSERT_FALSE(button->icon().isNull());
            const QImage picture = button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            // Counting the pixels that are more than half opaque catches an icon that exists but
            // is blank; more than ten of them are required.
            int opaque = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    opaque += qAlpha(picture.pixel(x, y)) > 128;
            EXPECT_GT(opaque, 10);
            for (const QImage& other : pictures)
                EXPECT_NE(picture, other);
            pictures.push_back(picture);
            // What the button paints is the picture, not its letter.
            const QImage shown = button->grab().toImage();
            const QIcon icon = button->icon();
            button->setIcon(QIcon());
            EXPECT_NE(shown, button->grab().toImage());
            button->setIcon(icon);
        }
    }
}

TEST_F(DocumentSwitcherTest, ASetSavedFromTheToolBarHoldsOneDocumentPerFilledSlot)
{
    // The filled slots include the first and the last and leave wide gaps, and one name holds a
    // space, so both the slot numbers and the encoding of paths are tested.
    fill(0, makeFile("first.vlh"));
    fill(17, makeFile("second one.vlh"));
    fill(127, makeFile("last.vlh"));
    DocumentSwitcherWindow& window = showWindow();
    const std::string set = files_.path() + "/evening.vls";
    // The save dialog would otherwise wait for a user. The runner shows it, types the path into
    // its name field and presses Return, which finishes the dialog, and then hands back its
    // result. The lambda refers to locals of this test, so the previous runner is put back as soon
    // as the click has returned.
    const DocumentDialogRunner previous = setDocumentDialogRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        if (files == nullptr)
            return int(QDialog::Rejected);
        files->show();
        QApplication::processEvents();
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(name, nullptr);
        if (name == nullptr)
            return int(QDialog::Rejected);
        name->clear();
        QTest::keyClicks(name, QString::fromStdString(set));
        QTest::keyClick(name, Qt::Key_Return);
        return files->result();
    });
    QTest::mouseClick(window.findChild<VLToolButton*>(QStringLiteral("saveDocumentSetAsToolButton")), Qt::LeftButton);
    setDocumentDialogRunner(previous);
    ASSERT_TRUE(std::filesystem::exists(set));
    // The file is read with Python's XML parser and not by the program's own reader, so an error
    // shared by writing and reading cannot hide. The path may stand in the element's text or in an
    // attribute, and is decoded before it is printed.
    const std::string script =
        "import sys, xml.etree.ElementTree as et, urllib.parse as up\n"
        "root = et.parse(sys.argv[1]).getroot()\n"
        "for d in root.findall('document'):\n"
        "    print(d.get('index'), up.unquote(up.urlparse(d.text or d.get('path') or '').path))\n";
    const std::string scriptPath = files_.path() + "/set.py";
    std::ofstream(scriptPath) << script;
    const std::string out = testsupport::runPythonPeer("'" + scriptPath + "' '" + set + "'");
    // The output is compared as a whole, so an extra entry for an empty slot would fail the test
    // as surely as a lost one.
    EXPECT_EQ(out, "0 " + files_.path() + "/first.vlh\n17 " + files_.path() + "/second one.vlh\n127 " +
                       files_.path() + "/last.vlh\n");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("evening - Document Switcher"));
}

TEST_F(DocumentSwitcherTest, TheSwitcherOpensFromItsViewActionAndComesBackAtTheNextStart)
{
    // The tool windows are registered before the main window is made, and the View action is
    // expected to be enabled once the window exists.
    registerToolWindows();
    VLMainWindow& window = makeWindow();
    QAction* view = window.actions().viewDocumentSwitcher;
    ASSERT_TRUE(view->isEnabled());
    view->setChecked(true);
    DocumentSwitcherWindowVisibilityManager* manager = DocumentSwitcherWindowVisibilityManager::instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->switcherWindow(), nullptr);
    manager->switcherWindow()->setGeometry(120, 140, 380, 400);
    QCoreApplication::processEvents();
    // The frame is read after the events have been processed, so it is the settled position that
    // has to come back.
    const QRect frame = manager->switcherWindow()->frameGeometry();
    restartWindow();
    EXPECT_TRUE(window_->actions().viewDocumentSwitcher->isChecked());
    // The restart replaces the main window, so the manager is fetched again and the earlier
    // pointer and window reference must not be used after this.
    manager = DocumentSwitcherWindowVisibilityManager::instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->switcherWindow(), nullptr);
    EXPECT_EQ(manager->switcherWindow()->frameGeometry(), frame);
}

// The window runs its start-up actions once its event loop runs: MIDI
// switching comes on when they ask for it and the settings name a message.
TEST_F(DocumentSwitcherTest, TheStartupActionTurnsMidiSwitchingOn)
{
    registerToolWindows();
    struct Case
    {
        bool named;
        bool asked;
    };
    // Switching has to come on in just the first case. In the second the action is asked for
    // without a message, and in the third a message is named but the action is not asked for.
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.named) + " " + std::to_string(c.asked));
        DocumentSwitcherSettings switcher;
        switcher.switchMidiMessage_ =
            c.named ? static_cast<int32_t>(MidiMessageSpec(1, 2, MidiMessageSpec::programChange, 0).value()) : 0;
        // Both groups of settings are stored before makeWindow, since the start-up actions take
        // them as they stand when the window starts.
        writeDocumentSwitcherSettings(switcher);
        SettingsSourceInterface<StartupActionsSettings>& source = VelmoraApplication::instance()->startupActionsSource();
        // The source hands out a settings object that has to be given back. It is changed, applied
        // and then released, and must not be touched after that.
        StartupActionsSettings* startup = source.currentSettings();
        startup->setEnableMidiDocumentSwitching(c.asked);
        source.applySettings(*startup);
        source.releaseSettings(startup);

        makeWindow();
        // The start-up actions wait for the event loop, so without this call switching would still
        // be off in every case.
        QCoreApplication::processEvents();
        DocumentSwitcherWindowVisibilityManager* manager = DocumentSwitcherWindowVisibilityManager::instance();
        ASSERT_NE(manager, nullptr);
        const bool on = c.named && c.asked;
        EXPECT_EQ(manager->isMidiSwitchingEnabled(), on);
        EXPECT_EQ(manager->midiController().messageSpec().value(), on ? uint32_t(switcher.switchMidiMessage_) : 0u);
        // The window is deleted so that the next case starts a new one, which runs its start-up
        // actions again with the changed settings.
        delete window_.data();
    }
}

// A switch asked for by MIDI may ask about the open document's changes and
// loads the next one, both inside nested event loops: the main window's 50 ms
// update, which brought the request in, keeps running meanwhile (meters,
// transport, loading progress).
TEST_F(DocumentSwitcherTest, TheFastUpdateKeepsRunningWhileAMidiSwitchOpensTheDocument)
{
    registerToolWindows();
    makeWindow();
    DocumentSwitcherWindowVisibilityManager* manager = DocumentSwitcherWindowVisibilityManager::instance();
    ASSERT_NE(manager, nullptr);
    const std::string next = makeFile("next.vlh");
    manager->documentSet().setDocumentFilePath(1, nativePath(next));
    DocumentSwitcherSettings settings = manager->settings();
    settings.switchMidiMessage_ =
        static_cast<int32_t>(MidiMessageSpec(0, 0, MidiMessageSpec::programChange, 0).value());
    manager->applySettings(settings);
    manager->setMidiSwitching(true);
    ASSERT_TRUE(manager->isMidiSwitchingEnabled());

    std::string opened;
    // Stays at -1 until the opener has run, so the wait below can tell an opener that saw no
    // update, which gives 0, from one that was not called.
    int updatesWhileOpening = -1;
    // This opener stands for a slow load: it runs a nested event loop until two fast updates have
    // come or 1.5 seconds have passed, and then reports success.
    mainWindowParts::setDocumentOpener([&](VLMainWindow& main, const QByteArray& path, int) {
        int updates = 0;
        main.setUpdateObserver([&](VLMainWindow::Update kind) { updates += kind == VLMainWindow::Update::fast; });
        // The count tells: the wait's answer is not needed.
        static_cast<void>(QTest::qWaitFor([&] { return updates >= 2; }, 1500));
        // The observer refers to a local counter of this lambda, so it has to be removed before
        // the lambda returns.
        main.setUpdateObserver({});
        updatesWhileOpening = updates;
        opened = path.toStdString();
        return true;
    });
    // What the audio side stores for program change 1.
    manager->midiController().handleValue(manager->midiController().messageSpec(), 1 * 128);
    // The limit is longer than the opener's own 1.5 seconds, so even when no update comes the
    // opener can finish and leave its count to be judged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updatesWhileOpening >= 0; }, 4000));
    EXPECT_EQ(opened, next);
    EXPECT_GE(updatesWhileOpening, 2);
    EXPECT_FALSE(isDocumentSwitchRunning());
}

// A switch asked for while a modal window is open (Set Value over an editor
// of the open document, say, which writes to its contraption as it closes)
// waits until that window has closed, and then takes the latest request.
TEST_F(DocumentSwitcherTest, AMidiSwitchWaitsForAnOpenModalWindowToClose)
{
    registerToolWindows();
    VLMainWindow& window = makeWindow();
    DocumentSwitcherWindowVisibilityManager* manager = DocumentSwitcherWindowVisibilityManager::instance();
    ASSERT_NE(manager, nullptr);
    manager->documentSet().setDocumentFilePath(1, nativePath(makeFile("one.vlh")));
    const std::string two = makeFile("two.vlh");
    manager->documentSet().setDocumentFilePath(2, nativePath(two));
    DocumentSwitcherSettings settings = manager->settings();
    settings.openDocumentSaveMode_ = DocumentSwitcherSettings::DISCARD_CHANGES;
    settings.switchMidiMessage_ =
        static_cast<int32_t>(MidiMessageSpec(0, 0, MidiMessageSpec::programChange, 0).value());
    manager->applySettings(settings);
    manager->setMidiSwitching(true);
    std::vector<std::string> opened;
    mainWindowParts::setDocumentOpener([&](VLMainWindow&, const QByteArray& path, int) {
        opened.push_back(path.toStdString());
        return true;
    });

    // The dialog is shown and not executed, so the test goes on while the dialog counts as the
    // active modal window.
    QDialog dialog(&window);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    EventPostingMidiController& controller = manager->midiController();
    // Each wait of 300 ms spans several of the 50 ms updates, so the requests had every chance to
    // be taken while the dialog was open. The second request replaces the first before either is
    // served.
    controller.handleValue(controller.messageSpec(), 1 * 128);
    QTest::qWait(300);
    controller.handleValue(controller.messageSpec(), 2 * 128);
    QTest::qWait(300);
    EXPECT_TRUE(opened.empty());
    dialog.close();
    // After the first open the test waits a little longer, so that a late open of the replaced
    // request would still show up in the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 3000));
    QTest::qWait(150);
    EXPECT_EQ(opened, std::vector<std::string>{two});
}

// The whole way of a program change short of the MIDI device: the patch's
// dispatcher hands it to the switcher's mapping without allocating (the
// audio side), the 50 ms update takes it and the main window opens the slot.
TEST_F(DocumentSwitcherTest, AProgramChangeFromThePatchsDispatcherOpensItsSlot)
{
    registerToolWindows();
    makeWindow();
    DocumentSwitcherWindowVisibilityManager* manager = DocumentSwitcherWindowVisibilityManager::instance();
    ASSERT_NE(manager, nullptr);
    const std::string fifth = makeFile("fifth.vlh");
    manager->documentSet().setDocumentFilePath(5, nativePath(fifth));
    DocumentSwitcherSettings settings = manager->settings();
    settings.openDocumentSaveMode_ = DocumentSwitcherSettings::DISCARD_CHANGES;
    // The channel is 9, which makes the status byte of the message below 0xC9: 0xC0 for a program
    // change plus the channel. Program 5 then stands for slot 5.
    settings.switchMidiMessage_ =
        static_cast<int32_t>(MidiMessageSpec(2, 9, MidiMessageSpec::programChange, 0).value());
    manager->applySettings(settings);
    manager->setMidiSwitching(true);
    std::vector<std::pair<std::string, int>> opened;
    mainWindowParts::setDocumentOpener([&](VLMainWindow&, const QByteArray& path, int mode) {
        opened.emplace_back(path.toStdString(), mode);
        return true;
    });

    MidiControllerDispatcher* dispatcher = VLDocument::singleton()->patch().midiControllerDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    // Both messages carry time 0.0 and are dispatched at 1.0, so both are due. Were the one on
    // channel 8 taken as well, it would come later and replace slot 5 with the empty slot 7.
    dispatcher->postIncomingMessage(2, 0xC9, 5, 0, 0.0);
    dispatcher->postIncomingMessage(2, 0xC8, 7, 0, 0.0); // another channel
    int64_t allocationsAndFrees = -1;
    {
        // The scope covers the dispatch and nothing else, and the counts are read before it ends.
        // The starting value of -1 cannot pass for a measured zero.
        const AllocationCountingScope scope;
        dispatcher->dispatchQueuedMessages(1.0);
        allocationsAndFrees = scope.allocations() + scope.frees();
    }
    EXPECT_EQ(allocationsAndFrees, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 3000));
    QTest::qWait(150);
    // Exactly one open after the extra wait means that the stored value was consumed and not
    // served again at the next update.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, fifth);
    EXPECT_EQ(opened[0].second, DocumentSwitcherSettings::DISCARD_CHANGES);
}

// Stands between the stream controller and the engine and counts, on
// whichever thread runs the stream's callback, the heap operations of every
// callback while it is armed. Each callback opens its own scope: a document
// switch refreshes the stream, and the callback may come from a new thread.
class AudioThreadAllocationTrap : public enginetest::ForwardingProcessor
{
public:
    using ForwardingProcessor::ForwardingProcessor;

    void processAudio(std::span<const InputBus> inputBuses, std::span<const OutputBus> outputBuses,
                      int32_t frameCount, double outputTime, double sampleRate, bool clockRestarted) override
    {
        // While the trap is not armed, a callback goes straight through to the engine and is not
        // counted, so the work of starting the stream stays out of the result.
        if (!armed.load(std::memory_order_acquire)) {
            engine_.processAudio(inputBuses, outputBuses, frameCount, outputTime, sampleRate, clockRestarted);
            return;
        }
        int64_t operations = 0;
        {
            const AllocationCountingScope scope;
            engine_.processAudio(inputBuses, outputBuses, frameCount, outputTime, sampleRate, clockRestarted);
            operations = scope.allocations() + scope.frees();
        }
        // The counters are updated after the counting scope has closed. The heap count is added
        // before the callback count, so whoever sees a callback counted also sees what it
        // allocated.
        heapOperations.fetch_add(operations);
        armedCallbacks.fetch_add(1);
    }

    // The test's thread sets the flag and reads the counters while the stream's thread works with
    // them, hence the atomics.
    std::atomic<bool> armed{false};
    std::atomic<int64_t> armedCallbacks{0};
    std::atomic<int64_t> heapOperations{0};
};

// The switcher on the program's engine playing on a private JACK server,
// the program changes coming from a JACK MIDI port of the test's own.
class DocumentSwitcherLiveTest : public MainWindowFixture
{
protected:
    // The order matters: the MIDI system is chosen, the server started and the audio settings
    // stored before startApplication, which brings up the engine that uses them.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        setMidiSystem(MidiSystem::jack);
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        startApplication();
        engine_ = RealTimeEngine::instance();
        ASSERT_NE(engine_, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp has failed part of the way, and the engine pointer is then
        // null. Otherwise the audio is stopped first, so no callback is running while the
        // processors are exchanged.
        if (engine_ != nullptr) {
            engine_->stopAudio();
            if (trap_) {
                engine_->streamController().detachProcessor();
                // The engine's own processor goes back in place of the trap, so that the base
                // class closes the program with the usual arrangement. The trap is destroyed after
                // that.
                engine_->streamController().attachProcessor(&engine_->implementation());
            }
        }
        MainWindowFixture::TearDown();
        trap_.reset();
        // The test's MIDI port and then the server go after the application, which is their client
        // until the base class has finished. The choice of MIDI system outlives the test and is
        // put back last.
        source_.stop();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
    }

    // A document of the given endpoints saved by the program at path.
    static void writeDocument(const std::string& path, const std::vector<const char*>& endpoints)
    {
        // The document is built in the program's single open document, so after the call the file
        // just written is the open one. Its modified mark is cleared, so that a later switch finds
        // nothing to ask about.
        VLDocument& document = *VLDocument::singleton();
        document.clear();
        for (const char* endpoint : endpoints)
            ASSERT_NE(document.patch().createContraption(Factory<SignalProcessor>::indexOf(endpoint)), nullptr)
                << endpoint;
        document.setFilePath(nativePath(path));
        ASSERT_TRUE(document.save());
        document.clearModified();
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    testsupport::JackMidiSourcePeer source_{"programs"};
    RealTimeEngine* engine_ = nullptr;
    std::unique_ptr<AudioThreadAllocationTrap> trap_;
    testsupport::ScratchFolder files_{"switcher-live"};
};

// Program changes sent from a real JACK MIDI port reach the switcher through
// the engine's MIDI input and the patch's dispatcher on the audio thread,
// which neither allocates nor frees on the way, and switch back and forth
// between two documents; a program change on another channel switches
// nothing.
TEST_F(DocumentSwitcherLiveTest, ProgramChangesFromAJackMidiPortSwitchBetweenTwoDocuments)
{
    // The window starts with a new document: the test's come after it.
    registerToolWindows();
    makeWindow();
    // The program's real opener is put in place, so each switch below loads the file and replaces
    // the contents of the document.
    mainWindowParts::setDocumentOpener(&VLMainWindow::openDocumentInWindow);
    const std::string first = files_.path() + "/first.vlh";
    const std::string second = files_.path() + "/second.vlh";
    writeDocument(first, {"SoundOut"});
    writeDocument(second, {"SoundIn", "SoundOut"});
    VLDocument& document = *VLDocument::singleton();
    // The path alone is not enough: a load that is still running does not count as open yet.
    const auto openIs = [&](const std::string& path) {
        return document.filePath().toNativePath() == path && !document.isLoading();
    };
    ASSERT_TRUE(openIs(second));
    DocumentSwitcherWindowVisibilityManager* manager = DocumentSwitcherWindowVisibilityManager::instance();
    ASSERT_NE(manager, nullptr);
    // The slot numbers are the program numbers sent below: program 7 brings the first document and
    // program 3 the second.
    manager->documentSet().setDocumentFilePath(7, nativePath(first));
    manager->documentSet().setDocumentFilePath(3, nativePath(second));
    DocumentSwitcherSettings settings = manager->settings();
    // The message is on channel 3, so 0xC3 is the status byte that switches and 0xC5, on channel
    // 5, is not.
    settings.switchMidiMessage_ =
        static_cast<int32_t>(MidiMessageSpec(0, 3, MidiMessageSpec::programChange, 0).value());
    manager->applySettings(settings);
    manager->setMidiSwitching(true);
    ASSERT_TRUE(manager->isMidiSwitchingEnabled());

    // The test's port is the engine's first controller input.
    ASSERT_EQ(source_.start(), "");
    // The port must exist before the device can be looked up by its name, which is why the source
    // is started first. An empty unique name would mean that it was not found.
    const DeviceDescriptor programs = enginetest::findMidiDevice(true, "programs");
    ASSERT_FALSE(programs.uniqueName().empty());
    {
        // The settings are borrowed inside a block of their own, so they are given back before the
        // MIDI inputs are opened with the new device.
        auto& source = engine_->midiAndSyncSettingsSource();
        LentSettings<MidiAndSyncSettings> midi(source);
        midi->setControllerDevice(0, programs);
        source.applySettings(*midi);
    }
    ASSERT_TRUE(engine_->enableMidi());
    // The trap takes the place of the engine's processor before the audio starts, and passes each
    // callback on to it. It is armed once the stream is running.
    trap_ = std::make_unique<AudioThreadAllocationTrap>(engine_->implementation());
    engine_->streamController().detachProcessor();
    engine_->streamController().attachProcessor(trap_.get());
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    trap_->armed.store(true);

    struct Step
    {
        uint8_t status;
        uint8_t program;
        // A reference to one of the two path strings above, which outlive the steps.
        const std::string& expected;
    };
    // The second document is open at the start, so each of the three steps asks for the other
    // document and is a real load.
    const Step steps[] = {{0xC3, 7, first}, {0xC3, 3, second}, {0xC3, 7, first}};
    for (const Step& step : steps) {
        source_.send({step.status, step.program});
        ASSERT_TRUE(source_.waitUntilSent());
        ASSERT_TRUE(QTest::qWaitFor([&] { return openIs(step.expected); }, 8000))
            << "program " << int(step.program) << " left " << document.filePath().toNativePath() << " open";
    }
    // What each document holds came with it.
    EXPECT_EQ(document.patch().findContraption("SoundIn"), nullptr);
    EXPECT_NE(document.patch().findContraption("SoundOut"), nullptr);

    // Program 3 on another channel is not the switch message; on the
    // switch's channel it still switches afterwards.
    source_.send({0xC5, 3});
    ASSERT_TRUE(source_.waitUntilSent());
    // That nothing happens cannot be waited for, so a fixed time passes before the document is
    // checked. The switch afterwards proves that the way was still open and that the message on
    // the other channel was ignored.
    QTest::qWait(300);
    EXPECT_TRUE(openIs(first));
    source_.send({0xC3, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return openIs(second); }, 8000));

    const int64_t callbacks = trap_->armedCallbacks.load();
    // More than ten further callbacks have to come after the last switch. This shows that the
    // stream survived the loads, and gives the counters callbacks with the final document in
    // place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return trap_->armedCallbacks.load() > callbacks + 10; }, 8000))
        << "the stream stopped calling back after the switches";
    trap_->armed.store(false);
    // The sum covers the armed callbacks during the switches as well as those between them:
    // loading a document must not make the audio thread allocate or free.
    EXPECT_EQ(trap_->heapOperations.load(), 0);
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_TRUE(boxes_.empty());
}

// Closing the program offers to save a modified set; Cancel keeps the
// window, Discard closes it and empties the set.
TEST_F(DocumentSwitcherTest, ClosingTheWindowAsksAboutAModifiedSet)
{
    registerToolWindows();
    makeWindow();
    ASSERT_NE(DocumentSwitcherWindowVisibilityManager::instance(), nullptr);
    DocumentSet& set = DocumentSwitcherWindowVisibilityManager::instance()->documentSet();
    set.setDocumentFilePath(4, nativePath(makeFile("kept.vlh")));
    ASSERT_TRUE(set.isModified());
    // The document is marked as unmodified, so the question about the set is the one question that
    // closing can raise.
    VLDocument::singleton()->clearModified();
    std::vector<QString> asked;
    // The answerer refers to this variable, so changing it later changes the answer to the next
    // question without installing a new answerer.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // The previous answerer has to be gone before the new one is made. Assigning directly would
    // construct the new one first and destroy the old one after it, so their lifetimes would
    // overlap.
    answerer_.reset();
    answerer_ = std::make_unique<VLMessageBox::ScopedAnswerer>([&](const VLMessageBox::Request& request) {
        asked.push_back(request.text);
        return answer;
    });
    window_->show();
    EXPECT_FALSE(window_->close());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("The document set has been modified.\nDo you want to save your changes?"));
    EXPECT_FALSE(set.documentFilePath(4).isEmpty());

    answer = QMessageBox::Discard;
    EXPECT_TRUE(window_->close());
    // The cancelled attempt settled nothing, so the second close asks again; with Discard it goes
    // through.
    EXPECT_EQ(asked.size(), 2u);
}

// A set that cannot be written says so with the system's reason, whether
// the Save button or the question on closing asked for the save, and the
// program stays open with the set still modified.
TEST_F(DocumentSwitcherTest, ASetThatCannotBeSavedSaysWhyAndTheProgramStaysOpen)
{
    registerToolWindows();
    makeWindow();
    ASSERT_NE(DocumentSwitcherWindowVisibilityManager::instance(), nullptr);
    DocumentSet& set = DocumentSwitcherWindowVisibilityManager::instance()->documentSet();
    set.setDocumentFilePath(4, nativePath(makeFile("kept.vlh")));
    // The folder does not exist, so writing fails with ENOENT, whose text the message has to
    // carry. Naming the set in advance also means that saving needs no file dialog.
    set.setFilePath(nativePath(files_.path() + "/no such folder/evening.vls"));
    ASSERT_TRUE(set.isModified());
    VLDocument::singleton()->clearModified();
    std::vector<QString> asked;
    answerer_.reset();
    answerer_ = std::make_unique<VLMessageBox::ScopedAnswerer>([&](const VLMessageBox::Request& request) {
        asked.push_back(request.text);
        // One answerer serves both boxes: the question offers a Save button and is answered with
        // it, and the error box, which has none, is closed with OK.
        return request.buttons.testFlag(QMessageBox::Save) ? QMessageBox::Save : QMessageBox::Ok;
    });
    const QString failure =
        QStringLiteral("An error occurred while saving the document set \"evening.vls\".\n") +
        std::strerror(ENOENT);

    // Saved directly, the set raises the error box alone. On closing, the question comes first and
    // the same error follows, and the failed save has to stop the window from closing.
    EXPECT_FALSE(DocumentSwitcherWindowVisibilityManager::instance()->fileOperations().save());
    EXPECT_EQ(asked, std::vector<QString>{failure});
    EXPECT_TRUE(set.isModified());

    asked.clear();
    window_->show();
    EXPECT_FALSE(window_->close());
    EXPECT_EQ(asked,
              (std::vector<QString>{
                  QStringLiteral("The document set has been modified.\nDo you want to save your changes?"),
                  failure}));
    EXPECT_TRUE(set.isModified());
    // The failed save must not have created the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(files_.path() + "/no such folder"));
}

// Opening a set file that cannot be read, from the toolbar or at start-up,
// says why, and the open set stays as it was.
TEST_F(DocumentSwitcherTest, ASetFileThatCannotBeOpenedSaysWhy)
{
    registerToolWindows();
    makeWindow();
    ASSERT_NE(DocumentSwitcherWindowVisibilityManager::instance(), nullptr);
    DocumentSet& set = DocumentSwitcherWindowVisibilityManager::instance()->documentSet();
    set.setDocumentFilePath(4, nativePath(makeFile("kept.vlh")));
    // With its changes marked as saved, the set gives no reason for a question, so the box
    // recorded in each case is the error itself.
    set.clearModified();
    const std::string newer = files_.path() + "/newer.vls";
    // A well-formed set file whose version is above the one the program accepts, so it has to be
    // refused with a different message from that for a damaged file.
    std::ofstream(newer) << "<velmora-document-set version=\"2\"/>\n";
    struct Case
    {
        std::string path;
        QString said;
    };
    const std::vector<Case> cases = {
        {files_.path() + "/absent.vls",
         QStringLiteral("The document set was not found at the specified location, or could not be read.")},
        {makeFile("a document.vlh"), QStringLiteral("The file is not a document set, or it is damaged.")},
        {newer,
         QStringLiteral("The specified document set was created by a newer version of Velmora and cannot "
                        "be opened.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        boxes_.clear();
        EXPECT_FALSE(openDocumentSetFile(c.path.c_str()));
        EXPECT_EQ(boxes_, std::vector<QString>{c.said});
        // A failed open changes neither the slots nor the name: slot 4 keeps its document and the
        // set stays untitled, without taking the path of the refused file.
        EXPECT_EQ(set.documentFilePath(4).toNativePath(), files_.path() + "/kept.vlh");
        EXPECT_TRUE(set.filePath().isEmpty());
    }
}

TEST_F(DocumentSwitcherTest, Gallery)
{
    // Slot 3 names a file that is not there and slot 2 holds the open document, so the pictures
    // show a missing file and the marked row beside ordinary ones.
    for (int slot = 0; slot < 6; ++slot)
        fill(slot, slot == 3 ? files_.path() + "/missing piece.vlh" : makeFile("piece " + std::to_string(slot) + ".vlh"));
    VLDocument::singleton()->setFilePath(nativePath(files_.path() + "/piece 2.vlh"));
    DocumentSwitcherWindow& window = showWindow();
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/tool-windows");
    QDir().mkpath(folder);
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        QImage names;
        // File names come first, so their picture is already stored when the one with full paths
        // is compared with it.
        for (bool full : {false, true}) {
            DocumentSwitcherSettings settings = manager().settings();
            settings.displayFullFilePaths_ = full;
            manager().applySettings(settings);
            QCoreApplication::processEvents();
            const QImage picture = window.grab().toImage();
            EXPECT_EQ(picture.size(), window.size());
            // The name is made from the path setting and the colour scheme, so the four pictures
            // do not overwrite one another.
            const QString name = QStringLiteral("document-switcher-") + (full ? "full-paths-" : "file-names-") +
                                 QLatin1String(schemeName(scheme)) + QStringLiteral(".png");
            EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + name));
            // The full paths read differently from the file names.
            if (full)
                EXPECT_NE(picture, names);
            else
                names = picture;
        }
    }
}

} // namespace

#include "DocumentSwitcherTest.moc"

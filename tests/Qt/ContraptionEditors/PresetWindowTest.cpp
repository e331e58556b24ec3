// The preset window on a real contraption: where it opens next to the
// button, what closes it, the panel's buttons, the table's menu and the
// clipboard (through the toolkit's clipboard, so foreign text can be put
// there as another program would).

#include "EditorDeskSupport.h"
#include "EditorTestSupport.h"

#include "Portable/Interfaces/VLClipboard.h"
#include "Qt/ContraptionEditors/ContraptionPresetsListModel.h"
#include "Qt/ContraptionEditors/ContraptionPresetsPanel.h"
#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/ContraptionEditors/VLContraptionPresetWindow.h"
#include "Qt/VLQtClipboard.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/ChildProcess.h"
#include "Support/ScratchFolder.h"
#include "Support/TestSourceFiles.h"
#include "Support/XvfbServerNumber.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace editortest {
namespace {

// Gives each test a gadget with its preset bank, a plain widget standing in for the editor's
// frame, and the installed clipboard. A preset window deletes itself once closed, so the fixture
// tracks windows through QPointers, which turn null when that happens, and never holds them by raw
// pointer.
class PresetWindowTest : public EditorFixture
{
protected:
    // The base fixture is set up first because the gadget is made through it. The clipboard is
    // installed before a test body can open a window or copy from one.
    void SetUp() override
    {
        EditorFixture::SetUp();
        VLQtClipboard::install();
        gadget_ = &make("Gadget");
        frame_ = std::make_unique<QWidget>();
        frame_->resize(300, 200);
    }
    // Windows are deleted while the frame and the gadget still exist. A window that has already
    // gone left a null pointer here, and deleting null does nothing, so a test may close windows
    // or reset the frame itself.
    void TearDown() override
    {
        for (auto& window : windows_)
            delete window.data();
        frame_.reset();
        // The toolkit's clipboard outlives the fixture, so a clipping left on it would be offered
        // for pasting in the next test.
        QGuiApplication::clipboard()->clear();
        VLQtClipboard::uninstall();
        EditorFixture::TearDown();
    }

    // The pin is set explicitly, because a new panel otherwise starts from the remembered
    // auto-hide setting, which an earlier panel may have changed. The frame becomes the window's
    // parent, so resetting the frame deletes the window too. Callers should keep the result in a
    // QPointer if the window may close.
    VLContraptionPresetWindow* openWindow(SignalProcessor& contraption, bool pinned)
    {
        auto* window = new VLContraptionPresetWindow(&contraption, frame_.get());
        window->panel()->pinButton()->setChecked(pinned);
        window->show();
        QApplication::processEvents();
        windows_.emplace_back(window);
        return window;
    }
    // Whether the window closed (it deletes itself once closed).
    static bool closed(QPointer<VLContraptionPresetWindow>& window)
    {
        // A deletion requested with deleteLater() waits for an event loop to run it, and the test
        // body has none running. Sending the posted DeferredDelete events, here for all objects,
        // carries it out at once; a window that was merely hidden would survive and count as not
        // closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }
    PresetBank& bank() { return gadget_->presetBank(); }
    // Saves the gadget's present values under a number counted from 1. The bank mixes two ways of
    // counting: storePreset() takes an index from 0, setPresetName() a number from 1. So store(3)
    // calls storePreset(2) and then setPresetName(3, "p3").
    void store(int32_t number, const char* name = nullptr)
    {
        bank().storePreset(number - 1);
        bank().setPresetName(number, name != nullptr ? name : "p" + std::to_string(number));
    }
    std::string clipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

    // Not owned here: it is made through the base fixture and stays valid until that is torn down.
    GadgetSP* gadget_ = nullptr;
    std::unique_ptr<QWidget> frame_;
    std::vector<QPointer<VLContraptionPresetWindow>> windows_;
};

// The placement is a function of three rectangles, so it is checked with plain numbers, without a
// real window or screen.
TEST(PresetWindowPlacementTest, NextToTheButtonOnTheScreenAndInsideIt)
{
    const QSize window(200, 300);
    const QRect screen(0, 0, 1920, 1080);
    // QRect's right() and bottom() are the last pixels inside, and the window overlaps the button
    // by that one row or column. A button at y 100, 20 high, ends at 119, hence the first y. With
    // right edges aligned, the button ends at 1850 + 30 - 1 = 1879, so a window 200 wide starts at
    // 1879 - 200 + 1 = 1680. Above a button at y 1000, a window 300 high starts at 1000 - 300 + 1
    // = 701.
    const struct
    {
        const char* name;
        QRect available;
        QRect button;
        QPoint expected;
    } cases[] = {
        {"top left: below, left edges aligned", screen, QRect(100, 100, 30, 20), QPoint(100, 119)},
        {"top right: below, right edges aligned", screen, QRect(1850, 100, 30, 20), QPoint(1680, 119)},
        {"bottom left: to the right, bottoms aligned", screen, QRect(100, 1000, 30, 20), QPoint(129, 720)},
        {"bottom right: above, right edges aligned", screen, QRect(1850, 1000, 30, 20), QPoint(1680, 701)},
        {"touching the left edge is not inside: to the right", screen, QRect(0, 100, 30, 20), QPoint(29, 100)},
        {"a second screen below its top bar", QRect(1920, 30, 1280, 994), QRect(1925, 35, 30, 20),
         QPoint(1925, 54)},
        // Nowhere fits: the candidate overlapping most (to the right, tops
        // aligned), moved up so that its bottom lies on the screen's.
        {"too tall for the screen", QRect(0, 0, 800, 250), QRect(50, 20, 30, 20), QPoint(79, -50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presetWindowPosition(c.button, window, c.available), c.expected);
    }
}

// Every window here is opened pinned, so the cases also show that the pin does not keep the window
// open against these triggers. The events are sent straight to the widgets, without a real
// pointer, modal dialog or change of application.
TEST_F(PresetWindowTest, EachPopupTriggerClosesTheWindowAndAPressInsideDoesNot)
{
    QWidget otherWindow;
    auto* otherChild = new QWidget(&otherWindow);
    otherWindow.show();
    const struct
    {
        const char* name;
        std::function<void(VLContraptionPresetWindow*)> send;
        bool closes;
    } cases[] = {
        {"press outside",
         [&](VLContraptionPresetWindow* window) {
             // The global position places the press 50 pixels beyond the window's bottom right
             // corner. It is computed from the window of the current case, since each case opens a
             // new one.
             const QPoint outside = window->frameGeometry().bottomRight() + QPoint(50, 50);
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(outside), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&otherWindow, &press);
         },
         true},
        {"double-click outside",
         [&](VLContraptionPresetWindow* window) {
             const QPoint outside = window->frameGeometry().topLeft() - QPoint(5, 5);
             QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(outside), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(&otherWindow, &press);
         },
         true},
        {"Escape", [](VLContraptionPresetWindow* window) { QTest::keyClick(window->table(), Qt::Key_Escape); },
         true},
        {"an editor-like child widget closes",
         [&](VLContraptionPresetWindow*) {
             // Sending the close event delivers it without hiding the widget, as close() would.
             // This case and the last one differ in the receiver: a child widget closes the preset
             // window, a top-level window does not.
             QCloseEvent close;
             QApplication::sendEvent(otherChild, &close);
         },
         true},
        {"blocked by a modal window",
         [](VLContraptionPresetWindow* window) {
             QEvent blocked(QEvent::WindowBlocked);
             QApplication::sendEvent(window, &blocked);
         },
         true},
        {"the application deactivated",
         [](VLContraptionPresetWindow*) {
             QEvent deactivate(QEvent::ApplicationDeactivate);
             QApplication::sendEvent(qApp, &deactivate);
         },
         true},
        {"press inside",
         [](VLContraptionPresetWindow* window) {
             const QPoint inside = window->frameGeometry().center();
             QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(inside), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(window->table()->viewport(), &press);
         },
         false},
        {"another top-level window closes",
         [&](VLContraptionPresetWindow*) {
             QCloseEvent close;
             QApplication::sendEvent(&otherWindow, &close);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
        // Without this check, the cases that expect the window to stay open would also pass if it
        // were not watching events at all.
        ASSERT_TRUE(window->isFilterInstalled());
        c.send(window.data());
        EXPECT_EQ(closed(window), c.closes);
        // A window that survived its case must go before the next one opens, or two windows would
        // react to the next event.
        if (window)
            window->close();
        otherWindow.show();
    }
}

TEST_F(PresetWindowTest, RecallFromARowClosesUnlessPinned)
{
    store(1);
    store(2);
    for (bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, pinned);
        // The two runs recall different rows: row 0 (preset 1) unpinned, then row 1 (preset 2)
        // pinned. With the same row twice, the second check of the current preset would hold even
        // if the click did nothing.
        const int row = pinned ? 1 : 0;
        emit window->table()->itemRecallButtonClicked(row);
        EXPECT_EQ(bank().currentPreset(), row + 1);
        EXPECT_EQ(closed(window), !pinned);
        // In the unpinned run closed() has destroyed the window and nulled the pointer, so the
        // model can be asked only when the pointer survives.
        if (window) {
            EXPECT_EQ(window->model()->shownCurrentPreset(), row + 1);
        }
    }
}

TEST_F(PresetWindowTest, RowStoreAndClearAndADoubleClickOnAnEmptyRow)
{
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
    // Rows count from 0 and numbers from 1: row 4 is number 5, and row 9 in the double-click below
    // is number 10. Storing makes the preset current, which gives the double-click on an empty row
    // a value it must leave alone.
    emit window->table()->itemStoreButtonClicked(4);
    EXPECT_TRUE(bank().indexHasPreset(5));
    EXPECT_EQ(window->model()->shownCurrentPreset(), 5);
    emit window->table()->doubleClicked(window->model()->index(9, 0));
    EXPECT_EQ(bank().currentPreset(), 5); // nothing to recall in number 10
    emit window->table()->itemClearButtonClicked(4);
    EXPECT_FALSE(bank().indexHasPreset(5));
    EXPECT_FALSE(closed(window));
}

TEST_F(PresetWindowTest, AddStoresIntoTheFirstFreeNumber)
{
    const struct
    {
        std::vector<int32_t> stored;
        int32_t added;
    } cases[] = {{{1, 2, 4}, 3}, {{1, 2, 3}, 4}, {{}, 1}};
    // The cases cover a gap (1, 2, 4 gives 3), a row without gaps (1 to 3 gives 4) and an empty
    // bank (gives 1).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        // Empties what the previous case left. Going up to 5 is enough, because the cases store
        // and add no number above 4. Here too the test for a preset takes the number and the
        // deletion takes the index from 0.
        for (int32_t number = 1; number <= 5; ++number)
            if (bank().indexHasPreset(number))
                bank().deletePreset(number - 1);
        for (int32_t number : c.stored)
            store(number);
        EXPECT_EQ(firstFreePresetNumber(bank()), c.added);
        QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
        QTest::mouseClick(window->panel()->addButton(), Qt::LeftButton);
        EXPECT_TRUE(bank().indexHasPreset(c.added));
        // Pinned, the new preset's name waits to be typed.
        EXPECT_EQ(window->panel()->numberLabel()->text(), QString::number(c.added));
        EXPECT_FALSE(closed(window));
        window->close();
    }
    // Unpinned, Add closes the window instead of waiting for a name. The bank still holds number 1
    // from the last case, so this is not a first preset.
    QPointer<VLContraptionPresetWindow> unpinned = openWindow(*gadget_, false);
    QTest::mouseClick(unpinned->panel()->addButton(), Qt::LeftButton);
    EXPECT_TRUE(closed(unpinned));
}

TEST_F(PresetWindowTest, PreviousAndNextWrapAndEndWhenNothingIsStored)
{
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
    ContraptionPresetsPanel* panel = window->panel();
    // Nothing stored: both are disabled and stepping finds nothing.
    EXPECT_FALSE(panel->previousButton()->isEnabled());
    // Number 0 means no preset, both as a starting point (nothing current) and as the result when
    // the bank has nothing to step to.
    EXPECT_EQ(steppedPresetNumber(bank(), 0, -1), 0);
    EXPECT_EQ(steppedPresetNumber(bank(), 3, +1), 0);

    store(1);
    store(5);
    bank().recallPreset(1);
    // Pending events run before the buttons are looked at again. Their state is asserted first
    // because a disabled button ignores the click, and the steps below would then fail for a less
    // obvious reason.
    QApplication::processEvents();
    ASSERT_TRUE(panel->previousButton()->isEnabled());
    // With 1 and 5 stored and 1 current, Previous wraps round to 5, Next wraps back to 1, and the
    // second Next skips the empty numbers 2 to 4 and lands on 5.
    QTest::mouseClick(panel->previousButton(), Qt::LeftButton);
    EXPECT_EQ(bank().currentPreset(), 5);
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    EXPECT_EQ(bank().currentPreset(), 1);
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    EXPECT_EQ(bank().currentPreset(), 5);
    EXPECT_FALSE(closed(window));

    // The start need not be stored. From 0, down gives the last preset (5) and up the first (1).
    // From the empty number 2 the search goes up to 5, and from the empty number 4 down to 1.
    const struct
    {
        int32_t from;
        int direction;
        int32_t expected;
    } steps[] = {{0, -1, 5}, {0, +1, 1}, {5, +1, 1}, {1, -1, 5}, {2, +1, 5}, {4, -1, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.from) + (step.direction > 0 ? " up" : " down"));
        EXPECT_EQ(steppedPresetNumber(bank(), step.from, step.direction), step.expected);
    }
}

TEST_F(PresetWindowTest, PanelShowsTheCurrentPresetBoldWhileClean)
{
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
    ContraptionPresetsPanel* panel = window->panel();
    EXPECT_EQ(panel->numberLabel()->text(), QStringLiteral("--"));
    EXPECT_TRUE(panel->nameField()->text().isEmpty());
    EXPECT_FALSE(panel->nameField()->isEnabled());
    for (VLToolButton* button : {panel->recallButton(), panel->storeButton(), panel->clearButton()})
        EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(panel->numberLabel()->font().bold());

    store(3, "Warm");
    bank().recallPreset(3);
    // The panel follows the bank by polling, so a change is checked after a further tick of its
    // timer. The spy's wait() runs the event loop until that tick and gives up after 2 seconds.
    QSignalSpy tick(&panel->pollTimer(), &QTimer::timeout);
    ASSERT_TRUE(tick.wait(2000));
    EXPECT_EQ(panel->numberLabel()->text(), QStringLiteral("3"));
    EXPECT_EQ(panel->nameField()->text(), QStringLiteral("Warm"));
    EXPECT_TRUE(panel->numberLabel()->font().bold());
    EXPECT_TRUE(panel->nameField()->font().bold());

    // The gadget's values now differ from those stored in preset 3. The number and name stay on
    // show, but lose their bold type at the next tick.
    gadget_->cutoff_.setValue(5000.0);
    ASSERT_TRUE(tick.wait(2000));
    EXPECT_FALSE(panel->numberLabel()->font().bold());
    EXPECT_FALSE(panel->nameField()->font().bold());

    // Typing renames the shown preset.
    QTest::keyClicks(panel->nameField(), QStringLiteral("er"));
    // The two letters are added to the end of "Warm", and the bank has the new name without Return
    // being pressed.
    EXPECT_EQ(bank().presetName(3), "Warmer");
}

// A recall from elsewhere (a MIDI program change, automation) only moves
// the current preset's mark: a name being typed into the row that gains or
// loses the mark is kept, and Return stores it.
TEST_F(PresetWindowTest, ARecallFromElsewhereKeepsTheNameBeingTyped)
{
    store(1, "One");
    store(2, "Two");
    store(3, "Three");
    bank().recallPreset(1);
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
    // The model also learns of the current preset by polling. Waiting until it shows number 1
    // gives the first case a known starting mark.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->model()->shownCurrentPreset() == 1; }, 2000));
    const struct
    {
        // The order of the cases matters, as each starts from the mark the previous one left. The
        // mark goes from 1 to 2, so the edited row 2 gains it; then from 2 to 3, so row 2 loses
        // it; then from 3 to 1, so row 1 gains it.
        int32_t renamed;
        int32_t recalled;
        const char* typed;
    } cases[] = {{2, 2, "Bright"}, {2, 3, "Dull"}, {1, 1, "Again"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        window->table()->editRow(c.renamed - 1);
        // The row's editor is reached through the keyboard focus it takes. It is held in a
        // QPointer because the table may delete it at any time, and a null pointer after the
        // recall would mean the edit was cut short.
        QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_FALSE(editor.isNull());
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromLatin1(c.typed));
        bank().recallPreset(c.recalled);
        // The model must have taken up the recall before the text is checked. Otherwise the check
        // could run ahead of the update that might disturb the editor.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->model()->shownCurrentPreset() == c.recalled; }, 2000));
        QTest::qWait(250); // the model's next polls
        ASSERT_FALSE(editor.isNull());
        EXPECT_EQ(editor->text().toStdString(), c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The editor commits once it has seen the key itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return bank().presetName(c.renamed) == c.typed; }, 2000))
            << bank().presetName(c.renamed);
        // The old editor must be gone before the next case, which finds its own editor by asking
        // for the focus widget.
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor.isNull() || !editor->isVisible(); }, 2000));
    }
}

TEST_F(PresetWindowTest, TheMenuEnablesWhatTheRowAllows)
{
    store(2);
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
    // Builds a new menu for the number on each call and lists the texts of its enabled actions in
    // menu order. Recall is the default action for an empty number as well, although it is
    // disabled there.
    auto enabledActions = [&](int32_t number) {
        std::unique_ptr<QMenu> menu(window->buildTableMenu(number));
        std::vector<std::string> enabled;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && action->isEnabled())
                enabled.push_back(action->text().toStdString());
        EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Recall"));
        return enabled;
    };
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(enabledActions(2), (std::vector<std::string>{"Recall", "Store", "Clear", "Rename", "Cut", "Copy"}));
    EXPECT_EQ(enabledActions(3), (std::vector<std::string>{"Store"}));
    std::unique_ptr<QMenu> copyMenu(window->buildTableMenu(2));
    // The index counts from 0 over all entries of the menu, separators included, so Copy is at 7
    // although it is sixth among the enabled names. Adding or removing an entry above it means
    // changing this index.
    copyMenu->actions().at(7)->trigger(); // Copy
    EXPECT_EQ(enabledActions(3), (std::vector<std::string>{"Store", "Paste"}));
}

TEST_F(PresetWindowTest, CopyPasteAndCutThroughTheClipboard)
{
    store(2, "Glass");
    gadget_->cutoff_.setValue(7000.0);
    // The first store took whatever cutoff the gadget had. Storing index 1 again overwrites number
    // 2 with cutoff 7000, and the later checks show that it keeps the name "Glass".
    bank().storePreset(1); // number 2 holds cutoff 7000
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
    // Building the menu tells the window which number its actions apply to, and the temporary
    // deletes the menu at the end of the statement. The action's slot can then be invoked
    // directly, without a menu on screen.
    std::unique_ptr<QMenu>(window->buildTableMenu(2));
    // The slot is looked up by its name at run time. If it were renamed this would still compile,
    // and the failure would show only in the checks that follow.
    QMetaObject::invokeMethod(window, "copyActionTriggered");
    const std::string text = clipboardText();
    EXPECT_NE(text.find("<preset-selection contraption-class=\"Gadget\">"), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"Glass\""), std::string::npos) << text;

    std::unique_ptr<QMenu>(window->buildTableMenu(7));
    ASSERT_TRUE(window->canPaste());
    // The cutoff is moved away from 7000, so that finding 7000 after recalling number 7 proves the
    // value came with the pasted preset.
    gadget_->cutoff_.setValue(100.0);
    QMetaObject::invokeMethod(window, "pasteActionTriggered");
    ASSERT_TRUE(bank().indexHasPreset(7));
    EXPECT_EQ(bank().presetName(7), "Glass");
    bank().recallPreset(7);
    EXPECT_DOUBLE_EQ(gadget_->cutoff_.value(), 7000.0);

    // Cut copies, then empties the number.
    std::unique_ptr<QMenu>(window->buildTableMenu(7));
    QMetaObject::invokeMethod(window, "cutActionTriggered");
    EXPECT_FALSE(bank().indexHasPreset(7));
    EXPECT_NE(clipboardText().find("name=\"Glass\""), std::string::npos);
}

TEST_F(PresetWindowTest, PasteRefusesClippingsOfOtherClassesAndForeignText)
{
    store(1, "Mine");
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, true);
    // The transport line and XML declaration that a real clipping starts with. The cases carry it
    // so that they are refused for their contents; the foreign text does without.
    const std::string header = "<!-- Velmora clipboard hwnd: 0 seed: 4242 -->\n<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"another class",
         header + "<preset-clipping><preset-selection contraption-class=\"Deck\"><preset number=\"1\" name=\"Theirs\">"
                  "</preset></preset-selection></preset-clipping>"},
        {"no class",
         header + "<preset-clipping><preset-selection><preset number=\"1\" name=\"Theirs\"></preset>"
                  "</preset-selection></preset-clipping>"},
        {"another element",
         header + "<preset-clipping><preset-list contraption-class=\"Gadget\"><preset number=\"1\" name=\"Theirs\">"
                  "</preset></preset-list></preset-clipping>"},
        {"no preset inside",
         header + "<preset-clipping><preset-selection contraption-class=\"Gadget\"></preset-selection>"
                  "</preset-clipping>"},
        {"broken XML", header + "<preset-clipping><preset-selection contraption-class=\"Gadget\"><preset"},
        {"a patcher clipping", header + "<patcher-clipping></patcher-clipping>"},
        {"foreign text", "Theirs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.text));
        // The paste is aimed at number 1, which is taken, so a clipping wrongly accepted would
        // show as a changed name, and one that landed elsewhere as a count above 1.
        std::unique_ptr<QMenu>(window->buildTableMenu(1));
        QMetaObject::invokeMethod(window, "pasteActionTriggered");
        EXPECT_EQ(bank().presetName(1), "Mine");
        EXPECT_EQ(bank().presetCount(), 1);
    }
    // Another class's window does not offer the gadget's clipping either.
    DeckSP& deck = make<DeckSP>("Deck");
    // The last case left plain text on the clipboard. Copying preset 1 again puts a valid gadget
    // clipping there, so the deck's window has only the class as a reason to refuse it.
    std::unique_ptr<QMenu>(window->buildTableMenu(1));
    QMetaObject::invokeMethod(window, "copyActionTriggered");
    QPointer<VLContraptionPresetWindow> deckWindow = openWindow(deck, true);
    EXPECT_FALSE(deckWindow->canPaste());
    std::unique_ptr<QMenu>(deckWindow->buildTableMenu(1));
    QMetaObject::invokeMethod(deckWindow, "pasteActionTriggered");
    EXPECT_EQ(deck.presetBank().presetCount(), 0);
}

TEST_F(PresetWindowTest, TheTableMenuRunsWithoutTheFilterAndOutlivesNothing)
{
    store(1);
    QPointer<VLContraptionPresetWindow> window = openWindow(*gadget_, false);
    const QPoint onRow = window->table()->visualRect(window->model()->index(0, 0)).center();

    // Dismissed without a choice: meanwhile the filter is out of the menu's
    // way, afterwards it is back.
    bool filterWhileOpen = true;
    // The context menu call below does not return until the menu has closed. A timer of 0 ms set
    // beforehand therefore fires inside the menu's own event loop, where it can look at the open
    // menu and close it. The flag starts as true, so the test also fails if the timer never runs.
    QTimer::singleShot(0, [&] {
        filterWhileOpen = window->isFilterInstalled();
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
    });
    QMetaObject::invokeMethod(window, "presetTableContextMenuRequested", Q_ARG(QPoint, onRow));
    EXPECT_FALSE(filterWhileOpen);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isFilterInstalled());

    // The editor frame goes while the menu is open, and the window and its
    // menu with it.
    bool menuShown = false;
    QTimer::singleShot(0, [&] {
        menuShown = QApplication::activePopupWidget() != nullptr;
        // Deletes the frame, and with it the window whose slot is still running the menu. The call
        // below must then return without touching the window. TearDown copes, since both the frame
        // and the tracked pointer are null by then.
        frame_.reset();
    });
    QMetaObject::invokeMethod(window, "presetTableContextMenuRequested", Q_ARG(QPoint, onRow));
    EXPECT_TRUE(menuShown);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

using PresetsButtonTest = EditorDeskFixture;

TEST_F(PresetsButtonTest, ThePresetsButtonOfAnEditorOpensTheWindowNextToIt)
{
    GadgetSP& gadget = make("Gadget");
    VLContraptionEditorFrame* frame = open(gadget);
    ASSERT_NE(frame, nullptr);
    QApplication::processEvents();
    VLToolButton* button = frame->presetsButton();
    // The press alone must open the window, so it is looked up before the release. The release
    // then follows as it would from a real mouse, and must leave the window open.
    QTest::mousePress(button, Qt::LeftButton);
    auto* window = frame->findChild<VLContraptionPresetWindow*>();
    ASSERT_NE(window, nullptr);
    QPointer<VLContraptionPresetWindow> guard(window);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Presets"));
    // Both rectangles must be in screen coordinates to be compared: the button's position is
    // relative to its parent, while the window's frame geometry is already global.
    const QRect buttonRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QRect placed = window->frameGeometry();
    // It shares the button's outer row or column of pixels.
    EXPECT_TRUE(placed.top() == buttonRect.bottom() || placed.bottom() == buttonRect.top() ||
                placed.left() == buttonRect.right() || placed.right() == buttonRect.left())
        << placed.x() << "," << placed.y();

    // Its going refreshes the frame; closing the frame closes it.
    frame->close();
    // Closing only requests the deletion of the windows, so the pending deletions are run before
    // the guard is checked.
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
}

// What the preset window copies, as another program (xclip) reads it from
// the system clipboard of an X server of the test's own, is a clipping whose
// XML xmllint accepts, with one preset of the contraption's class; what
// xclip puts there comes back into the window only when it is such a
// clipping: another class, broken XML and plain text paste nothing.
TEST(PresetClipboardWithXclip, TheCopiedClippingIsXmlOfTheClassAndOnlySuchAClippingPastes)
{
    const testsupport::ScratchFolder folder("preset-xclip");
    const std::string out = folder.path();
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(out + "/" + name, std::ios::binary) << text;
    };
    // A file that does not exist reads as an empty string, so a step of the script that wrote
    // nothing shows up as a failed comparison.
    const auto read = [&](const std::string& name) {
        std::ifstream file(out + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string header = "<!-- Velmora clipboard hwnd: 0 seed: 7 -->\n<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    const std::string deckClipping =
        header + "<preset-clipping><preset-selection contraption-class=\"Deck\"><preset number=\"2\" name=\"Theirs\">"
                 "</preset></preset-selection></preset-clipping>";
    write("case-other-class.txt", deckClipping);
    write("case-broken.txt", header + "<preset-clipping><preset-selection contraption-class=\"Gadget\"><preset numb");
    write("case-plain.txt", "Glass 7000 from another program");

    // The address names a socket in the scratch folder that nobody listens on, which keeps the
    // programs off the session bus of the user running the tests.
    const std::string noSessionBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + out + "/no-session-bus";
    // With -a, xvfb-run looks for a free server number starting from the one given by -n. The
    // script receives the peer program and the scratch folder as its two arguments, and everything
    // it prints goes to run.log, which is shown on failure.
    const std::string command =
        "env QT_QPA_PLATFORM=xcb " + noSessionBus + " xvfb-run -a -n " + testsupport::xvfbServerNumber() +
        " -s '-nolisten tcp' '" +
        testsupport::testSourceFile("Qt/ContraptionEditors", "preset_clipboard_with_xclip.sh") +
        "' '" VELMORA_PRESET_CLIPBOARD_PEER "' '" + out + "' > '" + out + "/run.log' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read("run.log");

    // The clipping after its transport header, as a file xmllint reads.
    const std::string copied = read("copied.txt");
    // The first 31 characters reach up to the space after "hwnd: 0". The seed follows them and is
    // left out of the comparison, as it may differ from the 7 used here.
    ASSERT_EQ(copied.rfind(header.substr(0, 31), 0), 0u) << copied << read("copy.log") << read("xclip-out.log");
    // The first line is dropped because an XML declaration must stand at the very start of a
    // document; with the transport comment before it, xmllint would reject the file.
    write("copied.xml", copied.substr(copied.find('\n') + 1));
    const std::string xml = "'" + out + "/copied.xml'";
    EXPECT_EQ(std::system(("xmllint --noout " + xml + " 2>/dev/null").c_str()), 0) << copied;
    EXPECT_EQ(testsupport::commandOutput("xmllint --xpath 'string(/preset-clipping/preset-selection/@contraption-class)' " + xml),
              "Gadget\n");
    EXPECT_EQ(testsupport::commandOutput("xmllint --xpath 'count(/preset-clipping/preset-selection/preset)' " + xml), "1\n");
    EXPECT_EQ(testsupport::commandOutput("xmllint --xpath 'string(//preset-selection/preset/@name)' " + xml), "Glass\n");

    // What the peer prints in its paste mode when nothing was pasted: the paste was not offered,
    // and its own preset 1 is still the only one.
    const std::string untouched = "offered 0\ncount 1\n1 Mine 1000\n";
    const struct
    {
        const char* name;
        std::string report;
    } cases[] = {
        {"own", "offered 1\ncount 5\n1 Mine 1000\n5 Glass 7000\n"},
        {"other-class", untouched},
        {"broken", untouched},
        {"plain", untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(std::string("pasted-") + c.name + ".txt"), c.report) << read("paste.log");
    }
}

// Dragging preset 5 onto number 2 (numbers 1 to 5 hold presets) with the
// mouse and keys of another program (xdotool) on an X server of the test's
// own: a plain drag shifts 2 to 4 up by one, Ctrl copies, and Alt moves
// preset 5 over number 2, leaving 5 empty. The platform offers Alt's drop
// as a copy: the view makes it a move.
TEST(PresetDragWithXdotool, PlainCtrlAndAltDragsShiftCopyAndOverwrite)
{
    const struct
    {
        const char* key;
        // The peer's list as "number name cutoff". Preset n was stored as "Pn" with cutoff 1000 n,
        // so a name and cutoff that still match show that the whole preset moved, not just its
        // name.
        const char* report;
    } cases[] = {
        {"none", "1 P1 1000\n2 P5 5000\n3 P2 2000\n4 P3 3000\n5 P4 4000\n"},
        {"ctrl", "1 P1 1000\n2 P5 5000\n3 P3 3000\n4 P4 4000\n5 P5 5000\n"},
        {"alt", "1 P1 1000\n2 P5 5000\n3 P3 3000\n4 P4 4000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each key gets a folder and a run of its own, so every drag starts from the same five
        // presets.
        const testsupport::ScratchFolder folder(std::string("preset-drag-") + c.key);
        const std::string out = folder.path();
        const auto read = [&](const std::string& name) {
            std::ifstream file(out + "/" + name, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        };
        const std::string command =
            "env QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=" + out +
            "/no-session-bus xvfb-run -a -n " + testsupport::xvfbServerNumber() + " -s '-nolisten tcp' '" +
            testsupport::testSourceFile("Qt/ContraptionEditors", "preset_drag_with_xdotool.sh") +
            "' '" VELMORA_PRESET_CLIPBOARD_PEER "' '" + out + "' " + c.key + " > '" + out + "/run.log' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << read("run.log");
        const std::string report = read("drag.txt");
        const std::size_t ready = report.find("ready\n");
        ASSERT_NE(ready, std::string::npos) << report << read("drag.log") << read("run.log");
        // What comes before "ready" are screen positions, which depend on where the window lies,
        // so the comparison starts after those 6 characters. If no drag arrives, the peer gives up
        // after its time limit and lists the five presets unchanged, which matches none of the
        // cases.
        EXPECT_EQ(report.substr(ready + 6), c.report) << read("drag.log");
    }
}

} // namespace
} // namespace editortest

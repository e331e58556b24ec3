/*
 * Checks the actions that createMainWindowActions builds, first as plain objects and then as live
 * shortcuts. The object tests hang the actions on a local QObject and compare them with a table,
 * compare icon pictures pixel by pixel, and follow the process-wide pointer and the wiring of the
 * automation panel. The shortcut tests share a fixture that puts the actions on one window and the
 * focus in another, then send key clicks and count triggered signals with spies. Those counts show
 * whether a key went to the focused field or to the document's action. Ownership runs through Qt
 * parents, so destroying the owner ends the actions too.
 */
#include "Qt/MainWindow/MainWindowActions.h"

#include "Qt/VLQtThemedIcons.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QKeySequence>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

namespace {

// One row of the table below. The action is named by a pointer to member, so the same constant row
// can be applied to whichever MainWindowActions object a test has just created.
struct ExpectedAction
{
    QAction* MainWindowActions::*member;
    const char* text;
    const char* shortcut; // as QKeySequence writes it in portable text
    bool checkable;
};

// The table is read in both directions: a row must match its action, and a direct child action
// without a row fails the test as well. Adding, removing or rewording an action therefore means
// editing this table too. An empty shortcut stands for none, and the text may be empty, as for
// editUpdateSnapResolution.
const ExpectedAction EXPECTED[] = {
    {&MainWindowActions::fileNew, "&New", "Ctrl+N", false},
    {&MainWindowActions::fileOpen, "&Open...", "Ctrl+O", false},
    {&MainWindowActions::fileReopen, "Reopen", "", false},
    {&MainWindowActions::fileRevert, "Revert", "", false},
    {&MainWindowActions::fileSave, "&Save", "Ctrl+S", false},
    {&MainWindowActions::fileSaveAs, "Save &As...", "Ctrl+Shift+S", false},
    {&MainWindowActions::fileSaveACopy, "Save a Cop&y...", "", false},
    {&MainWindowActions::fileSaveACopyWithSoundFiles, "Save a Copy with Sound &Files...", "", false},
    {&MainWindowActions::fileExportToSoundFile, "&Export to Sound File...", "Ctrl+E", false},
    {&MainWindowActions::fileExit, "E&xit", "", false},
    {&MainWindowActions::editUndo, "&Undo", "Ctrl+Z", false},
    {&MainWindowActions::editRedo, "&Redo", "Ctrl+Y", false},
    {&MainWindowActions::editCut, "Cu&t", "Ctrl+X", false},
    {&MainWindowActions::editCopy, "&Copy", "Ctrl+C", false},
    {&MainWindowActions::editPaste, "&Paste", "Ctrl+V", false},
    {&MainWindowActions::editClear, "Cle&ar", "Del", false},
    {&MainWindowActions::editSelectAll, "Select A&ll", "Ctrl+A", false},
    {&MainWindowActions::editInsertTime, "&Insert Time", "Ctrl+I", false},
    {&MainWindowActions::editDeleteTime, "&Delete Time", "Ctrl+Del", false},
    {&MainWindowActions::editSettings, "&Settings...", "F4", false},
    {&MainWindowActions::editUpdateSnapResolution, "", "", false},
    {&MainWindowActions::viewStatusBar, "&Status Bar", "", true},
    {&MainWindowActions::viewPatcher, "&Patcher", "F5", true},
    {&MainWindowActions::viewProperties, "P&roperties", "F6", true},
    {&MainWindowActions::viewAutomation, "&Automation", "F7", true},
    {&MainWindowActions::viewParameterControl, "Parameter Control", "F3", true},
    {&MainWindowActions::viewNotes, "&Notes", "F8", true},
    {&MainWindowActions::viewDocumentSwitcher, "&Document Switcher", "F9", true},
    {&MainWindowActions::viewMetasurface, "&Metasurface", "F10", true},
    {&MainWindowActions::viewShowContraptionInputOutputInfo, "Show Contraption Input/Output &Info", "", true},
    {&MainWindowActions::viewShowContraptionInputOutputActivityIndicators,
     "Show Contraption Input/Output &Activity Indicators", "", true},
    {&MainWindowActions::viewScrollAutomationWithPlayback, "S&croll Automation with Playback", "", true},
    {&MainWindowActions::viewShowAutomationGrid, "Show Automation &Grid", "Ctrl+G", true},
    {&MainWindowActions::viewVolumeControl, "&Volume Control...", "", false},
    {&MainWindowActions::viewStandardToolBar, "&Standard", "", true},
    {&MainWindowActions::viewTransportToolBar, "&Transport", "", true},
    {&MainWindowActions::viewViewsToolBar, "&Views", "", true},
    {&MainWindowActions::viewInputMetersToolBar, "&Input Meters", "", true},
    {&MainWindowActions::viewOutputMetersToolBar, "&Output Meters", "", true},
    {&MainWindowActions::controlEnableAudio, "Enable &Audio", "", true},
    {&MainWindowActions::controlEnableMidi, "Enable &MIDI", "", true},
    {&MainWindowActions::controlPlayFromStart, "Play &From Start", "", false},
    {&MainWindowActions::controlPlay, "&Play", "", true},
    {&MainWindowActions::controlStop, "&Stop", "", false},
    {&MainWindowActions::controlTogglePlayback, "&Toggle Playback", "Space", false},
    {&MainWindowActions::controlEnableAutomationRecording, "Enable Automation &Recording", "Ctrl+R", true},
    {&MainWindowActions::controlGoToStart, "Go to &Start", "Return", false},
    {&MainWindowActions::controlGoToEnd, "Go to E&nd", "Alt+Return", false},
    {&MainWindowActions::controlEnableAutomationLoop, "Enable Automation &Loop", "", true},
    {&MainWindowActions::controlChaseMidiSync, "&Chase MIDI Sync", "", true},
    {&MainWindowActions::controlGenerateMidiSync, "&Generate MIDI Sync", "", true},
    {&MainWindowActions::controlChaseNetworkSync, "C&hase Network Sync", "", true},
    {&MainWindowActions::controlGenerateNetworkSync, "G&enerate Network Sync", "", true},
    {&MainWindowActions::helpVelmoraHelp, "Velmora &Help", "F1", false},
    {&MainWindowActions::helpWhatsNewInThisVersion, "What's &New in This Version", "", false},
    {&MainWindowActions::helpCheckForUpdates, "Check for &Updates", "", false},
    {&MainWindowActions::helpVelmoraWebSite, "Velmora &Web Site", "", false},
    {&MainWindowActions::helpAboutVelmora, "&About Velmora", "", false},
};

// At the pictures' own size (the resources are 16 x 16), so that nothing is
// scaled.
QImage picture(const QIcon& icon, QIcon::State state)
{
    // The state picks the unchecked (Off) or checked (On) picture. ARGB32 is not premultiplied, so
    // the colours read from it can be inverted and compared channel by channel.
    return icon.pixmap(QSize(16, 16), QIcon::Normal, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Takes its image by value, because invertPixels works in place and the caller still needs the
// original. InvertRgb leaves alpha alone: an opaque pixel 0xFF102030 becomes 0xFFEFDFCF, which
// lets looksAlike demand equal alpha afterwards.
QImage inverted(QImage image)
{
    image.invertPixels(QImage::InvertRgb);
    return image;
}

// Equal where the pictures are opaque, with equal alpha everywhere: what a
// pixel holds under full transparency, and the rounding of partly
// transparent pixels through the pixmap's premultiplied form, show nothing.
// False when there is no opaque pixel to compare.
bool looksAlike(const QImage& a, const QImage& b)
{
    // Besides being a difference in itself, an unequal size would let the loops ask b for pixels
    // outside its bounds.
    if (a.size() != b.size())
        return false;
    bool opaqueSeen = false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha is compared before colour: 255 against 254 is a mismatch, while two pixels
            // that both have alpha 128 pass whatever their colours are.
            if (qAlpha(p) != qAlpha(q))
                return false;
            if (qAlpha(p) == 255) {
                opaqueSeen = true;
                if (p != q)
                    return false;
            }
        }
    }
    // Two empty or wholly transparent pictures end here with false, so a blank icon cannot satisfy
    // an expectation that two pictures look alike.
    return opaqueSeen;
}

TEST(MainWindowActionsTest, EveryActionHasTheTablesTextShortcutAndCheckability)
{
    QObject owner;
    MainWindowActions* actions = createMainWindowActions(&owner);
    ASSERT_EQ(actions->parent(), &owner);

    // Serves twice: while the rows are walked it exposes an action used by two of them, and
    // afterwards it is the list of known actions for the search through the children.
    std::set<QAction*> seen;
    for (const ExpectedAction& row : EXPECTED) {
        QAction* action = actions->*row.member;
        SCOPED_TRACE(row.text);
        // Fatal, unlike the checks after it, because they dereference the pointer.
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(seen.insert(action).second) << "one action serves two rows";
        EXPECT_EQ(action->parent(), actions);
        EXPECT_EQ(action->text(), QString::fromUtf8(row.text));
        // An action without a shortcut has an empty key sequence, which converts to an empty
        // string and so matches the "" of its row.
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(row.shortcut));
        EXPECT_EQ(action->isCheckable(), row.checkable);
        EXPECT_FALSE(action->isChecked());
        // With the application context a shortcut also works while another window of the program
        // is active. ActionShortcutsTest depends on this when it sends its keys to a tool window.
        EXPECT_EQ(action->shortcutContext(), Qt::ApplicationShortcut);
        EXPECT_EQ(action->actionGroup(), nullptr);
    }
    // No action beyond the table's.
    for (QAction* action : actions->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(seen.count(action)) << action->text().toStdString();
}

TEST(MainWindowActionsTest, CheckedPicturesAreInvertedExceptTheRecordingButtons)
{
    initialiseImageResources();
    QObject owner;
    MainWindowActions* actions = createMainWindowActions(&owner);

    // The unchecked picture is the reference: the checked one must equal its inversion, which
    // shows that the two states are related without storing expected pixels here.
    const QImage play = picture(actions->controlPlay->icon(), QIcon::Off);
    ASSERT_FALSE(play.isNull());
    EXPECT_TRUE(looksAlike(picture(actions->controlPlay->icon(), QIcon::On), inverted(play)));

    const QImage record = picture(actions->controlEnableAutomationRecording->icon(), QIcon::Off);
    ASSERT_FALSE(record.isNull());
    // An opaque pixel cannot equal its own inverse, since c = 255 - c has no whole-number
    // solution. So when the checked picture matches the plain one on the next line, it cannot be
    // an inverted one.
    EXPECT_FALSE(looksAlike(record, inverted(record)));
    EXPECT_TRUE(looksAlike(picture(actions->controlEnableAutomationRecording->icon(), QIcon::On), record));
    // The icon the blinking restores is the same picture, not inverted.
    EXPECT_TRUE(looksAlike(picture(actions->recordIcon(), QIcon::Off), record));
    // Both states are asked for, because the button is checkable and would show the On picture
    // while recording is enabled.
    EXPECT_TRUE(looksAlike(picture(actions->recordIcon(), QIcon::On), record));

    const QImage stop = picture(actions->controlStop->icon(), QIcon::Off);
    ASSERT_FALSE(stop.isNull());
    EXPECT_TRUE(looksAlike(picture(actions->controlStop->icon(), QIcon::On), inverted(stop)));

    // Rows without a picture carry no icon at all.
    EXPECT_TRUE(actions->controlTogglePlayback->icon().isNull());
    EXPECT_TRUE(actions->fileRevert->icon().isNull());
}

TEST(MainWindowActionsTest, TheProcessWidePointerFollowsTheObjectsLife)
{
    // Holds only while no other MainWindowActions object is alive, so the tests before this one
    // must have destroyed theirs. Their local owners see to that when they go out of scope.
    EXPECT_EQ(MainWindowActions::instance(), nullptr);
    {
        // The inner scope ends the owner's life before the last check. Its destructor deletes the
        // actions as its child, and the pointer must be null again by then.
        QObject owner;
        MainWindowActions* actions = createMainWindowActions(&owner);
        EXPECT_EQ(MainWindowActions::instance(), actions);
    }
    EXPECT_EQ(MainWindowActions::instance(), nullptr);
}

// Records what arrives from the automation actions. The connection is made by signature text, so
// the functions must be declared as slots in a Q_OBJECT class, with parameter types that match the
// strings passed in the test. The moc include at the end of the file supplies the meta-object.
class AutomationPanelReceiver : public QObject
{
    Q_OBJECT

public:
    QAction* snapChosen = nullptr;
    int updates = 0;
    int scrolls = 0;
    int grids = 0;

public slots:
    void editMenuAutomationSnapToActionTriggered(QAction* action) { snapChosen = action; }
    void updateAutomationSnapResolutionActions() { ++updates; }
    void viewMenuScrollAutomationWithPlaybackTriggered(bool) { ++scrolls; }
    void viewShowAutomationGridTriggered(bool) { ++grids; }
};

TEST(MainWindowActionsTest, TheAutomationPanelIsConnectedToTheSlotsItNames)
{
    QObject owner;
    MainWindowActions* actions = createMainWindowActions(&owner);
    const AutomationMenuActions& bundle = actions->automationMenuActions();
    // Fatal, because the group is dereferenced next and later becomes the parent of a new action.
    ASSERT_NE(bundle.snapResolutionGroup, nullptr);
    EXPECT_TRUE(bundle.snapResolutionGroup->isExclusive());
    EXPECT_EQ(bundle.updateSnapResolution, actions->editUpdateSnapResolution);
    EXPECT_EQ(bundle.scrollAutomationWithPlayback, actions->viewScrollAutomationWithPlayback);
    EXPECT_EQ(bundle.showAutomationGrid, actions->viewShowAutomationGrid);

    // An action whose parent is a QActionGroup joins that group by itself. Triggering it then
    // makes the group emit its own triggered signal with this action as argument, which is what
    // the panel's first slot receives.
    auto* snap = new QAction(QStringLiteral("1/16"), bundle.snapResolutionGroup);
    snap->setCheckable(true);

    // The grid slot left out: that action stays unconnected.
    AutomationPanelReceiver panel;
    // The slots are given as bare signatures, without the SLOT macro. A null pointer in place of a
    // signature means that no connection is made for that action.
    MainWindowActions::connectAutomationMenuActions("editMenuAutomationSnapToActionTriggered(QAction*)",
                                                    &panel, bundle, "updateAutomationSnapResolutionActions()",
                                                    "viewMenuScrollAutomationWithPlaybackTriggered(bool)",
                                                    nullptr);
    snap->trigger();
    bundle.updateSnapResolution->trigger();
    bundle.scrollAutomationWithPlayback->trigger();
    // Triggered like the others, so that the zero in grids comes from the missing connection and
    // not from a missing signal.
    bundle.showAutomationGrid->trigger();
    EXPECT_EQ(panel.snapChosen, snap);
    EXPECT_EQ(panel.updates, 1);
    EXPECT_EQ(panel.scrolls, 1);
    EXPECT_EQ(panel.grids, 0);
}

// The window that owns the actions, and a tool window of its own with a
// button and a line edit: the transport keys work wherever the focus is,
// unless a text field takes the key.
class ActionShortcutsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mainWindow_ = std::make_unique<QWidget>();
        // The main window is the parent of the actions and deletes them, so actions_ is only a
        // borrowed pointer.
        actions_ = createMainWindowActions(mainWindow_.get());
        // A shortcut takes effect only when its action has been added to a widget; being a child
        // object of the window is not enough. The window must also be shown, as the actions of a
        // hidden widget do not answer keys.
        mainWindow_->addActions(actions_->findChildren<QAction*>(Qt::FindDirectChildrenOnly));
        mainWindow_->show();

        // Without a parent this is a top-level window of its own, so the focus lies outside the
        // window that carries the actions.
        toolWindow_ = std::make_unique<QWidget>(nullptr, Qt::Tool);
        // The layout belongs to the tool window, and adding the widgets to it makes them children
        // of that window. The raw pointers kept in the fixture therefore need no deletion.
        auto* layout = new QVBoxLayout(toolWindow_.get());
        button_ = new QPushButton(QStringLiteral("button"));
        lineEdit_ = new QLineEdit;
        textEdit_ = new QTextEdit;
        plainTextEdit_ = new QPlainTextEdit;
        comboBox_ = new QComboBox;
        // Three items leave room for two steps down from the first, one for Return and one for
        // Enter.
        comboBox_->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        layout->addWidget(button_);
        layout->addWidget(lineEdit_);
        layout->addWidget(textEdit_);
        layout->addWidget(plainTextEdit_);
        layout->addWidget(comboBox_);
        toolWindow_->show();
        // The tool window has to be active before setFocus on its children gives them the real
        // keyboard focus.
        QApplication::setActiveWindow(toolWindow_.get());
        // A fatal failure in SetUp keeps the test body from running, so no keys are sent to a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(toolWindow_.get()));
    }

    std::unique_ptr<QWidget> mainWindow_;
    MainWindowActions* actions_ = nullptr;
    std::unique_ptr<QWidget> toolWindow_;
    QPushButton* button_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    QTextEdit* textEdit_ = nullptr;
    QPlainTextEdit* plainTextEdit_ = nullptr;
    QComboBox* comboBox_ = nullptr;
};

TEST_F(ActionShortcutsTest, SpaceReturnAndDelActInAToolWindowButNotInALineEdit)
{
    struct Key
    {
        Qt::Key key;
        QAction* MainWindowActions::*member;
    };
    // Delete must stay last. The line edit's text is set anew on each turn, and the check after
    // the loop sees the result of the final key: "ab" with the cursor at 1 loses its "b" and
    // leaves "a".
    const Key keys[] = {
        {Qt::Key_Space, &MainWindowActions::controlTogglePlayback},
        {Qt::Key_Return, &MainWindowActions::controlGoToStart},
        {Qt::Key_Delete, &MainWindowActions::editClear},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(QKeySequence(key.key).toString().toStdString());
        // A new spy for each key starts its count at zero, so the expected value is 1 on each
        // turn.
        QSignalSpy triggered(actions_->*key.member, &QAction::triggered);

        button_->setFocus();
        QTest::keyClick(button_, key.key);
        EXPECT_EQ(triggered.count(), 1) << "in the tool window";

        lineEdit_->setFocus();
        lineEdit_->setText(QStringLiteral("ab"));
        lineEdit_->setCursorPosition(1);
        QTest::keyClick(lineEdit_, key.key);
        // The count is still the one from the button. A value of 2 would mean that the shortcut
        // fired although the field was being edited.
        EXPECT_EQ(triggered.count(), 1) << "in the line edit";
    }
    // The line edit had the keys it took.
    EXPECT_EQ(lineEdit_->text(), QStringLiteral("a"));

    // A read-only one takes none of them.
    lineEdit_->setReadOnly(true);
    lineEdit_->setFocus();
    for (const Key& key : keys) {
        SCOPED_TRACE(QKeySequence(key.key).toString().toStdString());
        QSignalSpy triggered(actions_->*key.member, &QAction::triggered);
        QTest::keyClick(lineEdit_, key.key);
        EXPECT_EQ(triggered.count(), 1);
    }
}

// Ctrl+Z in a text field undoes the typing there; Ctrl+Y, Redo's key, must
// redo it there too rather than redo an edit of the document the user does
// not see. Where no text is edited, Ctrl+Y is the document's Redo.
TEST_F(ActionShortcutsTest, CtrlYInATextFieldRedoesItsTypingNotTheDocument)
{
    // Gives the three field classes one shape. Their functions for text and read-only state come
    // from no common base class, so each row wraps its own in lambdas.
    struct Field
    {
        const char* name;
        QWidget* widget;
        std::function<QString()> text;
        std::function<void(bool)> setReadOnly;
    };
    const Field fields[] = {
        {"line edit", lineEdit_, [this] { return lineEdit_->text(); },
         [this](bool on) { lineEdit_->setReadOnly(on); }},
        {"text edit", textEdit_, [this] { return textEdit_->toPlainText(); },
         [this](bool on) { textEdit_->setReadOnly(on); }},
        {"plain text edit", plainTextEdit_, [this] { return plainTextEdit_->toPlainText(); },
         [this](bool on) { plainTextEdit_->setReadOnly(on); }},
    };
    // Both spies outlive the loop. The Redo count is cleared at the end of each turn to give the
    // next field a zero, while the Undo count must stay at zero throughout.
    QSignalSpy redone(actions_->editRedo, &QAction::triggered);
    QSignalSpy undone(actions_->editUndo, &QAction::triggered);
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        field.widget->setFocus();
        // Typed by key clicks because setting the text from code would reset the undo history, and
        // Ctrl+Z would then have nothing to take back.
        QTest::keyClicks(field.widget, QStringLiteral("ab"));
        ASSERT_EQ(field.text(), QStringLiteral("ab"));
        QTest::keyClick(field.widget, Qt::Key_Z, Qt::ControlModifier);
        // The two letters typed in a row form a single undo step, so one Ctrl+Z empties the field.
        EXPECT_EQ(field.text(), QString());
        QTest::keyClick(field.widget, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(field.text(), QStringLiteral("ab"));
        // Nothing left to redo: the key still stays with the field.
        QTest::keyClick(field.widget, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(field.text(), QStringLiteral("ab"));
        EXPECT_EQ(redone.count(), 0);
        EXPECT_EQ(undone.count(), 0);

        // A read-only field edits nothing: the key is the document's.
        field.setReadOnly(true);
        QTest::keyClick(field.widget, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(redone.count(), 1);
        redone.clear();
        field.setReadOnly(false);
    }

    button_->setFocus();
    QTest::keyClick(button_, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(redone.count(), 1) << "outside a text field";
}

// An open combo-box list takes Return and Enter to choose the item: they
// must not also stop playback and go to the start.
TEST_F(ActionShortcutsTest, ReturnInAnOpenComboBoxListChoosesTheItemOnly)
{
    QSignalSpy goToStart(actions_->controlGoToStart, &QAction::triggered);
    // The index expected after each choice: the list starts at 0, Return takes it to 1 and Enter
    // to 2.
    int index = 0;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        comboBox_->setFocus();
        comboBox_->showPopup();
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        QAbstractItemView* list = comboBox_->view();
        // Down only moves the highlight inside the open list; the current index follows when the
        // next key confirms it.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, key);
        ++index;
        EXPECT_EQ(comboBox_->currentIndex(), index);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(goToStart.count(), 0);
    }

    // Closed, the combo box leaves Return to the window.
    comboBox_->setFocus();
    QTest::keyClick(comboBox_, Qt::Key_Return);
    // The spy has counted since the start, so this 1 also confirms that neither choice in the list
    // reached the action.
    EXPECT_EQ(goToStart.count(), 1);
}

} // namespace

#include "MainWindowActionsTest.moc"

/*
 * Builds the main window's actions from one static table and keeps certain keys from being taken
 * by their shortcuts. The constructor walks the table, storing each new action in the field its
 * row points to; reloading the icons walks the same table again. The object also installs itself
 * as an event filter on the application, so that text fields and pop-up lists can claim Ctrl+Y or
 * Return first. A single static pointer publishes the object, so one may exist at a time.
 */
#include "Qt/MainWindow/MainWindowActions.h"

#include "Portable/Foundation/Assert.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Not an owner: set at the end of the constructor, cleared by the destructor, and null outside
// that span.
MainWindowActions* theActions = nullptr;

// Redo of the editable text field that receives the key, or nothing when
// the receiver edits no text.
std::function<void()> textFieldRedo(QObject* receiver)
{
    // QPlainTextEdit does not derive from QTextEdit, so it needs a branch of its own. The returned
    // function holds a bare pointer to the widget and must be called while the widget lives;
    // eventFilter calls it at once.
    if (auto* lineEdit = qobject_cast<QLineEdit*>(receiver)) {
        if (!lineEdit->isReadOnly())
            return [lineEdit] { lineEdit->redo(); };
    } else if (auto* textEdit = qobject_cast<QTextEdit*>(receiver)) {
        if (!textEdit->isReadOnly())
            return [textEdit] { textEdit->redo(); };
    } else if (auto* plainTextEdit = qobject_cast<QPlainTextEdit*>(receiver)) {
        if (!plainTextEdit->isReadOnly())
            return [plainTextEdit] { plainTextEdit->redo(); };
    }
    // An empty function tests as false. Read-only fields end here too, so in them Ctrl+Y stays the
    // document's Redo.
    return {};
}

// One action's fixed properties. The shortcut and both pictures may be null, the text may not.
struct ActionRow
{
    // A pointer to a data member, so that one loop can fill or update a different field for each
    // row.
    QAction* MainWindowActions::*member;
    const char* text;
    // In Qt's portable notation, such as "Ctrl+Shift+S", not in the user's language.
    const char* shortcut;
    bool checkable;
    const char* icon;
    // Set only where the checked state has a separate picture, as for the audio switch.
    const char* checkedIcon;
};

// Shared by the recording action's row and recordIcon_, so that both show the same picture.
const char* const RECORD_PICTURE = ":/images/record.png";

// Table order is the order the actions are made in.
const ActionRow ACTION_TABLE[] = {
    {&MainWindowActions::fileNew, "&New", "Ctrl+N", false, ":/images/new.png", nullptr},
    {&MainWindowActions::fileOpen, "&Open...", "Ctrl+O", false, ":/images/open.png", nullptr},
    {&MainWindowActions::fileReopen, "Reopen", nullptr, false, nullptr, nullptr},
    {&MainWindowActions::fileRevert, "Revert", nullptr, false, nullptr, nullptr},
    {&MainWindowActions::fileSave, "&Save", "Ctrl+S", false, ":/images/save.png", nullptr},
    {&MainWindowActions::fileSaveAs, "Save &As...", "Ctrl+Shift+S", false, nullptr, nullptr},
    {&MainWindowActions::fileSaveACopy, "Save a Cop&y...", nullptr, false, nullptr, nullptr},
    {&MainWindowActions::fileSaveACopyWithSoundFiles, "Save a Copy with Sound &Files...", nullptr, false,
     nullptr, nullptr},
    {&MainWindowActions::fileExportToSoundFile, "&Export to Sound File...", "Ctrl+E", false, nullptr,
     nullptr},
    {&MainWindowActions::fileExit, "E&xit", nullptr, false, nullptr, nullptr},
    {&MainWindowActions::editUndo, "&Undo", "Ctrl+Z", false, ":/images/undo.png", nullptr},
    {&MainWindowActions::editRedo, "&Redo", "Ctrl+Y", false, ":/images/redo.png", nullptr},
    {&MainWindowActions::editCut, "Cu&t", "Ctrl+X", false, ":/images/cut.png", nullptr},
    {&MainWindowActions::editCopy, "&Copy", "Ctrl+C", false, ":/images/copy.png", nullptr},
    {&MainWindowActions::editPaste, "&Paste", "Ctrl+V", false, ":/images/paste.png", nullptr},
    {&MainWindowActions::editClear, "Cle&ar", "Del", false, nullptr, nullptr},
    {&MainWindowActions::editSelectAll, "Select A&ll", "Ctrl+A", false, nullptr, nullptr},
    {&MainWindowActions::editInsertTime, "&Insert Time", "Ctrl+I", false, nullptr, nullptr},
    {&MainWindowActions::editDeleteTime, "&Delete Time", "Ctrl+Del", false, nullptr, nullptr},
    {&MainWindowActions::editSettings, "&Settings...", "F4", false, nullptr, nullptr},
    {&MainWindowActions::editUpdateSnapResolution, "", nullptr, false, nullptr, nullptr},
    {&MainWindowActions::viewStatusBar, "&Status Bar", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::viewPatcher, "&Patcher", "F5", true, ":/images/patcher.png", nullptr},
    {&MainWindowActions::viewProperties, "P&roperties", "F6", true, ":/images/properties.png", nullptr},
    {&MainWindowActions::viewAutomation, "&Automation", "F7", true, ":/images/automation.png", nullptr},
    {&MainWindowActions::viewParameterControl, "Parameter Control", "F3", true,
     ":/images/parameter_control.png", nullptr},
    {&MainWindowActions::viewNotes, "&Notes", "F8", true, ":/images/notes.png", nullptr},
    {&MainWindowActions::viewDocumentSwitcher, "&Document Switcher", "F9", true,
     ":/images/document_switcher.png", nullptr},
    {&MainWindowActions::viewMetasurface, "&Metasurface", "F10", true, ":/images/metasurface.png", nullptr},
    {&MainWindowActions::viewShowContraptionInputOutputInfo, "Show Contraption Input/Output &Info", nullptr,
     true, nullptr, nullptr},
    {&MainWindowActions::viewShowContraptionInputOutputActivityIndicators,
     "Show Contraption Input/Output &Activity Indicators", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::viewScrollAutomationWithPlayback, "S&croll Automation with Playback", nullptr, true,
     nullptr, nullptr},
    {&MainWindowActions::viewShowAutomationGrid, "Show Automation &Grid", "Ctrl+G", true, nullptr, nullptr},
    // The desktop's mixer rather than a particular system's.
    {&MainWindowActions::viewVolumeControl, "&Volume Control...", nullptr, false, nullptr, nullptr},
    {&MainWindowActions::viewStandardToolBar, "&Standard", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::viewTransportToolBar, "&Transport", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::viewViewsToolBar, "&Views", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::viewInputMetersToolBar, "&Input Meters", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::viewOutputMetersToolBar, "&Output Meters", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::controlEnableAudio, "Enable &Audio", nullptr, true, ":/images/audio_off.png",
     ":/images/audio_on.png"},
    {&MainWindowActions::controlEnableMidi, "Enable &MIDI", nullptr, true, ":/images/midi.png", nullptr},
    {&MainWindowActions::controlPlayFromStart, "Play &From Start", nullptr, false,
     ":/images/play_from_start.png", nullptr},
    {&MainWindowActions::controlPlay, "&Play", nullptr, true, ":/images/play.png", nullptr},
    {&MainWindowActions::controlStop, "&Stop", nullptr, false, ":/images/stop.png", nullptr},
    {&MainWindowActions::controlTogglePlayback, "&Toggle Playback", "Space", false, nullptr, nullptr},
    {&MainWindowActions::controlEnableAutomationRecording, "Enable Automation &Recording", "Ctrl+R", true,
     RECORD_PICTURE, nullptr},
    {&MainWindowActions::controlGoToStart, "Go to &Start", "Return", false, ":/images/go_to_start.png",
     nullptr},
    {&MainWindowActions::controlGoToEnd, "Go to E&nd", "Alt+Return", false, ":/images/go_to_end.png",
     nullptr},
    {&MainWindowActions::controlEnableAutomationLoop, "Enable Automation &Loop", nullptr, true,
     ":/images/loop.png", nullptr},
    {&MainWindowActions::controlChaseMidiSync, "&Chase MIDI Sync", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::controlGenerateMidiSync, "&Generate MIDI Sync", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::controlChaseNetworkSync, "C&hase Network Sync", nullptr, true, nullptr, nullptr},
    {&MainWindowActions::controlGenerateNetworkSync, "G&enerate Network Sync", nullptr, true, nullptr,
     nullptr},
    {&MainWindowActions::helpVelmoraHelp, "Velmora &Help", "F1", false, ":/images/help.png", nullptr},
    {&MainWindowActions::helpWhatsNewInThisVersion, "What's &New in This Version", nullptr, false, nullptr,
     nullptr},
    {&MainWindowActions::helpCheckForUpdates, "Check for &Updates", nullptr, false,
     ":/images/off_site_link.png", nullptr},
    {&MainWindowActions::helpVelmoraWebSite, "Velmora &Web Site", nullptr, false,
     ":/images/off_site_link.png", nullptr},
    {&MainWindowActions::helpAboutVelmora, "&About Velmora", nullptr, false, nullptr, nullptr},
};

// The recording button keeps its own colours when checked; every other
// checked picture is the inversion, which reads as "on" in both schemes.
bool invertsCheckedPicture(const ActionRow& row)
{
    return row.member != &MainWindowActions::controlEnableAutomationRecording;
}

// Used for both the first build and a reload, so the two cannot differ. Both callers check that
// the row has a picture first.
QIcon iconOfRow(const ActionRow& row)
{
    return themedIcon(row.icon, row.checkedIcon, invertsCheckedPicture(row));
}

} // namespace

MainWindowActions::MainWindowActions(QObject* parent) : QObject(parent)
{
    VL_ASSERT(theActions == nullptr);
    // Starts without actions here. Being exclusive, it keeps at most one of its checkable actions
    // checked.
    snapResolutionGroup_ = new QActionGroup(this);
    snapResolutionGroup_->setExclusive(true);

    for (const ActionRow& row : ACTION_TABLE) {
        auto* action = new QAction(QString::fromUtf8(row.text), this);
        // PortableText makes the parsing independent of the user's language.
        if (row.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut), QKeySequence::PortableText));
        // The shortcut works in whichever of the application's windows is active, not just the
        // main one. This wide reach is why eventFilter has to protect text fields and pop-up
        // lists.
        action->setShortcutContext(Qt::ApplicationShortcut);
        action->setCheckable(row.checkable);
        if (row.icon)
            action->setIcon(iconOfRow(row));
        // The dot binds tighter than ->*, so this assigns to the field that row.member names. A
        // field without a row in the table gets no action from this loop.
        this->*row.member = action;
    }

    // Must follow the loop, which creates the three actions copied here. The order is group,
    // update, scroll, grid, as the structure's fields expect.
    automationMenuActions_ = {snapResolutionGroup_, editUpdateSnapResolution,
                              viewScrollAutomationWithPlayback, viewShowAutomationGrid};
    makeOwnIcons();
    // A filter on the application object sees events before their receivers do, whichever window
    // they belong to. Qt drops the filter by itself when this object is destroyed.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    // Published last, when all the fields above are filled.
    theActions = this;
}

MainWindowActions::~MainWindowActions()
{
    // Clears the pointer only if it is this object's own.
    if (theActions == this)
        theActions = nullptr;
}

// Returning true stops an event here, false lets it travel on. Qt sends ShortcutOverride before it
// looks for a matching shortcut; accepting that event makes the key arrive as an ordinary KeyPress
// instead.
bool MainWindowActions::eventFilter(QObject* watched, QEvent* event)
{
    // This runs for the events of the whole application, so unrelated types leave first.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier; without this mask it would fail the test for no
    // modifiers below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Ctrl+Z undoes the typing in a text field, but the text fields of X11
    // desktops redo only with Ctrl+Shift+Z, so Ctrl+Y, Redo's key, would
    // redo an edit of the document instead. The field claims it and redoes
    // its own typing.
    if (key->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) {
        const std::function<void()> redo = textFieldRedo(watched);
        if (!redo)
            return false;
        // One press of Ctrl+Y passes here twice, first as ShortcutOverride and then as KeyPress.
        // Redoing only on the second keeps one press to one step.
        if (event->type() == QEvent::KeyPress)
            redo();
        key->accept();
        return true;
    }
    // For Return only the claim matters; the KeyPress that follows goes to the widget untouched.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    // Both Return keys count, but only without modifiers, so Alt+Return remains the shortcut of Go
    // to End.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || modifiers != Qt::NoModifier)
        return false;
    // Qt lets a text field claim the keys it types but not Return, and an
    // open pop-up list (a combo box's) claims none, though both take Return
    // for themselves. The list chooses its item on this very event, so it
    // still gets it.
    if (const auto* lineEdit = qobject_cast<QLineEdit*>(watched)) {
        // A read-only field does not claim the key, so Return still triggers Go to Start there.
        if (lineEdit->isReadOnly())
            return false;
        key->accept();
        return true;
    }
    // The watched object need not be a widget, in which case this is null.
    const auto* widget = qobject_cast<QWidget*>(watched);
    const QWidget* popup = QApplication::activePopupWidget();
    // isAncestorOf is false for the widget itself, so the pop-up is compared separately.
    if (widget != nullptr && popup != nullptr && (widget == popup || popup->isAncestorOf(widget)))
        key->accept();
    return false;
}

MainWindowActions* MainWindowActions::instance()
{
    // Null before the actions are made and after they are destroyed, so callers at either end must
    // check.
    return theActions;
}

void MainWindowActions::makeOwnIcons()
{
    // These two icons are kept in fields of their own, outside the table, so reloadIcons has to
    // call this as well.
    blankIcon_ = themedIcon(":/images/blank.png", nullptr, true);
    recordIcon_ = themedIcon(RECORD_PICTURE, nullptr, false);
}

void MainWindowActions::reloadIcons()
{
    // Changes the icons of the existing actions in place, so menus and tool bars that show them,
    // their checked states and their connections are kept.
    for (const ActionRow& row : ACTION_TABLE) {
        if (row.icon)
            (this->*row.member)->setIcon(iconOfRow(row));
    }
    makeOwnIcons();
}

// A null slot name leaves that action unconnected. The names are matched at run time, so the
// receiver must declare the slots to Qt with exactly these signatures; a wrong one fails when
// connecting, not when compiling.
void MainWindowActions::connectAutomationMenuActions(const char* groupSlot, QObject* receiver,
                                                     const AutomationMenuActions& actions,
                                                     const char* updateSlot, const char* scrollSlot,
                                                     const char* gridSlot)
{
    // SLOT() marks a signature with a leading '1'; the callers pass it bare.
    const auto slot = [](const char* signature) { return std::string("1") + signature; };
    // The temporary string, for example "1setGrid(bool)" made from "setGrid(bool)", lives until
    // the connect call has returned. This slot can take the chosen QAction, the other three the
    // checked state.
    if (groupSlot)
        QObject::connect(actions.snapResolutionGroup, SIGNAL(triggered(QAction*)), receiver,
                         slot(groupSlot).c_str());
    if (updateSlot)
        QObject::connect(actions.updateSnapResolution, SIGNAL(triggered(bool)), receiver,
                         slot(updateSlot).c_str());
    if (scrollSlot)
        QObject::connect(actions.scrollAutomationWithPlayback, SIGNAL(triggered(bool)), receiver,
                         slot(scrollSlot).c_str());
    if (gridSlot)
        QObject::connect(actions.showAutomationGrid, SIGNAL(triggered(bool)), receiver,
                         slot(gridSlot).c_str());
}

MainWindowActions* createMainWindowActions(QObject* parent)
{
    // The parent deletes the object; with a null parent that falls to the caller.
    return new MainWindowActions(parent);
}

#pragma once

#include "Qt/SharedUI/AutomationMenuActions.h"

#include <QtCore/QObject>
#include <QtGui/QIcon>

#include <memory>

class QAction;
class QActionGroup;
class QEvent;

// Every command of the main window as one QAction, made from one static
// table, so that each command has exactly one text, shortcut and icon
// wherever the menus and tool bars place it. Every shortcut is an
// application shortcut: Space, Return and Del work in the tool windows and
// contraption editors too, unless the focused widget takes the key itself.
// GUI thread only; one object at a time.
class MainWindowActions : public QObject
{
    Q_OBJECT

public:
    explicit MainWindowActions(QObject* parent);
    ~MainWindowActions() override;

    MainWindowActions(const MainWindowActions&) = delete;
    MainWindowActions& operator=(const MainWindowActions&) = delete;

    // The object while it exists, else null; the welcome screen triggers New
    // or Open through it after it closes.
    static MainWindowActions* instance();

    // Makes every icon again from the table (after a palette change, so that
    // recoloured pictures follow the palette).
    void reloadIcons();

    // The two pictures the Enable Automation Recording action alternates
    // between while recording is armed; copies.
    QIcon blankIcon() const { return blankIcon_; }
    QIcon recordIcon() const { return recordIcon_; }

    const AutomationMenuActions& automationMenuActions() const { return automationMenuActions_; }

    // Connects, for each slot signature that is not null, on receiver: the
    // snap group's triggered(QAction*) to groupSlot, and the triggered(bool)
    // of the hidden update action, the scroll action and the grid action to
    // updateSlot, scrollSlot and gridSlot. Signatures are written as for
    // SLOT(), without the macro: "name(QAction*)".
    static void connectAutomationMenuActions(const char* groupSlot, QObject* receiver,
                                             const AutomationMenuActions& actions, const char* updateSlot,
                                             const char* scrollSlot, const char* gridSlot);

    QAction* fileNew = nullptr;
    QAction* fileOpen = nullptr;
    QAction* fileReopen = nullptr;
    QAction* fileRevert = nullptr;
    QAction* fileSave = nullptr;
    QAction* fileSaveAs = nullptr;
    QAction* fileSaveACopy = nullptr;
    QAction* fileSaveACopyWithSoundFiles = nullptr;
    QAction* fileExportToSoundFile = nullptr;
    QAction* fileExit = nullptr;
    QAction* editUndo = nullptr;
    QAction* editRedo = nullptr;
    QAction* editCut = nullptr;
    QAction* editCopy = nullptr;
    QAction* editPaste = nullptr;
    QAction* editClear = nullptr;
    QAction* editSelectAll = nullptr;
    QAction* editInsertTime = nullptr;
    QAction* editDeleteTime = nullptr;
    QAction* editSettings = nullptr;
    QAction* editUpdateSnapResolution = nullptr;
    QAction* viewStatusBar = nullptr;
    QAction* viewPatcher = nullptr;
    QAction* viewProperties = nullptr;
    QAction* viewAutomation = nullptr;
    QAction* viewParameterControl = nullptr;
    QAction* viewNotes = nullptr;
    QAction* viewDocumentSwitcher = nullptr;
    QAction* viewMetasurface = nullptr;
    QAction* viewShowContraptionInputOutputInfo = nullptr;
    QAction* viewShowContraptionInputOutputActivityIndicators = nullptr;
    QAction* viewScrollAutomationWithPlayback = nullptr;
    QAction* viewShowAutomationGrid = nullptr;
    QAction* viewVolumeControl = nullptr;
    QAction* viewStandardToolBar = nullptr;
    QAction* viewTransportToolBar = nullptr;
    QAction* viewViewsToolBar = nullptr;
    QAction* viewInputMetersToolBar = nullptr;
    QAction* viewOutputMetersToolBar = nullptr;
    QAction* controlEnableAudio = nullptr;
    QAction* controlEnableMidi = nullptr;
    QAction* controlPlayFromStart = nullptr;
    QAction* controlPlay = nullptr;
    QAction* controlStop = nullptr;
    QAction* controlTogglePlayback = nullptr;
    QAction* controlEnableAutomationRecording = nullptr;
    QAction* controlGoToStart = nullptr;
    QAction* controlGoToEnd = nullptr;
    QAction* controlEnableAutomationLoop = nullptr;
    QAction* controlChaseMidiSync = nullptr;
    QAction* controlGenerateMidiSync = nullptr;
    QAction* controlChaseNetworkSync = nullptr;
    QAction* controlGenerateNetworkSync = nullptr;
    QAction* helpVelmoraHelp = nullptr;
    QAction* helpWhatsNewInThisVersion = nullptr;
    QAction* helpCheckForUpdates = nullptr;
    QAction* helpVelmoraWebSite = nullptr;
    QAction* helpAboutVelmora = nullptr;

protected:
    // A line edit takes Space and Del itself but lets Return through to the
    // shortcuts; it edits text, so Return is its own too (an editable line
    // edit claims Return and Enter before the application's shortcuts see
    // them). Ctrl+Y in an editable text field redoes its typing, as Ctrl+Z
    // undoes it there.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeOwnIcons();

    QActionGroup* snapResolutionGroup_ = nullptr;
    AutomationMenuActions automationMenuActions_;
    QIcon blankIcon_;
    QIcon recordIcon_;
};

// Allocates the window's actions object with parent as its parent.
MainWindowActions* createMainWindowActions(QObject* parent);

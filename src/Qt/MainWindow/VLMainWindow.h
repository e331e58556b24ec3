#pragma once

#include "Portable/Interfaces/VLViewSelection.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/MainWindow/MainWindowStatus.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QPalette>
#include <QtWidgets/QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class GuiThreadTransportState;
class MainWindowActions;
class PowerEvents;
class DocumentFileOperations;
class QtVLDocumentDialogs;
class UndoHistory;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;
class SampleLoadProgressBar;
class VLDocument;
class VLLevelMeter;
class VLNumberEdit;
class QtRecentFilesList;
class AudioMetersSettings;
template <class T>
class Notification;

// The program's one top-level window and the hub of the GUI thread: the
// patcher dock at the left, the automation dock at the bottom, the
// contraption editors pane between them (each made by its own area through
// mainWindowParts), the actions of every command, and the two update timers
// that are the GUI thread's only contact with the real-time engine and the
// disk engine: the fast update every 50 ms only drains queues and copies
// values, the slow update builds the status texts once a second. It never
// waits for the audio thread.
//
// Device switching goes through the guarded engine switches; after each, the
// Control actions are read back from the engine, so an action never claims a
// device that failed to start, and the status bar tells why audio is not
// playing. Around a system standby the devices that were on are switched off
// and, after the resume, on again (unless the user switched one by hand in
// between).
//
// Made once by main after the application core has started; it deletes
// itself when it closes. GUI thread only.
class VLMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // powerEvents: where standby and resume are heard (not owned; it must
    // outlive the window); null listens to the login manager.
    explicit VLMainWindow(PowerEvents* powerEvents = nullptr);
    ~VLMainWindow() override;

    VLMainWindow(const VLMainWindow&) = delete;
    VLMainWindow& operator=(const VLMainWindow&) = delete;

    MainWindowActions& actions() const { return *actions_; }
    QDockWidget* patcherDock() const { return patcherDock_; }
    QDockWidget* automationDock() const { return automationDock_; }

    // The start-up document and document set named on the command line (or
    // by a file-open event while the program started); main sets them before
    // the first event runs, the start-up actions read them.
    void setCommandLinePaths(const QString& documentPath, const QString& documentSetPath);
    // The same with both paths in the file system's own bytes, as main has
    // them from the arguments: a name that is not valid in the locale's
    // encoding still opens.
    void setCommandLinePaths(const QByteArray& documentPath, const QByteArray& documentSetPath);
    const QString& commandLineDocumentPath() const { return commandLineDocumentPath_; }
    const QString& commandLineDocumentSetPath() const { return commandLineDocumentSetPath_; }

    // The texts the slow update made for the status bar, and whether each
    // label is to show in the alert colour.
    struct StatusTexts
    {
        QString cpu;
        QString memory;
        QString disk;
        bool diskAlert = false;
    };
    const StatusTexts& statusTexts() const { return statusTexts_; }
    // The loading bar's value (percent; 0 paints nothing).
    int loadProgressValue() const { return loadProgressValue_; }

    // The clock the loading bar's hold is measured on (milliseconds,
    // monotonic); tests drive their own.
    void setMillisecondClock(std::function<int64_t()> now);

    enum class Update
    {
        fast,
        slow,
    };
    // Called at the end of the body of each update that runs (not of a
    // nested one that does nothing); for tests, which open dialogs there.
    void setUpdateObserver(std::function<void(Update)> observer);

    // Switches off the devices whose actions are checked and remembers them;
    // before a standby.
    void prepareForPowerSuspend();
    // Whether the device was on at the last standby and has not been
    // switched by hand since, in the order audio, MIDI, chase MIDI sync,
    // generate MIDI sync, chase network sync, generate network sync.
    bool resumeFlag(int device) const;

signals:
    // At the end of each outermost fast update: the tool windows take what
    // arrived for them (the document switcher's MIDI requests) here.
    void fastUpdated();
    // The start-up actions ask for MIDI document switching.
    void midiDocumentSwitchingRequested();

public slots:
    // Opens the document (native path in the local 8-bit encoding) through
    // the registered opener; false when none is registered or it fails.
    bool openDocument(const char* path, int mode);
    bool openDocument(const char* path);

    void processStartupActionsAndDisplayInitialHelpMessage();

    void controlEnableAudio(bool enable);
    void controlEnableMidi(bool enable);
    void controlPlayFromStart();
    void controlPlay();
    void controlStop();
    void controlTogglePlayback();
    void controlEnableAutomationRecording(bool unused);
    void controlGoToStart();
    void controlGoToEnd();
    void controlEnableAutomationLoop(bool unused);
    void controlChaseMidiSync(bool enable);
    void controlGenerateMidiSync(bool enable);
    void controlChaseNetworkSync(bool enable);
    void controlGenerateNetworkSync(bool enable);

    void slowUiUpdate();
    void fastUiUpdate();
    void closeVLActiveWindow();
    void processPowerManagementResume();
    void updateWindowCaption();
    void updateWindowModifiedState();

    // Sets the Control actions from the engine's real device states, and the
    // status bar's account of why audio does not play.
    void updateControlActions();

    // ---- The File, Edit and Help commands (VLMainWindowFileCommands.cpp)
public:
    // Opens the document file (native path in the local 8-bit encoding) with
    // the document file dialogs' save mode set to mode for this one open
    // (0 ask, 1 save a modified document silently, 2 discard its changes);
    // the mode is 0 again afterwards, whatever happened. The program
    // registers it as the window's document opener (mainWindowParts).
    bool openDocumentFile(const char* path, int mode);
    static bool openDocumentInWindow(VLMainWindow& window, const QByteArray& path, int mode);
    // Whether the missing-sound-file check waits for the disk engine to
    // finish identifying the opened document's sound files.
    bool missingSoundFileCheckPending() const { return checkMissingSoundFiles_; }
    // The selection the Edit commands act on; never null.
    VLViewSelection* focusedViewSelection() const { return focusedViewSelection_; }

public slots:
    void fileMenuAboutToShow();
    void editMenuAboutToShow();
    void fileNew();
    void fileOpen();
    void fileReopen();
    void fileRevert();
    void fileSave();
    void fileSaveAs();
    void fileSaveACopy();
    void fileSaveACopyWithSoundFiles();
    void locateMissingSoundfiles();
    void applicationFocusChanged(QWidget* old, QWidget* now);
    void editUndo();
    void editRedo();
    void editCut();
    void editCopy();
    void editPaste();
    void editClear();
    void editSelectAll();
    void editDeleteTime();
    void helpVelmoraHelp();
    void helpWhatsNewInThisVersion();
    void helpCheckForUpdates();
    void helpVelmoraWebSite();
    void helpAboutVelmora();

private:
    void setUpDocumentCommands();
    void tearDownDocumentCommands();
    void connectDocumentCommands();
    // The stream's channel maps follow the new patch.
    void restartAudioStream();
    void updateEditActions();
    // Posts the missing-sound-file check once the disk engine has identified
    // the opened document's sound files; from the fast update.
    void scheduleMissingSoundFileCheck();
    // Whether the window may close: a modified document was saved or its
    // changes discarded.
    bool mayCloseDocument();
    void saveACopy(bool withSoundfiles);
    // Runs an Edit operation of the focused selection unless an edit gesture
    // is still being recorded.
    void runSelectionOperation(bool (VLViewSelection::*query)() const, void (VLViewSelection::*operation)(),
                               const char* assertion);
    void focusedSelectionChanged(const Notification<VLViewSelection>& notification);
    void undoHistoryChanged(const Notification<UndoHistory>& notification);

    std::unique_ptr<DocumentFileOperations> fileOperations_;
    std::unique_ptr<QtVLDocumentDialogs> documentDialogs_;
    VLViewSelection nullViewSelection_;
    VLViewSelection* focusedViewSelection_ = &nullViewSelection_;
    bool checkMissingSoundFiles_ = false;
    // ---- end of the File, Edit and Help commands
    // ---- Chrome: menus, tool bars, meters and status bar

public:
    static constexpr int meterCount = 128;
    VLLevelMeter* inputMeter(int index) const { return inputMeters_.at(static_cast<std::size_t>(index)); }
    VLLevelMeter* outputMeter(int index) const { return outputMeters_.at(static_cast<std::size_t>(index)); }
    QAction* inputMeterAction(int index) const { return inputMeterActions_.at(static_cast<std::size_t>(index)); }
    QAction* outputMeterAction(int index) const { return outputMeterActions_.at(static_cast<std::size_t>(index)); }
    const QList<QToolBar*>& toolBars() const { return toolBars_; }
    VLNumberEdit* tempoEdit() const { return tempoEdit_; }
    QLabel* spareStatusLabel() const { return spareStatusLabel_; }
    QLabel* cpuLabel() const { return cpuLabel_; }
    QLabel* memoryLabel() const { return memoryLabel_; }
    QLabel* diskLabel() const { return diskLabel_; }
    QMenu* snapResolutionMenu() const { return snapResolutionMenu_; }
    int32_t propertiesPaneWidth() const { return propertiesPaneWidth_; }
    int32_t propertiesPaneHeight() const { return propertiesPaneHeight_; }

    // The program that shows the sound devices' levels to the user.
    static QString volumeControlProgram();

public slots:
    void viewMenuAboutToShow();
    void viewStatusBar(bool show);
    void viewProperties(bool show);
    void viewWindowsVolumeControl();
    void patcherDockWidgetViewToggled(bool visible);
    void automationDockWidgetViewToggled(bool visible);
    void tempoNumberEditValueChanged(double tempo);
    void metersToolbarOrientationChanged(Qt::Orientation orientation);
    // A developer's command (no action or shortcut): pictures of the window
    // and the icons for the documentation.
    void debugCaptureScreenshots();

    // ---- Settings: the window's own and its meters'

public:
    void readSettings();
    void writeSettings();
    // The meters the settings dialog edits, over this window's meter actions.
    SettingsSourceInterface<AudioMetersSettings>& audioMetersSettingsSource() const { return *metersSource_; }
    QtRecentFilesList& recentFiles() const { return *recentFiles_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum Device
    {
        audioDevice,
        midiDevice,
        chaseMidiSyncDevice,
        generateMidiSyncDevice,
        chaseNetworkSyncDevice,
        generateNetworkSyncDevice,
        deviceCount,
    };

    void connectActions();
    void createDocks();
    void createCentralPane();
    void bindToolWindows();
    void showAudioReason();
    void blinkAutomationRecordIndicators();
    void openDocumentSet(const QByteArray& nativePath);
    // The six devices: their action and their two switches.
    QAction* deviceAction(int device) const;
    static bool switchDevice(int device, bool on);

    void documentFilePathChanged(const Notification<VLDocument>& notification);
    void documentLoaded(const Notification<VLDocument>& notification);
    void documentModifiedChanged(const Notification<VLDocument>& notification);
    void transportPlayingChanged(const Notification<GuiThreadTransportState>& notification);
    void transportLoopChanged(const Notification<GuiThreadTransportState>& notification);
    void transportPositionChanged(const Notification<GuiThreadTransportState>& notification);
    void transportTempoChanged(const Notification<GuiThreadTransportState>& notification);
    // The position label shows position (MIDI clocks) as bars and beats.
    void showTransportPosition(double position);
    // Position, tempo, Play and Enable Automation Loop from the transport.
    void updateTransportWidgets();

    static GuiThreadTransportState& transport();

    // ---- Chrome
    void createToolBars();
    void createMenus();
    void createReopenMenu();
    void createStatusBar();
    void createActionConnections();
    void addIoPoolListeners();
    void removeIoPoolListeners();
    void inputEndpointCreated(const VLIOPool::IOSignalProcessorCreatedNotification& notification);
    void outputEndpointCreated(const VLIOPool::IOSignalProcessorCreatedNotification& notification);
    void attachMeterToEndpoint(SignalProcessor* contraption, VLLevelMeter* meter);
    void endpointRenamed(const SignalProcessor::NameChangeNotification& notification);
    void endpointDeactivated(const Notification<SignalProcessor>& notification);
    static void updateMeterName(SignalProcessor* contraption, VLLevelMeter* meter);
    static void restoreDefaultMeterName(VLLevelMeter* meter);
    static void layOutMeters(QToolBar* toolBar, Qt::Orientation orientation);
    void showStatusTexts();
    void createMetersSettingsSource();

    MainWindowActions* actions_ = nullptr;
    bool resumeFlags_[deviceCount] = {};
    QDockWidget* patcherDock_ = nullptr;
    QDockWidget* automationDock_ = nullptr;
    QTimer slowTimer_;
    QTimer fastTimer_;
    int32_t slowUpdateDepth_ = 0;
    int32_t fastUpdateDepth_ = 0;
    AutomationRecordBlink blink_;
    StatusTexts statusTexts_;
    std::function<int64_t()> now_;
    LoadProgressHold loadProgressHold_;
    int loadProgressValue_ = 0;
    std::function<void(Update)> updateObserver_;
    QString commandLineDocumentPath_;
    QByteArray commandLineDocumentNativePath_; // absolute, what the opener gets
    QString commandLineDocumentSetPath_;
    QByteArray commandLineDocumentSetNativePath_;

    // ---- Chrome
    QMenu* snapResolutionMenu_ = nullptr;
    int32_t propertiesPaneWidth_ = 0;
    int32_t propertiesPaneHeight_ = 0;
    QList<QToolBar*> toolBars_;
    QLabel* positionLabel_ = nullptr;
    QLabel* tempoIconLabel_ = nullptr;
    VLNumberEdit* tempoEdit_ = nullptr;
    std::array<VLLevelMeter*, meterCount> inputMeters_ = {};
    std::array<VLLevelMeter*, meterCount> outputMeters_ = {};
    std::array<QAction*, meterCount> inputMeterActions_ = {};
    std::array<QAction*, meterCount> outputMeterActions_ = {};
    QToolBar* inputMetersToolBar_ = nullptr;
    QToolBar* outputMetersToolBar_ = nullptr;
    QHash<SignalProcessor*, VLLevelMeter*> endpointMeters_;
    QLabel* cpuLabel_ = nullptr;
    QLabel* memoryLabel_ = nullptr;
    QLabel* diskLabel_ = nullptr;
    SampleLoadProgressBar* loadProgressBar_ = nullptr;
    QLabel* spareStatusLabel_ = nullptr;
    QPalette normalStatusPalette_;
    QPalette alertStatusPalette_;

    // ---- Settings
    std::unique_ptr<SettingsSourceInterface<AudioMetersSettings>> metersSource_;
    std::unique_ptr<QtRecentFilesList> recentFiles_;
};

/*
 * Builds the main window from actions, docks, tool bars and registered parts, and keeps it in step
 * with the document, the transport and the engine. User commands go to the transport or the
 * engine, and the switches are then set from what the engine reports. Two timers drive the
 * display: the fast one feeds meters, transport and blinking, the slow one the status texts.
 * Start-up actions wait for the event loop, so command line paths must be set before it runs. An
 * accepted close saves the settings, stops the timers and then switches the devices off.
 */
#include "Qt/MainWindow/VLMainWindow.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/IoStatistics.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/EngineStatusQueue.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/DocumentFileOperations.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/Documents/DocumentMessageDialogs.h"
#include "Qt/MainWindow/EngineSwitches.h"
#include "Qt/MainWindow/FileOpenEvents.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/PowerEvents.h"
#include "Qt/MainWindow/QtRecentFilesList.h"
#include "Qt/MainWindow/StatusBarWidgets.h"
#include "Qt/VLQtTimeToString.h"
#include "Qt/Widgets/VLLevelMeter.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "VST/RunningVstPlugins.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QFileOpenEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

namespace {

// Counts a running update; a nested one (through a dialog's modal loop
// opened inside the update) sees a depth above 0 and does nothing.
class DepthGuard
{
public:
    // The count is tested before it is raised: the first update finds 0 and is outermost, one
    // nested inside it finds 1 and is not.
    explicit DepthGuard(int32_t& depth) : depth_(depth), outermost_(depth_++ == 0) {}
    // Runs for nested guards as well, since each of them has raised the count.
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    bool outermost() const { return outermost_; }

private:
    int32_t& depth_;
    bool outermost_;
};

// A copy of the start-up actions settings, given back however the scope ends.
class StartupActionsCopy
{
public:
    // source_ is declared before settings_ and must stay valid until the destructor has given the
    // settings back.
    explicit StartupActionsCopy(SettingsSourceInterface<StartupActionsSettings>& source)
        : source_(source), settings_(source.currentSettings())
    {
    }
    ~StartupActionsCopy() { source_.releaseSettings(settings_); }
    // A copy would release the same settings twice.
    StartupActionsCopy(const StartupActionsCopy&) = delete;
    StartupActionsCopy& operator=(const StartupActionsCopy&) = delete;
    const StartupActionsSettings& operator*() const { return *settings_; }

private:
    SettingsSourceInterface<StartupActionsSettings>& source_;
    StartupActionsSettings* settings_;
};

// Dereferenced without a test, so the engine must exist before the window is built: the
// constructor already calls updateControlActions.
RealTimeEngine& engine()
{
    return *RealTimeEngine::instance();
}

bool audioIsActive()
{
    return engine().audioIsActive();
}

// An absolute path with native separators, in the local 8-bit encoding, as
// the openers take it.
QByteArray nativeLocalPath(const QString& path)
{
    // A relative path is resolved against the current directory at the time of the call: "a.vlh"
    // with /tmp current becomes "/tmp/a.vlh".
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toLocal8Bit();
}

// A placeholder for a part whose area has not registered it.
QWidget* emptyPart(const QString& objectName)
{
    // Created without a parent; the dock or main window it is handed to takes ownership.
    auto* widget = new QWidget();
    widget->setObjectName(objectName);
    return widget;
}

} // namespace

// The order of the steps matters. The actions come first because the docks and connections use
// them, the settings are read once all the parts they touch exist, and the timers start last.
VLMainWindow::VLMainWindow(PowerEvents* powerEvents)
    : now_([] {
          // One static clock serves every window and starts at the first reading, so its values
          // mean something only as differences.
          static QElapsedTimer clock = [] {
              QElapsedTimer started;
              started.start();
              return started;
          }();
          return static_cast<int64_t>(clock.elapsed());
      }),
      loadProgressHold_([this] { return now_(); })
{
    // An accepted close deletes the window, so it has to be created with new and not used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(300, 300);

    actions_ = createMainWindowActions(this);
    // A shortcut fires only for an action that some widget holds; the menus
    // and tool bars that place them are not the only way in.
    addActions(actions_->findChildren<QAction*>(Qt::FindDirectChildrenOnly));
    connectActions();

    // setStyle does not take ownership, so the style is made a child of the window to be deleted
    // with it.
    auto* statusStyle = new NoFrameStatusBarStyle();
    statusStyle->setParent(this);
    statusBar()->setStyle(statusStyle);

    createDocks();
    recentFiles_ = std::make_unique<QtRecentFilesList>();
    createToolBars();
    createMenus();
    createStatusBar();
    createActionConnections();
    menuBar()->setStyleSheet(QStringLiteral("QMenuBar{ background-color: palette(window); }"));
    createCentralPane();
    setUpDocumentCommands();

    // Each listener added here has its matching removal in the destructor; a new one needs both.
    VLDocument* document = VLDocument::singleton();
    document->fileNameChangedNotifier_.addListener(this, &VLMainWindow::documentFilePathChanged);
    document->loadedNotifier_.addListener(this, &VLMainWindow::documentLoaded);
    document->modifiedChangedNotifier_.addListener(this, &VLMainWindow::documentModifiedChanged);
    transport().playingChangedNotifier_.addListener(this, &VLMainWindow::transportPlayingChanged);
    transport().loopEnabledChangedNotifier_.addListener(this, &VLMainWindow::transportLoopChanged);
    transport().positionChangedNotifier_.addListener(this, &VLMainWindow::transportPositionChanged);
    transport().tempoChangedNotifier_.addListener(this, &VLMainWindow::transportTempoChanged);
    updateWindowCaption();

    createMetersSettingsSource();
    if (VelmoraApplication* application = VelmoraApplication::instance())
        application->setAudioMetersSettingsSource(metersSource_.get());
    // Without a stored placement the window fills the screen, also where no
    // window manager maximises it.
    if (QScreen* display = screen())
        setGeometry(display->availableGeometry());
    // This also shows the window. It dereferences the docks and actions and restores the layout by
    // object name, so it cannot move above the steps that create them.
    readSettings();
    addIoPoolListeners();

    actions_->editUndo->setText(QStringLiteral("Can't &Undo"));
    actions_->editRedo->setText(QStringLiteral("Can't &Redo"));
    // The notifiers report changes, so the present state of the engine and the transport is
    // fetched once here.
    updateControlActions();
    updateTransportWidgets();

    bindToolWindows();

    // The default source is a child of the window. One passed in is not given a parent here.
    if (powerEvents == nullptr)
        powerEvents = new LogindPowerEvents(this);
    // Suspending is handled within the signal, so the devices are switched off before the signal
    // returns. Resuming is put off until control is back in the event loop.
    connect(powerEvents, &PowerEvents::suspending, this, &VLMainWindow::prepareForPowerSuspend);
    connect(powerEvents, &PowerEvents::resumed, this,
            [this] { QTimer::singleShot(0, this, &VLMainWindow::processPowerManagementResume); });

    connect(&slowTimer_, &QTimer::timeout, this, &VLMainWindow::slowUiUpdate);
    connect(&fastTimer_, &QTimer::timeout, this, &VLMainWindow::fastUiUpdate);
    // Periods in milliseconds. The recording button's phase turns every eighth fast update, so
    // about every 400 ms.
    slowTimer_.start(1000);
    fastTimer_.start(50);

    // Qt delivers a file-open event to the application object, so the window has to filter there
    // to see it.
    qApp->installEventFilter(this);

    // Runs once the event loop does, which leaves the creator time to call setCommandLinePaths
    // after the constructor.
    QTimer::singleShot(0, this, &VLMainWindow::processStartupActionsAndDisplayInitialHelpMessage);
}

VLMainWindow::~VLMainWindow()
{
    // After this body the widget base closes the window and destroys its
    // children: the focus moves, the docks hide and their view actions
    // toggle. By then this is no longer a VLMainWindow whose slots may be
    // called, so nothing of the application or of the window's own objects
    // reaches it any more.
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
        disconnect(qApp, nullptr, this, nullptr);
    }
    // findChildren searches the whole tree, so connections from grandchildren, such as widgets
    // inside a tool bar, are cut too.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    tearDownDocumentCommands();
    removeIoPoolListeners();
    if (VelmoraApplication* application = VelmoraApplication::instance()) {
        // Cleared only while it is still this window's source, so that one installed by somebody
        // else since then stays.
        if (application->audioMetersSettingsSource() == metersSource_.get())
            application->setAudioMetersSettingsSource(nullptr);
    }
    if (VLDocument* document = VLDocument::singleton()) {
        document->fileNameChangedNotifier_.removeListener(this, &VLMainWindow::documentFilePathChanged);
        document->loadedNotifier_.removeListener(this, &VLMainWindow::documentLoaded);
        document->modifiedChangedNotifier_.removeListener(this, &VLMainWindow::documentModifiedChanged);
        // Reached through the tested document pointer; transport() would dereference the singleton
        // without a test.
        GuiThreadTransportState& state = document->patch().transportState();
        state.playingChangedNotifier_.removeListener(this, &VLMainWindow::transportPlayingChanged);
        state.loopEnabledChangedNotifier_.removeListener(this, &VLMainWindow::transportLoopChanged);
        state.positionChangedNotifier_.removeListener(this, &VLMainWindow::transportPositionChanged);
        state.tempoChangedNotifier_.removeListener(this, &VLMainWindow::transportTempoChanged);
    }
}

// Looked up at each use instead of being stored. It needs a document to exist.
GuiThreadTransportState& VLMainWindow::transport()
{
    return VLDocument::singleton()->patch().transportState();
}

// Connected to triggered, not toggled: setChecked does not emit triggered, so updateControlActions
// and the transport listeners can set the check marks without issuing the command again.
void VLMainWindow::connectActions()
{
    MainWindowActions& a = *actions_;
    connect(a.fileExit, &QAction::triggered, this, &QWidget::close);
    connect(a.controlEnableAudio, &QAction::triggered, this, &VLMainWindow::controlEnableAudio);
    connect(a.controlEnableMidi, &QAction::triggered, this, &VLMainWindow::controlEnableMidi);
    connect(a.controlPlayFromStart, &QAction::triggered, this, &VLMainWindow::controlPlayFromStart);
    connect(a.controlPlay, &QAction::triggered, this, &VLMainWindow::controlPlay);
    connect(a.controlStop, &QAction::triggered, this, &VLMainWindow::controlStop);
    connect(a.controlTogglePlayback, &QAction::triggered, this, &VLMainWindow::controlTogglePlayback);
    connect(a.controlEnableAutomationRecording, &QAction::triggered, this,
            &VLMainWindow::controlEnableAutomationRecording);
    connect(a.controlGoToStart, &QAction::triggered, this, &VLMainWindow::controlGoToStart);
    connect(a.controlGoToEnd, &QAction::triggered, this, &VLMainWindow::controlGoToEnd);
    connect(a.controlEnableAutomationLoop, &QAction::triggered, this, &VLMainWindow::controlEnableAutomationLoop);
    connect(a.controlChaseMidiSync, &QAction::triggered, this, &VLMainWindow::controlChaseMidiSync);
    connect(a.controlGenerateMidiSync, &QAction::triggered, this, &VLMainWindow::controlGenerateMidiSync);
    connect(a.controlChaseNetworkSync, &QAction::triggered, this, &VLMainWindow::controlChaseNetworkSync);
    connect(a.controlGenerateNetworkSync, &QAction::triggered, this, &VLMainWindow::controlGenerateNetworkSync);
}

void VLMainWindow::createDocks()
{
    MainWindowActions& a = *actions_;

    patcherDock_ = new QDockWidget(QStringLiteral("Patcher"), this);
    // The object name is the key under which saveState stores the dock; changing it makes older
    // stored layouts miss this panel.
    patcherDock_->setObjectName(QStringLiteral("patcherPanel"));
    patcherDock_->setAllowedAreas(Qt::AllDockWidgetAreas);
    // The panel comes from a registered creator. Without one the dock gets an empty widget and its
    // view action is disabled, so the rest of the window can still count on the dock and its
    // widget.
    const auto& patcherPanel = mainWindowParts::patcherPanelCreator();
    patcherDock_->setWidget(patcherPanel ? patcherPanel(a.viewShowContraptionInputOutputInfo,
                                                        a.viewShowContraptionInputOutputActivityIndicators)
                                         : emptyPart(QString()));
    addDockWidget(Qt::LeftDockWidgetArea, patcherDock_);
    resizeDocks({patcherDock_}, {400}, Qt::Horizontal);
    a.viewPatcher->setEnabled(static_cast<bool>(patcherPanel));
    // Checked before it is connected, so this does not call setVisible on the dock.
    a.viewPatcher->setChecked(true);
    connect(a.viewPatcher, &QAction::toggled, patcherDock_, &QWidget::setVisible);

    automationDock_ = new QDockWidget(QStringLiteral("Automation"), this);
    automationDock_->setObjectName(QStringLiteral("automationPanel"));
    automationDock_->setAllowedAreas(Qt::AllDockWidgetAreas);
    const auto& automationPanel = mainWindowParts::automationPanelCreator();
    automationDock_->setWidget(automationPanel ? automationPanel(a.automationMenuActions()) : emptyPart(QString()));
    addDockWidget(Qt::BottomDockWidgetArea, automationDock_);
    a.viewAutomation->setEnabled(static_cast<bool>(automationPanel));
    a.viewAutomation->setChecked(true);
    connect(a.viewAutomation, &QAction::toggled, automationDock_, &QWidget::setVisible);

    // The default that readSettings keeps when no pane state is stored.
    a.viewProperties->setChecked(true);
}

void VLMainWindow::createCentralPane()
{
    const auto& editorsPane = mainWindowParts::editorsPaneCreator();
    setCentralWidget(editorsPane ? editorsPane() : emptyPart(QStringLiteral("editorsPane")));
    // Enabled only with a real pane. The placeholder still serves as the central widget that
    // readSettings shows or hides.
    actions_->viewProperties->setEnabled(static_cast<bool>(editorsPane));
}

void VLMainWindow::bindToolWindows()
{
    using mainWindowParts::ToolWindow;
    MainWindowActions& a = *actions_;
    const std::pair<ToolWindow, QAction*> windows[] = {
        {ToolWindow::parameterControl, a.viewParameterControl},
        {ToolWindow::documentSwitcher, a.viewDocumentSwitcher},
        {ToolWindow::notes, a.viewNotes},
        {ToolWindow::metasurface, a.viewMetasurface},
    };
    for (const auto& [window, action] : windows) {
        // A tool window without a registered binder leaves its action disabled; otherwise the
        // binder receives the window and the action to connect.
        const auto& binder = mainWindowParts::toolWindowBinder(window);
        action->setEnabled(static_cast<bool>(binder));
        if (binder)
            binder(*this, action);
    }
}

// Keeps each path twice: the native bytes open the file, and the text tells the start-up actions
// whether a path was given. An empty path stays empty in both forms and counts as none.
void VLMainWindow::setCommandLinePaths(const QString& documentPath, const QString& documentSetPath)
{
    commandLineDocumentPath_ = documentPath;
    commandLineDocumentNativePath_ = documentPath.isEmpty() ? QByteArray() : nativeLocalPath(documentPath);
    commandLineDocumentSetPath_ = documentSetPath;
    commandLineDocumentSetNativePath_ =
        documentSetPath.isEmpty() ? QByteArray() : nativeLocalPath(documentSetPath);
}

void VLMainWindow::setCommandLinePaths(const QByteArray& documentPath, const QByteArray& documentSetPath)
{
    // Decoding may lose bytes that are not valid text, so an absolute path keeps its own bytes
    // below. A relative one has to go through the text form to be made absolute.
    commandLineDocumentPath_ = QFile::decodeName(documentPath);
    // A file-open event's path comes as it was given, perhaps relative.
    commandLineDocumentNativePath_ = documentPath.isEmpty() || documentPath.startsWith('/')
                                         ? documentPath
                                         : nativeLocalPath(commandLineDocumentPath_);
    commandLineDocumentSetPath_ = QFile::decodeName(documentSetPath);
    commandLineDocumentSetNativePath_ = documentSetPath.isEmpty() || documentSetPath.startsWith('/')
                                            ? documentSetPath
                                            : nativeLocalPath(commandLineDocumentSetPath_);
}

void VLMainWindow::setMillisecondClock(std::function<int64_t()> now)
{
    // The loading hold reads the time through now_ at each update, so a clock set here reaches it
    // as well, although the hold was made earlier.
    now_ = std::move(now);
}

void VLMainWindow::setUpdateObserver(std::function<void(Update)> observer)
{
    updateObserver_ = std::move(observer);
}

// A device number out of range reads as false instead of reaching past the array.
bool VLMainWindow::resumeFlag(int device) const
{
    return device >= 0 && device < deviceCount && resumeFlags_[device];
}

// ---- Documents

bool VLMainWindow::openDocument(const char* path, int mode)
{
    // Without a registered opener the answer is false, as for a document that was not opened. The
    // path is copied into a byte array for the call.
    const auto& opener = mainWindowParts::documentOpener();
    return opener ? opener(*this, QByteArray(path), mode) : false;
}

bool VLMainWindow::openDocument(const char* path)
{
    return openDocument(path, 0);
}

void VLMainWindow::openDocumentSet(const QByteArray& nativePath)
{
    // Without an opener nothing happens, and the document switcher is not brought up either.
    const auto& opener = mainWindowParts::documentSetOpener();
    if (!opener)
        return;
    opener(*this, nativePath);
    actions_->viewDocumentSwitcher->setChecked(true);
}

void VLMainWindow::updateWindowCaption()
{
    VLDocument* document = VLDocument::singleton();
    setWindowModified(document->isModified());
    const std::string path = document->filePath().isEmpty() ? std::string() : document->filePath().toNativePath();
    // Qt makes the caption from this path's file name as long as no window title is set;
    // "Untitled" takes the place of a missing path.
    setWindowFilePath(path.empty() ? QStringLiteral("Untitled") : QString::fromLocal8Bit(path));
}

void VLMainWindow::updateWindowModifiedState()
{
    setWindowModified(VLDocument::singleton()->isModified());
}

void VLMainWindow::documentFilePathChanged(const Notification<VLDocument>&)
{
    // Put off to the event loop, so the caption is read after the notifier has finished. With the
    // window as context, the call is dropped if the window goes first.
    QTimer::singleShot(0, this, &VLMainWindow::updateWindowCaption);
}

void VLMainWindow::documentLoaded(const Notification<VLDocument>&)
{
    // Puts the keyboard focus into the patcher when its dock is visible, so that the user can work
    // there at once; otherwise the window itself is activated.
    QWidget* panel = patcherDock_->widget();
    if (patcherDock_->isVisible() && panel != nullptr) {
        panel->activateWindow();
        panel->setFocus(Qt::OtherFocusReason);
    } else {
        activateWindow();
    }
}

void VLMainWindow::documentModifiedChanged(const Notification<VLDocument>&)
{
    QTimer::singleShot(0, this, &VLMainWindow::updateWindowModifiedState);
}

void VLMainWindow::transportPlayingChanged(const Notification<GuiThreadTransportState>&)
{
    // Read from the transport, so the button also follows changes that did not come from it.
    actions_->controlPlay->setChecked(transport().isPlaying());
}

void VLMainWindow::transportLoopChanged(const Notification<GuiThreadTransportState>&)
{
    actions_->controlEnableAutomationLoop->setChecked(transport().isAutomationLoopEnabled());
}

void VLMainWindow::transportPositionChanged(const Notification<GuiThreadTransportState>&)
{
    showTransportPosition(transport().position());
}

void VLMainWindow::transportTempoChanged(const Notification<GuiThreadTransportState>&)
{
    // A chased clock sets the tempo: a half-typed value would be thrown away
    // under the user's fingers, so the edit gives up the focus first.
    if (transport().isExternalSyncLocked() && tempoEdit_->hasFocus())
        tempoEdit_->clearFocus();
    tempoEdit_->setValue(transport().tempo());
}

void VLMainWindow::showTransportPosition(double position)
{
    positionLabel_->setText(
        VLQtTimeToString(VLDocument::singleton()->patch().clock().timeSignatures(), position, VLQT_TIME_BARS_BEATS));
}

void VLMainWindow::updateTransportWidgets()
{
    showTransportPosition(transport().position());
    tempoEdit_->setValue(transport().tempo());
    actions_->controlPlay->setChecked(transport().isPlaying());
    actions_->controlEnableAutomationLoop->setChecked(transport().isAutomationLoopEnabled());
}

void VLMainWindow::closeVLActiveWindow()
{
    // There is no active window while another program has the focus. The main window is left out,
    // so this command cannot close it.
    QWidget* active = QApplication::activeWindow();
    if (active != nullptr && active != this)
        active->close();
}

// ---- Devices

QAction* VLMainWindow::deviceAction(int device) const
{
    MainWindowActions& a = *actions_;
    // Indexed by the device constants, so the order has to match theirs. There is no range check:
    // the caller must pass 0 to deviceCount - 1.
    QAction* const byDevice[deviceCount] = {a.controlEnableAudio,      a.controlEnableMidi,
                                            a.controlChaseMidiSync,    a.controlGenerateMidiSync,
                                            a.controlChaseNetworkSync, a.controlGenerateNetworkSync};
    return byDevice[device];
}

// Gives the device loops and start-up actions one entry for every device. The result is that of
// the activation or deactivation, and false for an unknown number.
bool VLMainWindow::switchDevice(int device, bool on)
{
    switch (device) {
    case audioDevice:
        return on ? activateAudio() : deactivateAudio();
    case midiDevice:
        return on ? activateMidi() : deactivateMidi();
    case chaseMidiSyncDevice:
        return on ? activateChaseMidiSync() : deactivateChaseMidiSync();
    case generateMidiSyncDevice:
        return on ? activateGenerateMidiSync() : deactivateGenerateMidiSync();
    case chaseNetworkSyncDevice:
        return on ? activateChaseNetworkSync() : deactivateChaseNetworkSync();
    case generateNetworkSyncDevice:
        return on ? activateGenerateNetworkSync() : deactivateGenerateNetworkSync();
    default:
        return false;
    }
}

// Sets every switch from the engine, not from what was asked. A click has already checked its
// action, so when activation fails it is this call that unchecks it again.
void VLMainWindow::updateControlActions()
{
    RealTimeEngine& e = engine();
    MainWindowActions& a = *actions_;
    if (e.audioIsActive()) {
        a.controlEnableAudio->setChecked(true);
    } else {
        if (!e.midiIsEnabled())
            a.controlEnableAutomationRecording->setIcon(a.recordIcon());
        a.controlEnableAudio->setChecked(false);
        // The fast update feeds the meters only while audio runs, so without a reset they would
        // stand at their last levels. The same goes for the load text, which the slow update
        // refreshes.
        for (VLLevelMeter* meter : inputMeters_)
            meter->reset();
        for (VLLevelMeter* meter : outputMeters_)
            meter->reset();
        statusTexts_.cpu.clear();
        cpuLabel_->clear();
    }
    a.controlEnableMidi->setChecked(e.midiIsEnabled());
    a.controlChaseMidiSync->setChecked(e.chaseMidiSyncIsActive());
    a.controlGenerateMidiSync->setChecked(e.generateMidiSyncIsActive());
    a.controlChaseNetworkSync->setChecked(e.chaseNetworkSyncIsActive());
    a.controlGenerateNetworkSync->setChecked(e.generateNetworkSyncIsActive());
    showAudioReason();
}

// The status bar's spare label tells why nothing plays: the failure of a
// stream that was on, or what keeps audio from starting.
void VLMainWindow::showAudioReason()
{
    PortAudioAudioStreamController& stream = engine().streamController();
    std::string reason;
    // A failure comes before the general reason. With audio running and no failure the text is
    // empty, which clears an older reason from the label.
    if (stream.streamState() == AudioStreamState::failed)
        reason = stream.streamFailure();
    else if (!stream.audioIsActive())
        reason = stream.noOutputReason();
    spareStatusLabel_->setText(QString::fromStdString(reason));
}

void VLMainWindow::controlEnableAudio(bool enable)
{
    switchDevice(audioDevice, enable);
    updateControlActions();
    // The user's own choice cancels a pending resume: if audio was on before a standby and is then
    // switched by hand, waking must not switch it again. The five handlers below follow the same
    // pattern.
    resumeFlags_[audioDevice] = false;
}

void VLMainWindow::controlEnableMidi(bool enable)
{
    switchDevice(midiDevice, enable);
    updateControlActions();
    resumeFlags_[midiDevice] = false;
}

void VLMainWindow::controlChaseMidiSync(bool enable)
{
    switchDevice(chaseMidiSyncDevice, enable);
    // Refreshes all the switches, not just this one: the engine does not chase MIDI and network
    // clocks together, so turning one on can affect the other.
    updateControlActions();
    resumeFlags_[chaseMidiSyncDevice] = false;
}

void VLMainWindow::controlGenerateMidiSync(bool enable)
{
    switchDevice(generateMidiSyncDevice, enable);
    updateControlActions();
    resumeFlags_[generateMidiSyncDevice] = false;
}

void VLMainWindow::controlChaseNetworkSync(bool enable)
{
    switchDevice(chaseNetworkSyncDevice, enable);
    updateControlActions();
    resumeFlags_[chaseNetworkSyncDevice] = false;
}

void VLMainWindow::controlGenerateNetworkSync(bool enable)
{
    switchDevice(generateNetworkSyncDevice, enable);
    updateControlActions();
    resumeFlags_[generateNetworkSyncDevice] = false;
}

void VLMainWindow::controlPlayFromStart()
{
    // The position is set before playing starts, so playback does not begin at the old place.
    transport().setPlaybackTime(0.0);
    controlPlay();
}

void VLMainWindow::controlPlay()
{
    // The transport is set playing before audio is switched on. With audio already running the
    // stream is left alone.
    transport().play();
    if (!audioIsActive()) {
        activateAudio();
        updateControlActions();
    }
}

void VLMainWindow::controlStop()
{
    transport().stop();
}

void VLMainWindow::controlTogglePlayback()
{
    // A transport that plays while audio is off counts as not playing, so the toggle then switches
    // audio on instead of stopping.
    if (transport().isPlaying() && audioIsActive())
        transport().stop();
    else
        controlPlay();
}

void VLMainWindow::controlEnableAutomationRecording(bool)
{
    // The action's checked argument is ignored; the dispatcher's state decides. Any state but 0 is
    // set back to 0, and from 0 recording starts. Without a dispatcher nothing happens.
    AutomationControllerDispatcher* dispatcher = VLDocument::singleton()->patch().automationControllerDispatcher();
    if (dispatcher == nullptr)
        return;
    if (dispatcher->state() != 0)
        dispatcher->setState(0);
    else
        dispatcher->start();
}

void VLMainWindow::controlGoToStart()
{
    // Stopped first, so that playback does not move on from the position set next.
    transport().stop();
    transport().setPlaybackTime(0.0);
}

void VLMainWindow::controlGoToEnd()
{
    const double end = VLDocument::singleton()->automationViews().furthestTimepointTime();
    transport().stop();
    transport().setPlaybackTime(end);
}

void VLMainWindow::controlEnableAutomationLoop(bool)
{
    // Flips the transport's own flag and ignores the argument. The loop listener then sets the
    // action to match.
    transport().setAutomationLoopEnabled(!transport().isAutomationLoopEnabled());
}

void VLMainWindow::prepareForPowerSuspend()
{
    // Clears the notes of an earlier standby, so that a device now off is not switched on at the
    // next wake.
    std::fill(std::begin(resumeFlags_), std::end(resumeFlags_), false);
    for (int device = 0; device < deviceCount; ++device) {
        // With audio and MIDI checked, those two are switched off and noted for the wake, and the
        // other four stay unnoted.
        if (!deviceAction(device)->isChecked())
            continue;
        switchDevice(device, false);
        updateControlActions();
        resumeFlags_[device] = true;
    }
}

void VLMainWindow::processPowerManagementResume()
{
    for (int device = 0; device < deviceCount; ++device) {
        if (!resumeFlags_[device])
            continue;
        switchDevice(device, true);
        updateControlActions();
        // Cleared whether or not the device came on, so a failed one is not tried again at a later
        // wake unless a new standby notes it.
        resumeFlags_[device] = false;
    }
    std::fill(std::begin(resumeFlags_), std::end(resumeFlags_), false);
}

// ---- Start-up actions

void VLMainWindow::processStartupActionsAndDisplayInitialHelpMessage()
{
    // Without an application object there are no settings to follow, and not even a new document
    // is made.
    VelmoraApplication* application = VelmoraApplication::instance();
    if (application == nullptr)
        return;
    // Held for the whole method and given back at the return.
    StartupActionsCopy settings(application->startupActionsSource());

    QByteArray documentPath;
    if (!(*settings).openDocumentFilePath().isEmpty())
        documentPath = QByteArray::fromStdString((*settings).openDocumentFilePath().toNativePath());
    // Native bytes, as for the document: a set's name need not be valid text.
    QByteArray documentSetPath;
    if (!(*settings).openDocumentSetFilePath().isEmpty())
        documentSetPath = QByteArray::fromStdString((*settings).openDocumentSetFilePath().toNativePath());
    // A path from the command line replaces the one from the settings. The document and the set
    // are decided separately, so one may come from each.
    if (!commandLineDocumentNativePath_.isEmpty())
        documentPath = commandLineDocumentNativePath_;
    if (!commandLineDocumentSetNativePath_.isEmpty())
        documentSetPath = commandLineDocumentSetNativePath_;

    // The document is in place before a device is switched on or playback starts.
    if (!documentPath.isEmpty())
        openDocument(documentPath.constData(), 0);
    else
        fileNew();
    if (!documentSetPath.isEmpty())
        openDocumentSet(documentSetPath);

    // Each step reports its own failure and the next one still runs.
    const auto switchOn = [this](int device) {
        // Does what the device handlers do for a click: the switch then shows the engine's answer
        // and a pending resume is dropped.
        switchDevice(device, true);
        updateControlActions();
        resumeFlags_[device] = false;
    };
    if ((*settings).enableAudio())
        switchOn(audioDevice);
    if ((*settings).enableMidi())
        switchOn(midiDevice);
    if ((*settings).enableGenerateMidiSync())
        switchOn(generateMidiSyncDevice);
    if ((*settings).enableGenerateNetworkSync())
        switchOn(generateNetworkSyncDevice);
    // The engine never chases both clocks: MIDI wins.
    if ((*settings).enableChaseMidiSync())
        switchOn(chaseMidiSyncDevice);
    else if ((*settings).enableChaseNetworkSync())
        switchOn(chaseNetworkSyncDevice);
    // Comes after the devices. If audio is still off by now, controlPlay tries to switch it on,
    // even when the settings do not ask for audio.
    if ((*settings).playFromStart())
        controlPlayFromStart();
    if ((*settings).enableMidiDocumentSwitching())
        emit midiDocumentSwitchingRequested();
    // Only command line paths hold the welcome screen back; a document named in the settings does
    // not.
    if (commandLineDocumentPath_.isEmpty() && commandLineDocumentSetPath_.isEmpty() &&
        mainWindowParts::welcomeScreenShower())
        mainWindowParts::welcomeScreenShower()(this);
}

// ---- Updates

void VLMainWindow::fastUiUpdate()
{
    // The guard has to live until the end of the method. Some calls below may open a dialog, whose
    // modal loop lets the timer fire again.
    DepthGuard depth(fastUpdateDepth_);
    if (!depth.outermost())
        return;

    RealTimeEngine& e = engine();
    e.serviceWhileAudioInactive();
    // Until the disk engine is initialised its statistics are not touched and the bar keeps its
    // last value.
    if (SoundfileEngine::isInitialised()) {
        SoundfileEngine::guiPort().receiveReturned();
        IoStatistics& statistics = SoundfileEngine::statistics();
        statistics.updateRates();
        statistics.updateIdentificationProgress();
        statistics.updateSampleLoadProgress();
        // A reported progress of 0.5 becomes 50. A negative one first shows as 100 while the hold
        // lasts, and then as 0.
        loadProgressValue_ = LoadProgressHold::barValue(loadProgressHold_.update(statistics.loadingProgress()));
    }
    scheduleMissingSoundFileCheck();

    // While audio is off no status is read, so the meters and the transport get nothing from here.
    if (e.audioIsActive()) {
        const EngineStatus& status = e.statusQueue().readUpTo(e.streamController().currentTime());
        // The peaks the audio thread measured at the endpoints since the last
        // snapshot: slot n is side n & 1 of endpoint n >> 1.
        const auto showLevels = [](const SparseIndexedArray<float>& levels,
                                   const std::array<VLLevelMeter*, meterCount>& meters) {
            // The array lists only the slots that have an entry; the other meters get no call.
            for (int32_t i = 0; i < levels.count(); ++i) {
                const auto& level = levels.at(i);
                VL_ASSERT(level.index >= 0 && level.index < 2 * meterCount);
                // Index 5 is side 1 of meter 2. The assertion above keeps the shifted index inside
                // the meter array.
                meters[static_cast<std::size_t>(level.index >> 1)]->setLevel(level.index & 1, level.value);
            }
        };
        showLevels(status.inputLevels, inputMeters_);
        showLevels(status.outputLevels, outputMeters_);
        transport().updateFromAudioThread(status);
    }

    VLDocument::singleton()->pollContraptionViewStates();
    runningVstPlugins::poll();
    // Recorded points use room kept in the armed lanes' lists; giving it back
    // here keeps the audio thread from ever growing a list itself.
    AutomationControllerDispatcher* automation =
        VLDocument::singleton()->patch().automationControllerDispatcher();
    if (automation != nullptr && automation->state() == AutomationControllerDispatcher::recording)
        automation->serviceRecording();
    // A recording pass's points are a change to save, though nothing tells of them.
    VLDocument::singleton()->pollRecordedAutomation();
    blinkAutomationRecordIndicators();
    emit fastUpdated();

    // Told last, when the update's work is done. A nested update has returned before this and is
    // not reported.
    if (updateObserver_)
        updateObserver_(Update::fast);
}

void VLMainWindow::blinkAutomationRecordIndicators()
{
    AutomationControllerDispatcher* dispatcher = VLDocument::singleton()->patch().automationControllerDispatcher();
    // A patch without a dispatcher counts as recording off, which keeps the record picture on the
    // button.
    const int state = dispatcher != nullptr ? dispatcher->state() : 0;
    const AutomationRecordBlink::Step step = blink_.step(state, transport().isPlaying());
    switch (step.icon) {
    case AutomationRecordBlink::Icon::record:
        actions_->controlEnableAutomationRecording->setIcon(actions_->recordIcon());
        break;
    case AutomationRecordBlink::Icon::blank:
        actions_->controlEnableAutomationRecording->setIcon(actions_->blankIcon());
        break;
    case AutomationRecordBlink::Icon::unchanged:
        break;
    }
    // Seven of eight steps end here, so the panel is touched only when the phase turns.
    if (step.panel == AutomationRecordBlink::PanelUpdate::none)
        return;
    const auto& blinker = mainWindowParts::automationRecordBlinker();
    // step() has already turned the phase, so lit() gives the new one, not the one just ended.
    if (blinker && automationDock_ != nullptr)
        blinker(automationDock_->widget(), step.panel == AutomationRecordBlink::PanelUpdate::recordButtonIcons,
                blink_.lit());
}

void VLMainWindow::slowUiUpdate()
{
    // Has its own counter: a dialog opened from the slow update holds back further slow updates
    // but not the fast ones.
    DepthGuard depth(slowUpdateDepth_);
    if (!depth.outermost())
        return;

    RealTimeEngine& e = engine();
    // A stream can end without the user: its server stopped. The switch,
    // the load and the reason in the status bar follow here, not only at
    // the user's next audio command.
    if (actions_->controlEnableAudio->isChecked() != e.audioIsActive())
        updateControlActions();
    // Refreshed only while audio runs; updateControlActions clears the text when audio is off.
    if (e.audioIsActive())
        statusTexts_.cpu = cpuLoadText(e.streamController().cpuLoad());
    if (SoundfileEngine::isInitialised()) {
        const IoStatistics& statistics = SoundfileEngine::statistics();
        statusTexts_.disk = diskActivityText(statistics.value(IoStatistics::PrefetchQueue_BytesReadPerSecond),
                                             statistics.value(IoStatistics::WriteQueue_BytesWrittenPerSecond));
        const uint32_t missed = statistics.value(IoStatistics::InputSoundfileStream_FramesMissed);
        const uint32_t dropped = statistics.value(IoStatistics::OutputSoundfileStream_FramesDropped);
        // The alert is on when either count has moved since the last slow update. A count going
        // from 12 to 15 raises it, and if it is still 15 a second later the alert goes off. The
        // comparison has to come before the new counts are stored.
        statusTexts_.diskAlert = missed != SoundfileEngine::framesMissedLastShown() ||
                                 dropped != SoundfileEngine::framesDroppedLastShown();
        SoundfileEngine::setFramesLastShown(missed, dropped);
        // One addend is widened first, so the sum of two large buffer sizes cannot wrap at 32
        // bits: 3000000000 and 2000000000 bytes give 5000000000.
        statusTexts_.memory =
            memoryUseText(statistics.value(IoStatistics::SampleBuffer_AllocatedDataBytes),
                          uint64_t(statistics.value(IoStatistics::PrefetchQueue_AllocatedBufferBytes)) +
                              statistics.value(IoStatistics::WriteQueue_AllocatedBufferBytes));
    }
    // Called even without a disk engine, so that the load text still appears.
    showStatusTexts();

    if (updateObserver_)
        updateObserver_(Update::slow);
}

// ---- Events

bool VLMainWindow::event(QEvent* event)
{
    // The icons are reloaded when the palette changes. The event still goes on to the base class,
    // which has its own work to do with it.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        actions_->reloadIcons();
    return QMainWindow::event(event);
}

bool VLMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of the whole application, so the type is tested before the cast.
    // A file-open event is acted on and then still passed on.
    if (event->type() == QEvent::FileOpen) {
        const QByteArray path = fileOpenEventNativePath(*static_cast<QFileOpenEvent*>(event));
        // The extension is compared as it is written: ".VLH" is not a
        // document of this program.
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        // Searched in the name alone: "/a.b/song" has no extension, although its directory has a
        // dot. Of "x.y.vlh" the part after the last dot counts.
        const QByteArray extension = name.contains('.') ? name.mid(name.lastIndexOf('.') + 1) : QByteArray();
        if (extension == "vlh")
            openDocument(path.constData(), 0);
        else if (extension == "vls")
            openDocumentSet(path);
    }
    return QMainWindow::eventFilter(watched, event);
}

void VLMainWindow::closeEvent(QCloseEvent* event)
{
    // The base class runs first, so that the ignore() calls below have the last word.
    QMainWindow::closeEvent(event);
    // Both questions come before anything is cleared or written, so a refusal leaves the document,
    // settings, timers and devices as this method found them.
    if (!mayCloseDocument()) {
        event->ignore();
        return;
    }
    if (const auto& closeSet = mainWindowParts::documentSetCloser(); closeSet && !closeSet(*this)) {
        event->ignore();
        return;
    }
    VLDocument* document = VLDocument::singleton();
    // Taken before clear(), as the path is needed further down for the recent files.
    const PortableFilePath closedPath = documentHasFilePath(*document) ? document->filePath() : PortableFilePath();
    document->clear();
    WaitCursor cursor;
    event->accept();
    // Written while the window is still shown, because a closing window is hidden only after this
    // handler returns, and its placement and layout are captured here.
    writeSettings();
    // Stopped before the devices go, so that no update runs while they are being switched off or
    // after the close.
    slowTimer_.stop();
    fastTimer_.stop();
    if (!closedPath.isEmpty())
        recentFiles_->addFile(closedPath);
    // The deactivations are called directly, without updating the switches, since the window is
    // about to be deleted. Audio goes last, after the devices that deal with MIDI and sync.
    deactivateMidi();
    deactivateChaseMidiSync();
    deactivateGenerateMidiSync();
    deactivateChaseNetworkSync();
    deactivateGenerateNetworkSync();
    deactivateAudio();
}

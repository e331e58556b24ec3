// The main window over the real application on a private JACK server (dummy
// backend): its docks and parts, the Control commands and the start-up
// actions with the program's ports read by jack_lsp, standby and resume
// through a test's own power events, the update timers' guard against a
// modal loop, file-open events, and its pictures in both schemes. Boxes are
// answered through the message-box facade.
#include "Qt/MainWindow/VLMainWindow.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/DeviceDescriptor.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/Automation/Panel/AutomationPanelWidget.h"
#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Dialogs/ExportToSoundFileDialog.h"
#include "Qt/MainWindow/FileOpenEvents.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/PowerEvents.h"
#include "Qt/Patcher/PatcherItems.h"
#include "Qt/Patcher/PatcherScene.h"
#include "Qt/Patcher/VLPatcherPanel.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Widgets/VLLevelMeter.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ChildProcess.h"
#include "Support/LentSettings.h"
#include "Support/PrivateJackServer.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QFileOpenEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStatusBar>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> portsOfOurs()
{
    std::vector<std::string> ours;
    std::istringstream lines(testsupport::jackToolOutput("jack_lsp"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.rfind("system:", 0) != 0)
            ours.push_back(line);
    }
    return ours;
}

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

class VLMainWindowTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        mainWindowParts::clearAll();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        setMidiSystem(MidiSystem::jack);
        startup_.setEnableAudio(false);
    }

    void TearDown() override
    {
        delete window_.data();
        delete VelmoraApplication::instance();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        mainWindowParts::clearAll();
        std::filesystem::remove(defaultDocument().toNativePath());
        SettingsFolderFixture::TearDown();
    }

    // The application over the JACK slot with the start-up settings of
    // startup_, its document playing a sound output (so the stream has ports
    // to show).
    void startApplication(bool withServer)
    {
        if (withServer) {
            ASSERT_TRUE(server_->start());
        }
        createApplication();
    }

    // The application alone, over whatever server runs.
    void createApplication()
    {
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        writeStartupActionsSettings(startup_);
        forgetLoadedSettings();
        ASSERT_NE(VelmoraApplication::create(), nullptr);
        VLDocument::singleton()->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        // The window's start-up makes a new document, which is the default
        // document beside the program: this one, so that it plays too.
        VLDocument::singleton()->setFilePath(defaultDocument());
        ASSERT_TRUE(VLDocument::singleton()->save());
        VLDocument::singleton()->setFilePath(PortableFilePath());
        VLDocument::singleton()->clearModified();
        engine_ = RealTimeEngine::instance();
        // MIDI devices no system has: the MIDI switches turn on without them
        // (and name them as not opened).
        auto& midi = engine_->midiAndSyncSettingsSource();
        LentSettings<MidiAndSyncSettings> settings(midi);
        settings->setControllerDevice(0, DeviceDescriptor("Ghost in", "ghost-in:out%0"));
        settings->setOutputDevice(0, DeviceDescriptor("Ghost out", "ghost-out:in%0"));
        settings->setSyncInDevice(DeviceDescriptor("Ghost sync in", "ghost-sync-in:out%0"));
        settings->setSyncOutDevice(DeviceDescriptor("Ghost sync out", "ghost-sync-out:in%0"));
        midi.applySettings(*settings);
    }

    // The window, with the start-up actions run (they are its first event).
    VLMainWindow& makeWindow(PowerEvents* powerEvents = nullptr)
    {
        window_ = new VLMainWindow(powerEvents);
        QCoreApplication::processEvents();
        return *window_;
    }

    // Answers every box with OK and keeps its text.
    static PortableFilePath defaultDocument()
    {
        PortableFilePath path = executableFolder();
        path.setFileName("Default.vlh");
        return path;
    }

    VLMessageBox::Answerer recordingAnswerer()
    {
        return [this](const VLMessageBox::Request& request) {
            boxes_.push_back(request.text);
            return QMessageBox::Ok;
        };
    }

    static GuiThreadTransportState& transport() { return VLDocument::singleton()->patch().transportState(); }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    StartupActionsSettings startup_;
    RealTimeEngine* engine_ = nullptr;
    QPointer<VLMainWindow> window_;
    std::vector<QString> boxes_;
};

TEST_F(VLMainWindowTest, WithoutPartsTheWindowIsWholeAndTheirViewActionsAreDisabled)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();

    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("Untitled"))) << window.windowTitle().toStdString();
    EXPECT_EQ(window.patcherDock()->objectName(), QStringLiteral("patcherPanel"));
    EXPECT_EQ(window.patcherDock()->windowTitle(), QStringLiteral("Patcher"));
    EXPECT_EQ(window.dockWidgetArea(window.patcherDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.automationDock()->objectName(), QStringLiteral("automationPanel"));
    EXPECT_EQ(window.automationDock()->windowTitle(), QStringLiteral("Automation"));
    EXPECT_EQ(window.dockWidgetArea(window.automationDock()), Qt::BottomDockWidgetArea);
    ASSERT_NE(window.centralWidget(), nullptr);
    ASSERT_NE(window.patcherDock()->widget(), nullptr);
    ASSERT_NE(window.automationDock()->widget(), nullptr);

    MainWindowActions& a = window.actions();
    for (QAction* view : {a.viewPatcher, a.viewAutomation, a.viewProperties, a.viewParameterControl, a.viewNotes,
                          a.viewDocumentSwitcher, a.viewMetasurface}) {
        EXPECT_FALSE(view->isEnabled()) << view->text().toStdString();
    }
    EXPECT_TRUE(a.viewProperties->isChecked());
    EXPECT_TRUE(boxes_.empty());
    // Audio is off as the start-up settings say, and the status bar says
    // nothing is wrong with the device.
    EXPECT_FALSE(a.controlEnableAudio->isChecked());
    EXPECT_FALSE(engine_->audioIsActive());
    EXPECT_TRUE(portsOfOurs().empty());
}

TEST_F(VLMainWindowTest, RegisteredPartsAreMadeWithWhatTheyNeedAndTheirViewActionsWork)
{
    QAction* infoSeen = nullptr;
    QAction* activitySeen = nullptr;
    QActionGroup* snapGroupSeen = nullptr;
    std::vector<std::pair<mainWindowParts::ToolWindow, QAction*>> bound;
    mainWindowParts::setPatcherPanelCreator([&](QAction* info, QAction* activity) {
        infoSeen = info;
        activitySeen = activity;
        auto* panel = new QWidget();
        panel->setObjectName(QStringLiteral("madePatcher"));
        return panel;
    });
    mainWindowParts::setAutomationPanelCreator([&](const AutomationMenuActions& actions) {
        snapGroupSeen = actions.snapResolutionGroup;
        auto* panel = new QWidget();
        panel->setObjectName(QStringLiteral("madeAutomation"));
        return panel;
    });
    mainWindowParts::setEditorsPaneCreator([] {
        auto* pane = new QWidget();
        pane->setObjectName(QStringLiteral("madePane"));
        return pane;
    });
    using mainWindowParts::ToolWindow;
    for (ToolWindow tool :
         {ToolWindow::parameterControl, ToolWindow::documentSwitcher, ToolWindow::notes, ToolWindow::metasurface})
        mainWindowParts::setToolWindowBinder(tool, [&bound, tool](VLMainWindow&, QAction* action) {
            bound.emplace_back(tool, action);
        });

    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();

    EXPECT_EQ(window.patcherDock()->widget()->objectName(), QStringLiteral("madePatcher"));
    EXPECT_EQ(window.automationDock()->widget()->objectName(), QStringLiteral("madeAutomation"));
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("madePane"));
    EXPECT_EQ(infoSeen, a.viewShowContraptionInputOutputInfo);
    EXPECT_EQ(activitySeen, a.viewShowContraptionInputOutputActivityIndicators);
    EXPECT_EQ(snapGroupSeen, a.automationMenuActions().snapResolutionGroup);
    const std::vector<std::pair<ToolWindow, QAction*>> expected = {{ToolWindow::parameterControl, a.viewParameterControl},
                                                                   {ToolWindow::documentSwitcher, a.viewDocumentSwitcher},
                                                                   {ToolWindow::notes, a.viewNotes},
                                                                   {ToolWindow::metasurface, a.viewMetasurface}};
    EXPECT_EQ(bound, expected);
    for (QAction* view : {a.viewPatcher, a.viewAutomation, a.viewProperties, a.viewParameterControl, a.viewNotes,
                          a.viewDocumentSwitcher, a.viewMetasurface}) {
        EXPECT_TRUE(view->isEnabled()) << view->text().toStdString();
    }

    // The docks follow their View actions, and the actions the docks.
    ASSERT_TRUE(a.viewPatcher->isChecked());
    a.viewPatcher->trigger();
    EXPECT_FALSE(window.patcherDock()->isVisible());
    a.viewPatcher->trigger();
    EXPECT_TRUE(window.patcherDock()->isVisible());
    window.automationDock()->close();
    EXPECT_FALSE(a.viewAutomation->isChecked());
}

// The program's own patcher panel in the dock: made over the window's
// document, following the window's View actions.
TEST_F(VLMainWindowTest, ThePatcherDockHoldsTheProgramsPatcherPanel)
{
    mainWindowParts::setPatcherPanelCreator(&createPatcherPanel);
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();

    auto* panel = qobject_cast<VLPatcherPanel*>(window.patcherDock()->widget());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(a.viewPatcher->isEnabled());
    EXPECT_TRUE(a.viewPatcher->isChecked());
    // The document the window opened at start-up is the one it shows.
    SignalProcessor* soundOut = VLDocument::singleton()->patch().findContraption("SoundOut");
    ASSERT_NE(soundOut, nullptr);
    ContraptionView* view = VLDocument::singleton()->contraptionViews().viewOf(soundOut);
    ASSERT_NE(view, nullptr);
    const std::vector<PatcherNode*>& nodes = panel->patcherScene()->nodes();
    EXPECT_NE(std::find(nodes.begin(), nodes.end(), static_cast<PatcherNode*>(view->patcherNode())), nodes.end());

    // The panel reads the window's "Show Contraption Input/Output Info".
    for (bool shown : {true, false}) {
        a.viewShowContraptionInputOutputInfo->setChecked(shown);
        EXPECT_EQ(panel->isIoInfoShown(), shown);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    a.viewPatcher->trigger();
    EXPECT_FALSE(panel->isVisible());
    a.viewPatcher->trigger();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(boxes_.empty());
}

// The program's own automation panel in the dock: one lane per automated
// parameter of the window's document, lanes coming as parameters are
// automated, and armed lanes blinking with the window's updates.
TEST_F(VLMainWindowTest, TheAutomationDockHoldsTheProgramsAutomationPanel)
{
    mainWindowParts::setAutomationPanelCreator(&createAutomationPanelWidget);
    mainWindowParts::setAutomationRecordBlinker(&blinkAutomationRecordButtons);
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();

    auto* panel = qobject_cast<AutomationPanelWidget*>(window.automationDock()->widget());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(a.viewAutomation->isEnabled());
    AutomationChannelViewCollection& views = VLDocument::singleton()->automationViews();
    EXPECT_EQ(panel->container()->countChannelPanels(), views.count());

    ClockPseudoSP& clock = VLDocument::singleton()->patch().clockPseudoSP();
    clock.parameterControlSources().ensurePropertyTargets();
    clock.parameterControlSources().propertyTarget(0).enableAutomation();
    ASSERT_EQ(panel->container()->countChannelPanels(), views.count());
    ASSERT_GE(views.count(), 1);
    VLAutomationChannelPanel* lane = nullptr;
    for (int i = 0; i < views.count(); ++i) {
        EXPECT_EQ(&panel->channelPanel(i)->view(), views.viewAt(i));
        if (panel->channelPanel(i)->title().endsWith(QStringLiteral(".Tempo")))
            lane = panel->channelPanel(i);
    }
    ASSERT_NE(lane, nullptr);

    // Armed, the lane's record button alternates between the blank and the
    // record picture as the window updates.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    lane->recordButton()->click();
    ASSERT_TRUE(lane->controller().record());
    const qint64 blank = VLAutomationChannelPanel::blankIcon().cacheKey();
    const qint64 record = VLAutomationChannelPanel::recordIcon().cacheKey();
    EXPECT_TRUE(waitFor([&] { return lane->recordButton()->icon().cacheKey() == blank; }, 10000));
    EXPECT_TRUE(waitFor([&] { return lane->recordButton()->icon().cacheKey() == record; }, 10000));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(VLMainWindowTest, EnableAudioBringsThePortsUpAndDownAndPlayMovesThePosition)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    ASSERT_TRUE(portsOfOurs().empty());

    a.controlEnableAudio->trigger();
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_TRUE(a.controlEnableAudio->isChecked());
    EXPECT_FALSE(portsOfOurs().empty()) << testsupport::jackToolOutput("jack_lsp");
    EXPECT_TRUE(window.spareStatusLabel()->text().isEmpty()) << window.spareStatusLabel()->text().toStdString();

    a.controlEnableAudio->trigger();
    EXPECT_FALSE(engine_->audioIsActive());
    EXPECT_FALSE(a.controlEnableAudio->isChecked());
    EXPECT_TRUE(portsOfOurs().empty());

    // Play starts audio itself; the audio thread's position comes back
    // through the fast update.
    a.controlPlay->trigger();
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_TRUE(a.controlEnableAudio->isChecked());
    EXPECT_TRUE(a.controlPlay->isChecked());
    EXPECT_TRUE(waitFor([] { return transport().position() > 0.0; })) << transport().position();

    // Toggle Playback stops a playing transport with audio on; Go to Start
    // brings it back to 0.
    a.controlTogglePlayback->trigger();
    EXPECT_FALSE(transport().isPlaying());
    EXPECT_FALSE(a.controlPlay->isChecked());
    a.controlGoToStart->trigger();
    EXPECT_EQ(transport().position(), 0.0);
    EXPECT_TRUE(boxes_.empty());
}

// The tool bars' sound input and sound output meters show what the engine
// measured at those endpoints: jack_metro's beeps at half scale come in
// through the device input's left channel and go straight out, so both
// meters hold a peak at about -6 dB on the left and nothing on the right;
// audio off clears them.
TEST_F(VLMainWindowTest, TheSoundInputAndOutputMetersShowTheLevelsHeardThere)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    VLPatch& patch = VLDocument::singleton()->patch();
    SignalProcessor* out = patch.findContraption("SoundOut");
    SignalProcessor* in = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundIn"));
    ASSERT_TRUE(in != nullptr && out != nullptr);
    patch.connectAudio(in, 0, out, 0);
    patch.connectAudio(in, 1, out, 1);

    window.actions().controlEnableAudio->trigger();
    ASSERT_TRUE(engine_->audioIsActive());
    testsupport::ChildProcess metro;
    ASSERT_TRUE(
        metro.start({"jack_metro", "-n", "metro", "-b", "240", "-f", "880", "-a", "0.5", "-d", "50"}));
    ASSERT_TRUE(waitFor(
        [] { return testsupport::jackToolOutput("jack_lsp").find("metro:240_bpm") != std::string::npos; },
        30000));
    ASSERT_EQ(std::system("timeout 10 jack_connect metro:240_bpm PortAudio:in_0"), 0);

    const int halfScale = VLLevelMeter::segmentForLevel(0.5f);
    for (VLLevelMeter* meter : {window.inputMeter(0), window.outputMeter(0)}) {
        EXPECT_TRUE(waitFor([&] { return std::abs(meter->peakSegment(0) - halfScale) <= 1; }, 20000))
            << meter->text().toStdString() << " " << meter->peakSegment(0) << " for " << halfScale;
        EXPECT_EQ(meter->peakSegment(1), 0) << meter->text().toStdString() << ": nothing on the right";
        EXPECT_FALSE(meter->clip(0)) << meter->text().toStdString();
    }

    window.actions().controlEnableAudio->trigger();
    for (VLLevelMeter* meter : {window.inputMeter(0), window.outputMeter(0)})
        EXPECT_EQ(meter->peakSegment(0), 0) << meter->text().toStdString();
    EXPECT_TRUE(boxes_.empty());
}

// The keys reach the window's commands before any menu or tool bar holds
// them: Space plays, Return goes back to the start.
TEST_F(VLMainWindowTest, SpaceAndReturnReachTheTransportFromTheWindow)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_TRUE(transport().isPlaying());
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_FALSE(portsOfOurs().empty());
    EXPECT_TRUE(waitFor([] { return transport().position() > 0.0; }));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(transport().isPlaying());
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(transport().position(), 0.0);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(VLMainWindowTest, WithoutAServerPlayShowsTheBoxAndTheTransportPlaysOnASilentEngine)
{
    startApplication(false);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    const QString reason = QString::fromStdString(engine_->streamController().noOutputReason());
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_EQ(window.spareStatusLabel()->text(), reason);

    a.controlPlay->trigger();
    ASSERT_EQ(boxes_.size(), 1u);
    const QString prefix = QStringLiteral("A problem was encountered while activating an audio device:\r\n");
    ASSERT_TRUE(boxes_[0].startsWith(prefix)) << boxes_[0].toStdString();
    EXPECT_FALSE(boxes_[0].mid(prefix.size()).trimmed().isEmpty());
    EXPECT_TRUE(transport().isPlaying());
    EXPECT_TRUE(a.controlPlay->isChecked());
    EXPECT_FALSE(a.controlEnableAudio->isChecked());
    EXPECT_EQ(window.spareStatusLabel()->text(), reason);

    // Toggle Playback while playing without audio plays on and tries audio
    // again instead of stopping.
    a.controlTogglePlayback->trigger();
    EXPECT_TRUE(transport().isPlaying());
    EXPECT_EQ(boxes_.size(), 2u);
}

// The start-up settings switch their devices on in order; a device that
// fails is reported and the next step still runs.
TEST_F(VLMainWindowTest, StartupActionsSwitchOnWhatTheSettingsSay)
{
    struct Case
    {
        const char* name;
        bool audio, midi, chaseMidi, chaseNetwork, generateMidi, generateNetwork, playFromStart;
        bool expectAudio, expectChaseMidi, expectChaseNetwork;
    };
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false, false, false, false, false},
        {"everything but the network chase", true, true, true, false, true, true, true, true, true, false},
        {"both chase modes start only the MIDI chase", false, false, true, true, false, false, false, false, true,
         false},
        {"the network chase alone", false, false, false, true, false, false, false, false, false, true},
    };
    ASSERT_TRUE(server_->start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startup_.setEnableAudio(c.audio);
        startup_.setEnableMidi(c.midi);
        startup_.setEnableChaseMidiSync(c.chaseMidi);
        startup_.setEnableChaseNetworkSync(c.chaseNetwork);
        startup_.setEnableGenerateMidiSync(c.generateMidi);
        startup_.setEnableGenerateNetworkSync(c.generateNetwork);
        startup_.setPlayFromStart(c.playFromStart);
        ASSERT_NO_FATAL_FAILURE(createApplication());
        VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
        VLMainWindow& window = makeWindow();
        MainWindowActions& a = window.actions();

        EXPECT_TRUE(boxes_.empty()) << boxes_.front().toStdString();
        EXPECT_EQ(engine_->audioIsActive(), c.expectAudio);
        EXPECT_EQ(a.controlEnableAudio->isChecked(), c.expectAudio);
        EXPECT_EQ(engine_->midiIsEnabled(), c.midi);
        EXPECT_EQ(a.controlEnableMidi->isChecked(), c.midi);
        EXPECT_EQ(engine_->chaseMidiSyncIsActive(), c.expectChaseMidi);
        EXPECT_EQ(a.controlChaseMidiSync->isChecked(), c.expectChaseMidi);
        EXPECT_EQ(engine_->chaseNetworkSyncIsActive(), c.expectChaseNetwork);
        EXPECT_EQ(a.controlChaseNetworkSync->isChecked(), c.expectChaseNetwork);
        EXPECT_EQ(engine_->generateMidiSyncIsActive(), c.generateMidi);
        EXPECT_EQ(engine_->generateNetworkSyncIsActive(), c.generateNetwork);
        EXPECT_EQ(transport().isPlaying(), c.playFromStart);
        if (c.expectAudio) {
            EXPECT_FALSE(portsOfOurs().empty());
        }

        // Closing switches every device off, and the window goes.
        window.close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window_.isNull());
        EXPECT_FALSE(engine_->audioIsActive());
        EXPECT_FALSE(engine_->midiIsEnabled());
        EXPECT_FALSE(engine_->chaseMidiSyncIsActive());
        EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());
        EXPECT_FALSE(engine_->generateMidiSyncIsActive());
        EXPECT_FALSE(engine_->generateNetworkSyncIsActive());
        delete VelmoraApplication::instance();
        boxes_.clear();
    }
}

TEST_F(VLMainWindowTest, StandbyAndResumeBringBackExactlyWhatWasOn)
{
    startup_.setEnableAudio(true);
    startup_.setEnableMidi(true);
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    PowerEvents power;
    VLMainWindow& window = makeWindow(&power);
    MainWindowActions& a = window.actions();
    ASSERT_TRUE(engine_->audioIsActive());
    ASSERT_TRUE(engine_->midiIsEnabled());

    emit power.suspending();
    EXPECT_FALSE(engine_->audioIsActive());
    EXPECT_FALSE(engine_->midiIsEnabled());
    EXPECT_FALSE(a.controlEnableAudio->isChecked());
    EXPECT_TRUE(portsOfOurs().empty());
    const bool expectedFlags[] = {true, true, false, false, false, false};
    for (int device = 0; device < 6; ++device)
        EXPECT_EQ(window.resumeFlag(device), expectedFlags[device]) << device;

    emit power.resumed();
    EXPECT_TRUE(waitFor([this] { return engine_->audioIsActive() && engine_->midiIsEnabled(); }));
    EXPECT_TRUE(a.controlEnableAudio->isChecked());
    EXPECT_TRUE(a.controlEnableMidi->isChecked());
    EXPECT_FALSE(engine_->chaseMidiSyncIsActive());
    EXPECT_FALSE(engine_->generateMidiSyncIsActive());
    EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());
    EXPECT_FALSE(engine_->generateNetworkSyncIsActive());
    for (int device = 0; device < 6; ++device)
        EXPECT_FALSE(window.resumeFlag(device)) << device;

    // Audio switched on and off again by hand while asleep stays off.
    emit power.suspending();
    a.controlEnableAudio->trigger();
    a.controlEnableAudio->trigger();
    ASSERT_FALSE(engine_->audioIsActive());
    emit power.resumed();
    EXPECT_TRUE(waitFor([this] { return engine_->midiIsEnabled(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine_->audioIsActive());
    EXPECT_FALSE(a.controlEnableAudio->isChecked());
    EXPECT_TRUE(boxes_.empty());
}

// An export renders on this thread with the audio stream stopped; a machine
// that sleeps and wakes meanwhile must not start the stream under the render
// (the callback would run the patch beside it), and the stream comes back
// once the export is done.
TEST_F(VLMainWindowTest, StandbyAndResumeDuringAnExportLeaveTheStreamOffUntilItEnds)
{
    startup_.setEnableAudio(true);
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    PowerEvents power;
    VLMainWindow& window = makeWindow(&power);
    ASSERT_TRUE(engine_->audioIsActive());

    const std::string file =
        (std::filesystem::temp_directory_path() / ("standby-export-" + std::to_string(::getpid()) + ".wav"))
            .string();
    setSoundfileDialogRunner([&](QDialog& dialog) {
        dialog.show();
        QApplication::processEvents();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(name, nullptr);
        if (name == nullptr)
            return static_cast<int>(QDialog::Rejected);
        name->selectAll();
        QTest::keyClicks(name, QString::fromStdString(file));
        dialog.accept();
        const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
        dialog.hide();
        return result;
    });
    // The export dialog: a minute of the timed segment.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<ExportToSoundFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->timedSegmentRadioButton->click();
        dialog->durationNumberEdit1->setValue(60.0);
        dialog->noTailRadioButton->click();
        dialog->sampleRateComboBox->setCurrentIndex(0);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    // While the progress dialog stands: sleep and wake, then watch the
    // stream for the rest of the render.
    bool slept = false;
    int renderingChecks = 0;
    bool audioDuringRender = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()) == nullptr)
            return;
        if (!slept) {
            slept = true;
            emit power.suspending();
            emit power.resumed();
            return;
        }
        ++renderingChecks;
        audioDuringRender = audioDuringRender || engine_->audioIsActive();
    });
    watch.start(1);
    window.actions().fileExportToSoundFile->trigger();
    watch.stop();
    setSoundfileDialogRunner({});

    EXPECT_TRUE(slept);
    EXPECT_GT(renderingChecks, 0);
    EXPECT_FALSE(audioDuringRender);
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? std::string() : boxes_.front().toStdString());
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_TRUE(window.actions().controlEnableAudio->isChecked());
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::remove(file, ignored));
}

// A dialog opened inside an update spins a modal loop in which the timers
// fire again; the nested update does nothing.
TEST_F(VLMainWindowTest, AnUpdateIsNotReenteredFromADialogOpenedInsideIt)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();

    for (VLMainWindow::Update kind : {VLMainWindow::Update::fast, VLMainWindow::Update::slow}) {
        SCOPED_TRACE(kind == VLMainWindow::Update::fast ? "fast" : "slow");
        const auto runUpdate = [&window, kind] {
            if (kind == VLMainWindow::Update::fast)
                window.fastUiUpdate();
            else
                window.slowUiUpdate();
        };
        int runs = 0;
        int runsInsideDialog = -1;
        window.setUpdateObserver([&](VLMainWindow::Update update) {
            if (update != kind)
                return;
            if (++runs != 1)
                return;
            QDialog dialog(&window);
            QTimer::singleShot(0, &dialog, [&] {
                runUpdate();
                runsInsideDialog = runs;
                dialog.accept();
            });
            dialog.exec();
        });
        runUpdate();
        EXPECT_EQ(runsInsideDialog, 1);
        // Afterwards the update runs again.
        runUpdate();
        EXPECT_EQ(runs, 2);
        window.setUpdateObserver({});
    }
}

TEST_F(VLMainWindowTest, FileOpenEventsOpenOnlyTheExactExtensions)
{
    std::vector<QByteArray> documents;
    std::vector<QByteArray> sets;
    mainWindowParts::setDocumentOpener([&](VLMainWindow&, const QByteArray& path, int mode) {
        EXPECT_EQ(mode, 0);
        documents.push_back(path);
        return true;
    });
    mainWindowParts::setDocumentSetOpener([&](VLMainWindow&, const QByteArray& path) {
        sets.push_back(path);
        return true;
    });
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();

    const struct
    {
        const char* file;
        bool document;
        bool set;
    } cases[] = {
        {"/tmp/song.vlh", true, false},
        {"/tmp/SONG.VLH", false, false},
        {"/tmp/song.Vlh", false, false},
        {"/tmp/songs.vls", false, true},
        {"/tmp/SONGS.VLS", false, false},
        {"/tmp/notes.txt", false, false},
        // Names need not be valid UTF-8; only the byte form can carry them.
        {"/tmp/caf\xe9.vlh", true, false},
        {"/tmp/\xff\xfe%41 #.vls", false, true},
        {"/tmp/x.vlh\xff", false, false},
    };
    for (const auto& c : cases) {
        const QByteArray file(c.file);
        const bool isText = QString::fromLocal8Bit(file).toLocal8Bit() == file;
        for (const bool asBytes : {false, true}) {
            if (!asBytes && !isText)
                continue;
            SCOPED_TRACE(std::string(c.file) + (asBytes ? " as bytes" : " as text"));
            documents.clear();
            sets.clear();
            window.actions().viewDocumentSwitcher->setChecked(false);
            std::unique_ptr<QFileOpenEvent> event(asBytes ? newFileOpenEvent(file)
                                                          : new QFileOpenEvent(QString::fromLocal8Bit(file)));
            QCoreApplication::sendEvent(qApp, event.get());
            EXPECT_EQ(documents.size(), c.document ? 1u : 0u);
            EXPECT_EQ(sets.size(), c.set ? 1u : 0u);
            if (c.document && !documents.empty()) {
                EXPECT_EQ(documents[0], file);
            }
            if (c.set && !sets.empty()) {
                EXPECT_EQ(sets[0], file);
            }
            EXPECT_EQ(window.actions().viewDocumentSwitcher->isChecked(), c.set);
        }
    }
}

// A command-line document reaches the opener made absolute; the start-up
// settings' own document is used when the command line names none.
TEST_F(VLMainWindowTest, StartupOpensTheCommandLineDocumentBeforeTheSettingsOne)
{
    std::vector<QByteArray> documents;
    mainWindowParts::setDocumentOpener([&](VLMainWindow&, const QByteArray& path, int) {
        documents.push_back(path);
        return true;
    });
    startup_.setOpenDocumentFilePath(PortableFilePath("/srv/from-settings.vlh", PortableFilePath::NATIVE_PATH));
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());

    window_ = new VLMainWindow();
    window_->setCommandLinePaths(QStringLiteral("relative/given.vlh"), QString());
    QCoreApplication::processEvents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0], (QDir::currentPath() + QStringLiteral("/relative/given.vlh")).toLocal8Bit());
    delete window_.data();

    documents.clear();
    window_ = new VLMainWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0], QByteArray("/srv/from-settings.vlh"));
}

// A set's name, like a document's, need not be valid text: the start-up
// settings' set and one named on the command line reach the set's opener in
// their own bytes.
TEST_F(VLMainWindowTest, StartupOpensASetWhoseNameIsNotValidUtf8ByItsBytes)
{
    std::vector<QByteArray> sets;
    mainWindowParts::setDocumentOpener([](VLMainWindow&, const QByteArray&, int) { return true; });
    mainWindowParts::setDocumentSetOpener([&](VLMainWindow&, const QByteArray& path) {
        sets.push_back(path);
        return true;
    });
    startup_.setOpenDocumentSetFilePath(PortableFilePath("/srv/s\xe9t.vls", PortableFilePath::NATIVE_PATH));
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());

    window_ = new VLMainWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], QByteArray("/srv/s\xe9t.vls"));
    delete window_.data();

    sets.clear();
    window_ = new VLMainWindow();
    window_->setCommandLinePaths(QByteArray(), QByteArray("/srv/given \xff.vls"));
    QCoreApplication::processEvents();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], QByteArray("/srv/given \xff.vls"));
}

TEST_F(VLMainWindowTest, TheCaptionFollowsTheDocumentsPathAndModifiedState)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLDocument::singleton()->clearModified();
    VLMainWindow& window = makeWindow();
    EXPECT_EQ(window.windowFilePath(), QStringLiteral("Untitled"));
    EXPECT_FALSE(window.isWindowModified());

    VLDocument::singleton()->setFilePath(PortableFilePath("/srv/songs/tune.vlh", PortableFilePath::NATIVE_PATH));
    VLDocument::singleton()->setModified();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.windowFilePath(), QStringLiteral("/srv/songs/tune.vlh"));
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("tune.vlh"))) << window.windowTitle().toStdString();
    EXPECT_TRUE(window.isWindowModified());
}

// Recording switched on without armed lanes blinks the button every eighth
// update; a second click disarms it whatever the check mark says.
TEST_F(VLMainWindowTest, AutomationRecordingArmedBlinksAndASecondClickDisarms)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    window.setUpdateObserver({});
    AutomationControllerDispatcher* dispatcher = VLDocument::singleton()->patch().automationControllerDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_EQ(dispatcher->state(), 0);

    a.controlEnableAutomationRecording->trigger();
    EXPECT_EQ(dispatcher->state(), 1);
    const qint64 blank = a.blankIcon().cacheKey();
    const qint64 record = a.recordIcon().cacheKey();
    std::vector<qint64> icons;
    for (int update = 0; update < 24; ++update) {
        window.fastUiUpdate();
        icons.push_back(a.controlEnableAutomationRecording->icon().cacheKey());
    }
    // Only the two pictures, alternating every eighth update.
    std::vector<int> changes;
    for (int update = 0; update < 24; ++update) {
        EXPECT_TRUE(icons[update] == blank || icons[update] == record) << update;
        if (update > 0 && icons[update] != icons[update - 1])
            changes.push_back(update);
    }
    ASSERT_GE(changes.size(), 2u);
    for (std::size_t i = 1; i < changes.size(); ++i)
        EXPECT_EQ(changes[i] - changes[i - 1], 8);

    a.controlEnableAutomationRecording->setChecked(false);
    a.controlEnableAutomationRecording->trigger();
    EXPECT_EQ(dispatcher->state(), 0);
}

// The audio thread records into room kept in the armed lanes' lists, so
// that it never grows a list itself; while recording, the window's fast
// update gives back the room the recorded points took.
TEST_F(VLMainWindowTest, TheFastUpdateKeepsRoomForRecordingInArmedLanes)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    window.setUpdateObserver({});
    AutomationControllerDispatcher* dispatcher =
        VLDocument::singleton()->patch().automationControllerDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    ClockPseudoSP& clock = VLDocument::singleton()->patch().clockPseudoSP();
    clock.parameterControlSources().ensurePropertyTargets();
    ParameterControlSources::TargetSources& tempo = clock.parameterControlSources().propertyTarget(0);
    tempo.enableAutomation();
    auto* lane = dynamic_cast<DoubleAutomationController*>(tempo.automationController());
    ASSERT_NE(lane, nullptr);
    lane->setRecord(true);
    lane->updateMode();
    window.actions().controlEnableAutomationRecording->trigger();
    ASSERT_EQ(dispatcher->state(), AutomationControllerDispatcher::recording);
    ASSERT_EQ(lane->mode(), AutomationController::recordingMode);

    DoubleTimepoints& points = lane->typedTimepoints();
    double t = 1.0;
    for (int update = 0; update < 3; ++update) {
        {
            // What the audio thread records between two updates, here all
            // the room there is.
            std::lock_guard lock(dispatcher->automationLock());
            for (std::size_t room = points.spareCapacity(); room > 0; --room)
                points.insertTimepointUnnotified(DoubleTimepoint{t++, 100.0});
            ASSERT_EQ(points.spareCapacity(), 0u);
        }
        window.fastUiUpdate();
        std::lock_guard lock(dispatcher->automationLock());
        // More than a second's points at one a period (689 a second).
        EXPECT_GE(points.spareCapacity(), 1000u) << "update " << update;
    }
    window.actions().controlEnableAutomationRecording->trigger();
    EXPECT_EQ(dispatcher->state(), AutomationControllerDispatcher::recordingOff);
}

TEST_F(VLMainWindowTest, TheSlowUpdateShowsTheLoadOnlyWhileAudioRuns)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();

    window.slowUiUpdate();
    EXPECT_TRUE(window.statusTexts().cpu.isEmpty());
    // Nothing streams: no disk or memory text.
    EXPECT_TRUE(window.statusTexts().disk.isEmpty());
    EXPECT_FALSE(window.statusTexts().diskAlert);

    window.actions().controlEnableAudio->trigger();
    window.slowUiUpdate();
    EXPECT_TRUE(window.statusTexts().cpu.startsWith(QStringLiteral("CPU load: ")))
        << window.statusTexts().cpu.toStdString();
    window.actions().controlEnableAudio->trigger();
    EXPECT_TRUE(window.statusTexts().cpu.isEmpty());
}

// The server going away while audio runs is nothing the user did: the next
// slow update shows it (the switch off, the load gone, the reason in the
// status bar), not the next time the user touches an audio control. The
// library keeps its JACK side with the lost server for the rest of the
// process, as ctest's own process per test allows.
TEST_F(VLMainWindowTest, AServerThatStopsWhileAudioRunsIsShownByTheSlowUpdate)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    a.controlEnableAudio->trigger();
    ASSERT_TRUE(engine_->audioIsActive());
    window.slowUiUpdate();
    ASSERT_FALSE(window.statusTexts().cpu.isEmpty());

    server_->stop();
    ASSERT_TRUE(
        waitFor([&] { return engine_->streamController().streamState() == AudioStreamState::failed; }));
    window.slowUiUpdate();
    EXPECT_FALSE(a.controlEnableAudio->isChecked());
    EXPECT_TRUE(window.statusTexts().cpu.isEmpty()) << window.statusTexts().cpu.toStdString();
    EXPECT_TRUE(window.spareStatusLabel()->text().startsWith(
        QStringLiteral("The JACK server stopped while Velmora was using it.")))
        << window.spareStatusLabel()->text().toStdString();
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(VLMainWindowTest, Gallery)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/MainWindow");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        VLMainWindow& window = makeWindow();
        window.resize(1024, 700);
        const QImage picture = window.grab().toImage();
        const QString path = folder + QStringLiteral("/main-window-%1.png").arg(schemeName(scheme));
        ASSERT_TRUE(picture.save(path)) << path.toStdString();
        EXPECT_FALSE(QImage(path).isNull());
        delete window_.data();
    }
}

} // namespace

// The settings dialog's later pages over the running engine and a private
// JACK server: a JACK MIDI port that appears while the dialog is open, the
// network sync source with a real address and a real receiver (oscdump),
// the style's appearance preview on the application's palette, and every
// record written to the settings file as Python reads it.

#include "SettingsDialogTestSupport.h"

#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/Dialogs/WelcomeScreenSetting.h"
#include "Qt/VelmoraStyleAppearanceSettingsSource.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLSlider.h"
#include "Support/AppearanceSchemes.h"
#include "Support/JackMidiSourcePeer.h"
#include "Support/OscDumpPeer.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "VST/Win32VstPluginFactories.h"
#include "Win32/DialogDirectories.h"
#include "Win32/SettingsFolderFixture.h"
#include "Win32/Midi/MidiSystem.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace settingsdialogtest;

namespace {

// Chooses an entry as a user would. Qt emits activated only for user choices, not for
// setCurrentIndex, so it is emitted by hand, after the index has changed so that slots find the
// new entry current.
void activate(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// A source that saves what it is given as the running program does.
template <class S>
class WritingSource : public SettingsSourceInterface<S>
{
public:
    // Takes the program's own writer for S, so what a test finds in the file went through the real
    // saving code.
    explicit WritingSource(void (*write)(const S&)) : write_(write) {}
    S* currentSettings() override { return new S(live); }
    void releaseSettings(S* settings) override { delete settings; }
    void applySettings(const S& settings) override
    {
        live = settings;
        write_(settings);
    }
    // Starts as a default record and is not loaded from the file here; a test that wants the
    // stored values reads them in before the dialog opens.
    S live;

private:
    void (*write_)(const S&);
};

// Runs the real engine against a private JACK server and a settings folder of the test's own.
// Audio, MIDI and network settings come from the engine's sources, file streaming, switcher and
// startup from writing ones, and meters and appearance from the counting ones.
class SettingsPagesLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the server must be up and the JACK settings stored before the engine
        // initialises from them. A failed ASSERT returns early and leaves engine_ null, which
        // TearDown allows for.
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(testsupport::JackServer::SAMPLE_RATE));
        forgetLoadedSettings();
        setMidiSystem(MidiSystem::jack);
        RealTimeEngine::initialise();
        engine_ = RealTimeEngine::instance();
    }

    void TearDown() override
    {
        // Taken down in reverse: the dialog uses the engine's sources, and the engine is a client
        // of the server, so each goes before what it depends on.
        dialog_.reset();
        if (engine_) {
            // A test may have left generation running, as the one with the unresolved address
            // does.
            engine_->disableGenerateNetworkSync();
            RealTimeEngine::terminate();
        }
        server_.reset();
        SettingsFolderFixture::TearDown();
    }

    void makeDialog(SettingsDialogEnvironment environment = SettingsDialogEnvironment::live())
    {
        dialog_ = std::make_unique<SettingsDialog>(nullptr, engine_->audioSettingsSource(), others_.meters,
                                                   engine_->midiAndSyncSettingsSource(),
                                                   engine_->networkSyncSettingsSource(), streaming_, switcher_,
                                                   startup_, others_.appearance, std::move(environment));
        dialog_->show();
    }

    std::string stored(const std::string& key, const std::string& names)
    {
        return storedSetting(settingsFile(), key, names);
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    RealTimeEngine* engine_ = nullptr;
    // Only meters and appearance serve makeDialog; the preview test also borrows midi and network.
    Sources others_;
    WritingSource<FileStreamingSettings> streaming_{&writeIoParameters};
    WritingSource<DocumentSwitcherSettings> switcher_{&writeDocumentSwitcherSettings};
    WritingSource<StartupActionsSettings> startup_{&writeStartupActionsSettings};
    std::unique_ptr<SettingsDialog> dialog_;
};

// Follows one port through absent, named by the settings and present again, checking that only
// labels change and no choice is lost.
TEST_F(SettingsPagesLiveTest, APortCreatedWhileOpenRelabelsItsRowsAndKeepsEveryChoice)
{
    // The port's descriptor as the MIDI system names it, taken while it
    // exists; then it goes, and the settings keep naming it.
    DeviceDescriptor keys;
    {
        testsupport::JackMidiSourcePeer peer("velmora-keys");
        ASSERT_EQ(peer.start(), "");
        const std::unique_ptr<DeviceList> inputs = midiInputDeviceNames();
        // keys stays null when no input matches, which the assertion after this block catches
        // before the dialog is involved.
        for (int32_t i = 0; i < inputs->count(); ++i)
            if (inputs->device(i).displayName().find("velmora-keys") != std::string::npos)
                keys = inputs->device(i);
    }
    ASSERT_FALSE(keys.isNull());
    {
        auto settings = std::unique_ptr<MidiAndSyncSettings>(engine_->midiAndSyncSettingsSource().currentSettings());
        // Rows 0 and 2 share the port with an empty row between them, so the test can tell
        // relabelling every matching row from relabelling just the first, or all of them.
        settings->setControllerDevice(0, keys);
        settings->setControllerDevice(2, keys);
        settings->setControllerDevice(1, DeviceDescriptor::none());
        engine_->midiAndSyncSettingsSource().applySettings(*settings);
    }
    makeDialog();
    QTableWidget* table = dialog_->midiControlDevicesTable;
    const QString name = QString::fromStdString(keys.displayName());
    EXPECT_EQ(table->item(0, 0)->text(), name + " (Not Connected)");
    EXPECT_EQ(table->item(2, 0)->text(), name + " (Not Connected)");
    // A device that is gone still has its entry in the list, so the choice can be shown and kept.
    ASSERT_EQ(dialog_->midiControlDevicesComboBox->findText(name + " (Not Connected)"), 1);

    testsupport::JackMidiSourcePeer peer("velmora-keys");
    ASSERT_EQ(peer.start(), "");
    // The port comes from another process, so its arrival has no fixed moment. qWaitFor keeps
    // events running meanwhile, letting the dialog react, and gives up after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->item(0, 0)->text() == name; }, 30000))
        << table->item(0, 0)->text().toStdString();
    EXPECT_EQ(table->item(2, 0)->text(), name);
    EXPECT_EQ(table->item(1, 0)->text(), "(None)");
    // The same index with the old text gone shows that the entry was renamed in place, not joined
    // by a second one.
    EXPECT_EQ(dialog_->midiControlDevicesComboBox->findText(name), 1);
    EXPECT_EQ(dialog_->midiControlDevicesComboBox->findText(name + " (Not Connected)"), -1);
    // The record still holds the same device, and Apply stays disabled because a relabelling is
    // not an edit by the user.
    EXPECT_EQ(dialog_->midiAndSyncCopy()->controllerDevice(0).lookupKey(), keys.lookupKey());
    EXPECT_FALSE(dialog_->applyButton->isEnabled());
}

// Applies a good address first and starts generating, then applies a bad one, so that the failure
// meets a sender already running.
TEST_F(SettingsPagesLiveTest, AnAddressThatDoesNotResolveWhileGeneratingGivesTheBox)
{
    testsupport::OscDumpPeer dump;
    ASSERT_EQ(dump.start(), "");
    makeDialog();
    QLineEdit* address = dialog_->generateNetworkSyncSendToAddressEdit;
    // Selecting all makes the typed text replace the old address instead of adding to it.
    address->selectAll();
    QTest::keyClicks(address, "127.0.0.1");
    dialog_->generateNetworkSyncUdpPortNumberEdit->lineEdit()->selectAll();
    QTest::keyClicks(dialog_->generateNetworkSyncUdpPortNumberEdit->lineEdit(), QString::number(dump.port()));
    QTest::keyClick(dialog_->generateNetworkSyncUdpPortNumberEdit->lineEdit(), Qt::Key_Return);
    QTest::mouseClick(dialog_->applyButton, Qt::LeftButton);
    ASSERT_TRUE(engine_->enableGenerateNetworkSync());
    // Two names give two lines, in the order asked for.
    EXPECT_EQ(stored("NetworkSync", "SyncOutAddress SyncOutPort"),
              "127.0.0.1\n" + std::to_string(dump.port()));

    address->selectAll();
    // The .invalid top-level domain is reserved never to exist, so the lookup fails whatever
    // network the test runs on.
    QTest::keyClicks(address, "no-such-host.invalid");
    // Created just before the second Apply, so it records only that click's boxes, and answers
    // them so that none waits for a user.
    BoxRecorder boxes;
    QTest::mouseClick(dialog_->applyButton, Qt::LeftButton);
    ASSERT_EQ(boxes.requests.size(), 1u);
    // Only the fixed opening is compared; the reason that follows is left open.
    EXPECT_TRUE(boxes.requests[0].text.startsWith(
        "A problem was encountered while applying network sync settings:\r\n"))
        << boxes.requests[0].text.toStdString();
    // A failed apply still counts as done: the button does not stay enabled for the same edit.
    EXPECT_FALSE(dialog_->applyButton->isEnabled());
}

// Changes something on several pages, clicks Apply once and reads each value back through a
// separate program, so a record that stayed in memory would show.
TEST_F(SettingsPagesLiveTest, EveryPagesRecordReachesTheSettingsFile)
{
    // Started before the dialog so that the port is in the device list, where entry 1 picks it
    // below.
    testsupport::JackMidiSourcePeer peer("velmora-keys");
    ASSERT_EQ(peer.start(), "");
    // The writing sources do not load themselves, so the dialog would otherwise open on default
    // records instead of the stored ones.
    readIoParameters(streaming_.live);
    readDocumentSwitcherSettings(switcher_.live);
    readStartupActionsSettings(startup_.live);
    std::string plugins = folder_ + "/Plugins";
    std::filesystem::create_directories(plugins);
    // The folder is new and holds just this plug-in, so the scan below has exactly one id to find.
    std::filesystem::copy_file(VELMORA_TEST_GAIN_PLUGIN, plugins + "/Gain.so");
    std::vector<std::string> registered;
    SettingsDialogEnvironment environment = SettingsDialogEnvironment::live();
    // Answers for the folder picker, which would otherwise wait for a user. Both callbacks capture
    // locals by reference, so they may run only while this test body does, although the dialog
    // lives until TearDown.
    environment.chooseFolder = [&](QWidget*, const QString&) { return QString::fromStdString(plugins); };
    // What the application does after storing the folder, with a registry
    // of the test's own: scan the folder the settings now name.
    environment.applyVstPluginsFolder = [&](const std::string& folder) {
        // The folder is stored before the factories are created, since the scan is of the folder
        // the settings name.
        setVstPluginsFolder(folder.c_str());
        registered = createWin32VstPluginFactories()->pluginIds();
    };
    makeDialog(environment);

    activate(dialog_->midiControlDevicesComboBox, 1);
    // Entry 3 is the denominator stored below as 8.
    activate(dialog_->generateMidiSyncPatternModeTimeSignatureDenominatorComboBox, 3);
    dialog_->generateNetworkSyncSendToAddressEdit->selectAll();
    QTest::keyClicks(dialog_->generateNetworkSyncSendToAddressEdit, "127.0.0.1");
    dialog_->documentSwitcherDisplayFullPathsCheckBox->click();
    QTest::mouseClick(dialog_->vstPluginsDirectoryBrowseButton, Qt::LeftButton);
    // Entry 2 is stored in bytes: 128 * 1024 = 131072.
    activate(dialog_->fileStreamingBufferSizeComboBox, 2);
    dialog_->startupActionsEnableGenerateNetworkSyncCheckBox->click();
    // This box starts ticked, so one click stores 0, while the other two boxes clicked here start
    // clear and store 1.
    dialog_->startupActionsShowWelcomeScreenCheckBox->click();
    QTest::mouseClick(dialog_->applyButton, Qt::LeftButton);

    EXPECT_EQ(registered, std::vector<std::string>{"Gain?type=vst"});
    EXPECT_NE(stored("MidiAndSync", "ControllersDevice0").find("velmora-keys"), std::string::npos)
        << stored("MidiAndSync", "ControllersDevice0");
    EXPECT_EQ(stored("MidiAndSync", "SyncOutPatternModeTimeSignatureDenominator"), "8");
    EXPECT_EQ(stored("NetworkSync", "SyncOutAddress"), "127.0.0.1");
    EXPECT_EQ(stored("DocumentSwitcher", "DisplayFullFilePaths"), "1");
    EXPECT_EQ(stored("IoParameters", "BufferCapacity"), std::to_string(128 * 1024));
    EXPECT_EQ(stored("StartupActions", "EnableGenerateNetworkSync"), "1");
    EXPECT_EQ(stored("VSTPlugins", "Path"), plugins);
    EXPECT_EQ(stored("Show Welcome Screen", "Show"), "0");
}

// The palette belongs to the whole application, so the effect of a preview is read there and not
// from the dialog.
TEST_F(SettingsPagesLiveTest, APreviewCancelledRestoresThePaletteAndAnAppliedOneStays)
{
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    VelmoraStyleAppearanceSettingsSource* style = appearanceSettingsSource();
    ASSERT_NE(style, nullptr);
    const QColor before = QApplication::palette().color(QPalette::Window);
    // Builds its own dialog, since makeDialog would pass the counting appearance source, which
    // never touches the palette.
    auto open = [&] {
        return std::make_unique<SettingsDialog>(nullptr, engine_->audioSettingsSource(), others_.meters,
                                                others_.midi, others_.network, streaming_, switcher_, startup_,
                                                *style, SettingsDialogEnvironment());
    };
    auto dialog = open();
    // Emitting the signal gives the dialog the value 0.4 directly, without depending on slider
    // geometry or mouse steps.
    emit dialog->appearanceBrightnessSlider->valueChanged(0.4);
    EXPECT_NE(QApplication::palette().color(QPalette::Window), before);
    // Destroying the dialog without Apply serves as the cancel, and the preview has to be undone
    // by then.
    dialog.reset();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before);

    dialog = open();
    emit dialog->appearanceBrightnessSlider->valueChanged(0.4);
    const QColor brighter = QApplication::palette().color(QPalette::Window);
    QTest::mouseClick(dialog->applyButton, Qt::LeftButton);
    // The same destruction after Apply must leave the palette alone.
    dialog.reset();
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), brighter);
    // "<absent>" is the reader's answer for a name the file does not hold, so this asks only that
    // some brightness was saved.
    EXPECT_NE(stored("Appearance", "Brightness"), "<absent>");
    // Puts the scheme back, because the brighter palette would otherwise carry over into later
    // tests in the same process.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

} // namespace

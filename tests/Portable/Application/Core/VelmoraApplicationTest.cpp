// The application object with the real services: the disk engine, the
// loopers' allocator, the real-time engine (on a private JACK server where
// audio matters) and the document. Threads are read from /proc/self/task,
// ports from jack_lsp, the settings file by a Python peer.

#include "Portable/Application/Core/VelmoraApplication.h"

#include "../LiveEngineSupport.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/Interfaces/StartupProgress.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Settings/AudioMetersSettings.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Support/ChildProcess.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"
#include "Win32/Win32FileSystem.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>

#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Step = VelmoraApplication::StartupStep;

// The threads of this process.
std::set<int> processThreads()
{
    std::set<int> threads;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return threads;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.')
            threads.insert(std::stoi(entry->d_name));
    }
    ::closedir(tasks);
    return threads;
}

// The threads of this process not in `before`, each with its name.
std::string threadsBeyond(const std::set<int>& before)
{
    std::string named;
    for (const int thread : processThreads()) {
        if (before.count(thread) != 0)
            continue;
        std::ifstream comm("/proc/self/task/" + std::to_string(thread) + "/comm");
        std::string name;
        std::getline(comm, name);
        named += std::to_string(thread) + " (" + name + ") ";
    }
    return named;
}

// The ports of the JACK server that are not the server's own.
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

// Records the start-up messages with what was running when each came.
class RecordingProgress : public StartupProgress
{
public:
    struct Message
    {
        std::string text;
        double weight;
        bool allocatorRuns;
        bool engineExists;
        bool engineLinked;
    };

    void showStartupMessage(const std::string& text, double weight) override
    {
        RealTimeEngine* engine = RealTimeEngine::instance();
        VLDocument* document = VLDocument::singleton();
        messages_.push_back(
            {text, weight, AsyncMemoryAllocator::isInitialised(), engine != nullptr,
             engine != nullptr && document != nullptr && engine->patch() == &document->patch()});
    }

    std::vector<Message> messages_;
};

class VelmoraApplicationTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        // The core's plug-in scan writes its cache into the data folder.
        ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        setMidiSystem(MidiSystem::jack);
    }

    void TearDown() override
    {
        ::unsetenv("XDG_DATA_HOME");
        VelmoraApplication::setBeforeStartupStepHook(nullptr);
        setStartupProgress(nullptr);
        delete VelmoraApplication::instance();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        SettingsFolderFixture::TearDown();
    }

    // A JACK server with the JACK slot selected in the settings.
    void startJack()
    {
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        forgetLoadedSettings();
    }

    static void expectNoServices()
    {
        EXPECT_EQ(VelmoraApplication::instance(), nullptr);
        EXPECT_FALSE(SoundfileEngine::isInitialised());
        EXPECT_FALSE(AsyncMemoryAllocator::isInitialised());
        EXPECT_EQ(RealTimeEngine::instance(), nullptr);
        EXPECT_EQ(VLDocument::singleton(), nullptr);
    }

    std::string startupActionsInFile()
    {
        return testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/Application/Core", "settings_section.py") + "' '" +
            settingsFile() + "' StartupActions");
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
};

TEST_F(VelmoraApplicationTest, StartsTheServicesInOrderAndStopsEveryOne)
{
    // ThreadSanitizer's runtime starts a thread of its own when the process
    // makes its first one; a thread made and joined here first keeps it out
    // of what the services are held to.
    std::thread([] {}).join();
    const std::set<int> before = processThreads();
    RecordingProgress progress;
    setStartupProgress(&progress);

    VelmoraApplication* application = VelmoraApplication::create();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(VelmoraApplication::instance(), application);

    // Three messages, each before its step: the allocator runs before the
    // plug-in scan, the engine comes after the second message, and the
    // engine plays the document's patch before the settings are restored.
    ASSERT_EQ(progress.messages_.size(), 3u);
    const struct
    {
        const char* text;
        double weight;
        bool allocatorRuns;
        bool engineExists;
        bool engineLinked;
    } expected[] = {
        {"Scanning VST plugins...", 0.95, true, false, false},
        {"Initializing real-time engine...", 0.01, true, false, false},
        {"Restoring settings...", 0.01, true, true, true},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(progress.messages_[i].text, expected[i].text);
        EXPECT_EQ(progress.messages_[i].weight, expected[i].weight);
        EXPECT_EQ(progress.messages_[i].allocatorRuns, expected[i].allocatorRuns);
        EXPECT_EQ(progress.messages_[i].engineExists, expected[i].engineExists);
        EXPECT_EQ(progress.messages_[i].engineLinked, expected[i].engineLinked);
    }

    EXPECT_TRUE(SoundfileEngine::isInitialised());
    EXPECT_TRUE(AsyncMemoryAllocator::isInitialised());
    ASSERT_NE(RealTimeEngine::instance(), nullptr);
    ASSERT_NE(VLDocument::singleton(), nullptr);
    EXPECT_EQ(RealTimeEngine::instance()->patch(), &VLDocument::singleton()->patch());
    EXPECT_EQ(applicationFolder(), executableFolder());
    // The disk engine's I/O and loader threads and the allocator's thread.
    std::set<int> started;
    for (const int thread : processThreads())
        if (before.count(thread) == 0)
            started.insert(thread);
    EXPECT_GE(started.size(), 3u);

    delete application;
    expectNoServices();
    for (const int thread : started)
        EXPECT_EQ(processThreads().count(thread), 0u) << "thread " << thread << " still runs";

    // Without a receiver the same start-up shows nothing.
    setStartupProgress(nullptr);
    application = VelmoraApplication::create();
    EXPECT_EQ(progress.messages_.size(), 3u);
    EXPECT_NE(RealTimeEngine::instance(), nullptr);
    delete application;
    expectNoServices();
    EXPECT_EQ(threadsBeyond(before), "");
}

TEST_F(VelmoraApplicationTest, KeepsTheStartupActionsAndWritesThemWhenApplied)
{
    {
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForWriting("StartupActions", true));
        store->writeBool("EnableMidi", true);
        store->writeBool("EnableAudio", false);
    }
    forgetLoadedSettings();
    VelmoraApplication* application = VelmoraApplication::create();
    SettingsSourceInterface<StartupActionsSettings>& source = application->startupActionsSource();

    // Read at start-up over the defaults.
    StartupActionsSettings* copy = source.currentSettings();
    EXPECT_TRUE(copy->enableMidi());
    EXPECT_FALSE(copy->enableAudio());
    EXPECT_FALSE(copy->playFromStart());

    // A copy changed and given back changes nothing, here or in the file.
    const std::string fileBefore = fileText();
    copy->setPlayFromStart(true);
    source.releaseSettings(copy);
    copy = source.currentSettings();
    EXPECT_FALSE(copy->playFromStart());
    EXPECT_EQ(fileText(), fileBefore);

    // Applied, it is the live record and is in the file at once.
    copy->setPlayFromStart(true);
    copy->setOpenDocumentFilePath(PortableFilePath("/home/u/song.vlh", PortableFilePath::NATIVE_PATH));
    source.applySettings(*copy);
    source.releaseSettings(copy);
    copy = source.currentSettings();
    EXPECT_TRUE(copy->playFromStart());
    source.releaseSettings(copy);
    const std::string section = startupActionsInFile();
    EXPECT_NE(section.find("PlayFromStart=dword:1\n"), std::string::npos) << section;
    EXPECT_NE(section.find("EnableMidi=dword:1\n"), std::string::npos) << section;
    EXPECT_NE(section.find("EnableAudio=dword:0\n"), std::string::npos) << section;
    EXPECT_NE(section.find("OpenDocumentFilePath=sz:file:///home/u/song.vlh\n"), std::string::npos)
        << section;
}

// A window's settings record lent to the settings dialog.
template <class S>
class HeldSettings : public SettingsSourceInterface<S>
{
public:
    S* currentSettings() override { return new S(settings_); }
    void releaseSettings(S* settings) override { delete settings; }
    void applySettings(const S& settings) override { settings_ = settings; }

private:
    S settings_;
};

struct RescanListener
{
    void rescanned(const Notification<VelmoraApplication>& notification)
    {
        heard.push_back(notification.subject());
    }
    std::vector<VelmoraApplication*> heard;
};

TEST_F(VelmoraApplicationTest, ObserversHearEachRescanOnceAndTheGuiSourcesAreKept)
{
    VelmoraApplication* application = VelmoraApplication::create();
    RescanListener listener;
    application->notifier().addListener(&listener, &RescanListener::rescanned);
    application->notifyObservers();
    EXPECT_EQ(listener.heard, std::vector<VelmoraApplication*>{application});
    application->notifyObservers();
    EXPECT_EQ(listener.heard.size(), 2u);
    application->notifier().removeListener(&listener, &RescanListener::rescanned);

    EXPECT_EQ(application->documentSwitcherSettingsSource(), nullptr);
    EXPECT_EQ(application->audioMetersSettingsSource(), nullptr);
    HeldSettings<DocumentSwitcherSettings> switcherWindow;
    HeldSettings<AudioMetersSettings> mainWindow;
    SettingsSourceInterface<DocumentSwitcherSettings>* switcher = &switcherWindow;
    SettingsSourceInterface<AudioMetersSettings>* meters = &mainWindow;
    application->setDocumentSwitcherSettingsSource(switcher);
    application->setAudioMetersSettingsSource(meters);
    EXPECT_EQ(application->documentSwitcherSettingsSource(), switcher);
    EXPECT_EQ(application->audioMetersSettingsSource(), meters);
    application->setDocumentSwitcherSettingsSource(nullptr);
    application->setAudioMetersSettingsSource(nullptr);
    EXPECT_EQ(application->documentSwitcherSettingsSource(), nullptr);
    EXPECT_EQ(application->audioMetersSettingsSource(), nullptr);
}

// Every start-up step in turn throws; the table is run in two halves (before
// and once the engine exists), each a test of its own, so that neither takes
// long on a slow machine.
class FailingStartupStep : public VelmoraApplicationTest
{
protected:
    void failEachOf(std::initializer_list<Step> steps)
    {
        startJack();
        // The sound output's disk-stream maker thread is the process's own,
        // started by the first such contraption and kept for the process's
        // life: it is running before the baseline is taken.
        {
            VLPatch warmUp;
            ASSERT_NE(warmUp.createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
        }
        const std::set<int> before = processThreads();
        for (const Step failing : steps) {
            SCOPED_TRACE("step " + std::to_string(static_cast<int>(failing)));
            bool audioStarted = false;
            // Once the engine exists, it plays a patch with a sound output
            // when the step fails (the test's own: the document may not exist
            // yet).
            auto patch = std::make_unique<VLPatch>();
            VelmoraApplication::setBeforeStartupStepHook([&](Step step) {
                if (step != failing)
                    return;
                if (RealTimeEngine* engine = RealTimeEngine::instance()) {
                    engine->setPatch(patch.get());
                    patch->createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
                    engine->startAudio();
                    audioStarted = engine->audioIsActive() && !portsOfOurs().empty();
                }
                throw std::runtime_error("injected");
            });
            std::string thrown;
            try {
                VelmoraApplication::create();
            } catch (const std::runtime_error& e) {
                thrown = e.what();
            }
            EXPECT_EQ(thrown, "injected");
            EXPECT_EQ(audioStarted, failing > Step::realTimeEngine);
            expectNoServices();
            EXPECT_EQ(processThreads(), before);
            EXPECT_TRUE(portsOfOurs().empty()) << testsupport::jackToolOutput("jack_lsp");
            patch.reset();
        }
        // With nothing failing, the next start-up runs whole.
        VelmoraApplication::setBeforeStartupStepHook(nullptr);
        EXPECT_NE(VelmoraApplication::create(), nullptr);
        EXPECT_NE(VLDocument::singleton(), nullptr);
    }
};

static_assert(VelmoraApplication::kStartupStepCount == 8, "both halves below name every step");

TEST_F(FailingStartupStep, BeforeTheEngineStopsWhatHadStarted)
{
    failEachOf({Step::applicationFolder, Step::diskEngine, Step::memoryAllocator, Step::pluginRegistry,
                Step::realTimeEngine});
}

TEST_F(FailingStartupStep, WithTheEnginePlayingStopsWhatHadStarted)
{
    failEachOf({Step::document, Step::engineLinkedToDocument, Step::startupActionsRead});
}

TEST_F(VelmoraApplicationTest, EmergencyShutdownClosesTheDevicesAndForgetsTheApplication)
{
    startJack();
    // Before there is an application: nothing.
    VelmoraApplication::emergencyShutdown();
    EXPECT_EQ(VelmoraApplication::instance(), nullptr);

    VelmoraApplication* application = VelmoraApplication::create();
    RealTimeEngine* engine = RealTimeEngine::instance();
    VLDocument::singleton()->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
    engine->startAudio();
    ASSERT_TRUE(engine->audioIsActive());
    ASSERT_FALSE(portsOfOurs().empty());

    VelmoraApplication::emergencyShutdown();
    EXPECT_EQ(VelmoraApplication::instance(), nullptr);
    EXPECT_TRUE(portsOfOurs().empty()) << testsupport::jackToolOutput("jack_lsp");
    // Nothing was destroyed: the services are abandoned as they are.
    EXPECT_EQ(RealTimeEngine::instance(), engine);
    EXPECT_NE(VLDocument::singleton(), nullptr);
    EXPECT_TRUE(SoundfileEngine::isInitialised());

    // A second call does nothing.
    VelmoraApplication::emergencyShutdown();
    EXPECT_EQ(RealTimeEngine::instance(), engine);

    // The process would end here; the test takes the services down itself.
    delete application;
    expectNoServices();
}

} // namespace

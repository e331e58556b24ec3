// The stream controller on a real PortAudio stream: JACK clients of a private
// JACK server (dummy backend). What the stream plays is recorded by jack_rec
// and judged by a numpy peer; the ports it opens are read with jack_lsp;
// stopping the server and devices that go away provoke the error paths.

#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/AudioStreamCallback.h"
#include "Portable/Interfaces/AudioStreamProcessor.h"
#include "Portable/Interfaces/AudioStreamProcessorException.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Portable/Settings/AudioSettings.h"
#include "Support/AllocationCounter.h"
#include "Support/ChildProcess.h"
#include "Support/LentSettings.h"
#include "Support/PrivateJackServer.h"
#include "Support/PythonPeer.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Settings/Win32Registry.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const audioKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings";
const char* const guardKey = "\\Software\\Orvendel\\Velmora\\2.0\\Audio Driver Crash Avoidance";
constexpr int32_t jackSlot = 2;
constexpr int32_t slotCount = 256;

const std::string noOutputDevice =
    "No audio output devices are selected.\r\nCheck the Audio Output settings.";
const std::string jackStopped = "The JACK server stopped while Velmora was using it.\r\n"
                                "JACK can be used again once Velmora has been restarted.";

// The frequency a slot's sine has: audio slots from 440 Hz, preview slots
// from 1000 Hz, each slot its own.
double audioFrequency(int32_t slot)
{
    return 440.0 + 110.0 * slot;
}

double previewFrequency(int32_t slot)
{
    return 1000.0 + 100.0 * slot;
}

// A processor of the test's own: a sine per used slot, written with the
// bus's transfer mode; slots it does not use it leaves alone. It records the
// calls the controller makes and, once asked, counts the heap operations on
// the callback thread over a run of callbacks.
class SineProcessor : public AudioStreamProcessor
{
public:
    SineProcessor()
    {
        for (auto& flag : inputs_)
            flag = false;
        for (auto& flag : outputs_)
            flag = false;
        for (auto& flag : previews_)
            flag = false;
    }

    // GUI thread (the callback reads them as they change).
    void useInputPair(int32_t pair, bool used) { setPair(inputs_, pair, used); }
    void useOutputPair(int32_t pair, bool used) { setPair(outputs_, pair, used); }
    void usePreviewPair(int32_t pair, bool used) { setPair(previews_, pair, used); }

    void getUsedInputChannels(bool* flags, int32_t count) override { copyFlags(inputs_, flags, count); }
    void getUsedOutputChannels(bool* flags, int32_t count) override { copyFlags(outputs_, flags, count); }
    void getUsedPreviewChannels(bool* flags, int32_t count) override { copyFlags(previews_, flags, count); }

    void streamWillStart(double sampleRate) override
    {
        rate_.store(sampleRate);
        events.push_back("streamWillStart " + std::to_string(static_cast<int>(sampleRate)));
    }
    void streamStarted() override { events.push_back("streamStarted"); }
    void streamRunning() override { events.push_back("streamRunning"); }
    void streamWillStop() override { events.push_back("streamWillStop"); }
    void streamStopped() override
    {
        events.push_back("streamStopped");
        audioCallsAtStop = audioCalls.load();
    }
    void previewWillStart(double sampleRate) override
    {
        rate_.store(sampleRate);
        events.push_back("previewWillStart " + std::to_string(static_cast<int>(sampleRate)));
    }
    void previewStarted() override { events.push_back("previewStarted"); }
    void previewWillStop() override { events.push_back("previewWillStop"); }
    void previewStopped() override { events.push_back("previewStopped"); }

    void processAudio(std::span<const InputBus> inputBuses, std::span<const OutputBus> outputBuses,
                      int32_t frameCount, double, double, bool) override
    {
        const int64_t call = ++audioCalls;
        if (call == countFrom_.load())
            counting_.emplace();
        if (counting_ && call == countFrom_.load() + countedCallbacks) {
            countedAllocations.store(counting_->allocations());
            countedFrees.store(counting_->frees());
            counting_.reset();
            countingDone.store(true);
        }
        if (!busesSeen.load(std::memory_order_acquire)) {
            inputBusCount = static_cast<int32_t>(inputBuses.size());
            outputBusCount = static_cast<int32_t>(outputBuses.size());
            for (std::size_t i = 0; i < inputBuses.size(); ++i)
                inputBusesSeen[i] = inputBuses[i];
            for (std::size_t i = 0; i < outputBuses.size(); ++i)
                outputBusesSeen[i] = outputBuses[i];
            busesSeen.store(true, std::memory_order_release);
        }
        for (const OutputBus& bus : outputBuses) {
            if (outputs_[static_cast<std::size_t>(bus.index)])
                write(bus, audioPhases_, audioFrequency(bus.index), frameCount);
        }
        blockHadAudio_ = true;
    }

    void processSoundfilePreview(std::span<const OutputBus> previewBuses, int32_t frameCount, double) override
    {
        ++(blockHadAudio_ ? previewAfterAudio : previewAlone);
        blockHadAudio_ = false;
        if (!previewBusesSeen.load(std::memory_order_acquire)) {
            previewBusCount = static_cast<int32_t>(previewBuses.size());
            for (std::size_t i = 0; i < previewBuses.size(); ++i)
                previewBusesSeenList[i] = previewBuses[i];
            previewBusesSeen.store(true, std::memory_order_release);
        }
        for (const OutputBus& bus : previewBuses) {
            if (previews_[static_cast<std::size_t>(bus.index)])
                write(bus, previewPhases_, previewFrequency(bus.index), frameCount);
        }
    }

    // Counts heap operations on the callback thread over the callbacks that
    // follow the next `after` ones.
    void countAllocations(int64_t after) { countFrom_.store(audioCalls.load() + after); }

    std::vector<std::string> events; // GUI thread
    std::atomic<int64_t> audioCalls{0};
    int64_t audioCallsAtStop = 0;
    std::atomic<int64_t> previewAfterAudio{0};
    std::atomic<int64_t> previewAlone{0};

    static constexpr int64_t countedCallbacks = 200;
    std::atomic<bool> countingDone{false};
    std::atomic<int64_t> countedAllocations{-1};
    std::atomic<int64_t> countedFrees{-1};

    // The buses of the first callback after busesSeen was cleared.
    std::atomic<bool> busesSeen{false};
    int32_t inputBusCount = 0;
    int32_t outputBusCount = 0;
    std::array<InputBus, slotCount> inputBusesSeen{};
    std::array<OutputBus, slotCount> outputBusesSeen{};
    std::atomic<bool> previewBusesSeen{false};
    int32_t previewBusCount = 0;
    std::array<OutputBus, slotCount> previewBusesSeenList{};

private:
    using Flags = std::array<std::atomic<bool>, slotCount>;

    static void setPair(Flags& flags, int32_t pair, bool used)
    {
        flags[static_cast<std::size_t>(2 * pair)] = used;
        flags[static_cast<std::size_t>(2 * pair + 1)] = used;
    }

    static void copyFlags(const Flags& from, bool* to, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            to[i] = from[static_cast<std::size_t>(i)];
    }

    void write(const OutputBus& bus, std::array<double, slotCount>& phases, double frequency,
               int32_t frameCount)
    {
        const double step = 2.0 * std::numbers::pi * frequency / rate_.load();
        double& phase = phases[static_cast<std::size_t>(bus.index)];
        for (int32_t i = 0; i < frameCount; ++i) {
            const auto sample = static_cast<float>(0.5 * std::sin(phase));
            if (bus.transferMode == tmCopy)
                bus.buffer[i] = sample;
            else
                bus.buffer[i] += sample;
            phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
        }
    }

    Flags inputs_;
    Flags outputs_;
    Flags previews_;
    std::atomic<double> rate_{48000.0};
    std::array<double, slotCount> audioPhases_{};
    std::array<double, slotCount> previewPhases_{};
    std::atomic<int64_t> countFrom_{-1};
    std::optional<AllocationCountingScope> counting_;
    bool blockHadAudio_ = false;
};

// What a program writes to standard output.
std::string outputOf(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

// The ports of the private server with the ports each one is connected to,
// as jack_lsp lists them.
std::map<std::string, std::vector<std::string>> jackPorts()
{
    std::map<std::string, std::vector<std::string>> ports;
    const std::string text = testsupport::jackToolOutput("/usr/bin/jack_lsp -c");
    std::string current;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        if (line[0] == ' ') {
            ports[current].push_back(line.substr(line.find_first_not_of(' ')));
        } else {
            current = line;
            ports[current];
        }
    }
    return ports;
}

// The ports the stream opened ("PortAudio:..."), each with its connections.
std::map<std::string, std::vector<std::string>> streamPorts()
{
    std::map<std::string, std::vector<std::string>> ours;
    for (const auto& [port, connections] : jackPorts()) {
        if (port.rfind("PortAudio:", 0) == 0)
            ours[port] = connections;
    }
    return ours;
}

// The stream's port that feeds a port of the server's device.
std::string streamPortFeeding(const std::string& devicePort)
{
    for (const auto& [port, connections] : streamPorts()) {
        for (const std::string& connection : connections) {
            if (connection == devicePort)
                return port;
        }
    }
    return {};
}

struct ChannelAnalysis
{
    double frequency = 0.0;
    double residual = 0.0;
    double samples = 0.0;
    double peak = 0.0;
};

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class StreamControllerTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        // As after a launch that chose the JACK slot: the crash guard admits
        // it and the settings select it.
        Win32Registry settings;
        ASSERT_TRUE(settings.openKey(audioKey, true));
        settings.writeString("Host API", "ASIO");
        Win32Registry guard;
        ASSERT_TRUE(guard.openKey(guardKey, true));
        const unsigned char zero[4] = {0, 0, 0, 0};
        guard.writeValue("DisableASIO", zero, 4, Win32Registry::kindInteger);
    }

    void TearDown() override
    {
        controller_.reset();
        server_.reset();
        setAsioEnabled(false);
        SettingsFolderFixture::TearDown();
    }

    bool startServer(
        const testsupport::PrivateJackServer::Options& options = testsupport::JackServer::DEFAULT_OPTIONS)
    {
        server_ = std::make_unique<testsupport::PrivateJackServer>(options);
        return server_->start();
    }

    // What the settings store holds for the JACK slot when the controller
    // is made.
    struct StoredJack
    {
        std::string device = "system";
        double sampleRate = 48000.0;
        bool openAllChannels = true;
        // Device channels {left, right} of pairs 0, 1, ...
        std::vector<std::pair<int32_t, int32_t>> inputs;
        std::vector<std::pair<int32_t, int32_t>> outputs{{0, 1}};
        std::vector<std::pair<int32_t, int32_t>> previews;
    };

    static void storeJack(const StoredJack& stored)
    {
        Win32Registry main;
        ASSERT_TRUE(main.openKey(audioKey, true));
        main.writeDouble("SampleRate", stored.sampleRate);
        Win32Registry jack;
        ASSERT_TRUE(jack.openKey(std::string(audioKey) + "\\ASIO", true));
        jack.writeString("Device", stored.device);
        writeInt(jack, "openAllChannels", stored.openAllChannels ? 1 : 0);
        const auto pairs = [&](const char* device, const char* left, const char* right,
                               const std::vector<std::pair<int32_t, int32_t>>& channels) {
            for (std::size_t i = 0; i < channels.size(); ++i) {
                const std::string index = std::to_string(i);
                jack.writeString(device + index, stored.device);
                writeInt(jack, left + index, channels[i].first);
                writeInt(jack, right + index, channels[i].second);
            }
        };
        pairs("AudioInputDevice_", "AudioInputLeftChannel_", "AudioInputRightChannel_", stored.inputs);
        pairs("AudioOutputDevice_", "AudioOutputLeftChannel_", "AudioOutputRightChannel_", stored.outputs);
        pairs("SoundfilePreviewDevice_", "SoundfilePreviewLeftChannel_", "SoundfilePreviewRightChannel_",
              stored.previews);
    }

    static void writeInt(Win32Registry& key, const std::string& name, int32_t value)
    {
        const auto word = static_cast<uint32_t>(value);
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
            static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
        key.writeValue(name, bytes, 4, Win32Registry::kindInteger);
    }

    void makeController() { makeController(StoredJack()); }

    void makeController(const StoredJack& stored)
    {
        storeJack(stored);
        forgetLoadedSettings();
        controller_ = std::make_unique<PortAudioAudioStreamController>();
        controller_->attachProcessor(&processor_);
    }

    // Applies a copy of the controller's settings with the JACK slot
    // selected, changed by tweak.
    void applyJack(const std::function<void(AudioSettings&)>& tweak)
    {
        LentSettings<AudioSettings> settings(*controller_);
        settings->setSelectedHostApi(jackSlot);
        tweak(*settings);
        controller_->applySettings(*settings);
    }

    // The message of what the call throws; "<nothing thrown>" otherwise.
    static std::string thrown(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const AudioStreamProcessorException& e) {
            return e.what();
        }
        return "<nothing thrown>";
    }

    // Records ports for two seconds with jack_rec and has the numpy peer
    // judge every channel.
    std::vector<ChannelAnalysis> recordAndAnalyse(const std::vector<std::string>& ports)
    {
        const std::string file = folder_ + "/recorded.wav";
        std::string command = "/usr/bin/jack_rec -f '" + file + "' -d 2 -b 32 -B 262144";
        for (const std::string& port : ports)
            command += " '" + port + "'";
        command += " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "jack_rec failed: " << command;
            return {};
        }
        const std::vector<double> numbers = testsupport::numberLines(testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/Application", "sine_check.py") + "' '" + file + "'",
            {"numpy"}));
        std::vector<ChannelAnalysis> channels;
        for (std::size_t i = 0; i + 3 < numbers.size(); i += 4)
            channels.push_back({numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]});
        EXPECT_EQ(channels.size(), ports.size());
        return channels;
    }

    static void expectSine(const ChannelAnalysis& channel, double frequency, const std::string& what)
    {
        EXPECT_NEAR(channel.frequency, frequency, 1.0) << what;
        // 32-bit samples of a float sine: anything but a continuous one
        // leaves a residual far above this.
        EXPECT_LT(channel.residual, 1e-4) << what;
        EXPECT_GT(channel.samples, 48000.0) << what;
        EXPECT_NEAR(channel.peak, 0.5, 0.01) << what;
    }

    // Waits for callbacks after now, so that a change made before has
    // reached the stream.
    bool awaitCallbacks(int64_t count)
    {
        const int64_t from = processor_.audioCalls.load();
        return waitFor([&] { return processor_.audioCalls.load() >= from + count; });
    }

    // A stream whose JACK server stopped is never closed, and the library's
    // thread of it keeps the processor's address: the tests that stop the
    // server keep the processor for the rest of the process.
    void keepProcessorForLostStream()
    {
        static auto* kept = new std::vector<std::unique_ptr<SineProcessor>>();
        kept->push_back(std::move(ownedProcessor_));
    }

    std::unique_ptr<SineProcessor> ownedProcessor_ = std::make_unique<SineProcessor>();
    SineProcessor& processor_ = *ownedProcessor_;
    std::unique_ptr<testsupport::PrivateJackServer> server_;
    std::unique_ptr<PortAudioAudioStreamController> controller_;
};

// A first start in a settings store of its own, with ALSA's devices given by
// an ALSA configuration of the test's (ALSA_CONFIG_PATH): none, or a default
// device that writes what it plays into a WAVE file (ALSA's own file plugin;
// the machines here have no sound card, and no kernel module can give them
// one). Whether a JACK server runs and whether the JACK slot is enabled
// varies by case.
class FreshStartTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        alsaConfiguration_ = folder_ + "/asound.conf";
        writeAlsaConfiguration(std::string());
        ::setenv("ALSA_CONFIG_PATH", alsaConfiguration_.c_str(), 1);
    }

    void TearDown() override
    {
        controller_.reset();
        server_.reset();
        setAsioEnabled(false);
        ::unsetenv("ALSA_CONFIG_PATH");
        SettingsFolderFixture::TearDown();
    }

    // ALSA's configuration: the devices given, else a default device on a
    // card no machine has (the audio library lists nothing then; with no
    // device at all it fails an assertion of its own), and "null", which the
    // library does not list.
    void writeAlsaConfiguration(const std::string& devices)
    {
        std::ofstream(alsaConfiguration_)
            << (devices.empty() ? "pcm.!default {\n    type hw\n    card \"VelmoraNoSuchCard\"\n}\n" : devices)
            << "pcm.null {\n    type null\n}\n";
    }

    // The JACK slot enabled, as after the enable wizard with the slot chosen
    // at the private server's rate.
    static void enableJackSlot()
    {
        Win32Registry settings;
        ASSERT_TRUE(settings.openKey(audioKey, true));
        settings.writeString("Host API", "ASIO");
        settings.writeDouble("SampleRate", testsupport::JackServer::SAMPLE_RATE);
        Win32Registry guard;
        ASSERT_TRUE(guard.openKey(guardKey, true));
        const unsigned char zero[4] = {0, 0, 0, 0};
        guard.writeValue("DisableASIO", zero, 4, Win32Registry::kindInteger);
    }

    void makeController()
    {
        forgetLoadedSettings();
        controller_ = std::make_unique<PortAudioAudioStreamController>();
        controller_->attachProcessor(&processor_);
    }

    static std::string thrown(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const AudioStreamProcessorException& e) {
            return e.what();
        }
        return "<nothing thrown>";
    }

    std::string alsaConfiguration_;
    SineProcessor processor_;
    std::unique_ptr<testsupport::PrivateJackServer> server_;
    std::unique_ptr<PortAudioAudioStreamController> controller_;
};

// Why nothing plays names what is missing, each in its own words: no ALSA
// device at all, JACK not enabled while a JACK server runs, the JACK server
// not running; with the JACK slot enabled and a server running, audio plays.
// A fresh settings store chooses ALSA's default device.
TEST_F(FreshStartTest, TheReasonNothingPlaysNamesWhatIsMissing)
{
    struct Case
    {
        const char* what;
        bool jackEnabled;
        bool serverRuns;
        int32_t selectedSlot;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no device", false, false, 1,
         "No ALSA audio output device was found.\r\nCheck that a sound card is connected, or choose JACK on the "
         "Audio Driver page of the Settings dialog box."},
        {"JACK not enabled, a server runs", false, true, 1,
         "No ALSA audio output device was found, and JACK is not enabled although a JACK server is running.\r\n"
         "Enable JACK support on the Audio Driver page of the Settings dialog box."},
        {"JACK enabled, no server", true, false, jackSlot, "The JACK server is not running."},
        {"JACK enabled, a server runs", true, true, jackSlot, ""},
    };
    processor_.useOutputPair(0, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
        if (c.jackEnabled)
            enableJackSlot();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        if (c.serverRuns) {
            ASSERT_TRUE(server_->start());
        }
        makeController();

        AudioSettings* settings = controller_->currentSettings();
        EXPECT_EQ(settings->selectedHostApi(), c.selectedSlot);
        controller_->releaseSettings(settings);
        EXPECT_EQ(controller_->noOutputReason(), c.reason);
        if (c.reason.empty()) {
            controller_->startAudio();
            EXPECT_TRUE(controller_->audioIsActive());
            controller_->stopAudio();
        } else {
            EXPECT_EQ(thrown([&] { controller_->startAudio(); }), c.reason);
            EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
        }
        controller_.reset();
        server_.reset();
        setAsioEnabled(false);
    }
}

// With an ALSA default device (what a desktop's sound server gives), a first
// start plays through it with nothing chosen by hand: the WAVE file ALSA
// writes holds the processor's sine, whole.
TEST_F(FreshStartTest, TheAlsaDefaultDevicePlaysOnAFirstStart)
{
    const std::string played = folder_ + "/played.wav";
    writeAlsaConfiguration("pcm.!default {\n    type plug\n    slave {\n        pcm \"velmoraFile\"\n"
                           "        format S32_LE\n        channels 2\n    }\n}\n"
                           "pcm.velmoraFile {\n    type file\n    slave.pcm \"null\"\n    file \"" +
                           played + "\"\n    format \"wav\"\n}\n");
    server_ = std::make_unique<testsupport::PrivateJackServer>();
    makeController();
    AudioSettings* settings = controller_->currentSettings();
    EXPECT_EQ(settings->selectedHostApi(), 1);
    ASSERT_GT(settings->hostApiSettings(1)->outputDeviceCount(), 0);
    EXPECT_EQ(settings->hostApiSettings(1)->outputDeviceName(0), "default");
    controller_->releaseSettings(settings);
    EXPECT_EQ(controller_->noOutputReason(), "");

    processor_.useOutputPair(0, true);
    controller_->startAudio();
    ASSERT_TRUE(controller_->audioIsActive());
    // ALSA's null device takes whatever comes at once: a thousand short
    // callbacks, a second or two of sound, take a moment.
    ASSERT_TRUE(waitFor([&] { return processor_.audioCalls.load() >= 1000; }));
    controller_->stopAudio();
    controller_.reset();

    const std::vector<double> numbers = testsupport::numberLines(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/Application", "sine_check.py") + "' '" + played + "'",
        {"numpy"}));
    ASSERT_EQ(numbers.size(), 8u);
    // Each channel of pair 0 carries its own slot's sine.
    for (std::size_t channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(numbers[4 * channel], audioFrequency(static_cast<int32_t>(channel)), 1.0) << channel;
        EXPECT_LT(numbers[4 * channel + 1], 1e-4) << channel;
        EXPECT_GT(numbers[4 * channel + 2], 44100.0) << channel;
        EXPECT_NEAR(numbers[4 * channel + 3], 0.5, 0.01) << channel;
    }
}

// A start without a sound card and without a JACK server: what ALSA and JACK
// report goes into the program's log, one line per cause, not dozens of
// their own lines on standard error. Run in a child whose standard error the
// test reads, with the machine's own ALSA configuration.
TEST_F(FreshStartTest, LibraryReportsReachTheLogOncePerCause)
{
    ::unsetenv("ALSA_CONFIG_PATH");
    server_ = std::make_unique<testsupport::PrivateJackServer>();
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        ::close(errors[0]);
        ::close(errors[1]);
        {
            PortAudioAudioStreamController controller;
            controller.noOutputReason();
        }
        ::_exit(0);
    }
    ::close(errors[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(errors[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(errors[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    bool jackReported = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("Velmora: ", 0), 0u) << line;
        jackReported = jackReported || line.rfind("Velmora: JACK: ", 0) == 0;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    EXPECT_TRUE(jackReported) << text;
    EXPECT_LE(lines.size(), 16u) << text;
}

TEST_F(StreamControllerTest, ASineReachesTheJackPortsWhole)
{
    ASSERT_TRUE(startServer());
    StoredJack stored;
    stored.inputs = {{0, 1}};
    makeController(stored);
    processor_.useInputPair(0, true);
    processor_.useOutputPair(0, true);
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);

    controller_->startAudio();
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::audio);
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"streamWillStart 48000", "streamStarted", "streamRunning"}));

    // The device's two capture and two playback channels, connected to the
    // server's ports in order.
    const auto ports = streamPorts();
    ASSERT_EQ(ports.size(), 4u) << testsupport::jackToolOutput("/usr/bin/jack_lsp -c");
    EXPECT_EQ(streamPortFeeding("system:playback_1"), "PortAudio:out_0");
    EXPECT_EQ(streamPortFeeding("system:playback_2"), "PortAudio:out_1");
    ASSERT_EQ(ports.count("PortAudio:in_0"), 1u);
    EXPECT_EQ(ports.at("PortAudio:in_0"), std::vector<std::string>{"system:capture_1"});

    // The latencies the library reports for the open stream, in seconds
    // and in frames at the stream's rate.
    EXPECT_GT(controller_->outputLatencySeconds(), 0.0);
    EXPECT_NEAR(controller_->outputLatencyFrames(), controller_->outputLatencySeconds() * 48000.0, 1e-6);
    EXPECT_NEAR(controller_->inputLatencyFrames(), controller_->inputLatencySeconds() * 48000.0, 1e-6);

    // The buses: pair 0 of each side on stream channels 0 and 1, the
    // outputs as first writers.
    processor_.busesSeen.store(false);
    ASSERT_TRUE(waitFor([&] { return processor_.busesSeen.load(std::memory_order_acquire); }));
    ASSERT_EQ(processor_.inputBusCount, 2);
    ASSERT_EQ(processor_.outputBusCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(processor_.inputBusesSeen[i].index, i);
        EXPECT_EQ(processor_.inputBusesSeen[i].streamChannel, i);
        EXPECT_NE(processor_.inputBusesSeen[i].buffer, nullptr);
        EXPECT_EQ(processor_.outputBusesSeen[i].index, i);
        EXPECT_EQ(processor_.outputBusesSeen[i].streamChannel, i);
        EXPECT_EQ(processor_.outputBusesSeen[i].transferMode, AudioStreamProcessor::tmCopy);
    }

    // Nothing on the callback thread reaches the heap, over 200 callbacks.
    processor_.countAllocations(10);

    const std::vector<ChannelAnalysis> recorded = recordAndAnalyse({"PortAudio:out_0", "PortAudio:out_1"});
    ASSERT_EQ(recorded.size(), 2u);
    expectSine(recorded[0], audioFrequency(0), "left");
    expectSine(recorded[1], audioFrequency(1), "right");

    ASSERT_TRUE(waitFor([&] { return processor_.countingDone.load(); }));
    EXPECT_EQ(processor_.countedAllocations.load(), 0);
    EXPECT_EQ(processor_.countedFrees.load(), 0);

    // The stream's time runs in seconds.
    const double before = controller_->currentTime();
    ASSERT_TRUE(awaitCallbacks(20));
    EXPECT_GT(controller_->currentTime(), before);

    controller_->stopAudio();
    EXPECT_FALSE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    EXPECT_EQ(controller_->currentTime(), 0.0);
    EXPECT_EQ(controller_->cpuLoad(), 0.0f);
    EXPECT_EQ(controller_->outputLatencySeconds(), 0.0);
    EXPECT_EQ(controller_->outputLatencyFrames(), 0.0);
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"streamWillStart 48000", "streamStarted", "streamRunning",
                                        "streamWillStop", "streamStopped"}));
    // No callback follows the stop, and the ports are gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(processor_.audioCalls.load(), processor_.audioCallsAtStop);
    EXPECT_TRUE(streamPorts().empty());

    // Starting twice starts once.
    controller_->startAudio();
    controller_->startAudio();
    EXPECT_EQ(std::count(processor_.events.begin(), processor_.events.end(), "streamRunning"), 2);
}

// The MIDI and timer threads read the stream time without a lock while the
// GUI thread opens and closes streams: a reader never meets a stream that is
// being freed (the sanitizer builds catch one), and reads 0 between streams.
// Each stream is a new generation of the time. A JACK stream's time is the
// monotonic clock, which never steps back, as JACK's own estimate does when
// a cycle comes late.
TEST_F(StreamControllerTest, TheStreamTimeIsReadFromOtherThreadsWhileStreamsComeAndGo)
{
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, true);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::atomic<int64_t> nonFinite{0};
    std::atomic<int64_t> steppedBack{0};
    std::thread reader([&] {
        double last = 0.0;
        while (!stop.load()) {
            const double time = controller_->currentTime();
            if (!std::isfinite(time) || time < 0.0)
                ++nonFinite;
            if (time > 0.0 && time < last)
                ++steppedBack;
            last = time;
            ++reads;
        }
    });
    for (int i = 0; i < 5; ++i) {
        const uint32_t generation = controller_->streamGeneration();
        controller_->startAudio();
        EXPECT_EQ(controller_->streamGeneration(), generation + 1);
        ASSERT_TRUE(awaitCallbacks(5));
        EXPECT_NEAR(controller_->currentTime(), AudioStreamCallback::monotonicSeconds(), 0.01);
        controller_->stopAudio();
        EXPECT_EQ(controller_->currentTime(), 0.0);
    }
    stop.store(true);
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_EQ(steppedBack.load(), 0);
}

// With only the channels in use opened, a channel the patch starts to use
// reopens the stream; one it stops using stays open (no reopen) and falls
// silent instead of repeating its last block.
TEST_F(StreamControllerTest, ANewChannelReopensAndAnAbandonedOneFallsSilent)
{
    ASSERT_TRUE(startServer({48000, 256, 2, 4}));
    StoredJack stored;
    stored.openAllChannels = false;
    stored.outputs = {{0, 1}, {2, 3}};
    makeController(stored);
    processor_.useOutputPair(0, true);
    controller_->startAudio();
    const auto started = [&] {
        return std::count(processor_.events.begin(), processor_.events.end(), "streamStarted");
    };
    EXPECT_EQ(streamPorts().size(), 2u) << "the two channels in use open";

    controller_->refreshStreamConfiguration();
    EXPECT_EQ(started(), 1) << "nothing changed";

    processor_.useOutputPair(1, true);
    controller_->refreshStreamConfiguration();
    EXPECT_EQ(started(), 2) << "pair 1 uses channels not open before";
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_EQ(streamPorts().size(), 4u);
    ASSERT_TRUE(awaitCallbacks(20));

    processor_.useOutputPair(1, false);
    controller_->refreshStreamConfiguration();
    EXPECT_EQ(started(), 2) << "channels no longer used stay open";

    const std::vector<std::string> ports{streamPortFeeding("system:playback_1"),
                                         streamPortFeeding("system:playback_3"),
                                         streamPortFeeding("system:playback_4")};
    const std::vector<ChannelAnalysis> recorded = recordAndAnalyse(ports);
    ASSERT_EQ(recorded.size(), 3u);
    expectSine(recorded[0], audioFrequency(0), "pair 0 left");
    EXPECT_EQ(recorded[1].peak, 0.0) << "pair 1 left is written by nothing";
    EXPECT_EQ(recorded[2].peak, 0.0) << "pair 1 right is written by nothing";
}

// Opening only the channels in use opens the first ones of the device; a
// set that JACK cannot open (not the first channels) is refused at the
// reopen, and audio is then off with the reason until a refresh succeeds.
TEST_F(StreamControllerTest, AFailedReopenLeavesAudioFailedUntilARefreshSucceeds)
{
    ASSERT_TRUE(startServer({48000, 256, 2, 4}));
    // Pair 1 plays on the device's fourth channel only.
    StoredJack stored;
    stored.openAllChannels = false;
    stored.outputs = {{0, 1}, {3, 3}};
    makeController(stored);
    processor_.useOutputPair(0, true);
    controller_->startAudio();
    EXPECT_EQ(streamPorts().size(), 2u) << "only the two channels in use open";

    processor_.useOutputPair(1, true);
    const std::string refused =
        "JACK cannot open single channels of a device: the output channels in use must be the first channels "
        "of the device.\nOpen all channels of the device, or use its first channels, in the Audio settings.";
    EXPECT_EQ(thrown([&] { controller_->refreshStreamConfiguration(); }), refused);
    EXPECT_FALSE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::failed);
    EXPECT_EQ(controller_->streamFailure(), refused);
    EXPECT_TRUE(streamPorts().empty());
    // The processor heard that the stream stopped, and no callback follows.
    EXPECT_EQ(processor_.events.back(), "streamStopped");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(processor_.audioCalls.load(), processor_.audioCallsAtStop);

    // Still refused while the patch uses pair 1.
    EXPECT_EQ(thrown([&] { controller_->refreshStreamConfiguration(); }), refused);
    EXPECT_EQ(controller_->streamState(), AudioStreamState::failed);

    processor_.events.clear();
    processor_.useOutputPair(1, false);
    controller_->refreshStreamConfiguration();
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"streamWillStart 48000", "streamStarted", "streamRunning"}));
    EXPECT_TRUE(awaitCallbacks(10));

    // Stopping audio in the failed state leaves it without calls.
    processor_.useOutputPair(1, true);
    EXPECT_EQ(thrown([&] { controller_->refreshStreamConfiguration(); }), refused);
    processor_.events.clear();
    controller_->stopAudio();
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_TRUE(processor_.events.empty());
}

TEST_F(StreamControllerTest, PreviewsRunAloneOrInsideAudio)
{
    ASSERT_TRUE(startServer());
    StoredJack stored;
    stored.inputs = {{0, 1}};
    stored.previews = {{0, 1}};
    makeController(stored);
    processor_.useInputPair(0, true);
    processor_.useOutputPair(0, true);
    processor_.usePreviewPair(0, true);

    // Audio off: a stream of the preview channels alone, without inputs.
    controller_->startSoundfilePreview();
    EXPECT_TRUE(controller_->soundfilePreviewIsActive());
    EXPECT_FALSE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::previewOnly);
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"previewWillStart 48000", "streamWillStart 48000", "streamStarted",
                                        "streamRunning", "previewStarted"}));
    const auto ports = streamPorts();
    EXPECT_EQ(ports.size(), 2u);
    EXPECT_EQ(streamPortFeeding("system:playback_1"), "PortAudio:out_0");
    EXPECT_EQ(ports.count("PortAudio:in_0"), 0u);

    ASSERT_TRUE(waitFor([&] { return processor_.previewBusesSeen.load(std::memory_order_acquire); }));
    ASSERT_EQ(processor_.previewBusCount, 2);
    EXPECT_EQ(processor_.previewBusesSeenList[0].transferMode, AudioStreamProcessor::tmCopy);

    const std::vector<ChannelAnalysis> alone = recordAndAnalyse({"PortAudio:out_0", "PortAudio:out_1"});
    ASSERT_EQ(alone.size(), 2u);
    expectSine(alone[0], previewFrequency(0), "preview left");
    expectSine(alone[1], previewFrequency(1), "preview right");
    EXPECT_EQ(processor_.audioCalls.load(), 0);
    EXPECT_GT(processor_.previewAlone.load(), 0);

    processor_.events.clear();
    controller_->stopSoundfilePreview();
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    EXPECT_EQ(processor_.events, (std::vector<std::string>{"previewWillStop", "streamWillStop",
                                                           "streamStopped", "previewStopped"}));
    EXPECT_TRUE(streamPorts().empty());

    // Audio on: the preview joins the running stream after the patch in each
    // callback, adding to the channels the outputs write first.
    controller_->startAudio();
    processor_.events.clear();
    processor_.previewBusesSeen.store(false);
    controller_->startSoundfilePreview();
    EXPECT_EQ(processor_.events, (std::vector<std::string>{"previewWillStart 48000", "previewStarted"}));
    ASSERT_TRUE(waitFor([&] { return processor_.previewBusesSeen.load(std::memory_order_acquire); }));
    ASSERT_EQ(processor_.previewBusCount, 2);
    EXPECT_EQ(processor_.previewBusesSeenList[0].transferMode, AudioStreamProcessor::tmAdd);
    EXPECT_EQ(processor_.previewBusesSeenList[1].transferMode, AudioStreamProcessor::tmAdd);
    ASSERT_TRUE(waitFor([&] { return processor_.previewAfterAudio.load() > 10; }));

    processor_.events.clear();
    controller_->stopSoundfilePreview();
    EXPECT_EQ(processor_.events, (std::vector<std::string>{"previewWillStop", "previewStopped"}));
    EXPECT_TRUE(controller_->audioIsActive());
    const int64_t previews = processor_.previewAfterAudio.load();
    ASSERT_TRUE(awaitCallbacks(20));
    EXPECT_EQ(processor_.previewAfterAudio.load(), previews) << "no preview call after the stop";

    // The patch's sine alone again on the shared channels.
    // (The library numbers the ports of each stream it opens after those of
    // the last one.)
    const std::vector<ChannelAnalysis> patch = recordAndAnalyse({streamPortFeeding("system:playback_1")});
    ASSERT_EQ(patch.size(), 1u);
    expectSine(patch[0], audioFrequency(0), "patch after the preview");
}

TEST_F(StreamControllerTest, WhatTheLibraryRefusesIsToldInItsWords)
{
    ASSERT_TRUE(startServer());
    // A client with two input ports, which the JACK slot offers as a device
    // of two output channels; it goes away before the stream opens.
    const std::string file = folder_ + "/peer.wav";
    const std::string command = "/usr/bin/jack_rec -f '" + file +
                                "' -d 600 system:capture_1 system:capture_2 >/dev/null 2>&1 & echo $!";
    const int peer = std::atoi(outputOf(command).c_str());
    ASSERT_GT(peer, 0);
    // The peer goes with the test, however the test ends.
    struct PeerKiller
    {
        int pid;
        ~PeerKiller() { ::kill(pid, SIGTERM); }
    } killer{peer};
    ASSERT_TRUE(waitFor([] { return jackPorts().count("jackrec:input1") == 1; }));

    StoredJack at44100;
    at44100.sampleRate = 44100.0;
    StoredJack peerDevice;
    peerDevice.device = "jackrec";
    struct Case
    {
        const char* what;
        StoredJack stored;
        bool pairUsed;
        const char* rate;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a rate the server does not run at", at44100, true, "44100",
         "Invalid sample rate (PortAudio error -9997)."},
        {"a device that went away", peerDevice, true, "48000",
         "Unanticipated host error (PortAudio error -9999).\r\nunknown error"},
    };
    for (const Case& c : cases) {
        makeController(c.stored);
        processor_.useOutputPair(0, c.pairUsed);
        if (c.stored.device == "jackrec") {
            ::kill(peer, SIGTERM);
            ASSERT_TRUE(waitFor([] { return jackPorts().count("jackrec:input1") == 0; }));
        }
        processor_.events.clear();
        EXPECT_EQ(thrown([&] { controller_->startAudio(); }), c.message) << c.what;
        EXPECT_EQ(controller_->streamState(), AudioStreamState::closed) << c.what;
        EXPECT_FALSE(controller_->audioIsActive()) << c.what;
        EXPECT_EQ(controller_->streamFailure(), "") << c.what;
        EXPECT_TRUE(streamPorts().empty()) << c.what;
        EXPECT_EQ(processor_.events, std::vector<std::string>{std::string("streamWillStart ") + c.rate})
            << c.what;
        controller_.reset();
    }
}

// Audio switched on while the patch uses no channel (a new document) runs
// on the first output pair's device, silent, in place of a stream with
// neither input nor output, which the library would refuse as an invalid
// device.
TEST_F(StreamControllerTest, AudioWithNoChannelInUseRunsOnTheFirstOutputPair)
{
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, false);
    processor_.events.clear();
    EXPECT_EQ(thrown([&] { controller_->startAudio(); }), "<nothing thrown>");
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"streamWillStart 48000", "streamStarted", "streamRunning"}));
    const auto ports = streamPorts();
    EXPECT_EQ(ports.size(), 2u) << testsupport::jackToolOutput("/usr/bin/jack_lsp -c");
    EXPECT_EQ(streamPortFeeding("system:playback_1"), "PortAudio:out_0");
    EXPECT_EQ(streamPortFeeding("system:playback_2"), "PortAudio:out_1");
    controller_->stopAudio();
    EXPECT_FALSE(controller_->audioIsActive());
}

// Restarting the audio system stops audio, takes the devices there are now,
// and starts audio again; each restart is guarded by its crash flag.
TEST_F(StreamControllerTest, ReinitialisingTakesTheDevicesThereAreNow)
{
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, true);
    controller_->startAudio();
    const auto devices = [&] {
        AudioSettings* settings = controller_->currentSettings();
        auto* jack = dynamic_cast<AsioAudioSettings*>(settings->hostApiSettings(jackSlot));
        std::vector<std::string> names;
        for (int32_t i = 0; jack != nullptr && i < jack->countDevices(); ++i)
            names.push_back(jack->deviceName(i));
        controller_->releaseSettings(settings);
        return names;
    };
    EXPECT_EQ(devices(), std::vector<std::string>{"system"});

    // A client with ports that comes after the launch is a device only after
    // a restart.
    const std::string command =
        "/usr/bin/jack_rec -f '" + folder_ + "/peer.wav' -d 600 system:capture_1 >/dev/null 2>&1 & echo $!";
    const int peer = std::atoi(outputOf(command).c_str());
    ASSERT_GT(peer, 0);
    struct PeerKiller
    {
        int pid;
        ~PeerKiller() { ::kill(pid, SIGTERM); }
    } killer{peer};
    ASSERT_TRUE(waitFor([] { return jackPorts().count("jackrec:input1") == 1; }));
    EXPECT_EQ(devices(), std::vector<std::string>{"system"});

    processor_.events.clear();
    controller_->reinitialiseAudioSystem();
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"streamWillStop", "streamStopped", "streamWillStart 48000",
                                        "streamStarted", "streamRunning"}));
    EXPECT_EQ(devices(), (std::vector<std::string>{"system", "jackrec"}));
    EXPECT_TRUE(awaitCallbacks(10));

    controller_->stopAudio();
    processor_.events.clear();
    controller_->reinitialiseForAsio();
    EXPECT_FALSE(controller_->audioIsActive()) << "audio was off";
    EXPECT_TRUE(processor_.events.empty());
    forgetLoadedSettings();
    Win32Registry guard;
    ASSERT_TRUE(guard.openKeyReadOnly(guardKey));
    for (const char* flag :
         {"LaunchPAInitIncomplete", "ResetPAInitIncomplete", "EnableASIOPAInitIncomplete"}) {
        int32_t kind = 0;
        uint32_t size = 0;
        EXPECT_FALSE(guard.valueKind(flag, kind, size)) << flag << " is left";
    }
    EXPECT_EQ(guard.readIntWithDefault("DisableASIO", 1), 0);
}

// Settings applied while audio runs restart it (with an output device still
// selected).
TEST_F(StreamControllerTest, ApplyingSettingsRestartsAudioThatRan)
{
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, true);
    controller_->startAudio();

    processor_.events.clear();
    applyJack([](AudioSettings&) {});
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"streamWillStop", "streamStopped", "streamWillStart 48000",
                                        "streamStarted", "streamRunning"}));
    EXPECT_TRUE(awaitCallbacks(10));
}

// Settings naming a device that went away cannot restart audio that ran:
// audio stays switched on in the failed state with the library's words, and
// settings that can play start it again.
TEST_F(StreamControllerTest, SettingsThatCannotPlayLeaveAudioFailedUntilSettingsThatCanArrive)
{
    ASSERT_TRUE(startServer());
    // A client with two input ports, which the JACK slot lists as a device
    // of two output channels when the controller is made.
    const std::string command =
        "/usr/bin/jack_rec -f '" + folder_ +
        "/peer.wav' -d 600 system:capture_1 system:capture_2 >/dev/null 2>&1 & echo $!";
    const int peer = std::atoi(outputOf(command).c_str());
    ASSERT_GT(peer, 0);
    struct PeerKiller
    {
        int pid;
        ~PeerKiller() { ::kill(pid, SIGTERM); }
    } killer{peer};
    ASSERT_TRUE(waitFor([] { return jackPorts().count("jackrec:input1") == 1; }));
    makeController();
    processor_.useOutputPair(0, true);
    controller_->startAudio();
    ::kill(peer, SIGTERM);
    ASSERT_TRUE(waitFor([] { return jackPorts().count("jackrec:input1") == 0; }));

    // The JACK slot plays on the one device it selects.
    const auto playOn = [](const std::string& name) {
        return [name](AudioSettings& settings) {
            auto& jack = dynamic_cast<AsioAudioSettings&>(*settings.hostApiSettings(jackSlot));
            for (int32_t device = 0; device < jack.countDevices(); ++device) {
                if (jack.deviceName(device) == name)
                    jack.selectDevice(device);
            }
            ASSERT_GE(jack.selectedDevice(), 0);
            EXPECT_EQ(jack.deviceName(jack.selectedDevice()), name);
        };
    };
    const std::string refused = thrown([&] { applyJack(playOn("jackrec")); });
    EXPECT_NE(refused, "<nothing thrown>");
    EXPECT_FALSE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::failed);
    EXPECT_EQ(controller_->streamFailure(), refused);
    EXPECT_TRUE(streamPorts().empty());

    processor_.events.clear();
    applyJack(playOn("system"));
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_EQ(processor_.events.back(), "streamRunning");
    EXPECT_TRUE(awaitCallbacks(10));
}

// The server runs at 48000 Hz, and a stream at another rate cannot open: a
// chosen 44100 Hz is refused in the library's words, with audio on or off,
// and changes nothing: audio goes on as it was, the settings keep the rate
// in effect (the dither flag applied with it is not taken either), and a
// start from the settings store plays at once. It used to be saved, and
// every later start asked for it again.
TEST_F(StreamControllerTest, ARateTheServerDoesNotRunAtIsRefusedAndNotSaved)
{
    ASSERT_TRUE(startServer());
    for (const bool audioOn : {true, false}) {
        SCOPED_TRACE(audioOn ? "audio on" : "audio off");
        makeController();
        processor_.useOutputPair(0, true);
        if (audioOn)
            controller_->startAudio();

        processor_.events.clear();
        EXPECT_EQ(thrown([&] {
                      applyJack([](AudioSettings& settings) {
                          settings.setSampleRate(44100.0);
                          settings.setDitherOutput(true);
                      });
                  }),
                  "Invalid sample rate (PortAudio error -9997).");
        EXPECT_TRUE(processor_.events.empty());
        EXPECT_EQ(controller_->audioIsActive(), audioOn);
        EXPECT_EQ(controller_->streamFailure(), "");
        AudioSettings* settings = controller_->currentSettings();
        EXPECT_EQ(settings->sampleRate(), 48000.0);
        EXPECT_FALSE(settings->ditherOutput());
        controller_->releaseSettings(settings);
        if (audioOn) {
            EXPECT_TRUE(awaitCallbacks(10));
        }
        controller_.reset();

        forgetLoadedSettings();
        Win32Registry written;
        ASSERT_TRUE(written.openKeyReadOnly(audioKey));
        EXPECT_EQ(written.readDouble("SampleRate", 0.0), 48000.0);
        EXPECT_FALSE(written.readBool("DitherOutput", false));
        controller_ = std::make_unique<PortAudioAudioStreamController>();
        controller_->attachProcessor(&processor_);
        processor_.events.clear();
        EXPECT_EQ(thrown([&] { controller_->startAudio(); }), "<nothing thrown>");
        EXPECT_EQ(processor_.events,
                  (std::vector<std::string>{"streamWillStart 48000", "streamStarted", "streamRunning"}));
        controller_->stopAudio();
        controller_.reset();
    }
}

// A record that selects no host API stops audio and leaves a clear state:
// nothing can start until one is selected again.
TEST_F(StreamControllerTest, NoHostApiSelectedLeavesAudioStoppedAndClear)
{
    ASSERT_TRUE(startServer());
    StoredJack stored;
    stored.previews = {{0, 1}};
    makeController(stored);
    processor_.useOutputPair(0, true);
    processor_.usePreviewPair(0, true);
    controller_->startAudio();

    processor_.events.clear();
    applyJack([](AudioSettings& settings) { settings.setSelectedHostApi(-1); });
    EXPECT_EQ(processor_.events, (std::vector<std::string>{"streamWillStop", "streamStopped"}));
    EXPECT_FALSE(controller_->hasOutputDevice());
    EXPECT_FALSE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_TRUE(streamPorts().empty());
    EXPECT_EQ(thrown([&] { controller_->startAudio(); }), noOutputDevice);
    EXPECT_EQ(thrown([&] { controller_->startSoundfilePreview(); }), noOutputDevice);
    EXPECT_FALSE(controller_->soundfilePreviewIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    forgetLoadedSettings();
    Win32Registry written;
    ASSERT_TRUE(written.openKeyReadOnly(audioKey));
    EXPECT_EQ(written.readString("Host API", std::string()), "None");
}

// Settings that cannot be saved (a file where the settings folder should
// be) are not applied at all: audio plays on as before, untouched, the
// record stays, and the words say which settings file could not be saved.
TEST_F(StreamControllerTest, AudioSettingsThatCannotBeSavedChangeNothing)
{
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, true);
    controller_->startAudio();
    ASSERT_TRUE(awaitCallbacks(10));

    replaceSettingsFolderWithFile();
    processor_.events.clear();
    EXPECT_EQ(thrown([&] {
                  applyJack([](AudioSettings& settings) {
                      settings.setDitherOutput(true);
                      settings.setSelectedHostApi(-1);
                  });
              }),
              "The audio settings were not changed: the settings file " + settingsFile() +
                  " could not be saved (" + folder_ + " is not a folder).");
    EXPECT_TRUE(processor_.events.empty());
    EXPECT_TRUE(controller_->audioIsActive());
    EXPECT_TRUE(controller_->hasOutputDevice());
    AudioSettings* settings = controller_->currentSettings();
    EXPECT_EQ(settings->selectedHostApi(), jackSlot);
    EXPECT_FALSE(settings->ditherOutput());
    controller_->releaseSettings(settings);
    EXPECT_TRUE(awaitCallbacks(10));

    // Once the folder is back, the same settings apply and are kept.
    restoreSettingsFolder();
    applyJack([](AudioSettings& settings) { settings.setDitherOutput(true); });
    EXPECT_TRUE(controller_->audioIsActive());
    forgetLoadedSettings();
    Win32Registry written;
    ASSERT_TRUE(written.openKeyReadOnly(audioKey));
    EXPECT_TRUE(written.readBool("DitherOutput", false));
}

// The last two tests in this file stop the server: the library keeps its
// JACK side, with the lost server, for the rest of the process (ctest runs
// each test in a process of its own; a run of the whole program in one
// process has them last).
TEST_F(StreamControllerTest, StoppingTheServerFailsAudioWithWordsAndNothingHangs)
{
    keepProcessorForLostStream();
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, true);
    controller_->startAudio();
    ASSERT_TRUE(awaitCallbacks(10));

    server_->stop();
    ASSERT_TRUE(waitFor([&] { return controller_->streamState() == AudioStreamState::failed; }));
    EXPECT_FALSE(controller_->audioIsActive());
    EXPECT_EQ(controller_->streamFailure(), jackStopped);

    // The next operation notices, and the processor hears of the stop.
    EXPECT_EQ(thrown([&] { controller_->refreshStreamConfiguration(); }), jackStopped);
    EXPECT_EQ(processor_.events,
              (std::vector<std::string>{"streamWillStart 48000", "streamStarted", "streamRunning",
                                        "streamWillStop", "streamStopped", "streamWillStart 48000"}));
    EXPECT_EQ(controller_->currentTime(), 0.0);
    EXPECT_EQ(thrown([&] { controller_->startAudio(); }), jackStopped);
    EXPECT_EQ(controller_->streamState(), AudioStreamState::failed);

    // The library cannot let go of its JACK side any more: the audio system
    // is not restarted, and nothing changes.
    EXPECT_EQ(thrown([&] { controller_->reinitialiseAudioSystem(); }),
              "The audio system cannot be restarted: the JACK server stopped while Velmora was connected to "
              "it.\r\nRestart Velmora to restart the audio system.");
    EXPECT_EQ(controller_->streamState(), AudioStreamState::failed);

    // Not even a server that runs again brings JACK back in this run.
    ASSERT_TRUE(server_->start());
    EXPECT_EQ(thrown([&] { controller_->startAudio(); }), jackStopped);
    EXPECT_EQ(thrown([&] { controller_->startSoundfilePreview(); }), jackStopped);

    controller_->stopAudio();
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    EXPECT_EQ(controller_->streamFailure(), "");
    // The controller goes at the end of the test, without waiting on the
    // lost stream and without the library's assertions.
}

// A preview-only stream whose server stops shows the failure while the
// preview is on; stopping the preview closes it as usual.
TEST_F(StreamControllerTest, APreviewAloneFailsWithWordsWhenTheServerStops)
{
    keepProcessorForLostStream();
    ASSERT_TRUE(startServer());
    StoredJack stored;
    stored.previews = {{0, 1}};
    makeController(stored);
    processor_.usePreviewPair(0, true);
    controller_->startSoundfilePreview();
    ASSERT_TRUE(waitFor([&] { return processor_.previewAlone.load() > 10; }));
    EXPECT_EQ(controller_->streamState(), AudioStreamState::previewOnly);
    EXPECT_EQ(controller_->streamFailure(), "");

    server_->stop();
    ASSERT_TRUE(waitFor([&] { return controller_->streamState() == AudioStreamState::failed; }));
    EXPECT_EQ(controller_->streamFailure(), jackStopped);
    EXPECT_TRUE(controller_->soundfilePreviewIsActive());
    EXPECT_FALSE(controller_->audioIsActive());

    processor_.events.clear();
    controller_->stopSoundfilePreview();
    EXPECT_EQ(processor_.events, (std::vector<std::string>{"previewWillStop", "streamWillStop",
                                                           "streamStopped", "previewStopped"}));
    EXPECT_FALSE(controller_->soundfilePreviewIsActive());
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_EQ(controller_->currentTime(), 0.0);
    EXPECT_EQ(thrown([&] { controller_->startSoundfilePreview(); }), jackStopped);
    EXPECT_FALSE(controller_->soundfilePreviewIsActive());
}

// The server dies, ended by a signal, just as audio is switched off (as
// when a session ends and takes the server and the program down together):
// the watch hears of it only milliseconds later, while the stream is being
// closed. Audio stops without ending the process, and JACK stays refused.
class ServerDeathTest : public StreamControllerTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ServerDeathTest, AudioSwitchedOffAsTheServerDiesEndsNothing)
{
    keepProcessorForLostStream();
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, true);
    controller_->startAudio();
    ASSERT_TRUE(awaitCallbacks(10));

    ASSERT_EQ(::kill(server_->pid(), GetParam()), 0);
    controller_->stopAudio();
    EXPECT_EQ(controller_->streamState(), AudioStreamState::closed);
    EXPECT_EQ(controller_->streamFailure(), "");
    EXPECT_EQ(thrown([&] { controller_->startAudio(); }), jackStopped);
    EXPECT_FALSE(controller_->audioIsActive());
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerDeathTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "Killed" : "Terminated");
                         });

// The server killed (as when it crashes) just before the program next turns
// to the library's JACK side: its notice is still on its way, but the server
// no longer answers. Starting audio and restarting the audio system are
// refused in their own words, where the library would fail with words of
// its own or end the process on the server that is gone; the controller,
// deleted at the end of the test (as when the program ends), leaves the
// library alone too.
struct RightAfterKill
{
    const char* name;
    std::function<void(PortAudioAudioStreamController&)> call;
    std::string words;
};

void PrintTo(const RightAfterKill& call, std::ostream* out)
{
    *out << call.name;
}

class KilledServerTest : public StreamControllerTest, public ::testing::WithParamInterface<RightAfterKill>
{
};

TEST_P(KilledServerTest, TheNextCallIsRefusedInItsOwnWords)
{
    keepProcessorForLostStream();
    ASSERT_TRUE(startServer());
    makeController();
    processor_.useOutputPair(0, true);
    ASSERT_EQ(::kill(server_->pid(), SIGKILL), 0);
    EXPECT_EQ(thrown([&] { GetParam().call(*controller_); }), GetParam().words);
    EXPECT_FALSE(controller_->audioIsActive());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, KilledServerTest,
    ::testing::Values(
        RightAfterKill{"StartAudio", [](PortAudioAudioStreamController& c) { c.startAudio(); }, jackStopped},
        RightAfterKill{"ReinitialiseAudioSystem",
                       [](PortAudioAudioStreamController& c) { c.reinitialiseAudioSystem(); },
                       "The audio system cannot be restarted: the JACK server stopped while Velmora was "
                       "connected to it.\r\nRestart Velmora to restart the audio system."}),
    [](const ::testing::TestParamInfo<RightAfterKill>& info) { return std::string(info.param.name); });

} // namespace

// The host-API slots over the real audio library: JACK clients of a private
// JACK server (dummy backend), and ALSA plug-in devices from an ALSA
// configuration of the test's own.

#include "Portable/Settings/AsioEnabled.h"
#include "Support/PrivateJackServer.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/AudioHostApiDevices.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The audio library initialised for one test.
class PortAudioSession
{
public:
    PortAudioSession() : error_(Pa_Initialize()) {}
    ~PortAudioSession()
    {
        if (error_ == paNoError)
            Pa_Terminate();
    }
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;

    bool ok() const { return error_ == paNoError; }

private:
    PaError error_;
};

class JackDevicesTest : public ::testing::Test
{
protected:
    void TearDown() override { setAsioEnabled(false); }
};

TEST_F(JackDevicesTest, TheJackSlotListsTheServersClientAtItsPeriod)
{
    testsupport::PrivateJackServer server({48000, 128, 4, 6});
    ASSERT_TRUE(server.start());
    PortAudioSession session;
    ASSERT_TRUE(session.ok());

    setAsioEnabled(true);
    AsioAudioSettings jack;
    ASSERT_GE(jack.hostApiIndex(), 0) << "PortAudio has no JACK host API";
    ASSERT_GE(jack.countDevices(), 1);
    int32_t system = -1;
    for (int32_t i = 0; i < jack.countDevices(); ++i) {
        if (jack.deviceName(i) == "system")
            system = i;
    }
    ASSERT_GE(system, 0);
    jack.selectDevice(system);
    EXPECT_EQ(jack.inputDeviceChannelCount(0), 4);
    EXPECT_EQ(jack.outputDeviceChannelCount(0), 6);
    EXPECT_EQ(jack.bufferSizes(), std::vector<int32_t>{128});
    EXPECT_EQ(jack.bufferSize(), 128);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(jack.outputDeviceId(0));
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "system");
    EXPECT_EQ(Pa_GetHostApiInfo(info->hostApi)->type, paJACK);

    // Kept out of use, the slot lists nothing even with the server running.
    setAsioEnabled(false);
    AsioAudioSettings hidden;
    EXPECT_EQ(hidden.countDevices(), 0);
}

TEST_F(JackDevicesTest, WithoutAServerTheJackSlotIsEmpty)
{
    testsupport::PrivateJackServer server; // named, never started
    PortAudioSession session;
    ASSERT_TRUE(session.ok());
    setAsioEnabled(true);
    AsioAudioSettings jack;
    EXPECT_EQ(jack.countDevices(), 0);
    jack.resetToDefaults();
    EXPECT_EQ(jack.selectedDevice(), HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    EXPECT_EQ(jack.bufferSize(), 0);
}

// A JACK server has no control panel: the slot opens none and returns at
// once, with the audio library's answer for the selected device, and it
// gives the settings page the words to show instead.
TEST_F(JackDevicesTest, TheJackSlotHasNoControlPanelAndSaysSo)
{
    setAsioEnabled(true);
    testsupport::PrivateJackServer server;
    ASSERT_TRUE(server.start());
    {
        AsioAudioSettings uninitialised;
        EXPECT_EQ(uninitialised.showControlPanel(nullptr), paNotInitialized);
    }
    PortAudioSession session;
    ASSERT_TRUE(session.ok());
    AsioAudioSettings jack;
    jack.resetToDefaults();
    ASSERT_NE(jack.selectedDevice(), HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    EXPECT_EQ(jack.showControlPanel(nullptr), paNoError);
    jack.selectDevice(HostApiSpecificAudioSettings::DEVICE_INDEX_NONE);
    EXPECT_EQ(jack.showControlPanel(nullptr), paInvalidDevice);
    EXPECT_EQ(AsioAudioSettings::controlPanelText().rfind("A JACK server has no control panel", 0), 0u);
}

// ALSA reads its configuration once per process, so the device lists are
// taken in a child process whose HOME holds an .asoundrc with a null device
// and a default plug device over it. The child writes what each slot lists.
std::string alsaSlotsWithOwnConfiguration(const std::filesystem::path& home)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::setenv("HOME", home.c_str(), 1);
        std::ostringstream out;
        if (Pa_Initialize() == paNoError) {
            const AudioHostApiDevices plug = alsaPlugDevices();
            for (const AudioDeviceRecord& device : plug.devices)
                out << "plug " << device.name << " " << device.inputChannels << " " << device.outputChannels
                    << "\n";
            for (const AudioDeviceRecord& device : alsaHardwareDevices().devices)
                out << "hardware " << device.name << "\n";
            DirectSoundAudioSettings settings;
            settings.resetToDefaults();
            out << "selected " << settings.listedOutputDeviceName(settings.selectedOutputDevice()) << "\n";
            Pa_Terminate();
        } else {
            out << "Pa_Initialize failed\n";
        }
        const std::string text = out.str();
        const ssize_t written = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "child failed\n";
    return text;
}

TEST(AlsaDevicesTest, TheDefaultDeviceSlotListsPlugDevicesDefaultFirst)
{
    char pattern[] = "/tmp/velmora-alsa-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path home(pattern);
    {
        std::ofstream rc(home / ".asoundrc");
        rc << "pcm.velmoranull {\n  type null\n}\n"
              "pcm.!default {\n  type plug\n  slave.pcm \"velmoranull\"\n}\n";
    }
    const std::string listed = alsaSlotsWithOwnConfiguration(home);
    std::filesystem::remove_all(home);

    // The null device and the default device over it, default first; no
    // hardware on this machine, and nothing of the plug-ins counts as such.
    std::istringstream lines(listed);
    std::vector<std::string> plug;
    std::vector<std::string> hardware;
    std::string selected;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("plug ", 0) == 0)
            plug.push_back(line.substr(5));
        else if (line.rfind("hardware ", 0) == 0)
            hardware.push_back(line.substr(9));
        else if (line.rfind("selected ", 0) == 0)
            selected = line.substr(9);
        else
            ADD_FAILURE() << line;
    }
    ASSERT_GE(plug.size(), 2u) << listed;
    EXPECT_EQ(plug[0].substr(0, 8), "default ");
    bool hasNull = false;
    for (const std::string& device : plug)
        hasNull = hasNull || device.rfind("velmoranull ", 0) == 0;
    EXPECT_TRUE(hasNull) << listed;
    for (const std::string& device : hardware)
        EXPECT_NE(device.find("(hw:"), std::string::npos) << device;
    EXPECT_EQ(selected, "default");
}

} // namespace

// Every record's writer saves the settings file once, whatever the number of
// values it writes, and a record that cannot be saved whole is not saved at
// all. The saves are counted by the kernel (inotify), the failure is a real
// one (a file-size limit, as on a full disk).

#include "Portable/Settings/AppearanceSettings.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/AudioSettingsPersistence.h"
#include "Portable/Settings/DocumentSwitcherSettings.h"
#include "Portable/Settings/FileStreamingSettings.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Settings/NetworkSyncSettings.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include "AudioSettingsFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A record of the three slots as the stream controller builds it, every
// slot with devices, so that every table of pairs is written.
AudioSettings audioRecord()
{
    AudioSettings settings;
    settings.appendHostApiSettings(std::make_unique<WindowsMultimediaAudioSettings>(
        devices({{0, "Stereo card (hw:0,0)", 2, 2}, {1, "Eight out (hw:2,0)", 0, 8}})));
    settings.appendHostApiSettings(
        std::make_unique<DirectSoundAudioSettings>(devices({{3, "default", 2, 2}})));
    AudioHostApiDevices jack = devices({{6, "system", 4, 4}});
    jack.bufferSizes = AudioBufferSizeRange{128, 128, 128, 0};
    settings.appendHostApiSettings(std::make_unique<AsioAudioSettings>(jack));
    for (int32_t i = 0; i < settings.countHostApis(); ++i)
        settings.hostApiSettings(i)->resetToDefaults();
    settings.setSelectedHostApi(2);
    return settings;
}

class RecordWritersTest : public AudioSettingsFolderFixture
{
protected:
    // The number of times call replaced the settings file. The store never
    // writes the file in place: each save creates a temporary file and
    // renames it over the file, which the kernel reports as one "moved to"
    // of its name in the folder. (The creations are watched too: the kernel
    // merges like events that follow each other unread.)
    int savesDuring(const std::function<void()>& call)
    {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        EXPECT_GE(::inotify_add_watch(watch, folder_.c_str(), IN_CREATE | IN_MOVED_TO), 0);
        call();
        int saves = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(watch, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_Q_OVERFLOW)
                    saves = INT_MAX;
                else if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                         std::strcmp(event->name, "settings.conf") == 0 && saves < INT_MAX)
                    ++saves;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        return saves;
    }
};

TEST_F(RecordWritersTest, EveryRecordIsSavedWithOneSave)
{
    const AudioSettings audio = audioRecord();
    MidiAndSyncSettings midi;
    midi.setGenerateSyncOffset(12.5);
    NetworkSyncSettings network;
    network.setSyncInPort(7001);
    network.setSyncOutPort(7002);
    network.setSyncOutAddress("127.0.0.1");
    FileStreamingSettings streaming;
    AppearanceSettings appearance;
    StartupActionsSettings startup;
    DocumentSwitcherSettings switcher;

    struct Case
    {
        const char* record;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"audio", [&] { writeAudioSettings(audio); }},
        {"MIDI and sync", [&] { writeMidiAndSyncSettings(midi); }},
        {"network sync", [&] { writeNetworkSyncSettings(network); }},
        {"file streaming", [&] { writeIoParameters(streaming); }},
        {"appearance", [&] { writeAppearanceSettings(appearance); }},
        {"start-up actions", [&] { writeStartupActionsSettings(startup); }},
        {"document switcher", [&] { writeDocumentSwitcherSettings(switcher); }},
    };
    // Each twice: into a file without the record's sections, and over them.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases)
            EXPECT_EQ(savesDuring(c.write), 1) << c.record << ", round " << round;
    }

    forgetLoadedSettings();
    AudioSettings readAudio = audioRecord();
    readAudioSettings(readAudio);
    EXPECT_EQ(readAudio.selectedHostApi(), 2);
    EXPECT_EQ(readAudio.hostApiSettings(2)->outputPair(1), audio.hostApiSettings(2)->outputPair(1));
    NetworkSyncSettings readNetwork;
    readNetworkSyncSettings(readNetwork);
    EXPECT_EQ(readNetwork.syncOutPort(), 7002);
}

// A save that the file system refuses half-way (the file may not grow past
// a limit, as on a full disk) leaves the settings file as it was: none of the
// record's values is kept, and the writer says so.
TEST_F(RecordWritersTest, ARecordThatCannotBeSavedWholeIsNotSavedAtAll)
{
    NetworkSyncSettings network;
    network.setSyncInPort(7001);
    writeNetworkSyncSettings(network);
    const std::string before = fileText();
    ASSERT_FALSE(before.empty());

    const AudioSettings audio = audioRecord();
    const pid_t child = startChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for a few values more, far from the whole record.
        const rlim_t limit = before.size() + 2048;
        const rlimit fileSize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return false;
        forgetLoadedSettings();
        try {
            writeAudioSettings(audio);
        } catch (const std::exception&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(exitedCleanly(child));
    EXPECT_EQ(fileText(), before);
}

} // namespace

// The audio settings in the settings store: what is written, what reads back,
// and how stored values from outside (another version, a hand-edited file,
// devices that went away) are taken.

#include "Portable/Settings/AudioSettingsPersistence.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Portable/Settings/AsioEnabled.h"
#include "Portable/Settings/AudioSettings.h"
#include "Win32/Audio/AsioAudioSettings.h"
#include "Win32/Audio/DirectSoundAudioSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include "AudioSettingsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using Pair = AudioChannelPair;
constexpr int32_t none = HostApiSpecificAudioSettings::DEVICE_INDEX_NONE;

// Each test starts from a fresh settings folder with the ASIO slot in use. Values go in either
// through writeAudioSettings or directly through store, and come out through readBack into a new
// record or through storedString and storedInt, which look at the stored form itself.
class AudioSettingsPersistenceTest : public AudioSettingsFolderFixture
{
protected:
    // The record as the stream controller builds it: the three slots over
    // fixed devices, in their order.
    static AudioSettings newRecord()
    {
        AudioSettings settings;
        // The order of the three appends is what alsa, plug and jack rely on, as they fetch slots
        // 0, 1 and 2. Each device is given with its number, name, input channels and output
        // channels.
        settings.appendHostApiSettings(
            std::make_unique<WindowsMultimediaAudioSettings>(devices({{0, "Stereo card (hw:0,0)", 2, 2},
                                                                      {1, "Mono mic (hw:1,0)", 1, 0},
                                                                      {2, "Eight out (hw:2,0)", 0, 8}})));
        settings.appendHostApiSettings(std::make_unique<DirectSoundAudioSettings>(
            devices({{3, "default", 2, 2}, {4, "dmix", 0, 2}, {5, "dsnoop", 2, 0}})));
        AudioHostApiDevices jack = devices({{6, "system", 4, 4}});
        jack.bufferSizes = AudioBufferSizeRange{128, 128, 128, 0};
        settings.appendHostApiSettings(std::make_unique<AsioAudioSettings>(jack));
        return settings;
    }

    static WindowsMultimediaAudioSettings& alsa(const AudioSettings& settings)
    {
        // The cast to a reference throws std::bad_cast if slot 0 holds another type. The result
        // can be modified although the record comes in as const, so the same accessor serves for
        // setting up and for checking.
        return dynamic_cast<WindowsMultimediaAudioSettings&>(*settings.hostApiSettings(0));
    }
    static DirectSoundAudioSettings& plug(const AudioSettings& settings)
    {
        return dynamic_cast<DirectSoundAudioSettings&>(*settings.hostApiSettings(1));
    }
    static AsioAudioSettings& jack(const AudioSettings& settings)
    {
        return dynamic_cast<AsioAudioSettings&>(*settings.hostApiSettings(2));
    }

    AudioSettings readBack()
    {
        // Has to come before the read: tests change or delete the stored settings between two
        // calls, and values still held in memory would hide that. The new record likewise carries
        // over nothing from the one that was written.
        forgetLoadedSettings();
        AudioSettings settings = newRecord();
        readAudioSettings(settings);
        return settings;
    }

    void store(const std::string& section, const std::function<void(PersistentSettingsStore&)>& write)
    {
        auto settingsStore = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        // A failed ASSERT_TRUE returns from this helper only; the calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(settingsStore->openSectionForWriting(section, true));
        write(*settingsStore);
    }

    bool sectionExists(const std::string& section)
    {
        auto settingsStore = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        return settingsStore->openSectionForReading(section);
    }

    std::string storedString(const std::string& section, const std::string& name)
    {
        auto settingsStore = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        // EXPECT_TRUE and not ASSERT_TRUE, because the fatal form cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(settingsStore->openSectionForReading(section)) << section;
        bool found = false;
        std::string value = settingsStore->readString(name, "<absent>", &found);
        return value;
    }

    int32_t storedInt(const std::string& section, const std::string& name)
    {
        auto settingsStore = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        EXPECT_TRUE(settingsStore->openSectionForReading(section)) << section;
        // The default is a number no test stores, so a missing entry cannot pass for an expected 0
        // or 1.
        return settingsStore->readInt(name, -12345);
    }
};

TEST_F(AudioSettingsPersistenceTest, EverySlotReadsBackAsWritten)
{
    AudioSettings settings = newRecord();
    for (int32_t i = 0; i < settings.countHostApis(); ++i)
        settings.hostApiSettings(i)->resetToDefaults();
    settings.setSelectedHostApi(1);
    // The rate and the buffer sizes set on the first two slots differ from the 44100 and 4096 that
    // other tests get as defaults, so a read that did nothing would be noticed.
    settings.setSampleRate(96000.0);
    settings.setDitherOutput(true);
    alsa(settings).setInputBufferSize(512);
    alsa(settings).setInputBufferCount(2);
    alsa(settings).setOutputBufferSize(1024);
    alsa(settings).setOutputBufferCount(8);
    alsa(settings).setOverdrive(true);
    alsa(settings).inputPair(1) = Pair{1, 0, 0};
    // The device number counts only devices with outputs: "Mono mic" has none, so 1 means "Eight
    // out", third in the list, as the stored name checked below confirms. Channels 7 and 6 are its
    // last two, in swapped order.
    alsa(settings).outputPair(4) = Pair{1, 7, 6};
    alsa(settings).previewPair(0) = Pair{none, 0, 0};
    plug(settings).selectOutputDevice(1);
    plug(settings).setOutputBufferSize(32768);
    plug(settings).selectInputDevice(1);
    plug(settings).setInputBufferSize(256);
    jack(settings).setOpenAllChannels(false);
    jack(settings).outputPair(1) = Pair{0, 3, 2};
    writeAudioSettings(settings);

    const AudioSettings read = readBack();
    EXPECT_EQ(read.selectedHostApi(), 1);
    EXPECT_EQ(read.sampleRate(), 96000.0);
    EXPECT_TRUE(read.ditherOutput());
    EXPECT_EQ(alsa(read).inputBufferSize(), 512);
    EXPECT_EQ(alsa(read).inputBufferCount(), 2);
    EXPECT_EQ(alsa(read).outputBufferSize(), 1024);
    EXPECT_EQ(alsa(read).outputBufferCount(), 8);
    EXPECT_TRUE(alsa(read).overdrive());
    EXPECT_EQ(plug(read).selectedOutputDevice(), 1);
    EXPECT_EQ(plug(read).outputBufferSize(), 32768);
    EXPECT_EQ(plug(read).selectedInputDevice(), 1);
    EXPECT_EQ(plug(read).inputBufferSize(), 256);
    EXPECT_FALSE(jack(read).openAllChannels());
    EXPECT_EQ(jack(read).bufferSize(), 128);
    // Compares every pair of every slot, including those left at their defaults. The ASSERT forms
    // end the test at the first mismatch, so one fault does not produce a message for each pair.
    for (int32_t h = 0; h < settings.countHostApis(); ++h) {
        const HostApiSpecificAudioSettings& written = *settings.hostApiSettings(h);
        const HostApiSpecificAudioSettings& back = *read.hostApiSettings(h);
        for (int32_t i = 0; i < HostApiSpecificAudioSettings::PAIR_COUNT; ++i) {
            // A pair without a device reads back as {-1, 0, 0} whatever its
            // channels were.
            auto expected = [](Pair pair) { return pair.device == none ? Pair{none, 0, 0} : pair; };
            ASSERT_EQ(back.inputPair(i), expected(written.inputPair(i))) << written.hostApiName() << " " << i;
            ASSERT_EQ(back.outputPair(i), expected(written.outputPair(i)))
                << written.hostApiName() << " " << i;
            ASSERT_EQ(back.previewPair(i), expected(written.previewPair(i)))
                << written.hostApiName() << " " << i;
        }
    }

    // The stored form: names, not indices, and "None", 0, 1 for no device.
    EXPECT_EQ(storedString("Audio Settings", "Host API"), "DirectSound");
    EXPECT_EQ(storedString("Audio Settings\\Windows Multimedia", "AudioOutputDevice_4"),
              "Eight out (hw:2,0)");
    EXPECT_EQ(storedString("Audio Settings\\DirectSound", "OutputDevice"), "dmix");
    EXPECT_EQ(storedString("Audio Settings\\ASIO", "Device"), "system");
    EXPECT_EQ(storedString("Audio Settings\\Windows Multimedia", "SoundfilePreviewDevice_0"), "None");
    EXPECT_EQ(storedInt("Audio Settings\\Windows Multimedia", "SoundfilePreviewLeftChannel_0"), 0);
    // The pair written was {none, 0, 0}, so the stored 1 is not its right channel: a pair without
    // a device is stored with fixed channels 0 and 1.
    EXPECT_EQ(storedInt("Audio Settings\\Windows Multimedia", "SoundfilePreviewRightChannel_0"), 1);
    EXPECT_EQ(storedInt("Audio Settings\\Windows Multimedia", "AudioInputRightChannel_127"), 1);
}

TEST_F(AudioSettingsPersistenceTest, NoSelectionIsStoredAsNoneAndReadsBackAsTheFirstHostApi)
{
    // Neither resetToDefaults nor setSelectedHostApi is called here, so the record is written with
    // no host API selected.
    AudioSettings settings = newRecord();
    writeAudioSettings(settings);
    EXPECT_EQ(storedString("Audio Settings", "Host API"), "None");
    EXPECT_EQ(readBack().selectedHostApi(), 0);

    // Nothing stored at all: the first host API at its defaults.
    std::filesystem::remove(settingsFile());
    const AudioSettings fresh = readBack();
    EXPECT_EQ(fresh.selectedHostApi(), 0);
    EXPECT_EQ(fresh.sampleRate(), 44100.0);
    EXPECT_EQ(alsa(fresh).outputPair(0), (Pair{0, 0, 1}));
}

TEST_F(AudioSettingsPersistenceTest, StoredValuesOutsideWhatIsOfferedAreIgnored)
{
    // "Core Audio" matches the name of no slot, so the first one is selected, and the rate of 1e12
    // gives way to 44100.
    store("Audio Settings", [](PersistentSettingsStore& s) {
        s.writeString("Host API", "Core Audio");
        s.writeDouble("SampleRate", 1e12);
    });
    store("Audio Settings\\Windows Multimedia", [](PersistentSettingsStore& s) {
        s.writeInt("inputBufferSize", 4097);
        s.writeInt("outputBufferCount", 0);
        s.writeInt("outputBufferSize", -512);
    });
    store("Audio Settings\\DirectSound", [](PersistentSettingsStore& s) {
        s.writeString("OutputDevice", "HDMI that was unplugged");
        s.writeInt("outputBufferSize", 100);
    });
    store("Audio Settings\\ASIO", [](PersistentSettingsStore& s) { s.writeInt("bufferSize", 64); });
    AudioSettings read = readBack();
    EXPECT_EQ(read.selectedHostApi(), 0);
    EXPECT_EQ(read.sampleRate(), 44100.0);
    // Refused values give the default and not the nearest allowed value: a DirectSound size of 100
    // becomes 4096 although 256 is accepted, and a buffer count of 0 becomes 4. The ASIO size 64
    // lies below the device's only size, 128.
    EXPECT_EQ(alsa(read).inputBufferSize(), 4096);
    EXPECT_EQ(alsa(read).outputBufferCount(), 4);
    EXPECT_EQ(alsa(read).outputBufferSize(), 4096);
    EXPECT_EQ(plug(read).selectedOutputDevice(), 0);
    EXPECT_EQ(plug(read).outputBufferSize(), 4096);
    EXPECT_EQ(jack(read).bufferSize(), 128);

    // NaN needs its own case because every ordered comparison with it is false, so a check written
    // as "refuse if rate <= 0" would let it through.
    for (const double rate : {0.0, -48000.0, std::nan("")}) {
        store("Audio Settings", [rate](PersistentSettingsStore& s) { s.writeDouble("SampleRate", rate); });
        EXPECT_EQ(readBack().sampleRate(), 44100.0) << rate;
    }
    // An ordinary rate other than the default must still be accepted, or the refusals above would
    // prove nothing.
    store("Audio Settings", [](PersistentSettingsStore& s) { s.writeDouble("SampleRate", 22050.0); });
    EXPECT_EQ(readBack().sampleRate(), 22050.0);
}

TEST_F(AudioSettingsPersistenceTest, StoredChannelsPastTheDeviceFallBack)
{
    // Channels count from 0, so 2 is already one past the end of a stereo device. A stereo case
    // with a channel outside 0 to 1 comes back as 0 and 1, and a mono one as 0 and 0, while the
    // valid swapped pair 1, 0 is kept as stored.
    struct Case
    {
        const char* device;
        int32_t left;
        int32_t right;
        Pair expected;
    };
    // Input pairs of the ALSA slot: device 0 is a stereo card, device 1 a
    // mono microphone.
    const std::vector<Case> cases{
        {"Stereo card (hw:0,0)", 1, 0, {0, 1, 0}}, {"Stereo card (hw:0,0)", 7, 1, {0, 0, 1}},
        {"Stereo card (hw:0,0)", 0, 7, {0, 0, 1}}, {"Stereo card (hw:0,0)", -1, -5, {0, 0, 1}},
        {"Stereo card (hw:0,0)", 2, 2, {0, 0, 1}}, {"Mono mic (hw:1,0)", 7, 7, {1, 0, 0}},
        {"Mono mic (hw:1,0)", 0, 1, {1, 0, 0}},    {"None", 1, 1, {none, 0, 0}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The position in the table doubles as the pair number, so case 5 is stored under
        // AudioInputDevice_5 and all cases are checked with a single read.
        const std::string n = std::to_string(i);
        store("Audio Settings\\Windows Multimedia", [&](PersistentSettingsStore& s) {
            s.writeString("AudioInputDevice_" + n, c.device);
            s.writeInt("AudioInputLeftChannel_" + n, c.left);
            s.writeInt("AudioInputRightChannel_" + n, c.right);
        });
    }
    // A device that is gone keeps the default pair; a pair without a stored
    // device has none.
    store("Audio Settings\\Windows Multimedia", [](PersistentSettingsStore& s) {
        s.writeString("AudioOutputDevice_0", "USB headset (hw:3,0)");
        // This left channel must not survive: with the device unknown, the whole pair is expected
        // to be the default {0, 0, 1}, not one starting at channel 1.
        s.writeInt("AudioOutputLeftChannel_0", 1);
    });

    const AudioSettings read = readBack();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(alsa(read).inputPair(static_cast<int32_t>(i)), cases[i].expected)
            << cases[i].device << " " << cases[i].left << " " << cases[i].right;
    }
    EXPECT_EQ(alsa(read).outputPair(0), (Pair{0, 0, 1}));
    // No device name was stored for this output pair or the preview pair, which differs from pair
    // 0, whose stored name matched no device.
    EXPECT_EQ(alsa(read).outputPair(1), (Pair{none, 0, 0}));
    EXPECT_EQ(alsa(read).previewPair(0), (Pair{none, 0, 0}));
}

TEST_F(AudioSettingsPersistenceTest, TheJackSlotIsNeitherReadNorWrittenWhileKeptOutOfUse)
{
    store("Audio Settings", [](PersistentSettingsStore& s) { s.writeString("Host API", "ASIO"); });
    store("Audio Settings\\ASIO", [](PersistentSettingsStore& s) { s.writeBool("openAllChannels", false); });
    // Shows first that the stored selection and switch do take effect while the slot is in use, so
    // the different results below come from setAsioEnabled(false) alone.
    EXPECT_EQ(readBack().selectedHostApi(), 2);
    EXPECT_FALSE(jack(readBack()).openAllChannels());

    setAsioEnabled(false);
    AudioSettings read = readBack();
    // The stored host API still says ASIO, but a slot out of use cannot be selected, so the first
    // one is taken; openAllChannels stays at true in place of the stored false.
    EXPECT_EQ(read.selectedHostApi(), 0);
    EXPECT_TRUE(jack(read).openAllChannels());

    // Writing leaves the stored JACK section as it was.
    jack(read).setOpenAllChannels(true);
    writeAudioSettings(read);
    EXPECT_EQ(storedInt("Audio Settings\\ASIO", "openAllChannels"), 0);
    // The section holds only the value the test put there. Writing the slot would have added its
    // pair names, so an absent name shows that nothing at all was written.
    EXPECT_EQ(storedString("Audio Settings\\ASIO", "AudioInputDevice_0"), "<absent>");
}

TEST_F(AudioSettingsPersistenceTest, TheMmcssSwitchIsKeptOnlyWhereTheSystemHasIt)
{
    // The flag is set before the system is said to have the switch, and then not even the section
    // is created. Once the switch is available, the same flag is stored as 1.
    AudioSettings settings = newRecord();
    settings.setDisableDwmMmcssScheduling(true);
    writeAudioSettings(settings);
    EXPECT_FALSE(sectionExists("Audio Settings\\Windows MMCSS Settings"));

    settings.setDwmMmcssSwitchAvailable(true);
    writeAudioSettings(settings);
    EXPECT_EQ(storedInt("Audio Settings\\Windows MMCSS Settings", "WinDisableDwmMmcssScheduling"), 1);

    // readBack builds a record without the switch, so the stored 1 is not taken over.
    AudioSettings without = readBack();
    EXPECT_FALSE(without.disableDwmMmcssScheduling());
    // The steps of readBack are repeated by hand because the switch has to be made available
    // between building the record and reading into it.
    forgetLoadedSettings();
    AudioSettings with = newRecord();
    with.setDwmMmcssSwitchAvailable(true);
    readAudioSettings(with);
    EXPECT_TRUE(with.disableDwmMmcssScheduling());
}

} // namespace

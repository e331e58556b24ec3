// The device endpoint pool: registration, its notifications, and the names
// the endpoints' ports take from the device settings.

#include "PatchTestSupport.h"

#include "Portable/Foundation/DeviceDescriptor.h"
#include "Portable/Settings/AudioSettings.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Win32/Audio/WindowsMultimediaAudioSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using namespace patchtest;

// Hands out copies of one settings record and counts what comes back, as
// the engine's settings sources do.
template <class S>
class CopyingSource : public SettingsSourceInterface<S>
{
public:
    explicit CopyingSource(const S& settings) : settings_(settings) {}
    // Each call gives out a new heap copy, which the caller must hand back through
    // releaseSettings. The counter holds the copies still out, so a test can expect 0 at the end
    // to prove that none was kept.
    S* currentSettings() override
    {
        ++outstanding_;
        return new S(settings_);
    }
    // Null is accepted and not counted, since no copy was given out for it.
    void releaseSettings(S* settings) override
    {
        if (settings != nullptr)
            --outstanding_;
        delete settings;
    }
    void applySettings(const S& settings) override { settings_ = settings; }

    // Public so that a test can change the record in place. The change shows in the next copy, not
    // in copies already handed out.
    S settings_;
    int outstanding_ = 0;
};

// A record whose selected host API offers one device, "Line", with two
// input and two output channels, routed to pair 0 only.
AudioSettings lineOnPairZero()
{
    AudioHostApiDevices devices;
    devices.hostApiIndex = 0;
    devices.devices.push_back({3, "Line", 2, 2});
    auto hostApi = std::make_unique<WindowsMultimediaAudioSettings>(devices);
    // The defaults are what route pair 0 to the device. They must be set before the move below,
    // after which hostApi is empty.
    hostApi->resetToDefaults();
    AudioSettings settings;
    settings.appendHostApiSettings(std::move(hostApi));
    settings.setSelectedHostApi(0);
    return settings;
}

// Keeps the announcements in the order they arrive, so that a test can compare processor, number
// and sequence in one step.
struct Recorder
{
    void heard(const VLIOPool::IOSignalProcessorCreatedNotification& n)
    {
        log.emplace_back(n.contraption(), n.number());
    }
    std::vector<std::pair<SignalProcessor*, int32_t>> log;
};

class VLIOPoolTest : public testing::Test
{
protected:
    // Inputs and outputs report to separate recorders, so an announcement sent through the wrong
    // notifier shows up in the wrong log.
    VLIOPoolTest()
    {
        pool.inputNotifier().addListener(&inputs, &Recorder::heard);
        pool.outputNotifier().addListener(&outputs, &Recorder::heard);
    }
    // Members are destroyed in reverse order, so the recorders go before the pool. Removing the
    // listeners here keeps the pool from holding pointers to recorders that no longer exist.
    ~VLIOPoolTest() override
    {
        pool.inputNotifier().removeListener(&inputs, &Recorder::heard);
        pool.outputNotifier().removeListener(&outputs, &Recorder::heard);
    }

    VLIOPool pool{nullptr};
    Recorder inputs;
    Recorder outputs;
    EffectSP a{"A", nullptr};
    EffectSP b{"B", nullptr};
};

TEST_F(VLIOPoolTest, AudioEndpointsAreAnnouncedEachTimeTheyRegisterAndMidiOnesNever)
{
    pool.registerAuxIn(&a, 5);
    EXPECT_EQ(pool.auxIn(5), &a);
    EXPECT_EQ(pool.input(5), &a);
    // Unregistering takes the number first and the processor second, the reverse of registering.
    // It sends no announcement: the log below holds only the two registrations.
    pool.unregisterAuxIn(5, &a);
    EXPECT_EQ(pool.auxIn(5), nullptr);
    pool.registerAuxIn(&b, 5);
    EXPECT_EQ(inputs.log, (std::vector<std::pair<SignalProcessor*, int32_t>>{{&a, 5}, {&b, 5}}));

    // The sound endpoint is announced as number 0 and an aux endpoint under its own number. The
    // lookup by output() uses the same numbering.
    pool.registerSoundOut(&a);
    pool.registerAuxOut(&b, 127);
    EXPECT_EQ(pool.output(0), &a);
    EXPECT_EQ(pool.output(127), &b);
    EXPECT_EQ(outputs.log, (std::vector<std::pair<SignalProcessor*, int32_t>>{{&a, 0}, {&b, 127}}));

    pool.registerMidiIn(&a, 3);
    pool.registerMidiOut(&b, 8);
    EXPECT_EQ(pool.midiIn(3), &a);
    EXPECT_EQ(pool.midiOut(8), &b);
    EXPECT_EQ(inputs.log.size(), 2u);
    EXPECT_EQ(outputs.log.size(), 2u);
    pool.unregisterMidiIn(3, &a);
    EXPECT_EQ(pool.midiIn(3), nullptr);
}

using VLIOPoolDeathTest = VLIOPoolTest;

// EXPECT_DEATH runs its statement in a child process, so the failed call leaves this pool as it
// was. The second argument is a regular expression matched against the error output, which is why
// the brackets are escaped. Rewording one of the checked conditions in the pool means changing its
// pattern here too.
TEST_F(VLIOPoolDeathTest, ASlotTakenTwiceOrFreedByAnotherIsAProgrammingError)
{
    pool.registerSoundIn(&a);
    EXPECT_DEATH(pool.registerSoundIn(&b), "soundIn_ == NULL");
    pool.registerAuxOut(&a, 2);
    EXPECT_DEATH(pool.unregisterAuxOut(2, &b), "auxOuts_\\[ num - 1 \\] == auxOut");
    EXPECT_DEATH(pool.registerAuxIn(&a, 128), "num > 0");
    EXPECT_DEATH(pool.registerMidiIn(&a, 9), "num > 0 && num <= midiInCount_");
    pool.registerMidiOut(&a, 1);
    EXPECT_DEATH(pool.registerMidiOut(&b, 1), "midiOuts_\\[ num - 1 \\] == NULL");
}

// Names are looked up by pair and side, and the channel is shown counting from 1, so side 0 of
// pair 0, on channel 0, reads "Line : 1".
TEST(DeviceEndpointNamesTest, AudioPortsAreNamedAfterTheRoutedDeviceAndChannel)
{
    CopyingSource<AudioSettings> source(lineOnPairZero());
    EXPECT_EQ(deviceInputChannelName(&source, 0, 0), "From Audio Device (Line : 1)");
    EXPECT_EQ(deviceInputChannelName(&source, 0, 1), "From Audio Device (Line : 2)");
    EXPECT_EQ(deviceOutputChannelName(&source, 0, 1), "To Audio Device (Line : 2)");
    // Pair 2 has no device.
    EXPECT_EQ(deviceInputChannelName(&source, 2, 0), "From Audio Device (No Device Selected)");
    EXPECT_EQ(deviceInputChannelName(&source, 2, 1), "From Audio Device (No Device Selected)");
    EXPECT_EQ(deviceOutputChannelName(&source, 2, 0), "To Audio Device (No Device Selected)");
    // Settings that name a device the host API no longer offers.
    source.settings_.selectedHostApiSettings()->inputPair(4) = AudioChannelPair{7, 0, 1};
    EXPECT_EQ(deviceInputChannelName(&source, 4, 0), "From Audio Device (No Device Selected)");
    // Every copy went back.
    EXPECT_EQ(source.outstanding_, 0);
    // Without an engine there is no source.
    EXPECT_EQ(deviceOutputChannelName(nullptr, 0, 0), "To Audio Device (No Device Selected)");
}

TEST(DeviceEndpointNamesTest, MidiPortsAreNamedAfterTheirDevices)
{
    MidiAndSyncSettings settings;
    // The two strings differ on purpose: the port name must show the first, "Keys", and not
    // "Keys#1".
    settings.setControllerDevice(2, DeviceDescriptor("Keys", "Keys#1"));
    settings.setControllerDevice(3, DeviceDescriptor::none());
    settings.setOutputDevice(0, DeviceDescriptor("Synth Module", "Synth Module"));
    settings.setOutputDevice(1, DeviceDescriptor::none());
    CopyingSource<MidiAndSyncSettings> source(settings);
    EXPECT_EQ(deviceMidiInputName(&source, 2), "From MIDI Device (Keys)");
    EXPECT_EQ(deviceMidiInputName(&source, 3), "From MIDI Device (No Device Selected)");
    EXPECT_EQ(deviceMidiOutputName(&source, 0), "To MIDI Device (Synth Module)");
    EXPECT_EQ(deviceMidiOutputName(&source, 1), "To MIDI Device (No Device Selected)");
    EXPECT_EQ(source.outstanding_, 0);
}

// The endpoints of a patch name their ports through the patch's pool, from
// the sources the engine set.
TEST(DeviceEndpointNamesTest, EndpointsInAPatchNameTheirPortsFromTheEnginesSettings)
{
    VLPatch patch;
    CopyingSource<AudioSettings> audio(lineOnPairZero());
    // The second source, for MIDI, is left null, so the pool's MIDI names must fall back to the
    // text for no device.
    patch.ioPool().setDeviceSettingsSources(&audio, nullptr);
    SignalProcessor* soundIn = create(patch, "SoundIn");
    SignalProcessor* auxIn = create(patch, "AuxIn5");
    // The two outlets of SoundIn follow the left and right sides of pair 0, the only pair routed
    // to "Line". AuxIn5 belongs to another pair and so finds no device.
    EXPECT_EQ(soundIn->audioOutletName(0), "From Audio Device (Line : 1)");
    EXPECT_EQ(soundIn->audioOutletName(1), "From Audio Device (Line : 2)");
    EXPECT_EQ(auxIn->audioOutletName(0), "From Audio Device (No Device Selected)");
    EXPECT_EQ(patch.ioPool().deviceMidiInputName(0), "From MIDI Device (No Device Selected)");
}

} // namespace

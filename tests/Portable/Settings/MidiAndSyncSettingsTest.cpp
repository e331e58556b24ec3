/*
 * Checks how the chosen MIDI devices, MIDI system, sync offsets and sync-out pattern are
 * defaulted, stored in the "MidiAndSync" section, read back and validated, and how device choices
 * are listed. The fixture points JACK at a server that does not exist; tests that need devices
 * call startDevices, which runs a private server and records its devices in input_ and output_.
 * Tests then write the section raw or through writeMidiAndSyncSettings and load it with readBack,
 * which drops the loaded settings first. The MIDI system is a process-wide choice, so SetUp sets
 * it and TearDown puts the default back.
 */
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Portable/Foundation/DeviceList.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Win32/Midi/MidiSystem.h"

#include "Support/JackMidiDumpPeer.h"
#include "Support/JackServerFixture.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using testsupport::waitUntil;

// The display name comes first and the unique name second. Neither device exists on the private
// server, so tests also use them as chosen devices that are missing.
const DeviceDescriptor keys("Keys (1)", "Keys%0");
const DeviceDescriptor pads("Pads", "Pads%0");

// By default no MIDI system answers: JACK is asked for a server that does
// not exist, so the device lists are empty whatever the machine has. Tests
// that need devices start a private JACK server with real ports.
class MidiAndSyncSettingsTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        // Set before a test reads settings, because the default devices come from the MIDI system
        // in use.
        setMidiSystem(MidiSystem::jack);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("JACK_DEFAULT_SERVER", "velmora-no-such-server", 1);
    }

    void TearDown() override
    {
        // The choice outlives the fixture object, so it is undone here for whatever test runs next
        // in the same process.
        setMidiSystem(defaultMidiSystem());
        SettingsFolderFixture::TearDown();
    }

    // One MIDI input device (jack_midiseq's output port) and one MIDI output
    // device (jack_midi_dump's input port) on a private server.
    void startDevices()
    {
        // The server comes first because the two programs started after it are its clients.
        ASSERT_EQ(server_.start(), "");
        ASSERT_TRUE(sequencer_.start({"jack_midiseq", "sequencer", "48000", "0", "60", "100"}));
        ASSERT_EQ(dump_.start(), "");
        // Each list is kept as it was seen: a later look may fail to reach
        // the server for a moment and list nothing.
        std::unique_ptr<DeviceList> inputs;
        std::unique_ptr<DeviceList> outputs;
        // The clients register their ports some time after they are started, so both lists are
        // polled for up to 30 seconds until each holds exactly one device.
        ASSERT_TRUE(waitUntil(
            [&] {
                inputs = midiInputDeviceNames();
                outputs = midiOutputDeviceNames();
                return inputs->count() == 1 && outputs->count() == 1;
            },
            std::chrono::seconds(30), testsupport::HEAVY_POLL));
        // Kept in the fixture because the lists end with this function.
        input_ = inputs->device(0);
        output_ = outputs->device(0);
    }

    // Opens the section for raw writes. Callers let the returned store go out of scope before they
    // call readBack, either with an inner block or by using it as a temporary.
    std::unique_ptr<PersistentSettingsStore> section()
    {
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        EXPECT_TRUE(store->openSectionForWriting("MidiAndSync", true));
        return store;
    }

    MidiAndSyncSettings readBack()
    {
        // Without this the read could be answered from settings already loaded, and the stored
        // text would go untested.
        forgetLoadedSettings();
        MidiAndSyncSettings settings;
        readMidiAndSyncSettings(settings);
        return settings;
    }

    // Members are destroyed in reverse order of declaration, so the server declared first outlives
    // both of its clients.
    testsupport::JackServer server_;
    testsupport::ChildProcess sequencer_;
    testsupport::JackMidiDumpPeer dump_;
    // Empty descriptors until startDevices has filled them.
    DeviceDescriptor input_;
    DeviceDescriptor output_;
};

// The pattern values checked here, one bar of 4/4, are the defaults that later tests expect for
// rejected input.
TEST_F(MidiAndSyncSettingsTest, WithoutDevicesOrStoredSettingsNothingIsChosen)
{
    const MidiAndSyncSettings settings = readBack();
    for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
        EXPECT_TRUE(settings.controllerDevice(i).isNone()) << i;
        EXPECT_TRUE(settings.outputDevice(i).isNone()) << i;
    }
    EXPECT_TRUE(settings.syncInDevice().isNone());
    EXPECT_TRUE(settings.syncOutDevice().isNone());
    EXPECT_FALSE(settings.quickMap14BitControlChanges());
    EXPECT_EQ(settings.chaseSyncOffset(), 0.0);
    EXPECT_EQ(settings.generateSyncOffset(), 0.0);
    EXPECT_FALSE(settings.syncOutPatternModeIsEnabled());
    EXPECT_EQ(settings.syncOutPatternLengthBars(), 1);
    EXPECT_EQ(settings.syncOutPatternNumerator(), 4);
    EXPECT_EQ(settings.syncOutPatternDenominator(), 4);
    EXPECT_FALSE(settings.hasAnyDevice());
    EXPECT_FALSE(settings.hasOutputDevice());
}

TEST_F(MidiAndSyncSettingsTest, TheDefaultsTakeTheSystemsFirstDevices)
{
    startDevices();
    const MidiAndSyncSettings settings = readBack();
    EXPECT_EQ(settings.controllerDevice(0).uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.syncInDevice().uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.syncOutDevice().uniqueName(), output_.uniqueName());
    // Ties the listed device to the dump program's own port, so the match above cannot come from
    // some other output.
    EXPECT_EQ(output_.uniqueName(), dump_.uniqueDeviceName());
    for (int32_t i = 1; i < MidiAndSyncSettings::SLOT_COUNT; ++i)
        EXPECT_TRUE(settings.controllerDevice(i).isNone()) << i;
    for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i)
        EXPECT_TRUE(settings.outputDevice(i).isNone()) << "no output slot is preset: " << i;
    EXPECT_TRUE(settings.hasAnyDevice());
    // The sync-out device is set, yet this is false: hasOutputDevice() goes by the output slots,
    // while hasAnyDevice() also takes in the others.
    EXPECT_FALSE(settings.hasOutputDevice());
}

// A record that lost every device would leave the program without MIDI on a
// system that has it: the defaults come back, the user's offsets stay.
TEST_F(MidiAndSyncSettingsTest, ARecordOfNoDevicesOnASystemWithDevicesReadsAsTheDefaults)
{
    startDevices();
    {
        auto store = section();
        // Counting in characters builds the value names directly, from ControllersDevice0 to
        // ControllersDevice7 and the same for the outputs.
        for (char slot = '0'; slot < '8'; ++slot) {
            store->writeString(std::string("ControllersDevice") + slot, DeviceDescriptor::none().toText());
            store->writeString(std::string("OutputDevice") + slot, DeviceDescriptor::none().toText());
        }
        store->writeString("SyncInDevice", DeviceDescriptor::none().toText());
        store->writeString("SyncOutDevice", DeviceDescriptor::none().toText());
        // Both offsets lie within -10000 to 10000, so they would be accepted on their own merits
        // and must survive the return to default devices.
        store->writeDouble("SyncOffset", 12.5);
        store->writeDouble("GenerateSyncOffset", -40.0);
        store->writeInt("SyncOutPatternModeTimeSignatureNumerator", 7);
    }
    const MidiAndSyncSettings settings = readBack();
    EXPECT_EQ(settings.controllerDevice(0).uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.syncInDevice().uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.syncOutDevice().uniqueName(), output_.uniqueName());
    EXPECT_EQ(settings.chaseSyncOffset(), 12.5);
    EXPECT_EQ(settings.generateSyncOffset(), -40.0);
    // The stored 7 is a valid numerator, but the pattern goes back to its defaults together with
    // the devices.
    EXPECT_EQ(settings.syncOutPatternNumerator(), 4);
}

// The MIDI system is part of the record ("MidiSystem": "ALSA" or "JACK"),
// and the devices a record starts from are those of its own system, whatever
// the process used before. Without a stored system, or with one the program
// does not know, the process's holds: on a fresh start the ALSA sequencer
// where the machine has one, JACK otherwise.
TEST_F(MidiAndSyncSettingsTest, TheMidiSystemIsStoredAndTheDefaultDevicesAreItsOwn)
{
    // The expected system is worked out here independently: the path must exist and be a character
    // device, or JACK is the answer.
    struct stat sequencer;
    EXPECT_EQ(defaultMidiSystem(), ::stat("/dev/snd/seq", &sequencer) == 0 && S_ISCHR(sequencer.st_mode)
                                       ? MidiSystem::alsaSequencer
                                       : MidiSystem::jack);
    startDevices();
    // The process is set to the other system on purpose, so that a result of JACK can come only
    // from the stored text.
    setMidiSystem(MidiSystem::alsaSequencer);
    // The temporary store is destroyed at the end of this statement, before readBack opens the
    // section again.
    section()->writeString("MidiSystem", "JACK");
    MidiAndSyncSettings settings = readBack();
    EXPECT_EQ(settings.midiSystem(), MidiSystem::jack);
    EXPECT_EQ(settings.controllerDevice(0).uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.syncInDevice().uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.syncOutDevice().uniqueName(), output_.uniqueName());
    DeviceList available;
    DeviceList unavailable;
    // The choices come from the record's own system as well, so the private server's input is
    // available and nothing is missing.
    settings.inputDeviceChoices(available, unavailable);
    EXPECT_TRUE(available.contains(input_));
    EXPECT_EQ(unavailable.count(), 0);

    // Written as its text (the JACK record read back above came from text
    // written by hand).
    for (MidiSystem system : {MidiSystem::jack, MidiSystem::alsaSequencer}) {
        // The order matters: ALSA is written last, and the read after the loop expects it.
        settings.setMidiSystem(system);
        writeMidiAndSyncSettings(settings);
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        ASSERT_TRUE(store->openSectionForReading("MidiAndSync"));
        EXPECT_EQ(store->readString("MidiSystem", ""), system == MidiSystem::jack ? "JACK" : "ALSA");
    }
    EXPECT_EQ(readBack().midiSystem(), MidiSystem::alsaSequencer);

    // An unknown text leaves the process's system in place. Reading it under ALSA and then under
    // JACK shows that the result follows the process and is not a fixed fallback.
    section()->writeString("MidiSystem", "Carrier pigeon");
    EXPECT_EQ(readBack().midiSystem(), MidiSystem::alsaSequencer);
    setMidiSystem(MidiSystem::jack);
    const MidiAndSyncSettings unknown = readBack();
    EXPECT_EQ(unknown.midiSystem(), MidiSystem::jack);
    EXPECT_EQ(unknown.controllerDevice(0).uniqueName(), input_.uniqueName());
}

TEST_F(MidiAndSyncSettingsTest, ARecordWrittenAndReadBackIsUnchanged)
{
    MidiAndSyncSettings settings;
    // Starts from a fully read record, so the slots not set below hold defaults and are compared
    // after the round trip too.
    readMidiAndSyncSettings(settings);
    // Names holding the text form's own markers must survive.
    const DeviceDescriptor hashed("Synth #2 #!", "Synth #2 #!%1");
    // Slots 0 and 7 are the two ends of the range, so an off-by-one in the loop over slots would
    // lose one of them.
    settings.setControllerDevice(0, keys);
    settings.setControllerDevice(7, hashed);
    settings.setOutputDevice(3, pads);
    settings.setOutputDevice(5, hashed);
    settings.setSyncInDevice(pads);
    settings.setSyncOutDevice(hashed);
    settings.setQuickMap14BitControlChanges(true);
    // Both offsets and the 1024 bars sit exactly on their limits, which must be accepted on the
    // way back in.
    settings.setChaseSyncOffset(-10000.0);
    settings.setGenerateSyncOffset(10000.0);
    settings.setSyncOutPatternModeIsEnabled(true);
    settings.setSyncOutPatternLengthBars(1024);
    settings.setSyncOutPatternNumerator(6);
    settings.setSyncOutPatternDenominator(8);
    writeMidiAndSyncSettings(settings);

    const MidiAndSyncSettings back = readBack();
    for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
        EXPECT_EQ(back.controllerDevice(i).displayName(), settings.controllerDevice(i).displayName()) << i;
        EXPECT_EQ(back.controllerDevice(i).uniqueName(), settings.controllerDevice(i).uniqueName()) << i;
        EXPECT_EQ(back.outputDevice(i).displayName(), settings.outputDevice(i).displayName()) << i;
        EXPECT_EQ(back.outputDevice(i).uniqueName(), settings.outputDevice(i).uniqueName()) << i;
    }
    EXPECT_EQ(back.controllerDevice(7).displayName(), "Synth #2 #!");
    EXPECT_EQ(back.syncInDevice().uniqueName(), "Pads%0");
    EXPECT_EQ(back.syncOutDevice().uniqueName(), "Synth #2 #!%1");
    EXPECT_TRUE(back.quickMap14BitControlChanges());
    EXPECT_EQ(back.chaseSyncOffset(), -10000.0);
    EXPECT_EQ(back.generateSyncOffset(), 10000.0);
    EXPECT_TRUE(back.syncOutPatternModeIsEnabled());
    EXPECT_EQ(back.syncOutPatternLengthBars(), 1024);
    EXPECT_EQ(back.syncOutPatternNumerator(), 6);
    EXPECT_EQ(back.syncOutPatternDenominator(), 8);
    EXPECT_TRUE(back.hasOutputDevice());

    // The value names, as other versions of the program read them.
    forgetLoadedSettings();
    // Reads by literal value name instead of through readMidiAndSyncSettings. If a name were
    // changed in both the reader and the writer, the round trip above would still pass and only
    // these checks would fail.
    auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    ASSERT_TRUE(store->openSectionForReading("MidiAndSync"));
    bool found = false;
    EXPECT_EQ(store->readString("ControllersDevice0", "", &found), keys.toText());
    EXPECT_EQ(store->readString("OutputDevice3", "", &found), pads.toText());
    // A slot without a device is written out as the text of the none descriptor, not left out of
    // the section.
    EXPECT_EQ(store->readString("OutputDevice0", "", &found), "None#!");
    EXPECT_TRUE(store->readBool("QuickMap14BitControlChanges", false, &found));
    EXPECT_EQ(store->readInt("SyncOutPatternModePatternLengthBars", 0, &found), 1024);
    EXPECT_EQ(store->readInt("SyncOutPatternModeTimeSignatureDenominator", 0, &found), 8);
}

// Stored numbers are outside input: out of range, they keep the defaults.
TEST_F(MidiAndSyncSettingsTest, StoredValuesOutsideTheirRangesKeepTheDefaults)
{
    struct Case
    {
        double offset;
        int32_t bars;
        int32_t numerator;
        int32_t denominator;
        double expectedOffset;
        int32_t expectedBars;
        int32_t expectedNumerator;
        int32_t expectedDenominator;
    };
    // The accepted ranges are -10000 to 10000 for offsets, 1 to 1024 for bars and numerator, and 1
    // to 32 for the denominator, limits included. Values outside are not clamped: a numerator of
    // 1025 gives 4, not 1024, and an offset of 10000.001 gives 0.
    const Case cases[] = {
        {10000.0, 1024, 1024, 32, 10000.0, 1024, 1024, 32},
        {10000.001, 0, 1025, 33, 0.0, 1, 4, 4},
        {-10000.0, 1, 1, 1, -10000.0, 1, 1, 1},
        {-10000.5, -3, 0, 0, 0.0, 1, 4, 4},
    };
    for (const Case& c : cases) {
        {
            auto store = section();
            // Naming a device keeps this from being a record of no devices, which has a reading
            // rule of its own that resets the pattern.
            store->writeString("SyncInDevice", pads.toText());
            store->writeDouble("SyncOffset", c.offset);
            store->writeDouble("GenerateSyncOffset", c.offset);
            store->writeInt("SyncOutPatternModePatternLengthBars", c.bars);
            store->writeInt("SyncOutPatternModeTimeSignatureNumerator", c.numerator);
            store->writeInt("SyncOutPatternModeTimeSignatureDenominator", c.denominator);
        }
        const MidiAndSyncSettings settings = readBack();
        EXPECT_EQ(settings.chaseSyncOffset(), c.expectedOffset) << c.offset;
        EXPECT_EQ(settings.generateSyncOffset(), c.expectedOffset) << c.offset;
        EXPECT_EQ(settings.syncOutPatternLengthBars(), c.expectedBars) << c.bars;
        EXPECT_EQ(settings.syncOutPatternNumerator(), c.expectedNumerator) << c.numerator;
        EXPECT_EQ(settings.syncOutPatternDenominator(), c.expectedDenominator) << c.denominator;
    }
}

// An empty text and a bare "#!" carry no name, so they count as no stored value and the system's
// first device is used. This differs from "None#!", the text of the none descriptor.
TEST_F(MidiAndSyncSettingsTest, DeviceTextsThatNameNothingKeepTheDefault)
{
    startDevices();
    {
        auto store = section();
        store->writeString("SyncInDevice", "");
        store->writeString("SyncOutDevice", "#!");
        store->writeString("ControllersDevice0", "#!");
        // One real name in the record rules out the other route to the defaults, the one taken
        // when a record holds no device at all. The defaults expected below must then come from
        // each unusable text itself.
        store->writeString("OutputDevice1", pads.toText());
    }
    const MidiAndSyncSettings settings = readBack();
    EXPECT_EQ(settings.syncInDevice().uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.syncOutDevice().uniqueName(), output_.uniqueName());
    EXPECT_EQ(settings.controllerDevice(0).uniqueName(), input_.uniqueName());
    EXPECT_EQ(settings.outputDevice(1).uniqueName(), "Pads%0");
}

TEST_F(MidiAndSyncSettingsTest, DevicesCompareByUniqueNameOnly)
{
    MidiAndSyncSettings a;
    readMidiAndSyncSettings(a);
    a.setControllerDevice(2, keys);
    a.setOutputDevice(4, pads);
    MidiAndSyncSettings b(a);
    EXPECT_TRUE(a.sameControllerDevices(b));
    EXPECT_TRUE(a.sameOutputDevices(b));

    // Same unique name under another display name: the devices still count as the same. The next
    // change does the reverse, keeping "Keys (1)" but moving to "Keys%1", and must be seen as a
    // difference.
    b.setControllerDevice(2, DeviceDescriptor("Keys", "Keys%0"));
    EXPECT_TRUE(a.sameControllerDevices(b)) << "only the display name differs";
    b.setControllerDevice(2, DeviceDescriptor("Keys (1)", "Keys%1"));
    EXPECT_FALSE(a.sameControllerDevices(b));
    EXPECT_TRUE(a.sameOutputDevices(b));
    // Slot 7 is empty in the other record, so this also covers a device against none, in the last
    // slot.
    b.setOutputDevice(7, keys);
    EXPECT_FALSE(a.sameOutputDevices(b));

    // assign and clone copy every field.
    MidiAndSyncSettings c;
    c.assign(b);
    EXPECT_EQ(c.outputDevice(7).uniqueName(), "Keys%0");
    // Changed after the assignment and before the clone: d must carry the 3.0, while b, the source
    // of c, must stay at 0.
    c.setGenerateSyncOffset(3.0);
    const auto d = c.clone();
    EXPECT_EQ(d->generateSyncOffset(), 3.0);
    EXPECT_EQ(d->controllerDevice(2).uniqueName(), "Keys%1");
    EXPECT_EQ(b.generateSyncOffset(), 0.0) << "copies are independent";
}

// Both directions list the chosen devices the system lacks: the slots in
// order, then the sync device, each once; present devices, the none
// descriptor and empty slots (which would read as a second "(None)") never.
TEST_F(MidiAndSyncSettingsTest, DeviceChoicesListChosenDevicesThatAreMissing)
{
    startDevices();
    // Like keys and pads, this device is not on the private server, so it counts as missing when
    // chosen.
    const DeviceDescriptor clock("Clock", "Clock%0");
    // A default-constructed descriptor is a different value from DeviceDescriptor::none(), and the
    // listing has to skip both.
    const DeviceDescriptor empty;
    const DeviceDescriptor none = DeviceDescriptor::none();
    struct Case
    {
        const char* name;
        bool output;
        std::vector<DeviceDescriptor> slots; // slots 0 onwards, the rest none
        DeviceDescriptor sync;
        std::vector<std::string> expected;
    };
    // In the first case the none slot is skipped, keys and pads are listed from slots 1 and 2, the
    // second keys is dropped as a duplicate, and clock follows from the sync device.
    const std::vector<Case> cases = {
        {"inputs in slot order, sync last, each once", false, {none, keys, pads, keys}, clock, {"Keys%0", "Pads%0", "Clock%0"}},
        {"outputs in slot order, sync last, each once", true, {keys, none, pads, keys}, clock, {"Keys%0", "Pads%0", "Clock%0"}},
        {"output slot missing, sync present", true, {output_, keys}, output_, {"Keys%0"}},
        {"output sync missing only", true, {output_}, pads, {"Pads%0"}},
        {"a sync device also in a slot is listed once", true, {pads}, pads, {"Pads%0"}},
        {"empty input slots and sync are no devices", false, {empty, input_, empty, keys}, empty, {"Keys%0"}},
        {"empty output slots and sync are no devices", true, {empty, empty, output_}, empty, {}},
        {"present input devices are not missing", false, {input_, input_}, input_, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiAndSyncSettings settings;
        readMidiAndSyncSettings(settings);
        // Reading put the system's first input in controller slot 0, so all the slots of the
        // direction under test are overwritten, those beyond the case's list with none.
        for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
            const DeviceDescriptor device = i < static_cast<int32_t>(c.slots.size()) ? c.slots[i] : none;
            c.output ? settings.setOutputDevice(i, device) : settings.setControllerDevice(i, device);
        }
        c.output ? settings.setSyncOutDevice(c.sync) : settings.setSyncInDevice(c.sync);

        DeviceList available;
        DeviceList unavailable;
        // An entry left from earlier use must be gone afterwards; no expected list contains it, so
        // the call has to empty the list before filling it.
        unavailable.append(DeviceDescriptor("stale", "stale%0"));
        c.output ? settings.outputDeviceChoices(available, unavailable)
                 : settings.inputDeviceChoices(available, unavailable);
        // Stops the test here if the list is empty, since the next line reads its first device.
        ASSERT_EQ(available.count(), 1);
        EXPECT_EQ(available.device(0).uniqueName(), (c.output ? output_ : input_).uniqueName());
        std::vector<std::string> listed;
        for (int32_t i = 0; i < unavailable.count(); ++i)
            listed.push_back(unavailable.device(i).uniqueName());
        // Comparing whole vectors checks the order and the absence of duplicates along with the
        // names.
        EXPECT_EQ(listed, c.expected);
    }
    MidiAndSyncSettings settings;
    readMidiAndSyncSettings(settings);
    // Only the sync device is replaced here. It is listed after the slots, so it is looked up at
    // the last index, count() - 1.
    settings.setSyncInDevice(clock);
    DeviceList available;
    DeviceList unavailable;
    settings.inputDeviceChoices(available, unavailable);
    ASSERT_GE(unavailable.count(), 1);
    EXPECT_EQ(settingsDeviceAt(unavailable, unavailable.count() - 1).displayName(), "Clock");
}

// Uses a plain TEST under a name of its own, since GoogleTest does not allow one suite to mix TEST
// and TEST_F. The bounds check needs neither the settings folder nor a MIDI system.
TEST(MidiAndSyncSettingsDeathTest, SlotsOutsideZeroToSevenAreProgrammingErrors)
{
    MidiAndSyncSettings settings;
    // 8 is the first index past the last slot and -1 the first below zero; getter and setter must
    // both stop with the same condition text.
    EXPECT_DEATH(settings.controllerDevice(8), "index >= 0 && index < 8");
    EXPECT_DEATH(settings.setOutputDevice(-1, keys), "index >= 0 && index < 8");
}

} // namespace

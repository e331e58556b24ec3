/*
 * Holds the MIDI and synchronisation record, and loads and saves it. Reading first settles which
 * MIDI system the record uses, takes defaults from the devices that system lists now, and then
 * lays valid stored values over them through the setters. The setters assert their ranges, so the
 * read helpers in the first unnamed namespace filter stored values by the same limits beforehand.
 * The device choices for the user are built from the system's current list plus the record's own
 * devices that are absent from it.
 */
#include "Portable/Settings/MidiAndSyncSettings.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/DeviceList.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Win32/Midi/MidiSystem.h"

#include <array>
#include <optional>
#include <string>

namespace {

const char* const SECTION_NAME = "MidiAndSync";
// These two texts are both written and compared exactly, so changing one makes existing records
// read as having no MIDI system.
const char* const ALSA_SYSTEM_TEXT = "ALSA";
const char* const JACK_SYSTEM_TEXT = "JACK";

const char* storedSystemText(MidiSystem system)
{
    // A system other than JACK is stored as "ALSA".
    return system == MidiSystem::jack ? JACK_SYSTEM_TEXT : ALSA_SYSTEM_TEXT;
}

// The stored MIDI system; none when absent or not one of the two texts.
std::optional<MidiSystem> readMidiSystem(const PersistentSettingsStore& store)
{
    bool found = false;
    // An unknown text is treated like a missing one, so the caller falls back to the program's
    // current MIDI system.
    const std::string text = store.readString("MidiSystem", std::string(), &found);
    if (found && text == ALSA_SYSTEM_TEXT)
        return MidiSystem::alsaSequencer;
    if (found && text == JACK_SYSTEM_TEXT)
        return MidiSystem::jack;
    return std::nullopt;
}

bool isSlot(int32_t index)
{
    return index >= 0 && index < MidiAndSyncSettings::SLOT_COUNT;
}

bool isOffset(double milliseconds)
{
    // NaN fails both comparisons.
    return milliseconds >= MidiAndSyncSettings::MINIMUM_OFFSET_MILLISECONDS &&
           milliseconds <= MidiAndSyncSettings::MAXIMUM_OFFSET_MILLISECONDS;
}

std::string slotValueName(const char* prefix, int32_t slot)
{
    // Adds a single digit, which works for slots 0 to 9: slot 3 of "OutputDevice" is
    // "OutputDevice3".
    return std::string(prefix) + static_cast<char>('0' + slot);
}

// A stored device, when present and naming something; otherwise the
// current value stays.
void readDevice(const PersistentSettingsStore& store, const std::string& name, DeviceDescriptor& device)
{
    bool found = false;
    const std::string text = store.readString(name, DeviceDescriptor::none().toText(), &found);
    if (!found)
        return;
    // Parsed into a separate object so that a text giving neither name leaves the caller's device
    // untouched. One of the two names is enough for it to be taken.
    DeviceDescriptor stored = DeviceDescriptor::fromText(text);
    if (!stored.displayName().empty() || !stored.uniqueName().empty())
        device = stored;
}

void readRangedInt(const PersistentSettingsStore& store, const char* name, int32_t minimum, int32_t maximum,
                   int32_t& value)
{
    bool found = false;
    const int32_t stored = store.readInt(name, value, &found);
    // A value out of range is dropped, not clamped: a stored denominator of 0 leaves the 4 that
    // the caller passed in.
    if (found && stored >= minimum && stored <= maximum)
        value = stored;
}

void readOffset(const PersistentSettingsStore& store, const char* name, double& value)
{
    bool found = false;
    const double stored = store.readDouble(name, 0.0, &found);
    // The same test as the offset setters assert, so a value accepted here cannot trip them.
    if (found && isOffset(stored))
        value = stored;
}

} // namespace

// The whole state of a record. Copying and assigning go member by member, so a new field is
// carried along by both without further code, but it must be added by hand to resetToDefaults and
// to the read and write functions. The initial values here name no devices; the system's first
// devices are chosen in resetToDefaults.
struct MidiAndSyncSettings::Implementation
{
    // The leading :: is needed in this class, whose member function midiSystem would otherwise
    // hide the global one.
    MidiSystem midiSystem = ::midiSystem();
    std::array<DeviceDescriptor, SLOT_COUNT> controllerDevices;
    bool quickMap14BitControlChanges = false;
    DeviceDescriptor syncInDevice;
    DeviceDescriptor syncOutDevice;
    double chaseSyncOffset = 0.0;
    double generateSyncOffset = 0.0;
    bool syncOutPatternModeIsEnabled = false;
    int32_t syncOutPatternLengthBars = 1;
    int32_t syncOutPatternNumerator = 4;
    int32_t syncOutPatternDenominator = 4;
    std::array<DeviceDescriptor, SLOT_COUNT> outputDevices;
};

MidiAndSyncSettings::MidiAndSyncSettings() : impl_(std::make_unique<Implementation>()) {}

// Makes a new Implementation, so that a copy can be edited without changing the original.
MidiAndSyncSettings::MidiAndSyncSettings(const MidiAndSyncSettings& other)
    : impl_(std::make_unique<Implementation>(*other.impl_))
{
}

// The state is copied into the existing Implementation and the pointer stays, which also makes
// self-assignment harmless.
MidiAndSyncSettings& MidiAndSyncSettings::operator=(const MidiAndSyncSettings& other)
{
    assign(other);
    return *this;
}

MidiAndSyncSettings::~MidiAndSyncSettings() = default;

void MidiAndSyncSettings::assign(const MidiAndSyncSettings& other)
{
    *impl_ = *other.impl_;
}

std::unique_ptr<MidiAndSyncSettings> MidiAndSyncSettings::clone() const
{
    return std::make_unique<MidiAndSyncSettings>(*this);
}

void MidiAndSyncSettings::resetToDefaults()
{
    resetToDefaults(::midiSystem());
}

// Asks the given system for its devices at the time of the call, so the result can differ from one
// call to the next. The first input serves both controller slot 0 and sync in, and the first
// output serves sync out. The other controller slots and all output slots are left empty.
void MidiAndSyncSettings::resetToDefaults(MidiSystem system)
{
    Implementation& s = *impl_;
    s.midiSystem = system;
    s.controllerDevices.fill(DeviceDescriptor::none());
    const std::unique_ptr<DeviceList> inputs = midiInputDeviceNames(system);
    // The count is tested first because a system without inputs has no device 0 to take.
    if (inputs->count() > 0) {
        s.controllerDevices[0] = inputs->device(0);
        s.syncInDevice = inputs->device(0);
    } else {
        s.syncInDevice = DeviceDescriptor::none();
    }
    s.quickMap14BitControlChanges = false;
    const std::unique_ptr<DeviceList> outputs = midiOutputDeviceNames(system);
    s.syncOutDevice = outputs->count() > 0 ? outputs->device(0) : DeviceDescriptor::none();
    // Both offsets are cleared here, which is why readMidiAndSyncSettings saves them around its
    // second reset.
    s.chaseSyncOffset = 0.0;
    s.generateSyncOffset = 0.0;
    s.syncOutPatternModeIsEnabled = false;
    s.syncOutPatternLengthBars = 1;
    s.syncOutPatternNumerator = 4;
    s.syncOutPatternDenominator = 4;
    s.outputDevices.fill(DeviceDescriptor::none());
}

MidiSystem MidiAndSyncSettings::midiSystem() const
{
    return impl_->midiSystem;
}

// Changes the system alone. The devices stay as they were, and those the new system lacks then
// show up as unavailable in the choices; resetToDefaults with a system replaces them as well.
void MidiAndSyncSettings::setMidiSystem(MidiSystem system)
{
    impl_->midiSystem = system;
}

DeviceDescriptor MidiAndSyncSettings::controllerDevice(int32_t index) const
{
    VL_ASSERT_MSG(isSlot(index), "index >= 0 && index < 8");
    // Returned by value, so changing the result does not change the slot; that takes
    // setControllerDevice.
    return impl_->controllerDevices[static_cast<std::size_t>(index)];
}

void MidiAndSyncSettings::setControllerDevice(int32_t index, const DeviceDescriptor& device)
{
    VL_ASSERT_MSG(isSlot(index), "index >= 0 && index < 8");
    impl_->controllerDevices[static_cast<std::size_t>(index)] = device;
}

DeviceDescriptor MidiAndSyncSettings::outputDevice(int32_t index) const
{
    VL_ASSERT_MSG(isSlot(index), "index >= 0 && index < 8");
    return impl_->outputDevices[static_cast<std::size_t>(index)];
}

void MidiAndSyncSettings::setOutputDevice(int32_t index, const DeviceDescriptor& device)
{
    VL_ASSERT_MSG(isSlot(index), "index >= 0 && index < 8");
    impl_->outputDevices[static_cast<std::size_t>(index)] = device;
}

DeviceDescriptor MidiAndSyncSettings::syncInDevice() const
{
    return impl_->syncInDevice;
}

void MidiAndSyncSettings::setSyncInDevice(const DeviceDescriptor& device)
{
    impl_->syncInDevice = device;
}

DeviceDescriptor MidiAndSyncSettings::syncOutDevice() const
{
    return impl_->syncOutDevice;
}

void MidiAndSyncSettings::setSyncOutDevice(const DeviceDescriptor& device)
{
    impl_->syncOutDevice = device;
}

bool MidiAndSyncSettings::quickMap14BitControlChanges() const
{
    return impl_->quickMap14BitControlChanges;
}

void MidiAndSyncSettings::setQuickMap14BitControlChanges(bool enabled)
{
    impl_->quickMap14BitControlChanges = enabled;
}

double MidiAndSyncSettings::chaseSyncOffset() const
{
    return impl_->chaseSyncOffset;
}

void MidiAndSyncSettings::setChaseSyncOffset(double milliseconds)
{
    // NaN is refused here too, since it fails isOffset.
    VL_ASSERT(isOffset(milliseconds));
    impl_->chaseSyncOffset = milliseconds;
}

double MidiAndSyncSettings::generateSyncOffset() const
{
    return impl_->generateSyncOffset;
}

void MidiAndSyncSettings::setGenerateSyncOffset(double milliseconds)
{
    VL_ASSERT(isOffset(milliseconds));
    impl_->generateSyncOffset = milliseconds;
}

bool MidiAndSyncSettings::syncOutPatternModeIsEnabled() const
{
    return impl_->syncOutPatternModeIsEnabled;
}

void MidiAndSyncSettings::setSyncOutPatternModeIsEnabled(bool enabled)
{
    impl_->syncOutPatternModeIsEnabled = enabled;
}

int32_t MidiAndSyncSettings::syncOutPatternLengthBars() const
{
    return impl_->syncOutPatternLengthBars;
}

void MidiAndSyncSettings::setSyncOutPatternLengthBars(int32_t bars)
{
    // The reader meets this limit by passing the same bounds to readRangedInt; change the two
    // together.
    VL_ASSERT(bars >= 1 && bars <= MAXIMUM_PATTERN_LENGTH_BARS);
    impl_->syncOutPatternLengthBars = bars;
}

int32_t MidiAndSyncSettings::syncOutPatternNumerator() const
{
    return impl_->syncOutPatternNumerator;
}

void MidiAndSyncSettings::setSyncOutPatternNumerator(int32_t numerator)
{
    VL_ASSERT(numerator >= 1 && numerator <= MAXIMUM_NUMERATOR);
    impl_->syncOutPatternNumerator = numerator;
}

int32_t MidiAndSyncSettings::syncOutPatternDenominator() const
{
    return impl_->syncOutPatternDenominator;
}

void MidiAndSyncSettings::setSyncOutPatternDenominator(int32_t denominator)
{
    VL_ASSERT(denominator >= 1 && denominator <= MAXIMUM_DENOMINATOR);
    impl_->syncOutPatternDenominator = denominator;
}

// Compares slot by slot on the unique names. The same devices in another order count as different,
// while a changed display name does not. The sync input is not compared.
bool MidiAndSyncSettings::sameControllerDevices(const MidiAndSyncSettings& other) const
{
    for (int32_t i = 0; i < SLOT_COUNT; ++i)
        if (controllerDevice(i).uniqueName() != other.controllerDevice(i).uniqueName())
            return false;
    return true;
}

// The same comparison for the output slots, without the sync output.
bool MidiAndSyncSettings::sameOutputDevices(const MidiAndSyncSettings& other) const
{
    for (int32_t i = 0; i < SLOT_COUNT; ++i)
        if (outputDevice(i).uniqueName() != other.outputDevice(i).uniqueName())
            return false;
    return true;
}

// Looks at the output slots alone; a chosen sync output does not count here, though it does in
// hasAnyDevice.
bool MidiAndSyncSettings::hasOutputDevice() const
{
    for (const DeviceDescriptor& device : impl_->outputDevices)
        if (!device.isNone())
            return true;
    return false;
}

bool MidiAndSyncSettings::hasAnyDevice() const
{
    for (const DeviceDescriptor& device : impl_->controllerDevices)
        if (!device.isNone())
            return true;
    // One device in any role is enough, so the answer is false just when all controller and output
    // slots and both sync devices are none.
    return hasOutputDevice() || !impl_->syncInDevice.isNone() || !impl_->syncOutDevice.isNone();
}

namespace {

// The devices of slots (then sync) that the system lacks, each once. An
// empty slot reads "(None)" like the chooser's own first item, so it is no
// device to offer a second time.
void listMissingDevices(const DeviceList& available, const std::array<DeviceDescriptor, MidiAndSyncSettings::SLOT_COUNT>& slots,
                        const DeviceDescriptor& sync, DeviceList& unavailable)
{
    // The list must start empty, because it also serves below as the record of devices already
    // noted.
    unavailable.erase(0, unavailable.count());
    auto noteIfMissing = [&](const DeviceDescriptor& device) {
        // With A in two slots and as the sync device, B in a third slot and only B available, the
        // result is A, once.
        if (!device.isNull() && !device.isNone() && !available.contains(device) && !unavailable.contains(device))
            unavailable.append(device);
    };
    for (const DeviceDescriptor& device : slots)
        noteIfMissing(device);
    noteIfMissing(sync);
}

} // namespace

void MidiAndSyncSettings::inputDeviceChoices(DeviceList& available, DeviceList& unavailable) const
{
    // The available list has to be filled first, since the search for missing devices tests
    // against it.
    midiInputDeviceNames(impl_->midiSystem)->cloneInto(available);
    listMissingDevices(available, impl_->controllerDevices, impl_->syncInDevice, unavailable);
}

void MidiAndSyncSettings::outputDeviceChoices(DeviceList& available, DeviceList& unavailable) const
{
    // Uses the MIDI system of this record, which can differ from the one the program is running
    // with.
    midiOutputDeviceNames(impl_->midiSystem)->cloneInto(available);
    listMissingDevices(available, impl_->outputDevices, impl_->syncOutDevice, unavailable);
}

DeviceDescriptor settingsDeviceAt(const DeviceList& list, int32_t index)
{
    return list.device(index);
}

void readMidiAndSyncSettings(MidiAndSyncSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    // The order of the test matters: a null store must not be asked for its section.
    const bool sectionIsOpen = store && store->openSectionForReading(SECTION_NAME);
    // The devices' defaults are those of the MIDI system the record uses.
    const MidiSystem system = (sectionIsOpen ? readMidiSystem(*store) : std::nullopt).value_or(::midiSystem());
    // Runs even without a store or section, so the caller always gets a full set of defaults in
    // place of its former values.
    settings.resetToDefaults(system);
    // Taken before stored devices replace the defaults. It tells a record that lost its devices
    // from a system that has none to offer, where a second reset would gain nothing.
    const bool defaultsHaveDevice = settings.hasAnyDevice();

    if (sectionIsOpen) {
        // Needs no found flag, because a missing value yields false, which is the default as well.
        settings.setQuickMap14BitControlChanges(store->readBool("QuickMap14BitControlChanges", false));
        for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
            // The current device goes in and comes back unchanged when nothing usable is stored.
            // If "ControllersDevice0" is missing, slot 0 keeps the system's first input.
            DeviceDescriptor device = settings.controllerDevice(i);
            readDevice(*store, slotValueName("ControllersDevice", i), device);
            settings.setControllerDevice(i, device);
            device = settings.outputDevice(i);
            readDevice(*store, slotValueName("OutputDevice", i), device);
            settings.setOutputDevice(i, device);
        }
        DeviceDescriptor device = settings.syncInDevice();
        readDevice(*store, "SyncInDevice", device);
        settings.setSyncInDevice(device);
        device = settings.syncOutDevice();
        readDevice(*store, "SyncOutDevice", device);
        settings.setSyncOutDevice(device);

        // Starts from 0, the value kept when the stored offset is missing or out of range.
        double offset = 0.0;
        readOffset(*store, "SyncOffset", offset);
        settings.setChaseSyncOffset(offset);
        // Set back to 0, or a missing "GenerateSyncOffset" would take over the chase offset just
        // read.
        offset = 0.0;
        readOffset(*store, "GenerateSyncOffset", offset);
        settings.setGenerateSyncOffset(offset);

        settings.setSyncOutPatternModeIsEnabled(store->readBool("SyncOutPatternModeIsEnabled", false));
        // Starts from the field's own default, so a rejected value writes that default back: a
        // stored length of 0 leaves 1 bar.
        int32_t value = settings.syncOutPatternLengthBars();
        readRangedInt(*store, "SyncOutPatternModePatternLengthBars", 1,
                      MidiAndSyncSettings::MAXIMUM_PATTERN_LENGTH_BARS, value);
        settings.setSyncOutPatternLengthBars(value);
        // Loaded afresh for each field; otherwise a rejected numerator would end up as the bar
        // count.
        value = settings.syncOutPatternNumerator();
        readRangedInt(*store, "SyncOutPatternModeTimeSignatureNumerator", 1,
                      MidiAndSyncSettings::MAXIMUM_NUMERATOR, value);
        settings.setSyncOutPatternNumerator(value);
        value = settings.syncOutPatternDenominator();
        readRangedInt(*store, "SyncOutPatternModeTimeSignatureDenominator", 1,
                      MidiAndSyncSettings::MAXIMUM_DENOMINATOR, value);
        settings.setSyncOutPatternDenominator(value);
    }
    // The store is finished with here, before the devices may be listed a second time.
    store.reset();

    // A record that lost every device (all stored as "None") would leave the
    // program deaf and mute on a system that has MIDI; the offsets are the
    // user's own and survive.
    if (!settings.hasAnyDevice() && defaultsHaveDevice) {
        // Only the two offsets are carried over the reset. The quick-map flag and the pattern
        // settings read above return to their defaults, and the store itself is not changed.
        const double chase = settings.chaseSyncOffset();
        const double generate = settings.generateSyncOffset();
        // The system found in the record is used again, so the new devices belong to the system
        // that the record names.
        settings.resetToDefaults(system);
        settings.setChaseSyncOffset(chase);
        settings.setGenerateSyncOffset(generate);
    }
}

void writeMidiAndSyncSettings(const MidiAndSyncSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;
    // One save for the whole record.
    store->beginTransaction();
    if (!store->openSectionForWriting(SECTION_NAME, true))
        return;
    // Stored with the devices so that the next read takes its defaults from the same system.
    store->writeString("MidiSystem", storedSystemText(settings.midiSystem()));
    for (int32_t i = 0; i < MidiAndSyncSettings::SLOT_COUNT; ++i) {
        // Empty slots are written too; skipping them would let a device stored earlier come back
        // on the next read. The text is the form that readDevice parses with fromText.
        store->writeString(slotValueName("ControllersDevice", i), settings.controllerDevice(i).toText());
        store->writeString(slotValueName("OutputDevice", i), settings.outputDevice(i).toText());
    }
    store->writeBool("QuickMap14BitControlChanges", settings.quickMap14BitControlChanges());
    store->writeString("SyncInDevice", settings.syncInDevice().toText());
    store->writeString("SyncOutDevice", settings.syncOutDevice().toText());
    // "SyncOffset" holds the chase offset, and the reader relies on the same pairing of name and
    // field.
    store->writeDouble("SyncOffset", settings.chaseSyncOffset());
    store->writeDouble("GenerateSyncOffset", settings.generateSyncOffset());
    store->writeBool("SyncOutPatternModeIsEnabled", settings.syncOutPatternModeIsEnabled());
    store->writeInt("SyncOutPatternModePatternLengthBars", settings.syncOutPatternLengthBars());
    store->writeInt("SyncOutPatternModeTimeSignatureNumerator", settings.syncOutPatternNumerator());
    store->writeInt("SyncOutPatternModeTimeSignatureDenominator", settings.syncOutPatternDenominator());
    // Ends the transaction begun above, so a further value has to be written before this call to
    // be part of the same save.
    store->commitTransaction();
}

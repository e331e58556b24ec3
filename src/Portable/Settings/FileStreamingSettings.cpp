/*
 * Loads and saves the file-streaming record and holds the rules for its values. The constructor
 * fills the list of allowed capacities, which readIoParameters then uses to accept or refuse a
 * stored one. Times are limited in both directions, by one helper on reading and another on
 * writing, so a record edited out of range is still stored within it.
 */
#include "Portable/Settings/FileStreamingSettings.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const SECTION_NAME = "IoParameters";

// Kilobyte counts of the allowed capacities, zero-terminated.
const int32_t ALLOWED_CAPACITY_KILOBYTES[] = {32, 64, 128, 192, 256, 0};

// A stored time: 0 or below means "not set"; anything else is held to the
// range the settings dialog offers.
double queueMillisecondsFromStore(int32_t stored)
{
    // Stored -5 gives 3800, 200 gives 500 and 20000 gives 10000.
    if (stored <= 0)
        return FileStreamingSettings::DEFAULT_QUEUE_MILLISECONDS;
    return std::clamp(static_cast<double>(stored), FileStreamingSettings::MINIMUM_QUEUE_MILLISECONDS,
                      FileStreamingSettings::MAXIMUM_QUEUE_MILLISECONDS);
}

int32_t wholeQueueMilliseconds(double milliseconds)
{
    // NaN has to go before the clamp: its comparisons are all false, so it would pass through, and
    // converting it to an integer is undefined.
    if (std::isnan(milliseconds))
        milliseconds = FileStreamingSettings::DEFAULT_QUEUE_MILLISECONDS;
    milliseconds = std::clamp(milliseconds, FileStreamingSettings::MINIMUM_QUEUE_MILLISECONDS,
                              FileStreamingSettings::MAXIMUM_QUEUE_MILLISECONDS);
    // The clamp has made the value fit an int32_t; 1234.9 is stored as 1234.
    return static_cast<int32_t>(std::trunc(milliseconds));
}

} // namespace

FileStreamingSettings::FileStreamingSettings()
    : readAheadMinimum_(MINIMUM_QUEUE_MILLISECONDS), readAheadMaximum_(MAXIMUM_QUEUE_MILLISECONDS),
      writeBehindMinimum_(MINIMUM_QUEUE_MILLISECONDS), writeBehindMaximum_(MAXIMUM_QUEUE_MILLISECONDS)
{
    // The zero entry ends the loop, so a further capacity must be put before it. The entry 32
    // becomes 32768 bytes.
    for (const int32_t* kilobytes = ALLOWED_CAPACITY_KILOBYTES; *kilobytes != 0; ++kilobytes)
        allowedBufferCapacities_.push_back(*kilobytes * 1024);
}

bool FileStreamingSettings::isAllowedBufferCapacity(int64_t bytes) const
{
    // The list's entries are widened to 64 bits for the comparison, so a large argument cannot
    // match by being cut down to 32 bits.
    return std::find(allowedBufferCapacities_.begin(), allowedBufferCapacities_.end(), bytes) !=
           allowedBufferCapacities_.end();
}

void readIoParameters(FileStreamingSettings& settings)
{
    // All five values get their defaults before the store is touched, so the early return below
    // leaves a usable record.
    settings.readAhead_ = FileStreamingSettings::DEFAULT_QUEUE_MILLISECONDS;
    settings.writeBehind_ = FileStreamingSettings::DEFAULT_QUEUE_MILLISECONDS;
    settings.bufferCapacityInEffect_ = FileStreamingSettings::DEFAULT_BUFFER_CAPACITY;
    settings.chosenBufferCapacity_ = FileStreamingSettings::DEFAULT_BUFFER_CAPACITY;
    settings.performanceModeBlocks_ = false;

    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store || !store->openSectionForReading(SECTION_NAME))
        return;

    // Rounded in 64 bits: a stored value near the top of the range must not
    // wrap to a small or negative capacity.
    int64_t capacity = store->readInt("BufferCapacity", FileStreamingSettings::DEFAULT_BUFFER_CAPACITY);
    // Adding 4095 and clearing the low 12 bits rounds up: 65000 becomes 65536, which is allowed,
    // while 65537 becomes 69632, which is not and gives way to the default.
    capacity = (capacity + 4095) & ~int64_t{4095};
    if (!settings.isAllowedBufferCapacity(capacity))
        capacity = FileStreamingSettings::DEFAULT_BUFFER_CAPACITY;
    settings.bufferCapacityInEffect_ = static_cast<int32_t>(capacity);
    settings.chosenBufferCapacity_ = static_cast<int32_t>(capacity);

    bool found = false;
    int32_t readAhead = store->readInt("ReadAhead", 0, &found);
    if (found)
        settings.readAhead_ = queueMillisecondsFromStore(readAhead);
    int32_t writeBehind = store->readInt("WriteBehind", 0, &found);
    if (found)
        settings.writeBehind_ = queueMillisecondsFromStore(writeBehind);
    bool blocks = store->readBool("PerformanceModeBlocks", false, &found);
    if (found)
        settings.performanceModeBlocks_ = blocks;
}

void writeIoParameters(const FileStreamingSettings& settings)
{
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (!store)
        return;
    // One save for the whole record.
    store->beginTransaction();
    if (!store->openSectionForWriting(SECTION_NAME, true))
        return;
    // The capacity in effect is not stored; the next read copies this value into both fields.
    store->writeInt("BufferCapacity", settings.chosenBufferCapacity_);
    store->writeInt("ReadAhead", wholeQueueMilliseconds(settings.readAhead_));
    store->writeInt("WriteBehind", wholeQueueMilliseconds(settings.writeBehind_));
    store->writeBool("PerformanceModeBlocks", settings.performanceModeBlocks_);
    store->commitTransaction();
}

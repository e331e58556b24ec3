#pragma once

#include <cstdint>
#include <vector>

// The file-streaming settings: the size of each streaming buffer, how far
// ahead sound files are read and how far behind recordings are written, and
// whether the streams always wait for the disk. A value type; the disk I/O
// engine holds the live record and the settings dialog edits a copy.
//
// The buffer capacity in effect is the one the running engine was built with;
// the chosen capacity is the one the user picked, written back and used from
// the next start of the program.
class FileStreamingSettings
{
public:
    // Fills the allowed capacities and the time limits; the capacities, the
    // two times and the flag are zero until readIoParameters sets them.
    FileStreamingSettings();

    // Copies every field, the list of capacities included.
    void assign(const FileStreamingSettings& other) { *this = other; }

    // Whether bytes is one of the allowed buffer capacities.
    bool isAllowedBufferCapacity(int64_t bytes) const;

    std::vector<int32_t> allowedBufferCapacities_; // bytes: 32, 64, 128, 192 and 256 KB
    int32_t bufferCapacityInEffect_ = 0;           // bytes
    int32_t chosenBufferCapacity_ = 0;             // bytes, "BufferCapacity"
    double readAheadMinimum_ = 0.0;                // ms
    double readAheadMaximum_ = 0.0;                // ms
    double readAhead_ = 0.0;                       // ms, "ReadAhead"; labelled "Input queue length"
    double writeBehindMinimum_ = 0.0;              // ms
    double writeBehindMaximum_ = 0.0;              // ms
    double writeBehind_ = 0.0;                     // ms, "WriteBehind"; labelled "Output queue length"
    bool performanceModeBlocks_ = false;           // "Always wait for disk access to complete"

    static constexpr int32_t DEFAULT_BUFFER_CAPACITY = 65536;
    static constexpr double DEFAULT_QUEUE_MILLISECONDS = 3800.0;
    static constexpr double MINIMUM_QUEUE_MILLISECONDS = 500.0;
    static constexpr double MAXIMUM_QUEUE_MILLISECONDS = 10000.0;
};

// Reads the section "IoParameters" of the current user's settings store into
// settings. Stored values are checked like any outside input: a
// "BufferCapacity" is rounded up to a multiple of 4096 and kept only when it
// is an allowed capacity (else 65536), and becomes both the capacity in effect
// and the chosen one; "ReadAhead" and "WriteBehind" are clamped to 500..10000
// ms (3800 when 0 or below); "PerformanceModeBlocks" as stored. A missing
// store, section or value leaves the defaults (65536, 3800, 3800, false).
// GUI thread (the store does file I/O).
void readIoParameters(FileStreamingSettings& settings);

// Writes the chosen capacity as "BufferCapacity", the two times as whole
// milliseconds (the fraction dropped, within 500..10000) and
// "PerformanceModeBlocks" into the section "IoParameters", creating it; does
// nothing when the section cannot be opened. One save; throws
// PersistentSettingsStoreException, writing nothing, when the record cannot
// be saved. GUI thread.
void writeIoParameters(const FileStreamingSettings& settings);

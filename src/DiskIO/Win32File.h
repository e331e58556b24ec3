#pragma once

#include "DiskIO/File.h"

class SmallObjectAllocator;

// The file of the format readers and writers over a POSIX descriptor, with
// pread and pwrite at a position the object keeps itself.
//
// Readers share a file with other readers; a writer holds it alone: opening
// fails with CANNOT_ACCESS_FILE while a file object of any process of the
// program holds it in the conflicting way (advisory locks, so other programs
// are not kept out).
class Win32File : public File
{
public:
    // A new closed file from arena, which must be the calling thread's own.
    static Win32File* create(SmallObjectAllocator& arena);

    // Requires the file to be closed (assertion "hFile_ == INVALID_HANDLE_VALUE").
    ~Win32File() override;

    IoError::ErrorCode open(const std::string& path, bool forReading, bool create) override;
    bool close() override;
    bool isOpen() const override { return descriptor_ >= 0; }
    int64_t position() const override { return position_; }
    bool seek(int64_t position) override;
    bool skip(int64_t distance) override;
    std::size_t read(void* buffer, std::size_t byteCount) override;
    std::size_t write(const void* buffer, std::size_t byteCount) override;
    bool sync() override;
    bool truncate(int64_t byteCount) override;

private:
    Win32File() = default;

    int descriptor_ = -1;
    int64_t position_ = 0;
};

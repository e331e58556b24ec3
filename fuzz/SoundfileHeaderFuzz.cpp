// Sound-file headers are outside input: whatever the bytes, identification
// must end with a ready sound file whose numbers the streams can use, or
// with an error code, and never read or allocate by what the header claims.
// The bytes go through the real file class, over an in-memory file.

#include "DiskIO/SmallObjectAllocator.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/Win32File.h"
#include "Portable/Foundation/PortableFilePath.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The memory file every input is written to, and the path that reopens it.
struct MemoryFile
{
    MemoryFile()
    {
        descriptor = ::memfd_create("soundfile-fuzz", 0);
        if (descriptor < 0)
            std::abort();
        path = "/proc/self/fd/" + std::to_string(descriptor);
    }

    bool fill(const uint8_t* data, std::size_t size) const
    {
        if (::ftruncate(descriptor, 0) != 0)
            return false;
        std::size_t done = 0;
        while (done < size) {
            ssize_t count = ::pwrite(descriptor, data + done, size - done, static_cast<off_t>(done));
            if (count <= 0)
                return false;
            done += static_cast<std::size_t>(count);
        }
        return true;
    }

    int descriptor;
    std::string path;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static MemoryFile memory;
    static SmallObjectAllocator arena;
    if (!memory.fill(data, size))
        return 0;

    // The name decides which format is tried first; both are tried either way.
    const char* name = size % 2 == 0 ? "/fuzz/input.wav" : "/fuzz/input.aif";
    Soundfile soundfile =
        Soundfile::createForReading(PortableFilePath(name, PortableFilePath::NATIVE_PATH), nullptr);
    Win32File* file = Win32File::create(arena);
    if (file->open(memory.path, true, false) != IoError::NO_ERROR)
        std::abort();
    bool claimed = SoundfileFormat::identify(*file, soundfile);
    file->close();
    File::destroy(file);

    if (!claimed) {
        check(soundfile.state() == Soundfile::sError);
        check(soundfile.errorCode() == IoError::FORMAT_NOT_RECOGNISED);
        return 0;
    }
    if (soundfile.state() == Soundfile::sError) {
        IoError::ErrorCode code = soundfile.errorCode();
        check(code == IoError::MALFORMED_FORMAT || code == IoError::FORMAT_NOT_SUPPORTED ||
              code == IoError::READ_ERROR);
        return 0;
    }
    check(soundfile.state() == Soundfile::sReady);
    check(soundfile.channelCount() >= 1 && soundfile.channelCount() <= MAXIMUM_CHANNEL_COUNT);
    check(std::isfinite(soundfile.sampleRate()) && soundfile.sampleRate() > 0.0);
    check(soundfile.sampleFormat() >= sfUInt8 && soundfile.sampleFormat() <= sfFloat32);
    check(soundfile.frameSize() ==
          Soundfile::bytesPerSample(soundfile.sampleFormat()) * soundfile.channelCount());
    check(soundfile.bytesPerSecond() >= 0);
    // Every frame the sound file counts is in the file.
    check(soundfile.frameCount() == 0 ||
          uint64_t{soundfile.dataStart()} + uint64_t{soundfile.frameCount()} * soundfile.frameSize() <= size);
    return 0;
}

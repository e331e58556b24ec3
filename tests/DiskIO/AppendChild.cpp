// A program that appends to a sound file through the disk engine until it is
// killed, or until the file cannot grow, for the tests of what an interrupted
// append leaves behind.
//
// usage: append_child SETTINGS_FOLDER FILE [FILE_SIZE_LIMIT]
//
// Frame g of the file (counted from its first frame) gets, in channel c, the
// 16-bit value ((37 g + 1000 c) mod 65535) - 32767. The program prints
// "appending" once the stream is writing, and at the end "failed CODE" or
// "done". With FILE_SIZE_LIMIT it may write no byte beyond that size: the
// limit is the process's (SIGXFSZ ignored, so a write past it fails).

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/OutputSoundfileStream.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/Win32IoParameters.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Win32/Settings/Win32Registry.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr uint32_t FRAMES_PER_WRITE = 64;
constexpr uint32_t MOST_FRAMES = 50000000;

// The float that a 16-bit file stores as the pattern's value: the writers
// scale by 32767 and cut toward zero, so the value is aimed at the middle
// of its step.
float patternValue(uint64_t frame, int channel)
{
    const int64_t value = int64_t((37 * frame + 1000 * uint64_t(channel)) % 65535) - 32767;
    return float((double(value) + (value < 0 ? -0.5 : 0.5)) / 32767.0);
}

template <class Done>
bool pumpUntil(Done done)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    if (argc == 4) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = rlim_t(std::strtoull(argv[3], nullptr, 10));
        const rlimit fileSize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return 3;
    }
    Win32Registry::setSettingsFolder(argv[1]);
    {
        // The smallest buffers and write-behind: many buffers, each of which
        // moves the chunks after the data, and a writer held to the disk.
        auto store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
        if (!store->openSectionForWriting("IoParameters", true))
            return 4;
        store->writeInt("BufferCapacity", 32768);
        store->writeInt("WriteBehind", 500);
    }

    SoundfileEngine::initialise();
    SoundfileEngine::parameters().setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    Soundfile soundfile =
        SoundfileEngine::soundfilePool().soundfile(PortableFilePath(argv[2], PortableFilePath::NATIVE_PATH));
    pumpUntil([&] { return soundfile.state() != Soundfile::sLoading; });
    if (soundfile.state() != Soundfile::sReady) {
        std::printf("not ready %d\n", int(soundfile.errorCode()));
        return 5;
    }

    SoundfileEngine::audioContext().claim();
    std::unique_ptr<OutputSoundfileStream> stream = OutputSoundfileStream::create(
        SoundfileEngine::parameters(), SoundfileEngine::scheduler(), SoundfileEngine::audioPort(), soundfile);
    stream->beginAppend();
    const int channels = soundfile.channelCount();
    const uint64_t first = soundfile.frameCount();
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels),
                                           std::vector<float>(FRAMES_PER_WRITE));
    std::vector<const float*> pointers;
    for (const auto& plane : planes)
        pointers.push_back(plane.data());
    std::printf("appending\n");
    std::fflush(stdout);

    for (uint64_t written = 0; written < MOST_FRAMES; written += FRAMES_PER_WRITE) {
        for (int c = 0; c < channels; ++c)
            for (uint32_t f = 0; f < FRAMES_PER_WRITE; ++f)
                planes[std::size_t(c)][f] = patternValue(first + written + f, c);
        SoundfileEngine::audioContext().executeAll();
        if (!stream->write(pointers.data(), channels, FRAMES_PER_WRITE))
            break;
    }
    stream->flush();
    pumpUntil(
        [&] { return stream->bytesInFlight() == 0 || stream->state() == OutputSoundfileStream::sFailed; });
    const IoError::ErrorCode code = stream->errorCode();
    stream.reset();
    soundfile = Soundfile();
    SoundfileEngine::terminate();
    if (code != IoError::NO_ERROR)
        std::printf("failed %d\n", int(code));
    else
        std::printf("done\n");
    return 0;
}

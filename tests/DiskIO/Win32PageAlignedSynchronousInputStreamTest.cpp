#include "DiskIO/Win32PageAlignedSynchronousInputStream.h"

#include "DiskIO/PageAlignedTestBuffer.h"
#include "DiskIO/SampleCopier.h"
#include "DiskIO/SoundfileTestSupport.h"
#include "DiskIO/SoxPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t MAX_DATA_SIZE = PageAlignedTestBuffer::MAX_DATA_SIZE;
using TestBuffer = PageAlignedTestBuffer;

class Win32PageAlignedSynchronousInputStreamTest : public SoundfileFileTest
{
protected:
    static std::vector<uint8_t> pattern(std::size_t count, uint32_t seed)
    {
        std::vector<uint8_t> bytes(count);
        for (uint8_t& b : bytes) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 24);
        }
        return bytes;
    }

    static std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to)
    {
        return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
    }

    // Puts the file's pages out of the page cache, so that unbuffered reads
    // go to the device (files just written are cached, and their reads
    // would be copied from there).
    static void evictFromCache(const std::string& path)
    {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::fdatasync(descriptor), 0);
        ASSERT_EQ(::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED), 0);
        ::close(descriptor);
    }

    // Changes bytes of the file on disk behind the stream's back.
    static void overwriteInPlace(const std::string& path, std::size_t at, const std::vector<uint8_t>& bytes)
    {
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(std::streamoff(at));
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

TEST_F(Win32PageAlignedSynchronousInputStreamTest, ReadsUnalignedRangesAndReusesTheCachedPage)
{
    const std::string file = path("data.raw");
    std::vector<uint8_t> bytes = pattern(200000, 1);
    writeFile(file, bytes);

    Win32PageAlignedSynchronousInputStream stream(file, 86);
    EXPECT_FALSE(stream.isOpen());
    ASSERT_EQ(stream.open(), IoError::NO_ERROR);
    ASSERT_TRUE(stream.isOpen());

    // 57344 bytes at 86 of the data, which starts at 86: file byte 172, read
    // as 61440 bytes from file position 0.
    TestBuffer buffer;
    buffer->setSize(MAX_DATA_SIZE);
    ASSERT_EQ(stream.read(*buffer, 86), IoError::NO_ERROR);
    EXPECT_EQ(buffer->dataPtr(), buffer->storage() + 172);
    EXPECT_EQ(buffer.data(), slice(bytes, 172, 172 + MAX_DATA_SIZE));
    EXPECT_EQ(buffer.storageBytes(0, 61440), slice(bytes, 0, 61440));
    EXPECT_EQ(buffer.storageBytes(61440, 61441), std::vector<uint8_t>{0x5A});

    // Change the file in the page that read kept (57344 to 61440) and in the
    // next one. The following read begins inside the kept page: that page
    // comes from memory, the rest from disk.
    const std::vector<uint8_t> changed = pattern(8192, 2);
    overwriteInPlace(file, 57344, changed);
    std::copy(changed.begin(), changed.end(), bytes.begin() + 57344);
    std::vector<uint8_t> expected = slice(bytes, 57516, 57516 + 10000);
    std::vector<uint8_t> original = pattern(200000, 1);
    std::copy(original.begin() + 57516, original.begin() + 61440, expected.begin());

    buffer.mark();
    buffer->setSize(10000);
    ASSERT_EQ(stream.read(*buffer, 86 + MAX_DATA_SIZE), IoError::NO_ERROR);
    EXPECT_EQ(buffer->dataPtr(), buffer->storage() + 172);
    EXPECT_EQ(buffer.data(), expected);

    // That read ended inside the page at 65536, which is now kept: a read
    // that ends inside it reads nothing from disk.
    const std::size_t keptStart = 65536;
    const std::vector<uint8_t> keptBefore = slice(bytes, keptStart, keptStart + 4096);
    overwriteInPlace(file, keptStart, pattern(4096, 3));
    buffer->setSize(100);
    ASSERT_EQ(stream.read(*buffer, uint32_t(keptStart + 1000 - 86)), IoError::NO_ERROR);
    EXPECT_EQ(buffer->dataPtr(), buffer->storage() + 1000);
    EXPECT_EQ(buffer.data(), slice(keptBefore, 1000, 1100));

    // Reopening forgets the page: the file may have changed meanwhile.
    stream.close();
    EXPECT_FALSE(stream.isOpen());
    ASSERT_EQ(stream.open(), IoError::NO_ERROR);
    ASSERT_EQ(stream.read(*buffer, uint32_t(keptStart + 1000 - 86)), IoError::NO_ERROR);
    EXPECT_EQ(buffer.data(), slice(pattern(4096, 3), 1000, 1100));
}

TEST_F(Win32PageAlignedSynchronousInputStreamTest, ReadsAlignedRangesIntoTheStorageStart)
{
    const std::string file = path("aligned.raw");
    const std::vector<uint8_t> bytes = pattern(100000, 4);
    writeFile(file, bytes);
    Win32PageAlignedSynchronousInputStream stream(file, 4096);
    ASSERT_EQ(stream.open(), IoError::NO_ERROR);

    TestBuffer buffer;
    for (uint32_t size : {8192u, 5000u}) {
        buffer->setSize(size);
        ASSERT_EQ(stream.read(*buffer, 8192), IoError::NO_ERROR);
        EXPECT_EQ(buffer->dataPtr(), buffer->storage());
        EXPECT_EQ(buffer.data(), slice(bytes, 12288, 12288 + size));
    }
}

TEST_F(Win32PageAlignedSynchronousInputStreamTest, ShortReadAtTheEndFillsWithSilenceAndKeepsNoPage)
{
    const std::string file = path("short.raw");
    std::vector<uint8_t> bytes = pattern(10000, 5);
    writeFile(file, bytes);
    Win32PageAlignedSynchronousInputStream stream(file, 44);
    ASSERT_EQ(stream.open(), IoError::NO_ERROR);

    // The buffer held other data before (a recycled buffer).
    TestBuffer buffer;
    buffer->setSize(16384);
    ASSERT_EQ(stream.read(*buffer, 9000), IoError::NO_ERROR);
    std::vector<uint8_t> expected(16384, 0);
    std::copy(bytes.begin() + 9044, bytes.end(), expected.begin());
    EXPECT_EQ(buffer.data(), expected);

    // The file grows; the partial last page was not kept, so the new bytes
    // are read.
    const std::vector<uint8_t> more = pattern(3000, 6);
    {
        std::ofstream append(file, std::ios::binary | std::ios::app);
        append.write(reinterpret_cast<const char*>(more.data()), std::streamsize(more.size()));
    }
    buffer->setSize(2000);
    ASSERT_EQ(stream.read(*buffer, 10000 - 44), IoError::NO_ERROR);
    EXPECT_EQ(buffer.data(), slice(more, 0, 2000));
}

// Reads that overlap, as the prefetch operator keeps them going: adjacent
// ranges with unaligned and aligned boundaries, a range elsewhere, and ranges
// that run past the end of the file, in both buffering modes (unbuffered with
// the file cached and out of the cache) and with every number of reads in
// flight.
TEST_F(Win32PageAlignedSynchronousInputStreamTest, OverlappedReadsGiveWhatSingleReadsGive)
{
    const std::string file = path("overlapped.raw");
    const std::vector<uint8_t> bytes = pattern(1000000, 7);
    writeFile(file, bytes);
    const uint32_t dataStart = 86;
    const uint32_t dataBytes = uint32_t(bytes.size()) - dataStart;

    struct Range
    {
        uint32_t position;
        uint32_t size;
    };
    std::vector<Range> ranges;
    uint32_t position = 0;
    for (int i = 0; i < 12; ++i) {
        const uint32_t size = i == 5 ? 4020 : 57342; // 4020 ends on a page boundary
        ranges.push_back({position, size});
        position += size;
    }
    ranges.push_back({400000, 300});
    ranges.push_back({dataBytes - 70000, 57342});
    ranges.push_back({dataBytes - 12658, 57342}); // past the end of the file
    ranges.push_back({dataBytes + 5000, 1000});   // wholly beyond it

    const struct
    {
        Win32UnbufferedFile::Buffering buffering;
        bool evicted;
    } modes[] = {{Win32UnbufferedFile::UNBUFFERED_WHERE_POSSIBLE, false},
                 {Win32UnbufferedFile::UNBUFFERED_WHERE_POSSIBLE, true},
                 {Win32UnbufferedFile::ALWAYS_BUFFERED, false}};
    for (const auto& [buffering, evicted] : modes) {
        SCOPED_TRACE(testing::Message() << "buffering " << int(buffering)
                                        << (evicted ? ", out of the cache" : ""));
        Win32PageAlignedSynchronousInputStream stream(file, dataStart, buffering);
        ASSERT_EQ(stream.open(), IoError::NO_ERROR);
        for (uint32_t depth = 1; depth <= stream.maximumReadsInFlight(); depth += 5) {
            SCOPED_TRACE("depth " + std::to_string(depth));
            if (evicted)
                evictFromCache(file);
            std::vector<std::unique_ptr<TestBuffer>> buffers;
            for (std::size_t i = 0; i < ranges.size(); ++i)
                buffers.push_back(std::make_unique<TestBuffer>());
            std::size_t begun = 0;
            for (std::size_t finished = 0; finished < ranges.size(); ++finished) {
                while (begun < ranges.size() && stream.readsInFlight() < depth) {
                    (*buffers[begun])->setSize(ranges[begun].size);
                    stream.beginRead(**buffers[begun], ranges[begun].position);
                    ++begun;
                }
                ASSERT_EQ(stream.finishRead(), IoError::NO_ERROR);
                const Range& r = ranges[finished];
                std::vector<uint8_t> expected(r.size, 0);
                const std::size_t from = std::size_t(dataStart) + r.position;
                if (from < bytes.size())
                    std::copy(bytes.begin() + std::ptrdiff_t(from),
                              bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), from + r.size)),
                              expected.begin());
                EXPECT_EQ(buffers[finished]->data(), expected) << "range " << finished;
            }
            EXPECT_EQ(stream.readsInFlight(), 0u);
        }
        // Out of the cache, the reads went to the device, overlapped.
        if (evicted) {
            EXPECT_TRUE(stream.overlapsReads());
        }
        // Closing waits for what is still going.
        TestBuffer last;
        last->setSize(57342);
        stream.beginRead(*last, 0);
        stream.close();
        EXPECT_EQ(stream.readsInFlight(), 0u);
    }
}

// How many of the file's pages are in the page cache (the system's own
// count), or nothing where the system cannot tell.
std::optional<uint64_t> cachedPages(const std::string& file)
{
    struct
    {
        uint64_t offset = 0;
        uint64_t length = 0; // to the end of the file
    } range;
    uint64_t counts[5] = {};
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    const long answer = ::syscall(451 /* cachestat */, descriptor, &range, counts, 0);
    ::close(descriptor);
    if (answer != 0)
        return std::nullopt;
    return counts[0];
}

// An unbuffered stream over a file of which only some pages are cached: the
// transfers whose pages are all cached are copied from the cache, the others
// read from the device, the bytes are the file's either way, and no page the
// cache did not hold is brought into it. Then the whole file cached: all of
// it comes from the cache, the end of the file too, and the stream never
// makes the asynchronous context that only device reads need.
TEST_F(Win32PageAlignedSynchronousInputStreamTest, TakesWhollyCachedTransfersFromTheCacheAndCachesNothing)
{
    const std::string file = path("partly-cached.raw");
    const std::vector<uint8_t> bytes = pattern(3000000, 11);
    writeFile(file, bytes);
    {
        Win32UnbufferedFile probe;
        ASSERT_EQ(probe.openForReading(file), IoError::NO_ERROR);
        if (!probe.isUnbuffered())
            GTEST_SKIP() << "the scratch file system reads through the cache only";
    }
    // Out of the cache, then its first megabyte read back into it (no
    // read-ahead beyond what is read).
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::fdatasync(descriptor), 0);
    ASSERT_EQ(::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED), 0);
    ASSERT_EQ(::posix_fadvise(descriptor, 0, 0, POSIX_FADV_RANDOM), 0);
    std::vector<char> first(1 << 20);
    ASSERT_EQ(::pread(descriptor, first.data(), first.size(), 0), ssize_t(first.size()));
    ::close(descriptor);
    const std::optional<uint64_t> before = cachedPages(file);
    if (!before)
        GTEST_SKIP() << "the system cannot tell which pages are cached";
    const uint64_t filePages = (bytes.size() + 4095) / 4096;
    ASSERT_GE(*before, 256u);
    ASSERT_LT(*before, filePages) << "the rest of the file must be out of the cache";

    const uint32_t dataStart = 86;
    const uint32_t dataBytes = uint32_t(bytes.size()) - dataStart;
    const struct
    {
        uint32_t depth;
        bool wholeFile;
    } cases[] = {{1, false}, {16, false}, {1, true}, {16, true}};
    // Reads the whole file through a new stream, checking every range, and
    // tells how; false when a check failed.
    struct Outcome
    {
        uint64_t bytesReadFromCache = 0;
        bool overlapsReads = false;
    };
    auto readThrough = [&](uint32_t depth, Outcome& outcome) {
        Win32PageAlignedSynchronousInputStream stream(file, dataStart);
        if (stream.open() != IoError::NO_ERROR) {
            ADD_FAILURE() << "the stream did not open";
            return false;
        }
        const uint32_t size = 57342;
        const uint32_t count = (dataBytes + size - 1) / size;
        std::vector<std::unique_ptr<TestBuffer>> buffers;
        for (uint32_t i = 0; i < count; ++i)
            buffers.push_back(std::make_unique<TestBuffer>());
        uint32_t begun = 0;
        for (uint32_t finished = 0; finished < count; ++finished) {
            while (begun < count &&
                   stream.readsInFlight() < std::min(depth, stream.maximumReadsInFlight())) {
                (*buffers[begun])->setSize(size);
                stream.beginRead(**buffers[begun], begun * size);
                ++begun;
            }
            EXPECT_EQ(stream.finishRead(), IoError::NO_ERROR);
            std::vector<uint8_t> expected(size, 0);
            const std::size_t from = std::size_t(dataStart) + std::size_t(finished) * size;
            std::copy(bytes.begin() + std::ptrdiff_t(from),
                      bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), from + size)), expected.begin());
            EXPECT_EQ(buffers[finished]->data(), expected) << "range " << finished;
            if (testing::Test::HasFailure())
                return false;
        }
        outcome = {stream.bytesReadFromCache(), stream.overlapsReads()};
        return true;
    };
    for (const auto& [depth, wholeFile] : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << (wholeFile ? ", whole file cached" : ""));
        if (!wholeFile) {
            Outcome outcome;
            ASSERT_TRUE(readThrough(depth, outcome));
            EXPECT_GT(outcome.bytesReadFromCache, 0u);
            EXPECT_LE(outcome.bytesReadFromCache, *before * 4096u);
            EXPECT_TRUE(outcome.overlapsReads);
            EXPECT_EQ(cachedPages(file), before);
            continue;
        }
        // Every page of the file, up to its end (pages that two transfers
        // share are read by each). The system may still refuse a read that
        // must not wait (a page it is busy with, or one it evicted under
        // load) and the stream then reads from the device, as it should: so
        // the file is cached again and read again, and one read of the
        // whole from the cache is asked for, which a stream that never took
        // the cache would never give.
        Outcome outcome;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (cachedPages(file) != filePages) {
                std::ifstream in(file, std::ios::binary);
                std::vector<char> all(bytes.size());
                in.read(all.data(), std::streamsize(all.size()));
            }
            ASSERT_TRUE(readThrough(depth, outcome));
            if (outcome.bytesReadFromCache >= bytes.size() && !outcome.overlapsReads)
                break;
        }
        EXPECT_GE(outcome.bytesReadFromCache, bytes.size());
        EXPECT_FALSE(outcome.overlapsReads);
    }
}

// A stream that read from the device leaves its asynchronous context, idle,
// to the next stream that needs one, which reads the file through it as
// through a new one.
TEST_F(Win32PageAlignedSynchronousInputStreamTest, DestroyedStreamsLeaveTheirContextToLaterStreams)
{
    const std::string file = path("context.raw");
    const std::vector<uint8_t> bytes = pattern(1500000, 13);
    writeFile(file, bytes);
    const uint32_t dataStart = 44;
    const uint32_t size = 57342;
    const uint32_t count = (uint32_t(bytes.size()) - dataStart + size - 1) / size;

    // Reads the whole data with reads overlapped, checking every byte.
    auto readAll = [&](Win32PageAlignedSynchronousInputStream& stream) {
        std::vector<std::unique_ptr<TestBuffer>> buffers;
        for (uint32_t i = 0; i < count; ++i)
            buffers.push_back(std::make_unique<TestBuffer>());
        uint32_t begun = 0;
        for (uint32_t finished = 0; finished < count; ++finished) {
            while (begun < count && stream.readsInFlight() < stream.maximumReadsInFlight()) {
                (*buffers[begun])->setSize(size);
                stream.beginRead(**buffers[begun], begun * size);
                ++begun;
            }
            ASSERT_EQ(stream.finishRead(), IoError::NO_ERROR);
            std::vector<uint8_t> expected(size, 0);
            const std::size_t from = dataStart + std::size_t(finished) * size;
            std::copy(bytes.begin() + std::ptrdiff_t(from),
                      bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), from + size)), expected.begin());
            ASSERT_EQ(buffers[finished]->data(), expected) << "range " << finished;
        }
    };

    // Earlier streams of the process may have left contexts too.
    const std::size_t kept = std::max<std::size_t>(Win32PageAlignedSynchronousInputStream::idleContextCount(), 1);
    for (int stream = 0; stream < 3; ++stream) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        evictFromCache(file);
        Win32PageAlignedSynchronousInputStream reader(file, dataStart);
        ASSERT_EQ(reader.open(), IoError::NO_ERROR);
        readAll(reader);
        ASSERT_TRUE(reader.overlapsReads());
        // An idle context taken (or, when there was none, a new one made).
        EXPECT_EQ(Win32PageAlignedSynchronousInputStream::idleContextCount(), kept - 1);
    }
    // Each stream's left for the next: one more stays idle, not three.
    EXPECT_EQ(Win32PageAlignedSynchronousInputStream::idleContextCount(), kept);
}

TEST_F(Win32PageAlignedSynchronousInputStreamTest, OpeningAMissingFileAnswersItsCode)
{
    Win32PageAlignedSynchronousInputStream stream(path("missing.wav"), 44);
    EXPECT_EQ(stream.open(), IoError::FILE_NOT_FOUND);
    EXPECT_FALSE(stream.isOpen());
}

// Files made by sox, read through the stream in buffers as the prefetch queue
// asks for them and converted by the copiers, give the samples sox decodes.
TEST_F(Win32PageAlignedSynchronousInputStreamTest, DecodesFilesWrittenBySoxAsSoxDoes)
{
    const struct
    {
        const char* name;
        const char* soxOptions;
        int channels;
        int sampleFormat;
    } files[] = {
        {"u8.wav", "-e unsigned-integer -b 8", 2, sfUInt8},
        {"s16.wav", "-e signed-integer -b 16", 1, sfInt16},
        {"s24.wav", "-e signed-integer -b 24", 2, sfInt24},
        {"s32.wav", "-e signed-integer -b 32", 3, sfInt32},
        {"f32.wav", "-e floating-point -b 32", 2, sfFloat32},
        {"s8.aiff", "-e signed-integer -b 8", 2, sfInt8},
        {"s16.aiff", "-e signed-integer -b 16", 2, sfInt16},
        {"s24.aif", "-e signed-integer -b 24", 1, sfInt24},
        {"s32.aiff", "-e signed-integer -b 32", 2, sfInt32},
        {"s16.aifc", "-e signed-integer -b 16", 2, sfInt16},
        {"f32.aifc", "-e floating-point -b 32", 2, sfFloat32},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string file = path(f.name);
        runPeerCommand("sox -D -r 44100 -n -c " + std::to_string(f.channels) + " " + f.soxOptions + " " +
                       shellQuoted(file) + " synth 0.3 whitenoise sine 441 gain -1");
        Soundfile soundfile = identifyFile(file);
        ASSERT_EQ(soundfile.state(), Soundfile::sReady);
        ASSERT_EQ(soundfile.sampleFormat(), f.sampleFormat);
        ASSERT_EQ(soundfile.channelCount(), f.channels);
        ASSERT_EQ(soundfile.frameCount(), soxFrameCount(file));

        const uint32_t frameSize = uint32_t(soundfile.frameSize());
        const uint32_t totalBytes = soundfile.frameCount() * frameSize;
        const uint32_t bufferSize = MAX_DATA_SIZE - MAX_DATA_SIZE % frameSize;
        Win32PageAlignedSynchronousInputStream stream(soundfile.path().toNativePath(), soundfile.dataStart());
        ASSERT_EQ(stream.open(), IoError::NO_ERROR);
        auto copier = SampleCopier::create(soundfile.sampleFormat(), soundfile.byteOrder(), false);

        std::vector<float> ours(std::size_t(soundfile.frameCount()) * std::size_t(f.channels));
        float* out = ours.data();
        TestBuffer buffer;
        for (uint32_t position = 0; position < totalBytes; position += bufferSize) {
            buffer->setSize(std::min(bufferSize, totalBytes - position));
            ASSERT_EQ(stream.read(*buffer, position), IoError::NO_ERROR);
            const char* in = buffer->dataPtr();
            const uint32_t frames = buffer->size() / frameSize;
            SampleCopier::Result result;
            copier->copyToFloatInterleaved(result, out, f.channels, frames, in, f.channels, frames);
            ASSERT_EQ(result.outputFrames, frames);
        }
        stream.close();

        const std::vector<double> theirs = soxDecode(file);
        ASSERT_EQ(theirs.size(), ours.size());
        // Integer samples are exact in double, and so must come out as the
        // nearest float; sox passes float samples through a 32-bit integer.
        const double tolerance = f.sampleFormat == sfFloat32 ? 1e-9 : 0.0;
        std::size_t mismatches = 0, first = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const double theirsAsFloat = f.sampleFormat == sfFloat32 ? theirs[i] : double(float(theirs[i]));
            if (!(std::fabs(double(ours[i]) - theirsAsFloat) <= tolerance) && mismatches++ == 0)
                first = i;
        }
        EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": " << ours[first] << " vs "
                                  << theirs[first];
    }
}

} // namespace

/*
 * Writes sound files through SynchronousSoundfileOutputStream and checks them with sox as an
 * independent reader. Float samples from signal() go through writeSamples(), which converts them
 * to the file's format in one shared buffer and passes that to the stream. Positions are byte
 * offsets within the sample data, so 0 is the first frame, not the start of the header. The calls
 * follow a fixed order: open, one or more writes, updateFrameCount, close. Written frames count in
 * the header and in the Soundfile only after the update.
 */
#include "DiskIO/SynchronousSoundfileOutputStream.h"

#include "DiskIO/OutputSampleCopier.h"
#include "DiskIO/PageAlignedTestBuffer.h"
#include "DiskIO/SampleCopier.h"
#include "DiskIO/SoundfileTestSupport.h"
#include "DiskIO/SoxPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

class SynchronousSoundfileOutputStreamTest : public SoundfileFileTest
{
protected:
    Soundfile newSoundfile(const std::string& name, int formatIndex, int channels, int sampleFormat)
    {
        // This makes only the handle, pending creation; the file itself appears when a stream
        // opens it.
        return Soundfile::createForCreation(PortableFilePath(path(name), PortableFilePath::NATIVE_PATH),
                                            nullptr, SoundfileFormat::formatForType(formatIndex), 48000.0,
                                            channels, sampleFormat);
    }

    // frames frames of a test signal: channel c of frame f, from frame
    // `first` on, with peaks beyond full scale that must be clipped.
    static std::vector<float> signal(int channels, uint32_t first, uint32_t frames, float scale = 1.0f)
    {
        std::vector<float> samples;
        // Frames are numbered from the start of the take, so signal(2, 300, 50) continues
        // signal(2, 0, 300) without a break. Each channel has its own frequency and phase, which
        // makes swapped channels or shifted frames show up. At scale 0.5 the peaks reach 0.6 and
        // nothing is clipped.
        for (uint32_t f = first; f < first + frames; ++f)
            for (int c = 0; c < channels; ++c)
                samples.push_back(scale * 1.2f * float(std::sin(0.01 * double(f) * (c + 1) + c)));
        return samples;
    }

    // Converts interleaved samples into the file's format through the
    // output copier and writes them as one buffer.
    IoError::ErrorCode writeSamples(SynchronousSoundfileOutputStream& stream, const Soundfile& soundfile,
                                    const std::vector<float>& interleaved, uint32_t filePosition,
                                    bool contiguous)
    {
        // The samples must make whole frames, and their converted bytes must fit the buffer. For
        // example, 600 stereo samples are 300 frames, or 1200 bytes in 16-bit format.
        const int channels = soundfile.channelCount();
        const uint32_t frames = uint32_t(interleaved.size()) / uint32_t(channels);
        std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
        for (uint32_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                planes[std::size_t(c)].push_back(
                    interleaved[std::size_t(f) * std::size_t(channels) + std::size_t(c)]);
        // The pointers are collected only once the planes are full, since push_back may move a
        // plane's storage.
        std::vector<const float*> sources;
        for (const auto& plane : planes)
            sources.push_back(plane.data());

        char* out = buffer_->storage();
        OutputSampleCopier::Result result;
        OutputSampleCopier::create(soundfile.sampleFormat(), soundfile.byteOrder())
            ->copyFromFloatChannels(result, out, channels, frames, sources.data(), channels, frames);
        EXPECT_EQ(result.outputFrames, frames);
        buffer_->setDataPtr(buffer_->storage());
        // The size is in bytes of the file's format, not in floats or frames.
        buffer_->setSize(frames * uint32_t(soundfile.frameSize()));
        // With contiguous set, filePosition must equal the position where the stream's last write
        // ended, or the stream asserts. Without it, the write may go to another frame boundary.
        return stream.write(*buffer_, filePosition, contiguous);
    }

    // sox's samples of the file, each within step of the clipped signal.
    static void expectSoxDecodes(const std::string& file, const std::vector<float>& written, double step)
    {
        const std::vector<double> theirs = soxDecode(file);
        // The lengths must agree before the loop, which indexes both vectors with one counter.
        ASSERT_EQ(theirs.size(), written.size());
        std::size_t mismatches = 0, first = 0;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            // The signal may reach 1.2 but the converters clip to full scale, so the expected
            // value is clipped in the same way.
            const double expected = std::clamp(double(written[i]), -1.0, 1.0);
            // The negated comparison also counts a NaN as a mismatch. The counter is raised only
            // on a mismatch, so first keeps the index of the earliest one and a bad file gives a
            // single report.
            if (!(std::fabs(theirs[i] - expected) <= step) && mismatches++ == 0)
                first = i;
        }
        EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": sox " << theirs[first] << ", written "
                                  << written[first];
    }

    // sox's samples of the file are exactly those that our converters make
    // of the signal, written and read back (sox passes float samples through
    // a 32-bit integer).
    static void expectSoxDecodesExactly(const std::string& file, const std::vector<float>& written,
                                        const Soundfile& soundfile)
    {
        // Conversion works sample by sample, so the interleaved samples can be treated as one
        // channel of count frames whatever the real channel count is.
        const uint32_t count = uint32_t(written.size());
        std::vector<char> bytes(written.size() *
                                std::size_t(Soundfile::bytesPerSample(soundfile.sampleFormat())));
        char* out = bytes.data();
        const float* source = written.data();
        OutputSampleCopier::Result writeResult;
        OutputSampleCopier::create(soundfile.sampleFormat(), soundfile.byteOrder())
            ->copyFromFloatChannels(writeResult, out, 1, count, &source, 1, count);
        // Going to the file's format and back gives these values the rounding and clipping of our
        // own converters, so the comparison with sox needs no tolerance for integer formats.
        std::vector<float> ours(written.size());
        float* back = ours.data();
        const char* in = bytes.data();
        SampleCopier::Result readResult;
        SampleCopier::create(soundfile.sampleFormat(), soundfile.byteOrder(), false)
            ->copyToFloatInterleaved(readResult, back, 1, count, in, 1, count);

        const std::vector<double> theirs = soxDecode(file);
        ASSERT_EQ(theirs.size(), ours.size());
        const bool isFloat = soundfile.sampleFormat() == sfFloat32;
        std::size_t mismatches = 0, first = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // For integer formats sox's exact double is narrowed to float, the type our reader
            // returns, and must then be equal. For float files sox's detour through 32-bit
            // integers costs up to a step of 2^-31, about 4.7e-10, which the limit of 1e-9 covers.
            const double theirsAsFloat = isFloat ? theirs[i] : double(float(theirs[i]));
            if (!(std::fabs(theirsAsFloat - double(ours[i])) <= (isFloat ? 1e-9 : 0.0)) && mismatches++ == 0)
                first = i;
        }
        EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": sox " << theirs[first] << ", ours "
                                  << ours[first];
    }

    // One buffer serves every writeSamples call of a test and is overwritten by the next, so the
    // stream must be done with the bytes when write returns.
    PageAlignedTestBuffer buffer_;
};

// Files written through the stream, in every sample format of both formats,
// are read by sox with the frame count and the samples written.
TEST_F(SynchronousSoundfileOutputStreamTest, WritesFilesThatSoxDecodesAsWritten)
{
    const struct
    {
        const char* name;
        int formatIndex;
        int sampleFormat;
        int channels;
        // For 16-bit samples one step is 1/32768, so two are 1/16384; for 24-bit they are
        // 2/8388608 = 1/4194304. The 1e-9 of the 32-bit formats is just over two steps of 2^-31.
        double step; // two steps of the sample's resolution
    } files[] = {
        {"u8.wav", 0, sfUInt8, 2, 1.0 / 64},       {"s16.wav", 0, sfInt16, 1, 1.0 / 16384},
        {"s24.wav", 0, sfInt24, 2, 1.0 / 4194304}, {"s32.wav", 0, sfInt32, 3, 1e-9},
        {"f32.wav", 0, sfFloat32, 2, 1e-9},        {"s8.aifc", 1, sfInt8, 2, 1.0 / 64},
        {"s16.aifc", 1, sfInt16, 2, 1.0 / 16384},  {"s24.aifc", 1, sfInt24, 1, 1.0 / 4194304},
        {"s32.aifc", 1, sfInt32, 2, 1e-9},         {"f32.aifc", 1, sfFloat32, 2, 1e-9},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        Soundfile soundfile = newSoundfile(f.name, f.formatIndex, f.channels, f.sampleFormat);
        SynchronousSoundfileOutputStream stream(soundfile, arena_);
        // Opening a sound file that is pending creation creates the file, writes its header and
        // makes the sound file ready.
        ASSERT_EQ(stream.open(false), IoError::NO_ERROR);
        ASSERT_TRUE(stream.isOpen());
        ASSERT_EQ(soundfile.state(), Soundfile::sReady);

        // Three buffers of whole frames, as a write queue sends them.
        const uint32_t frameSize = uint32_t(soundfile.frameSize());
        // The division rounds down, so a buffer may stay partly empty. A frame split between
        // buffers would put the next write inside a frame, which the stream refuses.
        const uint32_t perBuffer = PageAlignedTestBuffer::MAX_DATA_SIZE / frameSize;
        std::vector<float> all;
        uint32_t frames = 0;
        // Two full buffers and a short last one, as at the end of a take.
        for (uint32_t count : {perBuffer, perBuffer, 777u}) {
            std::vector<float> part = signal(f.channels, frames, count);
            // The first write has no earlier one to follow and so is not contiguous; the later
            // ones start exactly where the last ended.
            ASSERT_EQ(writeSamples(stream, soundfile, part, frames * frameSize, frames != 0),
                      IoError::NO_ERROR);
            all.insert(all.end(), part.begin(), part.end());
            frames += count;
        }
        ASSERT_EQ(stream.updateFrameCount(), IoError::NO_ERROR);
        EXPECT_EQ(soundfile.frameCount(), frames);
        stream.close();
        EXPECT_FALSE(stream.isOpen());

        // soxi takes this count from the header, while the decodes below read the data, so the two
        // can fail separately.
        EXPECT_EQ(soxFrameCount(path(f.name)), frames);
        expectSoxDecodes(path(f.name), all, f.step);
        expectSoxDecodesExactly(path(f.name), all, soundfile);
    }
}

TEST_F(SynchronousSoundfileOutputStreamTest, UpdatingTheFrameCountKeepsTheWritePosition)
{
    Soundfile soundfile = newSoundfile("take.wav", 0, 2, sfInt16);
    SynchronousSoundfileOutputStream stream(soundfile, arena_);
    ASSERT_EQ(stream.open(false), IoError::NO_ERROR);
    const uint32_t frameSize = 4;

    // Three contiguous writes, then one update for all of them.
    std::vector<float> all = signal(2, 0, 300, 0.5f);
    // Each part is 200 samples, or 100 stereo frames of 4 bytes. The third takes samples 400 to
    // 599 and goes to byte 800.
    for (uint32_t i = 0; i < 3; ++i) {
        std::vector<float> part(all.begin() + i * 200, all.begin() + (i + 1) * 200);
        ASSERT_EQ(writeSamples(stream, soundfile, part, i * 100 * frameSize, i != 0), IoError::NO_ERROR);
    }
    EXPECT_EQ(soundfile.frameCount(), 0u) << "counted only by the update";
    ASSERT_EQ(stream.updateFrameCount(), IoError::NO_ERROR);
    EXPECT_EQ(soundfile.frameCount(), 300u);
    // The stream is still open here, so the updated header must already be visible to another
    // process.
    EXPECT_EQ(soxFrameCount(path("take.wav")), 300u);
    EXPECT_EQ(stream.updateFrameCount(), IoError::NO_ERROR) << "nothing new";

    // The next contiguous write continues after the data, not where the
    // header was rewritten.
    std::vector<float> more = signal(2, 300, 50, 0.5f);
    // The position is 300 x 4 = 1200, which the contiguous write requires the stream to have kept
    // through both updates.
    ASSERT_EQ(writeSamples(stream, soundfile, more, 300 * frameSize, true), IoError::NO_ERROR);
    ASSERT_EQ(stream.updateFrameCount(), IoError::NO_ERROR);
    stream.close();
    all.insert(all.end(), more.begin(), more.end());
    EXPECT_EQ(soundfile.frameCount(), 350u);
    expectSoxDecodes(path("take.wav"), all, 1.0 / 16384);
    // 44 header bytes and 1400 data bytes make 1444; a write at a wrong place could leave a longer
    // file.
    EXPECT_EQ(fileBytes(path("take.wav")).size(), 44u + 350 * frameSize);
}

TEST_F(SynchronousSoundfileOutputStreamTest, AppendsToAndRewritesAReadyFile)
{
    Soundfile soundfile = newSoundfile("append.aif", 1, 1, sfInt24);
    std::vector<float> expected = signal(1, 0, 50, 0.5f);
    {
        // The first stream is closed and gone before the second opens the same file, since a file
        // held by another writer cannot be opened.
        SynchronousSoundfileOutputStream stream(soundfile, arena_);
        ASSERT_EQ(stream.open(false), IoError::NO_ERROR);
        ASSERT_EQ(writeSamples(stream, soundfile, expected, 0, false), IoError::NO_ERROR);
        ASSERT_EQ(stream.updateFrameCount(), IoError::NO_ERROR);
        stream.close();
    }
    // A new stream for the ready sound file opens the file as it is and
    // appends after the recorded frames; a later write inside the data
    // replaces frames without adding any.
    SynchronousSoundfileOutputStream stream(soundfile, arena_);
    ASSERT_EQ(stream.open(false), IoError::NO_ERROR);
    std::vector<float> more = signal(1, 50, 30, 0.25f);
    // A frame is one 3-byte sample, so 50 frames end at byte 150. The write is not contiguous
    // because the new stream has not written yet.
    ASSERT_EQ(writeSamples(stream, soundfile, more, 50 * 3, false), IoError::NO_ERROR);
    ASSERT_EQ(stream.updateFrameCount(), IoError::NO_ERROR);
    EXPECT_EQ(soundfile.frameCount(), 80u);
    std::vector<float> patch(5, -0.5f);
    // Bytes 30 to 44 are frames 10 to 14, well inside the 80 recorded, so the update after it must
    // leave the count alone.
    ASSERT_EQ(writeSamples(stream, soundfile, patch, 10 * 3, false), IoError::NO_ERROR);
    ASSERT_EQ(stream.updateFrameCount(), IoError::NO_ERROR);
    stream.close();

    expected.insert(expected.end(), more.begin(), more.end());
    // The same five frames are replaced in the expected samples, and their neighbours must come
    // back untouched.
    std::fill(expected.begin() + 10, expected.begin() + 15, -0.5f);
    EXPECT_EQ(soundfile.frameCount(), 80u);
    EXPECT_EQ(soxFrameCount(path("append.aif")), 80u);
    expectSoxDecodes(path("append.aif"), expected, 1.0 / 4194304);
}

TEST_F(SynchronousSoundfileOutputStreamTest, OverwritingAReadyFileStartsItAnew)
{
    // A file that sox made, with a header of its own layout.
    const std::string file = path("old.wav");
    runPeerCommand("sox -D -r 48000 -n -c 2 -b 24 " + shellQuoted(file) + " synth 1000s sine 300 gain -6");
    // The sound file takes its format and frame count from the file's own header, and identifyFile
    // closes the file again before the stream opens it for writing.
    Soundfile soundfile = identifyFile(file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    ASSERT_EQ(soundfile.frameCount(), 1000u);

    SynchronousSoundfileOutputStream stream(soundfile, arena_);
    // Overwriting drops the 1000 old frames and the old header but keeps the sample format that
    // was identified.
    ASSERT_EQ(stream.open(true), IoError::NO_ERROR);
    EXPECT_EQ(soundfile.state(), Soundfile::sReady);
    EXPECT_EQ(soundfile.frameCount(), 0u);
    EXPECT_EQ(soundfile.sampleFormat(), sfInt24);
    EXPECT_EQ(std::filesystem::file_size(file), soundfile.dataStart()) << "a fresh header and no data";

    std::vector<float> fresh = signal(2, 0, 10, 0.5f);
    ASSERT_EQ(writeSamples(stream, soundfile, fresh, 0, false), IoError::NO_ERROR);
    ASSERT_EQ(stream.updateFrameCount(), IoError::NO_ERROR);
    stream.close();
    // A count or data left over from the old file would show here as more than 10 frames.
    EXPECT_EQ(soxFrameCount(file), 10u);
    expectSoxDecodes(file, fresh, 1.0 / 4194304);
}

// A long take that runs into the 4 GB that the format's size fields can
// count: the write that crosses the limit reaches the file, and the update
// after it is refused, but the header still counts every frame that fits,
// rather than staying where the previous update left it. The files are
// sparse: only their header and the last frames take room on the disk.
TEST_F(SynchronousSoundfileOutputStreamTest, ATakeReachingTheFormatsSizeLimitKeepsEveryFrameThatFits)
{
    for (const auto& [name, formatIndex] : {std::pair{"long.wav", 0}, std::pair{"long.aif", 1}}) {
        SCOPED_TRACE(name);
        const uint32_t frameSize = 4;
        // The form's size field counts what follows its first 8 bytes, so the file can be
        // UINT32_MAX + 8 bytes long. With the 44-byte WAVE header, 4294967259 bytes are left for
        // data, and at 4 per frame 1073741814 whole frames fit.
        uint32_t fitting = 0;
        uint32_t before = 0;
        {
            SoundfileTestFilePtr file;
            Soundfile made = createSoundfile(path(name), formatIndex, 48000.0, 2, sfInt16, file);
            ASSERT_EQ(made.state(), Soundfile::sReady);
            // Both forms hold everything after their 8-byte form header.
            fitting = uint32_t((uint64_t{UINT32_MAX} + 8 - made.dataStart()) / frameSize);
            // Room is left for 100 frames, so 200 of the 300 written below are too many.
            before = fitting - 100;
            // This puts the large count into the header without any data behind it; the resize
            // below then makes the file as long as the header says.
            ASSERT_EQ(made.extendFrameCount(*file, before), IoError::NO_ERROR);
            file->close();
            std::filesystem::resize_file(path(name), made.dataStart() + uint64_t{before} * frameSize);
        }
        Soundfile soundfile = identifyFile(path(name));
        ASSERT_EQ(soundfile.state(), Soundfile::sReady);
        ASSERT_EQ(soundfile.frameCount(), before);

        SynchronousSoundfileOutputStream stream(soundfile, arena_);
        ASSERT_EQ(stream.open(false), IoError::NO_ERROR);
        const std::vector<float> take = signal(2, 0, 300, 0.5f);
        // In the WAVE file the write starts at byte 4294966856, which still fits in 32 bits, but
        // its 1200 bytes end beyond 2^32. Arithmetic on the end position therefore needs 64 bits.
        ASSERT_EQ(writeSamples(stream, soundfile, take, before * frameSize, false), IoError::NO_ERROR);
        EXPECT_EQ(stream.updateFrameCount(), IoError::WRITE_ERROR) << "300 frames do not fit";
        stream.close();
        // The refused update still counts the 100 frames that fit, in the sound file and, as the
        // next checks show, in the header.
        EXPECT_EQ(soundfile.frameCount(), fitting);
        EXPECT_EQ(soxFrameCount(path(name)), uint64_t{fitting});
        Soundfile reread = identifyFile(path(name));
        ASSERT_EQ(reread.state(), Soundfile::sReady);
        EXPECT_EQ(reread.frameCount(), fitting);
        std::filesystem::remove(path(name));
    }
}

TEST_F(SynchronousSoundfileOutputStreamTest, AnswersErrorCodesForFilesItCannotWrite)
{
    // No such folder.
    Soundfile lost =
        Soundfile::createForCreation(PortableFilePath(path("none/x.wav"), PortableFilePath::NATIVE_PATH),
                                     nullptr, SoundfileFormat::formatForType(0), 44100.0, 2, sfInt16);
    SynchronousSoundfileOutputStream lostStream(lost, arena_);
    // The failure comes from the open, since creating the handle does not touch the disk.
    EXPECT_EQ(lostStream.open(false), IoError::FILE_NOT_FOUND);
    EXPECT_FALSE(lostStream.isOpen());

    // A ready sound file whose file has gone cannot be appended to.
    writeFile(path("gone.wav"), minimalWaveFile());
    Soundfile gone = identifyFile(path("gone.wav"));
    ASSERT_EQ(gone.state(), Soundfile::sReady);
    // The sound file stays ready although its file is gone, as its state tells only what the last
    // identification found.
    std::filesystem::remove(path("gone.wav"));
    SynchronousSoundfileOutputStream goneStream(gone, arena_);
    // For a ready sound file, open(false) expects an existing file and does not create a new one,
    // which would lose the recorded frames unnoticed.
    EXPECT_EQ(goneStream.open(false), IoError::FILE_NOT_FOUND);

    // A file another writer holds.
    writeFile(path("held.wav"), minimalWaveFile());
    Soundfile held = identifyFile(path("held.wav"));
    // The holder keeps the file open for writing until the test ends, so both kinds of open below
    // meet it.
    SoundfileTestFilePtr holder = openFile(path("held.wav"), false, false);
    SynchronousSoundfileOutputStream heldStream(held, arena_);
    EXPECT_EQ(heldStream.open(false), IoError::CANNOT_ACCESS_FILE);
    EXPECT_EQ(heldStream.open(true), IoError::CANNOT_ACCESS_FILE);
    EXPECT_EQ(held.state(), Soundfile::sReady) << "a refused overwrite leaves the sound file as it was";

    // Sound files that are not identified, or in error, cannot be written.
    Soundfile loading =
        Soundfile::createForReading(PortableFilePath(path("l.wav"), PortableFilePath::NATIVE_PATH), nullptr);
    SynchronousSoundfileOutputStream loadingStream(loading, arena_);
    // The file does not exist either, but the code is not FILE_NOT_FOUND: the loading state alone
    // refuses the open, even for overwriting.
    EXPECT_EQ(loadingStream.open(true), IoError::OTHER_SYSTEM_ERROR);
    loading.setError(IoError::MALFORMED_FORMAT);
    EXPECT_EQ(loadingStream.open(true), IoError::OTHER_SYSTEM_ERROR);
}

TEST_F(SynchronousSoundfileOutputStreamTest, RefusesProgrammingErrors)
{
    // Each block below runs in a child process, so this handle stays pending creation and every
    // block starts from the same state.
    Soundfile soundfile = newSoundfile("e.wav", 0, 2, sfInt16);
    // Without a write there is no valid write position, and so no end of data from which to count
    // frames.
    EXPECT_DEATH(
        {
            SynchronousSoundfileOutputStream stream(soundfile, arena_);
            stream.open(false);
            stream.updateFrameCount();
        },
        "writePosition_ != INVALID_WRITE_POSITION");
    // A stereo 16-bit frame has 4 bytes, so position 2 falls inside a frame.
    EXPECT_DEATH(
        {
            SynchronousSoundfileOutputStream stream(soundfile, arena_);
            stream.open(false);
            writeSamples(stream, soundfile, {0.0f, 0.0f}, 2, false);
        },
        "buffer->filePosition\\(\\) % soundfile_.frameSize\\(\\) == 0");
    // The first write of one frame moves the position to 4, so a contiguous write at 0 contradicts
    // it.
    EXPECT_DEATH(
        {
            SynchronousSoundfileOutputStream stream(soundfile, arena_);
            stream.open(false);
            writeSamples(stream, soundfile, {0.0f, 0.0f}, 0, false);
            writeSamples(stream, soundfile, {0.0f, 0.0f}, 0, true);
        },
        "buffer->filePosition\\(\\) == writePosition_");
    // Opening is fine here; the stream dies when it goes out of scope with its file still open.
    // The owner has to call close() first.
    EXPECT_DEATH(
        {
            SynchronousSoundfileOutputStream stream(soundfile, arena_);
            stream.open(false);
        },
        "!file_->isOpen\\(\\)");
}

} // namespace

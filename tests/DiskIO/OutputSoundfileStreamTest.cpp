/*
 * Records known signals through OutputSoundfileStream and compares the resulting WAVE and AIFF
 * files with what other programs read from them. The usual path is a Soundfile from the pool or
 * from an existing file, a stream created on the audio thread, beginOverwrite or beginAppend,
 * blocks of samples, then a flush and a wait before the stream is destroyed. Afterwards sox, and
 * for some files Python, report frame counts and samples, which have to match values computed here
 * from the same signal. Stalled and failing disks are injected, while kills and file-size limits
 * act on a child process that appends to a copy or a prepared file.
 */
#include "DiskIO/OutputSoundfileStream.h"

#include "DiskIO/DiskThreadsFixture.h"
#include "DiskIO/InjectedStreams.h"
#include "DiskIO/SoundfileTestSupport.h"
#include "DiskIO/SoxPeer.h"
#include "Support/ChildProcess.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

namespace {

// Frames per write. 16384 stereo 16-bit frames are exactly 256 blocks, so in the tests with
// 65536-byte buffers a buffer boundary falls between two writes and the expected drop counts come
// out whole.
constexpr uint32_t BLOCK = 64;

// A recorded signal: channel c of frame f, below full scale.
float signalSample(uint32_t frame, int channel)
{
    // The channel number changes both pitch and phase, so swapped channels or shifted frames show
    // up as wrong samples. At frame 0, channel 0 is 0 while channel 1 is already 0.8 * sin(1),
    // about 0.67.
    return 0.8f * float(std::sin(0.003 * double(frame) * (channel + 1) + channel));
}

// A sine of frames frames, 3 dB below full scale, that sox writes to file in
// soxFormat: its rate and channel options, then "-b" and the sample options.
void makeWithSox(const std::string& file, const std::string& soxFormat, uint32_t frames)
{
    // Options before "-n" describe the generated input and those after it the output file. "-r
    // 44100 -c 2 -b 16" becomes "sox -D -r 44100 -c 2 -n -b 16 file ...". The string has to
    // contain "-b": without it the position is npos and substr throws.
    const std::size_t bits = soxFormat.find("-b");
    // -D turns dither off, so making the same file twice gives the same samples.
    runPeerCommand("sox -D " + soxFormat.substr(0, bits) + " -n " + soxFormat.substr(bits) + " " +
                   shellQuoted(file) + " synth " + std::to_string(frames) + "s sine 200 gain -3");
}

// Helpers shared by the tests: recording the signal, ending a stream in the right order, and
// predicting and reading back what a file holds. The expected samples come from signalSample, not
// from anything the stream reports, so an error in the stream cannot hide itself.
class OutputSoundfileStreamTest : public DiskThreadsFixture
{
protected:
    // Writes frames [first, first + count) of the signal in blocks of 64;
    // true when every write queued its frames.
    static bool record(OutputSoundfileStream& out, ActiveMessageThreadContext& context, int channels,
                       uint32_t first, uint32_t count)
    {
        // One plane per channel, reused for each block; the pointers are what write receives.
        std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(BLOCK));
        std::vector<const float*> pointers(static_cast<std::size_t>(channels));
        bool queued = true;
        for (uint32_t done = 0; done < count;) {
            // Messages waiting for this thread run before each block, so a long recording does not
            // hold them back until its end.
            context.executeAll();
            // The last block may be short: 100 frames go out as 64 and then 36.
            const uint32_t frames = std::min(BLOCK, count - done);
            for (int c = 0; c < channels; ++c) {
                for (uint32_t f = 0; f < frames; ++f)
                    planes[std::size_t(c)][f] = signalSample(first + done + f, c);
                pointers[std::size_t(c)] = planes[std::size_t(c)].data();
            }
            // A refused write does not end the loop. The remaining frames are still offered and
            // the position in the signal still advances, which is what lets the tests count
            // dropped frames exactly.
            queued &= out.write(pointers.data(), channels, frames);
            done += frames;
        }
        return queued;
    }

    // Flushes, waits until every buffer is written, destroys the stream and
    // waits for its queue to be gone. Owner's thread.
    void finish(std::unique_ptr<OutputSoundfileStream>& out, int terminatedBefore)
    {
        // The order matters: flush sends the partly filled buffer, the wait lets it reach the
        // disk, and only then is the stream destroyed. The listener's count has to rise by exactly
        // one, so the caller passes the count as it stood while this stream was still alive.
        out->flush();
        EXPECT_TRUE(pumpUntil([&] { return out->bytesInFlight() == 0; }));
        out.reset();
        EXPECT_TRUE(pumpUntil([&] { return listener_.count == terminatedBefore + 1; }));
    }

    // A sample as a file of sampleFormat stores it and sox decodes it: the
    // writers truncate toward zero.
    static double stored(float x, int sampleFormat)
    {
        // The 32-bit value from which the 24-bit one is taken as well. For 0.5 it is 1073741823.
        const double scaled = std::trunc(2147483647.0 * double(x));
        switch (sampleFormat) {
        case sfUInt8:
        case sfInt8:
            // Scaled by 127 but read back over 128: 0.5 is stored as 63 and decodes as 0.4921875.
            // Signed and unsigned files decode to the same value.
            return std::trunc(127.0 * double(x)) / 128.0;
        case sfInt16:
            // 0.5 is stored as 16383 and decodes as 16383 / 32768, slightly less than one half.
            return std::trunc(32767.0 * double(x)) / 32768.0;
        case sfInt24:
            // The low byte of the 32-bit value is cut off, which rounds downwards and not toward
            // zero: a scaled value of -1 becomes -1 here, where truncation would give 0. For 0.5
            // the result is 4194303 / 8388608.
            return std::floor(scaled / 256.0) / 8388608.0;
        case sfInt32:
            return scaled / 2147483648.0;
        default:
            return double(x);
        }
    }

    // The signal as the file stores it, for the runs of frames given, one
    // channel after another within each frame.
    static std::vector<double> expectedSignal(const std::vector<std::pair<uint32_t, uint32_t>>& runs,
                                              int channels, int sampleFormat)
    {
        // Several runs describe a recording with a gap. {{0, 32768}, {40000, 5000}} in stereo
        // gives 37768 frames, or 75536 samples, with frame 40000 directly after frame 32767.
        std::vector<double> samples;
        for (const auto& [first, count] : runs)
            for (uint32_t f = first; f < first + count; ++f)
                for (int c = 0; c < channels; ++c)
                    samples.push_back(stored(signalSample(f, c), sampleFormat));
        return samples;
    }

    // sox decodes through 32-bit integers: float samples come back within
    // 2^-31.
    static constexpr double DECODE_TOLERANCE = 1e-9;

    static void expectDecodes(const std::string& file, const std::vector<double>& expected,
                              double tolerance = DECODE_TOLERANCE)
    {
        // The sizes are compared first, which keeps the index below within both vectors. A failed
        // assertion leaves only this helper; the calling test goes on to its next check.
        const std::vector<double> decoded = soxDecode(file);
        ASSERT_EQ(decoded.size(), expected.size()) << file;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(decoded[i], expected[i], tolerance) << file << " sample " << i;
    }

    static uint64_t pythonWaveFrameCount(const std::string& file)
    {
        // Python's wave module works out the count from the header, so this checks the header with
        // a second reader besides sox. Empty output counts as 0 frames, which then fails the
        // caller's comparison.
        const std::string text = testsupport::runPythonPeer(
            "-c " + shellQuoted("import sys, wave; print(wave.open(sys.argv[1]).getnframes())") + " " +
            shellQuoted(file));
        return text.empty() ? 0 : std::stoull(text);
    }

    static std::vector<uint8_t> bytesOf(const std::string& file)
    {
        // A file that cannot be opened gives an empty vector, not an error.
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Counts over the whole test, across all of its streams, so tests compare it with an earlier
    // reading and never with a fixed number.
    CountingTerminationListener listener_;
};

// Records a whole file for several layouts and checks that the stream, the Soundfile, sox and
// Python agree on its length. The frame counts are chosen around edges: 33 frames are less than
// one block, 4097 leave a last block of a single frame, and 4097 mono 24-bit frames make 12291
// bytes of data, an odd number that needs a pad byte.
TEST_F(OutputSoundfileStreamTest, RecordedFilesHaveExactFrameCountsForSoxAndPythonWave)
{
    startEngine();
    // With blocking forced, write waits for the disk when the buffers are full, so no frame may be
    // lost however slow the disk is.
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    struct Case
    {
        const char* name;
        // Passed to formatForType: 0 goes with the .wav names, 1 with the .aif names.
        int format;
        int channels;
        int sampleFormat;
        uint32_t frames;
        // False for the AIFF files and for the WAVE file with float samples, which Python's wave
        // module does not read as PCM.
        bool pythonReadsIt;
    };
    const Case cases[] = {
        {"stereo16.wav", 0, 2, sfInt16, 100003, true},
        {"mono24.wav", 0, 1, sfInt24, 4097, true},
        {"four8.wav", 0, 4, sfUInt8, 33, true},
        {"stereo16.aif", 1, 2, sfInt16, 77777, false},
        {"three-float.wav", 0, 3, sfFloat32, 20000, false},
        {"mono32.aif", 1, 1, sfInt32, 9999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        Soundfile soundfile = pool_->createSoundfile(filePath(file), 48000.0, c.channels, c.sampleFormat,
                                                     SoundfileFormat::formatForType(c.format));
        bool queued = false;
        uint32_t position = 0;
        const int terminatedBefore = listener_.count;
        runOnAudioThread(*audioContext_, [&] {
            auto out =
                OutputSoundfileStream::create(*parameters_, *scheduler_, *audioPort_, soundfile, &listener_);
            out->beginOverwrite();
            queued = record(*out, *audioContext_, c.channels, 0, c.frames);
            // Read before finish, because finish destroys the stream. The position already covers
            // all frames, including those still waiting in a buffer.
            position = out->framesWritten();
            finish(out, terminatedBefore);
        });
        EXPECT_TRUE(queued);
        EXPECT_EQ(position, c.frames);
        EXPECT_EQ(soundfile.frameCount(), c.frames);
        EXPECT_EQ(soxFrameCount(file), c.frames);
        if (c.pythonReadsIt) {
            EXPECT_EQ(pythonWaveFrameCount(file), c.frames);
        }
        expectDecodes(file, expectedSignal({{0, c.frames}}, c.channels, c.sampleFormat));
    }
    // Checked once after the loop, so it covers all six recordings.
    EXPECT_EQ(counter(IoStatistics::OutputSoundfileStream_FramesDropped), 0u);
}

// Runs the same recording twice against a disk held shut by a gate, first in real time and then
// with blocking forced. In real time the writer must never wait, so it loses frames and counts
// them; with blocking it must wait and lose none.
TEST_F(OutputSoundfileStreamTest, ADiskThatFallsBehindDropsFramesAndCountsThemAsDropped)
{
    // 500 ms of write-behind at 176400 bytes per second: two 57344-byte
    // buffers. A full write buffer holds 16384 stereo 16-bit frames.
    startEngine(65536, 3800, 500);
    // Four bytes for each stereo 16-bit frame, so 16384 frames fill a buffer and two buffers take
    // 32768 of the 40000 stalled frames.
    const uint32_t framesPerBuffer = 65536 / 4;
    for (const bool waitForDisk : {false, true}) {
        SCOPED_TRACE(waitForDisk ? "waiting for the disk" : "real time");
        parameters_->setBlockingMode(waitForDisk ? Win32IoParameters::BLOCKING_MODE_FORCED
                                                 : Win32IoParameters::BLOCKING_MODE_SETTINGS);
        const std::string file = path(waitForDisk ? "waited.wav" : "dropped.wav");
        Soundfile soundfile =
            pool_->createSoundfile(filePath(file), 44100.0, 2, sfInt16, SoundfileFormat::formatForType(0));
        auto disk = std::make_shared<InjectedDisk>();
        // Shut before the stream exists, so no write can complete until the test opens the gate.
        disk->closeGate();
        // The counters keep running through both passes, so each pass looks only at the difference
        // from here.
        const uint32_t droppedBefore = counter(IoStatistics::OutputSoundfileStream_FramesDropped);
        const uint32_t blockedBefore = counter(IoStatistics::WriteQueue_BlockedCount);

        // 40000 frames while the disk does not answer, then 5000 more.
        const uint32_t stalled = 40000;
        const uint32_t later = 5000;
        bool stalledQueued = true;
        bool laterQueued = false;
        uint32_t positionAfterStall = 0;
        // Tells the test's thread that all stalled frames were offered while the gate was still
        // shut.
        std::promise<void> stallDone;
        auto stallFinished = stallDone.get_future();
        // Recording needs a thread of its own: the test's thread has to watch it and open the gate
        // while it may be stuck inside write.
        std::thread audio([&] {
            audioContext_->claim();
            auto out = OutputSoundfileStream::create(
                *parameters_, *scheduler_, *audioPort_, soundfile,
                new InjectedOutputStream(disk, soundfile, audioContext_->arena()), &listener_);
            out->beginOverwrite();
            stalledQueued = record(*out, *audioContext_, 2, 0, stalled);
            positionAfterStall = out->framesWritten();
            // Set after the position is stored and before the wait for the disk, since that wait
            // can end only once the gate is open.
            stallDone.set_value();
            // The buffers have to drain before the later frames are offered. Otherwise those could
            // meet the same full queue and be refused too.
            EXPECT_TRUE(pumpUntil([&] { return out->bytesInFlight() == 0; }));
            laterQueued = record(*out, *audioContext_, 2, stalled, later);
            finish(out, listener_.count);
        });
        if (waitForDisk) {
            // The writer waits at its third buffer until a write completes.
            EXPECT_TRUE(
                pumpUntil([&] { return counter(IoStatistics::WriteQueue_BlockedCount) > blockedBefore; }));
        } else {
            // An expectation and not an assertion, because the code below must run even on
            // failure: the gate has to open for the writer to finish, and leaving the scope with
            // an unjoined std::thread ends the program.
            EXPECT_EQ(stallFinished.wait_for(std::chrono::seconds(20)), std::future_status::ready)
                << "the writer waited for a disk that does not answer";
        }
        disk->openGate();
        audio.join();
        // The context was claimed by the recording thread; after the join this thread takes it
        // back for the next pass.
        audioContext_->claim();

        const uint32_t dropped = counter(IoStatistics::OutputSoundfileStream_FramesDropped) - droppedBefore;
        EXPECT_TRUE(laterQueued);
        if (waitForDisk) {
            EXPECT_TRUE(stalledQueued);
            EXPECT_EQ(dropped, 0u);
            EXPECT_EQ(positionAfterStall, stalled);
            EXPECT_EQ(soxFrameCount(file), stalled + later);
            expectDecodes(file, expectedSignal({{0, stalled + later}}, 2, sfInt16));
        } else {
            // Two full buffers went on their way; the third was refused, and
            // every frame from there on was dropped, not written.
            EXPECT_FALSE(stalledQueued);
            // 2 * 16384 = 32768. The position counts frames accepted, so it does not move for
            // refused ones.
            EXPECT_EQ(positionAfterStall, 2 * framesPerBuffer);
            // 40000 - 32768 = 7232 frames.
            EXPECT_EQ(dropped, stalled - 2 * framesPerBuffer);
            // The gap is closed, not filled with silence: the file holds 32768 + 5000 = 37768
            // frames and signal frame 40000 follows frame 32767.
            EXPECT_EQ(soxFrameCount(file), 2 * framesPerBuffer + later);
            expectDecodes(file, expectedSignal({{0, 2 * framesPerBuffer}, {stalled, later}}, 2, sfInt16));
        }
    }
}

// Covers two failures, a write that fails partway through a recording and a file that cannot be
// created. In both the stream ends in sFailed with a code, later writes return false, and frames
// that never reached the file count as dropped, even those that write had accepted before the
// failure came back.
TEST_F(OutputSoundfileStreamTest, AFailedWriteFailsTheStreamAndItsFramesCountAsDropped)
{
    startEngine();
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    const uint32_t framesPerBuffer = 65536 / 4;

    // The second write fails.
    const std::string file = path("failing.wav");
    Soundfile soundfile =
        pool_->createSoundfile(filePath(file), 44100.0, 2, sfInt16, SoundfileFormat::formatForType(0));
    auto disk = std::make_shared<InjectedDisk>();
    disk->failFromTransfer = 2;
    // No such folder: the file cannot be created.
    Soundfile lost = pool_->createSoundfile(filePath(path("none/lost.wav")), 44100.0, 2, sfInt16,
                                            SoundfileFormat::formatForType(0));

    // 4 * 16384 + 100 = 65636 frames, so recording continues well past the failing second buffer
    // and ends with a partial one.
    const uint32_t total = 4 * framesPerBuffer + 100;
    // The starting values are the opposite of what is expected below, so a result that was never
    // set fails its check.
    bool failingQueued = true, lostQueued = true, laterWrite = true;
    OutputSoundfileStream::State failingState = OutputSoundfileStream::sIdle;
    OutputSoundfileStream::State lostState = OutputSoundfileStream::sIdle;
    IoError::ErrorCode failingCode = IoError::NO_ERROR, lostCode = IoError::NO_ERROR;
    runOnAudioThread(*audioContext_, [&] {
        auto out = OutputSoundfileStream::create(
            *parameters_, *scheduler_, *audioPort_, soundfile,
            new InjectedOutputStream(disk, soundfile, audioContext_->arena()), &listener_);
        out->beginOverwrite();
        // Writing goes on until the failure has come back.
        failingQueued = record(*out, *audioContext_, 2, 0, 2 * framesPerBuffer);
        EXPECT_TRUE(pumpUntil([&] { return out->errorCode() != IoError::NO_ERROR; }));
        // The frames are numbered on from the first call. By now the stream has its error, so none
        // of these 32868 frames can be queued.
        failingQueued &= record(*out, *audioContext_, 2, 2 * framesPerBuffer, total - 2 * framesPerBuffer);
        const float* none[2] = {nullptr, nullptr};
        // A write of no channels and no frames shows that the failed state alone makes write
        // return false.
        laterWrite = out->write(none, 0, 0);
        failingState = out->state();
        failingCode = out->errorCode();
        // A failed stream is ended like any other: its bytes in flight must still fall to zero and
        // its queue must still go away.
        finish(out, listener_.count);

        auto lostOut =
            OutputSoundfileStream::create(*parameters_, *scheduler_, *audioPort_, lost, &listener_);
        lostOut->beginOverwrite();
        // One full buffer plus the flush gives the disk thread something to do; the error is then
        // awaited before ten more frames are offered.
        lostQueued = record(*lostOut, *audioContext_, 2, 0, framesPerBuffer);
        lostOut->flush();
        EXPECT_TRUE(pumpUntil([&] { return lostOut->errorCode() != IoError::NO_ERROR; }));
        lostQueued &= record(*lostOut, *audioContext_, 2, 0, 10);
        lostState = lostOut->state();
        lostCode = lostOut->errorCode();
        finish(lostOut, listener_.count);
    });

    EXPECT_FALSE(failingQueued);
    EXPECT_FALSE(laterWrite);
    EXPECT_EQ(failingState, OutputSoundfileStream::sFailed);
    EXPECT_EQ(failingCode, IoError::WRITE_ERROR);
    // Only the first buffer reached the file; every other frame recorded is
    // counted as dropped.
    EXPECT_EQ(soxFrameCount(file), framesPerBuffer);
    expectDecodes(file, expectedSignal({{0, framesPerBuffer}}, 2, sfInt16));

    EXPECT_FALSE(lostQueued);
    EXPECT_EQ(lostState, OutputSoundfileStream::sFailed);
    EXPECT_EQ(lostCode, IoError::FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(path("none/lost.wav")));

    // 65636 - 16384 = 49252 frames from the first stream and 16384 + 10 = 16394 from the second,
    // 65646 together.
    EXPECT_EQ(counter(IoStatistics::OutputSoundfileStream_FramesDropped),
              (total - framesPerBuffer) + (framesPerBuffer + 10));
}

// Appends to files with chunks after the sample data, inside the form, or a tag after the form,
// outside it. The new frames have to go between the old data and those bytes, so the bytes move to
// a new place with their contents unchanged while the header sizes grow.
TEST_F(OutputSoundfileStreamTest, AppendingKeepsTheChunksAfterTheSampleDataByteForByte)
{
    startEngine(32768);
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);

    // Chunks another program left after the sample data.
    ByteBuilder cue;
    // One cue point at sample 700. The size is 4 bytes for the number of points plus 24 for the
    // point itself, 28 in all.
    cue.id("cue ").u32le(28).u32le(1).u32le(1).u32le(0).id("data").u32le(0).u32le(0).u32le(700);
    ByteBuilder list;
    // The text is ten characters and a zero, 11 bytes, followed by a pad byte that ICMT's own size
    // leaves out but the size of the enclosing LIST includes: 4 + 8 + 12 = 24.
    list.id("LIST").u32le(4 + 8 + 12).id("INFO").id("ICMT").u32le(11).text("take seven").u8(0).u8(0);
    ByteBuilder appl;
    // Four bytes of signature and five of text make 9, and the last zero is the pad byte that the
    // size does not count. AIFF sizes are big-endian.
    appl.id("APPL").u32be(9).id("vlmr").text("seven").u8(0);
    ByteBuilder anno;
    anno.id("ANNO").u32be(12).text("second take!");

    struct Case
    {
        const char* what;
        const char* name;
        const char* soxFormat;
        uint32_t frames;
        bool wave;
        std::vector<uint8_t> chunks;
        uint32_t appended;
        // Bytes after the form (a tag some programs append), outside it.
        std::vector<uint8_t> afterForm;
    };
    std::vector<uint8_t> waveChunks = cue.bytes();
    waveChunks.insert(waveChunks.end(), list.bytes().begin(), list.bytes().end());
    std::vector<uint8_t> aiffChunks = appl.bytes();
    aiffChunks.insert(aiffChunks.end(), anno.bytes().begin(), anno.bytes().end());
    ByteBuilder tag;
    // 3 + 10 + 115 = 128 bytes.
    tag.text("TAG").text("take seven").zeros(115);
    // 1001 mono 8-bit frames are an odd number of bytes, and so are the 4001 after appending: the
    // old pad byte must be overwritten by samples and a new one written after them. The other
    // cases append more samples or none of the trailing chunks, with the tag taking the chunks'
    // place.
    const Case cases[] = {
        {"WAVE with cue and LIST", "cued.wav", "-r 44100 -c 2 -b 16", 1000, true, waveChunks, 20000, {}},
        {"WAVE with odd data and its pad byte",
         "odd.wav",
         "-r 8000 -c 1 -b 8",
         1001,
         true,
         waveChunks,
         3000,
         {}},
        {"AIFF with APPL and ANNO",
         "annotated.aif",
         "-r 44100 -c 1 -b 16",
         999,
         false,
         aiffChunks,
         15001,
         {}},
        {"WAVE whose data ends the form, with a tag after it",
         "tagged.wav",
         "-r 44100 -c 2 -b 16",
         1000,
         true,
         {},
         20000,
         tag.bytes()},
        {"AIFF whose data ends the form, with a tag after it",
         "tagged.aif",
         "-r 44100 -c 1 -b 16",
         999,
         false,
         {},
         15001,
         tag.bytes()},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path(c.name);
        makeWithSox(file, c.soxFormat, c.frames);
        // Decoded before the file is changed, as the reference for the frames that an append must
        // not touch.
        const std::vector<double> original = soxDecode(file);
        // The chunks go after the data (sox writes its pad byte), inside the
        // form.
        std::vector<uint8_t> bytes = bytesOf(file);
        // Chunks start at even offsets, so the file has to end on one before any are added.
        ASSERT_EQ(bytes.size() % 2, 0u);
        bytes.insert(bytes.end(), c.chunks.begin(), c.chunks.end());
        // The form's size leaves out its own ID and size field, 8 bytes. It is taken before the
        // bytes after the form are added, which keeps those outside.
        const uint32_t formSize = uint32_t(bytes.size() - 8);
        if (c.wave) {
            // WAVE stores the size with its low byte first, AIFF with its high byte first.
            for (int i = 0; i < 4; ++i)
                bytes[4 + std::size_t(i)] = uint8_t(formSize >> (8 * i));
        } else {
            for (int i = 0; i < 4; ++i)
                bytes[4 + std::size_t(i)] = uint8_t(formSize >> (24 - 8 * i));
        }
        bytes.insert(bytes.end(), c.afterForm.begin(), c.afterForm.end());
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_EQ(soxFrameCount(file), c.frames) << "sox reads the file with its chunks";

        Soundfile soundfile = identified(file);
        ASSERT_EQ(soundfile.state(), Soundfile::sReady);
        ASSERT_EQ(soundfile.frameCount(), c.frames);
        const int channels = soundfile.channelCount();
        bool queued = false;
        runOnAudioThread(*audioContext_, [&] {
            auto out =
                OutputSoundfileStream::create(*parameters_, *scheduler_, *audioPort_, soundfile, &listener_);
            out->beginAppend();
            // An appending stream starts at the old end of the file, so the position counts the
            // existing frames from the beginning.
            EXPECT_EQ(out->framesWritten(), c.frames);
            queued = record(*out, *audioContext_, channels, 0, c.appended);
            finish(out, listener_.count);
        });
        EXPECT_TRUE(queued);

        const uint32_t total = c.frames + c.appended;
        EXPECT_EQ(soundfile.frameCount(), total);
        EXPECT_EQ(soxFrameCount(file), total);
        if (c.wave) {
            EXPECT_EQ(pythonWaveFrameCount(file), total);
        }
        std::vector<double> expected = original;
        // The appended part starts again at signal frame 0, whatever the length of the file before
        // it.
        const std::vector<double> appended =
            expectedSignal({{0, c.appended}}, channels, soundfile.sampleFormat());
        expected.insert(expected.end(), appended.begin(), appended.end());
        expectDecodes(file, expected);

        // The chunks follow the new data and its pad byte, unchanged, and the
        // form's size counts them.
        const std::vector<uint8_t> after = bytesOf(file);
        const uint64_t dataBytes = uint64_t(total) * uint64_t(soundfile.frameSize());
        uint64_t dataEnd = soundfile.dataStart() + dataBytes;
        // An odd number of data bytes is followed by one pad byte: 4001 bytes end at 4002. In AIFF
        // the chunk also holds 8 bytes of offset and block size before the samples, which do not
        // change whether the size is odd.
        if (c.wave)
            dataEnd += dataBytes & 1;
        else
            dataEnd += (dataEnd - soundfile.dataStart() + 8) & 1;
        // Has to hold before the comparisons below, whose iterators rely on this length.
        ASSERT_EQ(after.size(), dataEnd + c.chunks.size() + c.afterForm.size());
        EXPECT_TRUE(std::equal(c.chunks.begin(), c.chunks.end(), after.begin() + std::ptrdiff_t(dataEnd)));
        EXPECT_TRUE(std::equal(c.afterForm.begin(), c.afterForm.end(),
                               after.end() - std::ptrdiff_t(c.afterForm.size())));
        const uint32_t formSizeAfter = c.wave ? readLE32(after, 4) : readBE32(after, 4);
        EXPECT_EQ(formSizeAfter, after.size() - 8 - c.afterForm.size()) << "the tag stays outside the form";
    }
}

// A tail larger than the stream agrees to move must be refused before anything is written, so the
// file is compared byte for byte with what it was.
TEST_F(OutputSoundfileStreamTest, AppendingRefusesATailTooLargeToMoveAndLeavesTheFileAlone)
{
    startEngine();
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    const std::string file = path("big-tail.wav");
    runPeerCommand("sox -D -r 44100 -c 1 -n -b 16 " + shellQuoted(file) + " synth 100s sine 200");
    std::vector<uint8_t> bytes = bytesOf(file);
    // The chunk's contents alone take up the whole maximum; its 8-byte header puts the tail just
    // above it.
    const uint32_t junkSize = uint32_t(SynchronousSoundfileOutputStream::MAXIMUM_TRAILING_BYTES);
    ByteBuilder junk;
    junk.id("JUNK").u32le(junkSize).zeros(junkSize);
    bytes.insert(bytes.end(), junk.bytes().begin(), junk.bytes().end());
    const uint32_t formSize = uint32_t(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + std::size_t(i)] = uint8_t(formSize >> (8 * i));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    Soundfile soundfile = identified(file);
    ASSERT_EQ(soundfile.state(), Soundfile::sReady);
    IoError::ErrorCode code = IoError::NO_ERROR;
    runOnAudioThread(*audioContext_, [&] {
        auto out =
            OutputSoundfileStream::create(*parameters_, *scheduler_, *audioPort_, soundfile, &listener_);
        out->beginAppend();
        // The result is not checked, since the refusal arrives later as an error code. The 1000
        // frames are only 2000 bytes, so the flush below is what sends them off.
        record(*out, *audioContext_, 1, 0, 1000);
        out->flush();
        EXPECT_TRUE(pumpUntil([&] { return out->errorCode() != IoError::NO_ERROR; }));
        code = out->errorCode();
        finish(out, listener_.count);
    });
    EXPECT_EQ(code, IoError::FORMAT_NOT_SUPPORTED);
    EXPECT_TRUE(bytesOf(file) == bytes) << "the file is as it was";
}

// Appending to files whose sample data is followed by other chunks, by a
// program killed (SIGKILL) at random moments, or stopped by a file-size
// limit: every file left behind has a header that says what it holds. The
// form lies within the file and its chunks fill it, the chunks after the
// data are the original's byte for byte (and so are the bytes after the
// form), the original frames are untouched, and the appended frames are
// those written, but for at most the write that was cut short. Python
// checks each file against the original; soxi reads the same frame count.
TEST_F(OutputSoundfileStreamTest, AnInterruptedAppendLeavesAFileWhoseHeaderSaysWhatIsThere)
{
    const std::string settingsFolder = std::filesystem::path(settingsFile()).parent_path().string();
    ByteBuilder cue;
    cue.id("cue ").u32le(28).u32le(1).u32le(1).u32le(0).id("data").u32le(0).u32le(0).u32le(700);
    // A comment longer than a buffer: the chunks cannot move past the data
    // of one buffer in one step.
    const std::string comment(40000, 'c');
    ByteBuilder list;
    list.id("LIST")
        .u32le(uint32_t(4 + 8 + comment.size()))
        .id("INFO")
        .id("ICMT")
        .u32le(uint32_t(comment.size()));
    list.text(comment.c_str());
    ByteBuilder appl;
    appl.id("APPL").u32be(9).id("vlmr").text("seven").u8(0);
    ByteBuilder anno;
    anno.id("ANNO").u32be(12).text("second take!");
    ByteBuilder outside;
    outside.text("TAG+").zeros(96);

    struct Case
    {
        const char* what;
        const char* name;
        const char* soxFormat;
        bool wave;
        std::vector<uint8_t> chunks;
        std::vector<uint8_t> afterForm;
    };
    std::vector<uint8_t> waveChunks = cue.bytes();
    waveChunks.insert(waveChunks.end(), list.bytes().begin(), list.bytes().end());
    std::vector<uint8_t> aiffChunks = appl.bytes();
    aiffChunks.insert(aiffChunks.end(), anno.bytes().begin(), anno.bytes().end());
    const Case cases[] = {
        {"stereo WAVE with cue and a long LIST", "cued.wav", "-r 44100 -c 2 -b 16", true, waveChunks, {}},
        {"mono AIFF with APPL, ANNO and a tag after the form", "annotated.aif", "-r 44100 -c 1 -b 16", false,
         aiffChunks, outside.bytes()},
    };
    // A new seed on each run gives other kill times; the trace prints it when a check fails.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const int kills = 10;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = path(c.name);
        makeWithSox(original, c.soxFormat, 3001);
        std::vector<uint8_t> bytes = bytesOf(original);
        ASSERT_EQ(bytes.size() % 2, 0u);
        bytes.insert(bytes.end(), c.chunks.begin(), c.chunks.end());
        const uint32_t formSize = uint32_t(bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[4 + std::size_t(i)] = uint8_t(c.wave ? formSize >> (8 * i) : formSize >> (24 - 8 * i));
        bytes.insert(bytes.end(), c.afterForm.begin(), c.afterForm.end());
        std::ofstream(original, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_EQ(soxFrameCount(original), 3001u);
        const uint32_t frameSize = c.wave ? 4 : 2;
        // 36 + 40020 = 40056 bytes for the WAVE case, and 38 + 100 = 138 for the AIFF case.
        const uint64_t tail = c.chunks.size() + c.afterForm.size();
        // What a write cut short may leave not as written: the frames where
        // the chunks stood; and chunks longer than a 32 KB buffer, which
        // move past themselves in two steps, the first declaring frames
        // beyond the buffer's for a moment.
        const uint64_t allowance = tail / frameSize + 2 + (tail > 32768 ? 32768 / frameSize : 0);

        auto runChild = [&](const std::string& file, const std::string& limit,
                            testsupport::ChildProcess& child) {
            // Each run gets a fresh copy. The original stays untouched because the Python check
            // compares all copies with it.
            std::filesystem::copy_file(original, file, std::filesystem::copy_options::overwrite_existing);
            std::vector<std::string> arguments = {VELMORA_APPEND_CHILD, settingsFolder, file};
            if (!limit.empty())
                arguments.push_back(limit);
            EXPECT_TRUE(child.start(arguments));
        };

        std::vector<std::string> files;
        for (int k = 0; k < kills; ++k) {
            const std::string file = path("killed-" + std::to_string(k) + "-" + c.name);
            testsupport::ChildProcess child;
            runChild(file, "", child);
            // Waits until the child reports that it is appending. A child that ends early stops
            // the wait too and is caught by the assertion after the pause.
            ASSERT_TRUE(testsupport::waitUntil(
                [&] { return child.output().find("appending") != std::string::npos || !child.isRunning(); },
                std::chrono::milliseconds(20000)))
                << child.output();
            // Up to 60 ms, so that kills land at different stages of the append.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
            // The child must still be at work, or the kill would interrupt nothing.
            ASSERT_TRUE(child.isRunning()) << child.output();
            ::kill(child.pid(), SIGKILL);
            // The file is examined only after the process is gone and can no longer change it.
            EXPECT_TRUE(testsupport::waitUntil([&] { return !child.isRunning(); }));
            files.push_back(file);
        }

        // Under a file-size limit the append fails with a write error (the
        // process ignores SIGXFSZ), partway through a buffer.
        const std::string limited = path(std::string("limited-") + c.name);
        // Room for three 32 KB buffers and 1000 bytes more, 99304 bytes of growth.
        const uint64_t limit = bytes.size() + 3 * 32768 + 1000;
        testsupport::ChildProcess child;
        runChild(limited, std::to_string(limit), child);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return !child.isRunning(); }, std::chrono::milliseconds(30000)));
        EXPECT_NE(child.output().find("failed 10"), std::string::npos) << child.output();
        EXPECT_LE(std::filesystem::file_size(limited), limit);
        files.push_back(limited);

        std::string arguments = shellQuoted(testsupport::testSourceFile("DiskIO", "append_check.py")) + " " +
                                shellQuoted(original);
        for (const std::string& file : files)
            arguments += " " + shellQuoted(file);
        // The script is run once for all files and its output is read in the order of the
        // arguments, one result for each file: "ok" with two numbers, or another word followed by
        // a reason.
        std::istringstream lines(testsupport::runPythonPeer(arguments));
        int appendedTo = 0;
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            std::string verdict;
            uint64_t declared = 0;
            uint64_t span = 0;
            ASSERT_TRUE(bool(lines >> verdict));
            if (verdict != "ok") {
                std::string reason;
                // Takes the rest of the line, so the next file's result is read from its own
                // start.
                std::getline(lines, reason);
                ADD_FAILURE() << "the header does not say what is there:" << reason;
                continue;
            }
            lines >> declared >> span;
            EXPECT_LE(span, allowance) << declared << " declared; frames not as written span " << span;
            EXPECT_EQ(soxFrameCount(file), declared);
            // Every copy began with 3001 frames, so a larger count means that some appended frames
            // were already declared.
            if (declared > 3001)
                ++appendedTo;
        }
        // Runs were killed while appending, not only before; the limited
        // one appended before it failed.
        EXPECT_GE(appendedTo, kills / 4 + 1);
    }
}

// Appends that cannot move the chunks after the data fail with a code and
// leave the file as it was, in a program that goes on: a full disk at the
// first move, and an AIFF file whose COMM chunk (which holds the frame count)
// comes after the sound data, where a move would carry the count away from
// where the header has it. The files are sox's, with chunks moved or added.
TEST_F(OutputSoundfileStreamTest, AppendsThatCannotMoveTheChunksAfterTheDataFailAndLeaveTheFile)
{
    const std::string settingsFolder = std::filesystem::path(settingsFile()).parent_path().string();
    // The chunks of a form (after its type), in file order.
    auto splitChunks = [](const std::vector<uint8_t>& bytes, bool wave) {
        std::vector<std::vector<uint8_t>> chunks;
        // Skips the form's ID, size and type, 4 bytes each.
        std::size_t at = 12;
        while (at + 8 <= bytes.size()) {
            const uint32_t size = wave ? readLE32(bytes, at + 4) : readBE32(bytes, at + 4);
            // A chunk is kept with its header and its pad byte, so putting the pieces together
            // again gives back the same bytes. The end is held to the file's length in case the
            // last chunk lacks its pad byte.
            const std::size_t end = std::min(bytes.size(), at + 8 + size + (size & 1));
            chunks.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
            at = end;
        }
        return chunks;
    };
    auto chunkId = [](const std::vector<uint8_t>& chunk) {
        return std::string(chunk.begin(), chunk.begin() + 4);
    };
    ByteBuilder list;
    list.id("LIST").u32le(4 + 8 + 5).id("INFO").id("ICMT").u32le(5).text("take1").u8(0).u8(0);
    ByteBuilder appl;
    appl.id("APPL").u32be(9).id("vlmr").text("seven").u8(0);

    struct Case
    {
        const char* what;
        const char* name;
        const char* soxFormat;
        bool wave;
        bool commLast;              // COMM moved after SSND
        std::vector<uint8_t> added; // chunks added after the data
        bool diskFull;              // the file may not grow
        const char* outcome;
    };
    // 2001 mono 24-bit frames are 6003 bytes, so in the second case the data has a pad byte before
    // APPL. The outcomes differ, which tells a failed move from a refused layout.
    const Case cases[] = {
        {"WAVE with a LIST after the data, on a full disk", "full.wav", "-r 44100 -c 2 -b 16", true, false,
         list.bytes(), true, "failed 10"},
        {"AIFF with APPL after the data, on a full disk", "full.aif", "-r 44100 -c 1 -b 24", false, false,
         appl.bytes(), true, "failed 10"},
        {"AIFF with COMM after SSND",
         "comm-last.aif",
         "-r 22050 -c 2 -b 16",
         false,
         true,
         {},
         false,
         "failed 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path(c.name);
        makeWithSox(file, c.soxFormat, 2001);
        const std::vector<uint8_t> made = bytesOf(file);
        std::vector<std::vector<uint8_t>> chunks = splitChunks(made, c.wave);
        if (c.commLast) {
            const auto comm = std::find_if(chunks.begin(), chunks.end(),
                                           [&](const auto& k) { return chunkId(k) == "COMM"; });
            // Without this check a missing COMM would make comm + 1 below step past the end.
            ASSERT_NE(comm, chunks.end());
            // Moves COMM to the end and keeps the order of the others: COMM, SSND becomes SSND,
            // COMM.
            std::rotate(comm, comm + 1, chunks.end());
            ASSERT_EQ(chunkId(chunks.back()), "COMM");
        }
        // The form's header is kept and the chunks follow in their new order. The size copied with
        // it is replaced below, once the added chunks are in.
        std::vector<uint8_t> bytes(made.begin(), made.begin() + 12);
        for (const auto& chunk : chunks)
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        bytes.insert(bytes.end(), c.added.begin(), c.added.end());
        const uint32_t formSize = uint32_t(bytes.size() - 8);
        for (int i = 0; i < 4; ++i)
            bytes[4 + std::size_t(i)] = uint8_t(c.wave ? formSize >> (8 * i) : formSize >> (24 - 8 * i));
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_EQ(soxFrameCount(file), 2001u) << "sox reads the file";

        std::vector<std::string> arguments = {VELMORA_APPEND_CHILD, settingsFolder, file};
        if (c.diskFull)
            arguments.push_back(std::to_string(bytes.size()));
        // The append runs in a child process, so the file-size limit applies there and not to the
        // test program. The child has to end by itself within 30 seconds and print the expected
        // outcome.
        testsupport::ChildProcess child;
        ASSERT_TRUE(child.start(arguments));
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return !child.isRunning(); }, std::chrono::milliseconds(30000)));
        EXPECT_NE(child.output().find(c.outcome), std::string::npos) << child.output();
        EXPECT_TRUE(bytesOf(file) == bytes) << "the file is as it was";
    }
}

} // namespace

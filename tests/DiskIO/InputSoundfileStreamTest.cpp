/*
 * Plays sound files through the input stream and the real disk threads and compares what comes
 * out, sample by sample, with independent decoders: sox, and a numpy model of loops and rate
 * conversion. A test identifies a file on the test thread, then lets a simulated audio thread
 * create the stream, set its region, cue or jump it and read it block by block, executing the
 * audio context's messages between reads. Results go into locals that are checked after that
 * thread has been joined. Streams report the end of their queues to one shared listener, so the
 * audio thread destroys its streams and then pumps messages until the expected count has come
 * back. Statistics counters run on through a whole test, and where an earlier case could have
 * raised one it is compared with its value before.
 */
#include "DiskIO/InputSoundfileStream.h"

#include "DiskIO/DiskThreadsFixture.h"
#include "DiskIO/InjectedStreams.h"
#include "DiskIO/IoBuffer.h"
#include "DiskIO/IoBufferStorageAllocator.h"
#include "DiskIO/OutputSoundfileStream.h"
#include "DiskIO/SoxPeer.h"
#include "Support/AllocationCounter.h"
#include "Support/PythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// Frames per simulated audio callback. Several file lengths and play lengths are deliberately no
// multiple of it, so that the last block is a partial one.
constexpr uint32_t BLOCK = 64;

// Per-channel output buffers of one block, with pointers for the streams.
struct Block
{
    // The pointers lead into this object's own planes, which are never resized afterwards. A
    // copied Block would still point into the planes of the original, so pass it by reference.
    Block(int channels, uint32_t frames)
        : planes(std::size_t(channels), std::vector<float>(frames)), pointers(std::size_t(channels))
    {
        for (std::size_t c = 0; c < planes.size(); ++c)
            pointers[c] = planes[c].data();
    }
    // Tests fill with 7.0 before a read. Decoded samples lie within -1 to 1, so a frame the stream
    // leaves unwritten shows up both as not silent and as a wrong sample.
    void fill(float value)
    {
        for (auto& plane : planes)
            std::fill(plane.begin(), plane.end(), value);
    }
    const float* const* constPointers() const { return pointers.data(); }

    std::vector<std::vector<float>> planes;
    std::vector<float*> pointers;
};

// Adds the two outside references to the engine fixture: sox makes the source files, and a numpy
// script computes what a stream should play from them.
class InputSoundfileStreamTest : public DiskThreadsFixture
{
protected:
    // A file made by sox: frames frames of noise in the first channel and a
    // tone in the others. format: "-r RATE -c CHANNELS -b BITS"; the rate and
    // channels go to the generator, so that nothing is resampled or remixed.
    std::string makeWithSox(const std::string& name, const std::string& format, uint32_t frames)
    {
        // The format string is cut at "-b": the rate and channels go before -n, the generator's
        // input, and the sample size after it, to the output file. "-r 44100 -c 2 -b 16" becomes
        // "sox -D -r 44100 -c 2 -n -b 16 FILE synth ...". A format without "-b" makes the second
        // substr throw. -D turns dithering off.
        const std::string file = path(name);
        const std::size_t bits = format.find("-b");
        runPeerCommand("sox -D " + format.substr(0, bits) + " -n " + format.substr(bits) + " " +
                       shellQuoted(file) + " synth " + std::to_string(frames) +
                       "s whitenoise sine 330 gain -4");
        return file;
    }

    std::vector<double> model(const std::string& file, uint32_t start, uint32_t regionStart,
                              uint32_t regionEnd, bool looping, double factor, uint32_t frames)
    {
        // The script writes raw doubles to its standard output. The factor passes through
        // std::to_string, which keeps six decimals: 0.75 arrives as 0.750000, and a factor such as
        // 1/3 would reach the model rounded.
        const std::string script = testsupport::testSourceFile("DiskIO", "stream_model.py");
        const std::string bytes = testsupport::runPythonPeer(
            shellQuoted(script) + " " + shellQuoted(file) + " " + std::to_string(start) + " " +
                std::to_string(regionStart) + " " + std::to_string(regionEnd) + " " + (looping ? "1" : "0") +
                " " + std::to_string(factor) + " " + std::to_string(frames),
            {"numpy"});
        // The bytes are copied into a vector of doubles because the string's storage need not be
        // aligned for them. Callers check the resulting count against frames times channels, so a
        // script that printed too little is noticed.
        std::vector<double> samples(bytes.size() / sizeof(double));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
        return samples;
    }

    // Streams keep a pointer to it until their queues have terminated. It outlives them because
    // TearDown stops the engine before the fixture's members are destroyed.
    CountingTerminationListener listener_;
};

TEST_F(InputSoundfileStreamTest, CopiesFilesThroughTheDiskThreadsInBlocksOf64FramesExactly)
{
    // Small buffers, so that a file spans many of them.
    startEngine(32768);
    // The export's mode: every stream waits for the disk, nothing is missed.
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);

    struct Case
    {
        // The frame counts leave a remainder over 64, so each copy ends in a short write: 110251
        // is 1722 blocks and 43 frames. In targetFormat, 0 goes with the WAVE targets and 1 with
        // the AIFF-C one. interleaved chooses which read method is exercised.
        const char* what;
        const char* source;
        const char* soxFormat;
        uint32_t frames;
        int targetFormat;
        const char* target;
        bool interleaved;
    };
    const Case cases[] = {
        {"24-bit stereo WAVE into float WAVE", "a.wav", "-r 44100 -c 2 -b 24", 110251, 0, "a-copy.wav",
         false},
        {"16-bit mono AIFF into float AIFF-C", "b.aif", "-r 22050 -c 1 -b 16", 33333, 1, "b-copy.aif", true},
        {"8-bit three-channel WAVE into float WAVE", "c.wav", "-r 8000 -c 3 -b 8", 20001, 0, "c-copy.wav",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sourceFile = makeWithSox(c.source, c.soxFormat, c.frames);
        Soundfile source = identified(sourceFile);
        ASSERT_EQ(source.state(), Soundfile::sReady);
        ASSERT_EQ(source.frameCount(), c.frames);
        const int channels = source.channelCount();
        Soundfile target = pool_->createSoundfile(filePath(path(c.target)), source.sampleRate(), channels,
                                                  sfFloat32, SoundfileFormat::formatForType(c.targetFormat));

        // Both flags are gathered with &=, which still evaluates the call on its right after a
        // failure, so reading and writing go on to the end and the flags are checked once the
        // thread is done.
        bool everyReadHadData = true;
        bool everyWriteQueued = true;
        // The listener counts on through all cases, so the wait below is for two more than now:
        // one for the input queue and one for the output queue.
        const int terminatedBefore = listener_.count;
        runOnAudioThread(*audioContext_, [&] {
            auto in = InputSoundfileStream::create(source, *parameters_, *scheduler_, *audioPort_, false,
                                                   false, InputSoundfileStream::PRIORITY_NORMAL, &listener_);
            auto out =
                OutputSoundfileStream::create(*parameters_, *scheduler_, *audioPort_, target, &listener_);
            in->cue(0);
            out->beginOverwrite();
            Block block(channels, BLOCK);
            // readChannels delivers frames with their channels side by side, while the output
            // stream takes one plane per channel. Sample ch of frame f is found at f * channels +
            // ch.
            std::vector<float> interleaved(std::size_t(BLOCK) * std::size_t(channels));
            for (uint32_t done = 0; done < c.frames;) {
                audioContext_->executeAll();
                uint32_t consumed = 0;
                if (c.interleaved) {
                    everyReadHadData &= in->readChannels(interleaved.data(), channels, BLOCK, consumed);
                    for (uint32_t f = 0; f < BLOCK; ++f)
                        for (int ch = 0; ch < channels; ++ch)
                            block.planes[std::size_t(ch)][f] =
                                interleaved[std::size_t(f) * std::size_t(channels) + std::size_t(ch)];
                } else {
                    everyReadHadData &= in->readFloat(block.pointers.data(), channels, BLOCK, consumed);
                }
                // The read above asks for a full block even at the end of the file, but only the
                // frames that belong to the file are written. For the first case the last write
                // has 43 frames; writing all 64 would make the copy 21 frames too long.
                const uint32_t frames = std::min(BLOCK, c.frames - done);
                everyWriteQueued &= out->write(block.constPointers(), channels, frames);
                done += frames;
            }
            // The last read reached past the end of the file, so this also checks that the
            // position stops at the end and does not count the silence that filled the block.
            EXPECT_EQ(in->position(), c.frames);
            // The order matters: flush hands over the last, partly filled buffer, and the streams
            // are destroyed only once no bytes are in flight. The terminations then need the audio
            // context to be pumped by the thread that owns it, so the wait happens here and not
            // after the join.
            out->flush();
            EXPECT_TRUE(pumpUntil([&] { return out->bytesInFlight() == 0; }));
            in.reset();
            out.reset();
            EXPECT_TRUE(pumpUntil([&] { return listener_.count == terminatedBefore + 2; }));
        });
        EXPECT_TRUE(everyReadHadData);
        EXPECT_TRUE(everyWriteQueued);
        EXPECT_EQ(soxFrameCount(path(c.target)), c.frames);
        // Every integer sample is exact in float, and float is written as it
        // is: the copy decodes to the source's very values.
        EXPECT_EQ(soxDecode(path(c.target)), soxDecode(sourceFile));
    }
    EXPECT_EQ(counter(IoStatistics::InputSoundfileStream_FramesMissed), 0u);
    EXPECT_EQ(counter(IoStatistics::OutputSoundfileStream_FramesDropped), 0u);
    // Shows that the files really were read in many pieces. The first one alone has 110251 frames
    // of 6 bytes, 661506 bytes, which take at least 21 reads of no more than 32768 bytes.
    EXPECT_GT(counter(IoStatistics::PrefetchQueue_ReadCount), 20u);
}

TEST_F(InputSoundfileStreamTest, LoopedAndRateConvertedPlaybackMatchesNumpy)
{
    startEngine(32768);
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    const std::string file = makeWithSox("loop.wav", "-r 44100 -c 2 -b 16", 30000);
    Soundfile source = identified(file);
    ASSERT_EQ(source.state(), Soundfile::sReady);

    enum Form
    {
        CHANNELS,
        INTERLEAVED,
        INT16
    };
    struct Case
    {
        // expectedPosition is compared only when the factor is 1.0, so the value given for a
        // rate-converted case has no effect. For loops it is the start plus the frames played
        // modulo the loop length: 2000 frames in the loop of 7 leave 5, so the stream ends at 505.
        const char* what;
        uint32_t start, regionStart, regionEnd;
        bool looping;
        double factor;
        uint32_t frames;
        Form form;
        uint32_t expectedPosition;
    };
    const Case cases[] = {
        {"a loop of 1000 frames wraps seamlessly", 1000, 1000, 2000, true, 1.0, 5000, CHANNELS, 1000},
        {"the first pass starts inside the loop", 1500, 1000, 2000, true, 1.0, 3000, INTERLEAVED, 1500},
        {"a loop of 7 frames", 500, 500, 507, true, 1.0, 2000, INT16, 500 + 2000 % 7},
        {"a loop across buffer boundaries", 4000, 4000, 17000, true, 1.0, 40000, CHANNELS,
         4000 + 40000 % 13000},
        {"the end of a region that does not loop is silence", 29000, 0, 30000, false, 1.0, 2000, INT16,
         30000},
        {"a region that ends before the file", 100, 0, 5000, false, 1.0, 6000, INTERLEAVED, 5000},
        {"slower by 0.75 through a loop", 2000, 2000, 9000, true, 0.75, 20000, CHANNELS, 0},
        {"faster by 1.5 to the end of the file", 0, 0, 30000, false, 1.5, 22000, INTERLEAVED, 30000},
        {"slower by 0.5 in a loop that ends before a buffer does", 0, 0, 3001, true, 0.5, 9000, CHANNELS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Interpolation is asked for only where the factor needs it. The other cases go through
        // the plain path and are held to exact equality below.
        const bool interpolate = c.factor != 1.0;
        std::vector<float> played;
        std::vector<int16_t> played16;
        bool everyRead = true;
        uint32_t position = 0;
        const int terminatedBefore = listener_.count;
        runOnAudioThread(*audioContext_, [&] {
            auto in =
                InputSoundfileStream::create(source, *parameters_, *scheduler_, *audioPort_, interpolate,
                                             false, InputSoundfileStream::PRIORITY_NORMAL, &listener_);
            // The factor is the number of source frames used per output frame. At 1.5, 22000
            // output frames ask for 33000 source frames, so the 30000-frame file runs out after
            // about 20000 and the rest must be silence. At 0.5, 9000 output frames use 4500 and go
            // once round the loop of 3001.
            in->setSampleRateConversionFactor(c.factor);
            in->setRegion(c.regionStart, c.regionEnd, c.looping);
            in->cue(c.start);
            Block block(2, BLOCK);
            std::vector<float> interleaved(BLOCK * 2);
            std::vector<int16_t> interleaved16(BLOCK * 2);
            for (uint32_t done = 0; done < c.frames;) {
                audioContext_->executeAll();
                // Unlike the copy test, the last read here is cut to the frames that remain. 5000
                // frames are 78 blocks and 8 frames; a full last block would move the position 56
                // frames too far for the check on expectedPosition.
                const uint32_t frames = std::min(BLOCK, c.frames - done);
                uint32_t consumed = 0;
                switch (c.form) {
                case CHANNELS:
                    everyRead &= in->readFloat(block.pointers.data(), 2, frames, consumed);
                    for (uint32_t f = 0; f < frames; ++f)
                        for (int ch = 0; ch < 2; ++ch)
                            played.push_back(block.planes[std::size_t(ch)][f]);
                    break;
                case INTERLEAVED:
                    everyRead &= in->readChannels(interleaved.data(), 2, frames, consumed);
                    // The cut matters here too: only frames * 2 values of the buffer are from this
                    // read, and the rest would be left over from the block before.
                    played.insert(played.end(), interleaved.begin(), interleaved.begin() + frames * 2);
                    break;
                case INT16:
                    everyRead &= in->readInt16(interleaved16.data(), 2, frames, consumed);
                    played16.insert(played16.end(), interleaved16.begin(),
                                    interleaved16.begin() + frames * 2);
                    break;
                }
                done += frames;
            }
            position = in->position();
            in.reset();
            EXPECT_TRUE(pumpUntil([&] { return listener_.count == terminatedBefore + 1; }));
        });
        EXPECT_TRUE(everyRead);
        const std::vector<double> expected =
            model(file, c.start, c.regionStart, c.regionEnd, c.looping, c.factor, c.frames);
        ASSERT_EQ(expected.size(), std::size_t(c.frames) * 2);
        // With a conversion factor the position in the source depends on how the stream rounds
        // between source frames, so the table makes no promise about it.
        if (!interpolate) {
            EXPECT_EQ(position, c.expectedPosition);
        }
        if (c.form == INT16) {
            ASSERT_EQ(played16.size(), expected.size());
            // The model gives samples as fractions of full scale. Multiplying by 32768, a power of
            // two, is exact in double and gives back the 16-bit values of the file, so equality
            // can be asked for.
            for (std::size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(double(played16[i]), expected[i] * 32768.0) << "sample " << i;
            // This form filled played16 only; the float comparison below would find played empty.
            continue;
        }
        ASSERT_EQ(played.size(), expected.size());
        // Integer samples are exact in float; interpolation is computed in
        // float by the stream and in double by the model.
        const double tolerance = interpolate ? 1e-6 : 0.0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(double(played[i]), expected[i], tolerance) << "sample " << i;
    }
    EXPECT_EQ(counter(IoStatistics::InputSoundfileStream_FramesMissed), 0u);
}

// A looping stream told to stand at or past its loop end (cued or sought
// there, or its loop shortened under the read position, before or while it
// plays) goes round the loop to where playing on would have brought it, and
// plays on from there; one that does not loop stays there and plays silence.
TEST_F(InputSoundfileStreamTest, PositionsAtOrPastTheLoopEndGoRoundTheLoop)
{
    // The file holds 30000 frames, more than one buffer of this size, so a change of position or
    // region meets data already read ahead as well as data still to be fetched.
    startEngine(32768);
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    const std::string file = makeWithSox("past.wav", "-r 44100 -c 2 -b 16", 30000);
    Soundfile source = identified(file);
    ASSERT_EQ(source.state(), Soundfile::sReady);
    const std::vector<double> decoded = soxDecode(file);
    ASSERT_EQ(decoded.size(), 60000u);

    enum Change
    {
        NONE,
        SEEK,
        REGION
    };
    struct Region
    {
        uint32_t start, end;
        bool looping;
    };
    struct Case
    {
        // positionAfter for a looping region is start + (position - end) % (end - start) when the
        // position is at or past the end. A cue at 29999 in 500 to 507 gives 500 + 29492 % 7 =
        // 501. A position before the end stays as it is, even ahead of the loop start, as in the
        // last case.
        const char* what;
        Region region;
        uint32_t cue;
        // A case that reads before the change must cue inside its region: the model for those
        // blocks starts at the cue itself and does not work out the passes beyond a loop end.
        uint32_t blocksBefore; // read before the change
        Change change;
        Region changed;         // REGION
        uint32_t seekTo;        // SEEK
        uint32_t positionAfter; // where the stream then stands
    };
    const Case cases[] = {
        {"a cue past the loop end", {1000, 2000, true}, 2500, 0, NONE, {}, 0, 1500},
        {"a cue at the loop end", {1000, 2000, true}, 2000, 0, NONE, {}, 0, 1000},
        {"a cue thousands of passes past a loop of 7 frames", {500, 507, true}, 29999, 0, NONE, {}, 0, 501},
        {"a cue inside a loop of 7 frames", {500, 507, true}, 503, 0, NONE, {}, 0, 503},
        {"a cue past a region that does not loop", {0, 5000, false}, 6000, 0, NONE, {}, 0, 6000},
        {"a seek past the loop end while streaming", {1000, 2000, true}, 1000, 10, SEEK, {}, 2300, 1300},
        {"a loop shortened below the cued position",
         {1000, 5000, true},
         4000,
         0,
         REGION,
         {1000, 3000, true},
         0,
         2000},
        {"a loop shortened below the read position while streaming",
         {0, 20000, true},
         10000,
         20,
         REGION,
         {2000, 5000, true},
         0,
         2000 + (10000 + 20 * BLOCK - 5000) % 3000},
        {"a loop of 7 frames set ahead of the read position while streaming",
         {0, 20000, true},
         0,
         5,
         REGION,
         {10000, 10007, true},
         0,
         5 * BLOCK},
    };
    // Played in whole blocks, this becomes 188 blocks or 12032 frames. The last case needs that
    // many: from 320 it plays 9680 frames before it reaches the loop at 10000, and only then goes
    // round the 7 frames.
    const uint32_t framesAfter = 12000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> before, after;
        bool everyRead = true;
        uint32_t positionAfterChange = 0;
        uint32_t positionAtEnd = 0;
        const int terminatedBefore = listener_.count;
        runOnAudioThread(*audioContext_, [&] {
            auto in = InputSoundfileStream::create(source, *parameters_, *scheduler_, *audioPort_, false,
                                                   false, InputSoundfileStream::PRIORITY_NORMAL, &listener_);
            in->setRegion(c.region.start, c.region.end, c.region.looping);
            in->cue(c.cue);
            std::vector<float> block(BLOCK * 2);
            // Reads whole blocks, so a frame count that is no multiple of 64 is rounded up. The
            // lambda serves both phases, and everyRead covers both.
            auto play = [&](std::vector<float>& into, uint32_t frames) {
                for (uint32_t done = 0; done < frames; done += BLOCK) {
                    audioContext_->executeAll();
                    uint32_t consumed = 0;
                    std::fill(block.begin(), block.end(), 7.0f);
                    everyRead &= in->readChannels(block.data(), 2, BLOCK, consumed);
                    into.insert(into.end(), block.begin(), block.end());
                }
            };
            play(before, c.blocksBefore * BLOCK);
            // The change comes between two blocks on the audio thread, with no messages executed
            // in between, so positionAfterChange is the stream's own immediate answer. For the
            // loop shortened while streaming, the stream has reached 10000 + 1280 = 11280 and must
            // then stand at 2000 + 6280 % 3000 = 2280.
            if (c.change == SEEK)
                in->seek(c.seekTo);
            else if (c.change == REGION)
                in->setRegion(c.changed.start, c.changed.end, c.changed.looping);
            positionAfterChange = in->position();
            play(after, framesAfter);
            positionAtEnd = in->position();
            in.reset();
            EXPECT_TRUE(pumpUntil([&] { return listener_.count == terminatedBefore + 1; }));
        });
        EXPECT_TRUE(everyRead);
        EXPECT_EQ(positionAfterChange, c.positionAfter);
        // The one region that does not loop is cued beyond its end. Playing silence there must
        // neither advance the position nor pull it back to the region's end.
        if (!c.region.looping) {
            EXPECT_EQ(positionAtEnd, c.cue) << "the position stays past the end";
        }

        // The file as sox decodes it, played from start: at a looping
        // region's end on from its start, past the end of one that does not
        // loop silence.
        auto expectModel = [&](const std::vector<float>& played, uint32_t start, const Region& r) {
            std::size_t frame = start;
            for (std::size_t i = 0; i < played.size(); i += 2) {
                // The wrap is tested before a frame is taken, so the loop's end is exclusive: in
                // 500 to 507 frame 506 is followed by 500. One step back to the start is enough,
                // since the model moves a single frame at a time.
                if (r.looping && frame >= r.end)
                    frame = r.start;
                const bool sounds = frame < r.end && frame < decoded.size() / 2;
                // This c is the channel and hides the outer case. The index i counts interleaved
                // samples and moves by two, while frame counts stereo frames of the file.
                for (std::size_t c = 0; c < 2; ++c)
                    ASSERT_EQ(double(played[i + c]), sounds ? decoded[2 * frame + c] : 0.0)
                        << "sample " << i + c;
                ++frame;
            }
        };
        if (!before.empty())
            expectModel(before, c.cue, c.region);
        // The second phase starts from the table's position, not from the one the stream reported,
        // so a stream that reports one place and plays from another fails here.
        expectModel(after, c.positionAfter, c.change == REGION ? c.changed : c.region);
    }
    EXPECT_EQ(counter(IoStatistics::InputSoundfileStream_FramesMissed), 0u);
}

// Short loops played in real time, the disk idle and the reads never
// waiting for it: every frame comes from the file and none is missed,
// however few frames a pass holds.
TEST_F(InputSoundfileStreamTest, ShortLoopsPlayEveryFrameInRealTime)
{
    // The blocking mode stays at the settings' value, and startEngine stores that as not blocking.
    // Reads therefore return at once, and a frame that is not ready counts as missed instead of
    // being waited for.
    startEngine();
    // Frame i holds (64 i, -64 i), written by Python's wave module.
    const std::string file = path("ramp.wav");
    testsupport::runPythonPeer(
        "-c " +
        shellQuoted(
            "import wave,struct,sys; w=wave.open(sys.argv[1],'wb'); w.setnchannels(2); "
            "w.setsampwidth(2); w.setframerate(44100); "
            "w.writeframes(b''.join(struct.pack('<hh', 64*i, -64*i) for i in range(200))); w.close()") +
        " " + shellQuoted(file));
    Soundfile source = identified(file);
    ASSERT_EQ(source.state(), Soundfile::sReady);
    ASSERT_EQ(source.frameCount(), 200u);

    const uint32_t loopStart = 100;
    const uint32_t blocks = 44100 / BLOCK; // a second
    // A loop of 7 does not divide a block, so successive blocks begin at different frames of it; 1
    // wraps after every frame; 32 fits a block exactly twice.
    for (uint32_t length : {7u, 1u, 32u}) {
        SCOPED_TRACE("a loop of " + std::to_string(length) + " frames");
        const uint32_t missedBefore = counter(IoStatistics::InputSoundfileStream_FramesMissed);
        std::vector<float> played;
        // Reserved in advance, so that collecting the samples does not reallocate the vector
        // between two timed blocks.
        played.reserve(std::size_t(blocks) * BLOCK * 2);
        bool everyRead = true;
        const int terminatedBefore = listener_.count;
        runOnAudioThread(*audioContext_, [&] {
            auto in = InputSoundfileStream::create(source, *parameters_, *scheduler_, *audioPort_, false,
                                                   false, InputSoundfileStream::PRIORITY_NORMAL, &listener_);
            in->setRegion(loopStart, loopStart + length, true);
            in->cue(loopStart);
            // The first data must be there before the clock starts. Otherwise the opening blocks
            // could be missed just because the disk had had no time, which is not what this test
            // is about.
            EXPECT_TRUE(pumpUntil([&] { return in->hasNoPendingReads(); }));
            std::vector<float> block(BLOCK * 2);
            // 64 frames at 44100 Hz last 1451 microseconds. due moves on by this period from a
            // fixed start, so a late wake-up is made up by the following blocks and does not add
            // up over the second.
            const auto period = std::chrono::microseconds(1000000 * BLOCK / 44100);
            auto due = std::chrono::steady_clock::now();
            for (uint32_t b = 0; b < blocks; ++b) {
                audioContext_->executeAll();
                uint32_t consumed = 0;
                everyRead &= in->readChannels(block.data(), 2, BLOCK, consumed);
                played.insert(played.end(), block.begin(), block.end());
                due += period;
                std::this_thread::sleep_until(due);
            }
            in.reset();
            EXPECT_TRUE(pumpUntil([&] { return listener_.count == terminatedBefore + 1; }));
        });
        EXPECT_TRUE(everyRead);
        EXPECT_EQ(counter(IoStatistics::InputSoundfileStream_FramesMissed), missedBefore);
        ASSERT_EQ(played.size(), std::size_t(blocks) * BLOCK * 2);
        for (std::size_t k = 0; k < played.size() / 2; ++k) {
            // Output frame k shows frame 100 + k % length of the ramp. For k = 8 and a length of 7
            // that is frame 101, or 6464 / 32768. The division by a power of two is exact in
            // float, so the samples can be compared for equality.
            const float expected = float(64 * (loopStart + k % length)) / 32768.0f;
            ASSERT_EQ(played[2 * k], expected) << "frame " << k;
            ASSERT_EQ(played[2 * k + 1], -expected) << "frame " << k;
        }
    }
}

TEST_F(InputSoundfileStreamTest, TheAudioThreadNeverWaitsForTheDiskUnlessTheFlagsSaySo)
{
    startEngine(32768);
    const std::string file = makeWithSox("late.wav", "-r 44100 -c 2 -b 16", 20000);
    Soundfile source = identified(file);
    ASSERT_EQ(source.state(), Soundfile::sReady);
    const std::vector<double> samples = soxDecode(file);
    auto disk = std::make_shared<InjectedDisk>();
    // Shut only after identification and before the stream exists, so the stream's first transfer
    // is certain to be held.
    disk->closeGate();

    // The steps of the simulated audio thread, reported to the test thread.
    std::promise<void> missed, waitingPhase, waited;
    // missed, waitingPhase and waited carry news from the audio thread; diskRecovered and
    // goWaiting are the test thread's permissions to go on. Each marks one step, so the gate and
    // the blocking mode change only while the audio thread is known to stand between reads.
    std::promise<void> diskRecovered, goWaiting;
    auto diskRecoveredDone = diskRecovered.get_future();
    auto goWaitingNow = goWaiting.get_future();
    bool firstRead = true, secondRead = false, thirdRead = false;
    uint32_t positionAfterMiss = 0;
    std::vector<float> afterRecovery, afterWaiting;

    // A thread written out here instead of runOnAudioThread, which would join at once: the test
    // thread has to work the gate while this one runs. The plain variables it fills are read only
    // after the join.
    std::thread audio([&] {
        audioContext_->claim();
        auto in = InputSoundfileStream::create(source, new InjectedInputStream(disk, source), *parameters_,
                                               *scheduler_, *audioPort_, false, false,
                                               InputSoundfileStream::PRIORITY_NORMAL, &listener_);
        in->jumpTo(0);
        Block block(2, BLOCK);
        audioContext_->executeAll();
        // The first read of the file is held at the gate: the block plays as
        // silence at once, and the position moves on as if it had played.
        block.fill(7.0f);
        uint32_t consumed = 0;
        firstRead = in->readFloat(block.pointers.data(), 2, BLOCK, consumed);
        positionAfterMiss = in->position();
        EXPECT_TRUE(
            std::all_of(block.planes[0].begin(), block.planes[0].end(), [](float v) { return v == 0.0f; }));
        missed.set_value();

        diskRecoveredDone.wait();
        // Opening the gate only lets the transfer finish. The audio thread must still pump its
        // context until the stream has taken the data back, or the next read could miss again.
        EXPECT_TRUE(pumpUntil([&] { return in->hasNoPendingReads(); }));
        secondRead = in->readFloat(block.pointers.data(), 2, BLOCK, consumed);
        for (uint32_t f = 0; f < BLOCK; ++f)
            afterRecovery.push_back(block.planes[0][f]);

        waitingPhase.set_value();
        goWaitingNow.wait();
        // Now the flags are on: the read waits for the data at the gate.
        in->jumpTo(10000);
        // Blocks inside the call until the test thread opens the gate. The jump is expected to
        // bring a new transfer even though earlier reads have completed; without one the test
        // thread's wait at the gate would time out.
        thirdRead = in->readFloat(block.pointers.data(), 2, BLOCK, consumed);
        for (uint32_t f = 0; f < BLOCK; ++f)
            afterWaiting.push_back(block.planes[0][f]);
        waited.set_value();
        in.reset();
        EXPECT_TRUE(pumpUntil([&] { return listener_.count == 1; }));
    });

    auto missedDone = missed.get_future();
    // The wait has a limit so that a stream which does block makes the test fail instead of hang:
    // after 20 seconds the gate is opened anyway and the audio thread can go on.
    const bool didNotWait = missedDone.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(didNotWait) << "the read waited for a disk that does not answer";
    // Shows that a transfer really was under way, so the silence came from the held disk and not
    // from a read that was never requested.
    EXPECT_TRUE(disk->waitForTransferAtGate());
    disk->openGate();
    diskRecovered.set_value();
    waitingPhase.get_future().wait();

    // The audio thread is waiting for goWaiting here and has no reads pending, so closing the gate
    // catches nothing from the earlier phase. Gate and mode must both be set before goWaiting is
    // given, or the read could finish or miss before the trap is ready.
    disk->closeGate();
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    auto waitedDone = waited.get_future();
    goWaiting.set_value();
    EXPECT_TRUE(disk->waitForTransferAtGate());
    // A time-out is the success here: with the gate shut the data cannot arrive, so a read that
    // returned within these 20 milliseconds did not wait.
    EXPECT_EQ(waitedDone.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout)
        << "the read returned before its data could arrive";
    disk->openGate();
    audio.join();
    audioContext_->claim();

    EXPECT_FALSE(firstRead);
    EXPECT_EQ(positionAfterMiss, BLOCK);
    EXPECT_EQ(counter(IoStatistics::InputSoundfileStream_FramesMissed), BLOCK);
    EXPECT_TRUE(secondRead);
    ASSERT_EQ(afterRecovery.size(), BLOCK);
    // The second read continues at frame 64, not at 0: the missed block is skipped, so playback
    // keeps its place in time. samples is interleaved stereo, hence the factor 2 for the first
    // channel.
    for (uint32_t f = 0; f < BLOCK; ++f)
        EXPECT_EQ(afterRecovery[f], samples[(BLOCK + f) * 2]) << "frame " << BLOCK + f;
    EXPECT_TRUE(thirdRead);
    ASSERT_EQ(afterWaiting.size(), BLOCK);
    for (uint32_t f = 0; f < BLOCK; ++f)
        EXPECT_EQ(afterWaiting[f], samples[(10000 + f) * 2]) << "frame " << 10000 + f;
    EXPECT_EQ(counter(IoStatistics::InputSoundfileStream_FramesMissed), BLOCK) << "waiting misses nothing";
    EXPECT_GT(counter(IoStatistics::PrefetchQueue_BlockedCount), 0u);
}

TEST_F(InputSoundfileStreamTest, AFailingFilePlaysSilenceAndSaysWhy)
{
    startEngine(32768);
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    const std::string gone = makeWithSox("gone.wav", "-r 44100 -c 2 -b 16", 20000);
    const std::string failing = makeWithSox("failing.wav", "-r 44100 -c 2 -b 16", 20000);
    Soundfile goneSource = identified(gone);
    Soundfile failingSource = identified(failing);
    ASSERT_EQ(goneSource.state(), Soundfile::sReady);
    ASSERT_EQ(failingSource.state(), Soundfile::sReady);
    // Removed after identification, so the sound file still counts as ready and the error can only
    // appear when the stream's queue tries to open it.
    std::filesystem::remove(gone);
    const std::vector<double> samples = soxDecode(failing);

    // The third read of the failing file fails; each buffer holds 6144
    // stereo 16-bit frames, and at most the first two buffers play.
    auto disk = std::make_shared<InjectedDisk>();
    disk->failFromTransfer = 3;
    const uint32_t framesBeforeFailure = 2 * (24576 / 4);

    struct Outcome
    {
        // read, state and code start with values that the checks below refuse, so an outcome that
        // was never filled in cannot pass.
        bool read = true;
        bool silent = true;
        InputSoundfileStream::State state = InputSoundfileStream::IDLE;
        IoError::ErrorCode code = IoError::NO_ERROR;
        uint32_t position = 0;
    };
    Outcome goneOutcome, failingOutcome;
    uint32_t framesWithData = 0;
    bool dataBeforeFailure = true;

    runOnAudioThread(*audioContext_, [&] {
        Block block(2, BLOCK);
        // One read into a block filled with 7.0, followed by the stream's own report. It must be
        // silence written by the stream, since untouched memory would still hold 7.0.
        auto read = [&](InputSoundfileStream& in, Outcome& outcome) {
            block.fill(7.0f);
            uint32_t consumed = 0;
            outcome.read = in.readFloat(block.pointers.data(), 2, BLOCK, consumed);
            outcome.silent = std::all_of(block.planes[1].begin(), block.planes[1].end(),
                                         [](float v) { return v == 0.0f; });
            outcome.state = in.state();
            outcome.code = in.errorCode();
            outcome.position = in.position();
        };

        auto goneStream =
            InputSoundfileStream::create(goneSource, *parameters_, *scheduler_, *audioPort_, false, false,
                                         InputSoundfileStream::PRIORITY_NORMAL, &listener_);
        goneStream->cue(0);
        read(*goneStream, goneOutcome);
        // A failed stream stays failed: a cue changes nothing.
        goneStream->cue(500);

        auto failingStream = InputSoundfileStream::create(
            failingSource, new InjectedInputStream(disk, failingSource), *parameters_, *scheduler_,
            *audioPort_, false, false, InputSoundfileStream::PRIORITY_NORMAL, &listener_);
        failingStream->cue(0);
        // 400 blocks are 25600 frames, more than the 20000 in the file, so the loop ends even if
        // the stream never fails. The read after it then records the outcome on a stream that has
        // already failed.
        for (int blocks = 0; blocks < 400 && failingStream->state() != InputSoundfileStream::FAILED;
             ++blocks) {
            audioContext_->executeAll();
            uint32_t consumed = 0;
            // Taken before the read, because the read moves the position on; it says which frame
            // of the file the block has to match.
            const uint32_t before = failingStream->position();
            if (failingStream->readFloat(block.pointers.data(), 2, BLOCK, consumed)) {
                for (uint32_t f = 0; f < BLOCK && before + f < framesBeforeFailure; ++f)
                    dataBeforeFailure &= block.planes[0][f] == float(samples[(before + f) * 2]);
                framesWithData += BLOCK;
            }
        }
        read(*failingStream, failingOutcome);

        // Neither the failed read nor the later cue to 500 has moved the stream that could not
        // open its file.
        EXPECT_EQ(goneStream->position(), 0u);
        goneStream.reset();
        failingStream.reset();
        EXPECT_TRUE(pumpUntil([&] { return listener_.count == 2; }));
    });

    EXPECT_FALSE(goneOutcome.read);
    EXPECT_TRUE(goneOutcome.silent);
    EXPECT_EQ(goneOutcome.state, InputSoundfileStream::FAILED);
    EXPECT_EQ(goneOutcome.code, IoError::FILE_NOT_FOUND);

    // The stream fails as soon as the queue has: data read ahead of the
    // failure is not played.
    EXPECT_LE(framesWithData, framesBeforeFailure);
    EXPECT_TRUE(dataBeforeFailure);
    // Two transfers succeed and the third is told to fail. A higher number would mean the queue
    // went on asking the disk after its error.
    EXPECT_EQ(disk->transfers, 3) << "a failed queue reads no more";
    EXPECT_FALSE(failingOutcome.read);
    EXPECT_TRUE(failingOutcome.silent);
    EXPECT_EQ(failingOutcome.state, InputSoundfileStream::FAILED);
    EXPECT_EQ(failingOutcome.code, IoError::READ_ERROR);
    EXPECT_GE(failingOutcome.position, framesWithData);
    EXPECT_LE(failingOutcome.position, framesBeforeFailure);
    EXPECT_GT(counter(IoStatistics::PrefetchQueue_BytesReadFailed), 0u);
}

// Another program rewrites or replaces a file after its identification:
// its bytes must not be converted with the header read before. sox rewrites
// in place (the same file, truncated and written again); python writes a new
// file and moves it over the old name, which leaves a stream that has the
// old one open reading it, as a deletion does. A file that reads as before
// (only touched, or saved again in the same layout) plays on, as what it
// now holds.
TEST_F(InputSoundfileStreamTest, AFileRewrittenUnderTheStreamIsNotReadWithItsOldHeader)
{
    startEngine(32768);
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    // Long enough that reads are still to come when the file changes while
    // it plays.
    constexpr uint32_t frames = 400000;
    // Frame 512. The play loop compares its frame count with this for equality, so it has to be a
    // multiple of BLOCK or the change would never be made. It is also far below the read-ahead of
    // 3.8 seconds, about 167580 frames, which in turn is less than half of the file.
    constexpr uint32_t playedBeforeChange = 8 * BLOCK;
    // Moves the modification time 5 seconds on and leaves the bytes alone. The last case runs it
    // after sox as well, so the file's time surely differs from the one at identification, however
    // quickly the rewrite follows.
    const std::string touch =
        "python3 -c \"import os,sys; st=os.stat(sys.argv[1]); "
        "os.utime(sys.argv[1], ns=(st.st_atime_ns, st.st_mtime_ns + 5000000000))\" FILE";
    const std::string moveOver =
        "python3 -c \"import os,sys,subprocess; t=sys.argv[1]+'.new.wav'; "
        "subprocess.run(['sox','-D','-r','44100','-c','2','-n','-b','16',t,'synth','500000s','sine','220'],"
        "check=True); os.replace(t,sys.argv[1])\" FILE";

    enum class When
    {
        beforeTheFirstRead,
        whilePlaying,
    };
    // Decides the reference: failure allows the old samples or silence, whatItOpened asks for the
    // samples decoded before the change, and theFileAsItIsNow for those decoded after it.
    enum class Expect
    {
        failure,
        whatItOpened,
        theFileAsItIsNow,
    };
    const struct Case
    {
        const char* what;
        When when;
        std::string rewrite; // FILE stands for the file's path
        Expect expect;
    } cases[] = {
        {"sox rewrites it in place as 24-bit mono at 48000 Hz", When::beforeTheFirstRead,
         "sox -D -r 48000 -c 1 -n -b 24 FILE synth 30000s sine 440", Expect::failure},
        {"sox rewrites it in place as 8-bit mono while it plays", When::whilePlaying,
         "sox -D -r 22050 -c 1 -n -b 8 FILE synth 90000s sine 440", Expect::failure},
        {"a longer file in the same format is moved over it", When::beforeTheFirstRead, moveOver,
         Expect::failure},
        {"a longer file is moved over it while it plays", When::whilePlaying, moveOver, Expect::whatItOpened},
        {"it is deleted while it plays", When::whilePlaying, "rm FILE", Expect::whatItOpened},
        {"it is only touched while it plays", When::whilePlaying, touch, Expect::whatItOpened},
        {"sox saves other sound in the same layout", When::beforeTheFirstRead,
         "sox -D -r 44100 -c 2 -n -b 16 FILE synth 400000s sine 550 && " + touch, Expect::theFileAsItIsNow},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = makeWithSox("rewritten.wav", "-r 44100 -c 2 -b 16", frames);
        Soundfile source = identified(file);
        ASSERT_EQ(source.state(), Soundfile::sReady);
        ASSERT_EQ(source.frameCount(), frames);
        // Decoded before the command runs, since afterwards these samples may no longer exist on
        // disk.
        const std::vector<double> before = soxDecode(file);
        std::string command = c.rewrite;
        // Replaces every FILE, of which the last case has two. The search starts from the
        // beginning each time, so it ends only as long as the file's own path does not contain
        // FILE.
        for (std::size_t at; (at = command.find("FILE")) != std::string::npos;)
            command.replace(at, 4, shellQuoted(file));

        std::vector<float> played;
        bool allRead = true;
        InputSoundfileStream::State state = InputSoundfileStream::IDLE;
        IoError::ErrorCode code = IoError::NO_ERROR;
        runOnAudioThread(*audioContext_, [&] {
            Block block(2, BLOCK);
            auto in = InputSoundfileStream::create(source, *parameters_, *scheduler_, *audioPort_, false,
                                                   false, InputSoundfileStream::PRIORITY_NORMAL, &listener_);
            // The stream already exists but has not been cued, so the file changes between
            // identification and the first read.
            if (c.when == When::beforeTheFirstRead)
                runPeerCommand(command);
            in->cue(0);
            // The loop goes on after a failure, so played always gets one sample per frame of the
            // file: 400000 frames are exactly 6250 blocks. The checks below index it on that
            // basis.
            for (uint32_t frame = 0; frame < frames; frame += BLOCK) {
                if (c.when == When::whilePlaying && frame == playedBeforeChange)
                    runPeerCommand(command);
                audioContext_->executeAll();
                uint32_t consumed = 0;
                block.fill(7.0f);
                allRead &= in->readFloat(block.pointers.data(), 2, BLOCK, consumed);
                played.insert(played.end(), block.planes[0].begin(), block.planes[0].end());
            }
            state = in->state();
            code = in->errorCode();
            in.reset();
            EXPECT_TRUE(pumpUntil([&] { return listener_.count == 1; }));
        });
        // Back to zero so that the wait in the next case, which has one stream of its own, can
        // again be for a count of 1.
        listener_.count = 0;

        if (c.expect == Expect::failure) {
            EXPECT_FALSE(allRead);
            EXPECT_EQ(state, InputSoundfileStream::FAILED);
            EXPECT_EQ(code, IoError::CANNOT_ACCESS_FILE);
            // What played is the file as its header described it, or
            // silence: never the new bytes read with the old header.
            uint32_t foreign = 0;
            // Counts first-channel samples that are neither silence nor the old file's value at
            // that frame. The 7.0 put into each block counts as foreign too, so a failed read has
            // to write silence itself.
            for (uint32_t f = 0; f < frames; ++f)
                foreign += played[f] != 0.0f && played[f] != float(before[f * 2]);
            EXPECT_EQ(foreign, 0u);
            if (c.when == When::whilePlaying) {
                uint32_t missing = 0;
                for (uint32_t f = 0; f < playedBeforeChange; ++f)
                    missing += played[f] != float(before[f * 2]);
                EXPECT_EQ(missing, 0u) << "the blocks before the change played";
            }
        } else {
            const std::vector<double> now = c.expect == Expect::theFileAsItIsNow ? soxDecode(file) : before;
            // Guards the indexing below, where now[f * 2] is read for every frame.
            ASSERT_GE(now.size(), std::size_t(frames) * 2);
            EXPECT_TRUE(allRead);
            EXPECT_EQ(state, InputSoundfileStream::STREAMING);
            EXPECT_EQ(code, IoError::NO_ERROR);
            uint32_t mismatches = 0;
            for (uint32_t f = 0; f < frames; ++f)
                mismatches += played[f] != float(now[f * 2]);
            EXPECT_EQ(mismatches, 0u);
        }
        // Lets go of this case's sound file before the file is removed and the next case writes
        // another one under the same name.
        source = Soundfile();
        std::filesystem::remove(file);
    }
}

// Once the arenas and the buffer pool have grown to what a player and a
// recorder need, reading and writing on the audio thread no longer reach the
// heap: requests and messages come from the thread's arena, buffer storage is
// recycled.
TEST_F(InputSoundfileStreamTest, SteadyPlaybackAndRecordingDoNotAllocateOnTheAudioThread)
{
    startEngine();
    parameters_->setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    const std::string file = makeWithSox("steady.wav", "-r 44100 -c 2 -b 16", 44100);
    Soundfile source = identified(file);
    ASSERT_EQ(source.state(), Soundfile::sReady);
    Soundfile target = pool_->createSoundfile(filePath(path("steady-copy.wav")), 44100.0, 2, sfInt16,
                                              SoundfileFormat::formatForType(0));
    // The buffer pool holds more blocks than both streams can have in use,
    // however the disk's timing goes: it has reached its steady state.
    {
        // All 64 are taken before one is given back. Releasing each at once could let the same
        // storage be handed out again and again, and the pool would not grow to 64.
        std::vector<IoBuffer> blocks(64);
        for (IoBuffer& b : blocks)
            ASSERT_TRUE(parameters_->bufferStorageAllocator()->allocate(b));
        for (IoBuffer& b : blocks)
            parameters_->bufferStorageAllocator()->release(b);
    }
    // Starts at -1 so that the comparison with 0 fails if the measured stretch was never reached.
    int64_t allocations = -1;
    int64_t frees = -1;
    bool everyBlock = true;
    runOnAudioThread(*audioContext_, [&] {
        auto in = InputSoundfileStream::create(source, *parameters_, *scheduler_, *audioPort_, true, false,
                                               InputSoundfileStream::PRIORITY_NORMAL, &listener_);
        auto out = OutputSoundfileStream::create(*parameters_, *scheduler_, *audioPort_, target, &listener_);
        // At half speed with the whole file looping, the measured part also covers interpolation
        // and the wrap. The warm-up plays 5512 blocks, 176384 source frames, just short of four
        // passes, so the measured blocks cross the loop's end.
        in->setSampleRateConversionFactor(0.5);
        in->setRegion(0, 44100, true);
        in->cue(0);
        out->beginOverwrite();
        Block block(2, BLOCK);
        // Nothing in this lambda allocates by itself: the block's planes exist already and the
        // results go into a flag. Whatever is counted therefore comes from the message context or
        // the streams.
        auto play = [&](uint32_t blocks) {
            for (uint32_t b = 0; b < blocks; ++b) {
                audioContext_->executeAll();
                uint32_t consumed = 0;
                everyBlock &= in->readFloat(block.pointers.data(), 2, BLOCK, consumed);
                everyBlock &= out->write(block.constPointers(), 2, BLOCK);
            }
        };
        play(8 * 44100 / BLOCK);
        {
            // The scope surrounds only the second stretch. Creating, flushing and destroying the
            // streams stay outside, since they may use the heap.
            AllocationCountingScope scope;
            play(4 * 44100 / BLOCK);
            allocations = scope.allocations();
            frees = scope.frees();
        }
        out->flush();
        EXPECT_TRUE(pumpUntil([&] { return out->bytesInFlight() == 0; }));
        in.reset();
        out.reset();
        EXPECT_TRUE(pumpUntil([&] { return listener_.count == 2; }));
    });
    EXPECT_TRUE(everyBlock);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
}

// Streaming parameters whose buffers are too small for some frames: a stream
// of such a file must fail rather than request nothing over and over.
class TinyBufferParameters : public IoParameters
{
public:
    // Keeps a reference only: the real parameters, and this object too, must outlive the streams
    // created with it.
    explicit TinyBufferParameters(IoParameters& real) : real_(real) {}
    uint32_t readAheadBytes(uint32_t bytesPerSecond) const override
    {
        return real_.readAheadBytes(bytesPerSecond);
    }
    uint32_t readBufferDataSize(uint32_t, uint32_t bytesPerFrame, uint32_t) const override
    {
        // The largest whole number of frames that fits 4 bytes: frames of 2 or 4 bytes give 4,
        // frames of 3 give 3, and frames of more than 4 give 0, which says that no frame fits.
        // bytesPerFrame must not be 0, as it is the divisor.
        return bytesPerFrame <= 4 ? 4 / bytesPerFrame * bytesPerFrame : 0;
    }
    uint32_t writeBehindBytes(uint32_t bytesPerSecond) const override
    {
        return real_.writeBehindBytes(bytesPerSecond);
    }
    uint32_t writeBufferDataSize(uint32_t, uint32_t bytesPerFrame, uint32_t) const override
    {
        // The same rule as for reading, so both directions refuse the same frame sizes.
        return bytesPerFrame <= 4 ? 4 / bytesPerFrame * bytesPerFrame : 0;
    }
    // Storage and the waiting flags are passed through from the real parameters, so only the
    // buffer sizes differ and a blocking mode set on the fixture applies here as well.
    IoBufferStorageAllocator* bufferStorageAllocator() override { return real_.bufferStorageAllocator(); }
    const std::atomic<bool>* inputWaitsForDisk() const override { return real_.inputWaitsForDisk(); }
    const std::atomic<bool>* outputWaitsForDisk() const override { return real_.outputWaitsForDisk(); }
    const std::atomic<bool>* samplesWaitForDisk() const override { return real_.samplesWaitForDisk(); }

private:
    IoParameters& real_;
};

TEST_F(InputSoundfileStreamTest, EmptyRegionsAndFramesNoBufferHoldsDoNotHangTheReader)
{
    startEngine();
    // 24-bit stereo makes frames of 6 bytes, which is what the 4-byte buffers below cannot hold.
    const std::string file = makeWithSox("short.wav", "-r 44100 -c 2 -b 24", 3000);
    Soundfile source = identified(file);
    ASSERT_EQ(source.state(), Soundfile::sReady);
    TinyBufferParameters tiny(*parameters_);

    struct Region
    {
        const char* what;
        uint32_t start, end;
    };
    const Region empty[] = {{"an empty looping region", 500, 500},
                            {"a looping region that ends before it starts", 600, 500}};
    std::vector<bool> emptyReads;
    std::vector<bool> emptySilent;
    std::vector<uint32_t> emptyPositions;
    bool oversizeRead = true;
    bool oversizeSilent = false;
    InputSoundfileStream::State oversizeState = InputSoundfileStream::IDLE;
    IoError::ErrorCode oversizeCode = IoError::NO_ERROR;
    // Read before any stream exists; the check at the end shows that none of the three streams
    // asked the disk for data.
    const uint32_t requestedBefore = counter(IoStatistics::PrefetchQueue_BytesRequested);

    runOnAudioThread(*audioContext_, [&] {
        Block block(2, 256);
        for (const Region& r : empty) {
            // Each of these streams is destroyed at the end of its pass. With the one after the
            // loop that makes the three terminations awaited below.
            auto in = InputSoundfileStream::create(source, *parameters_, *scheduler_, *audioPort_, true,
                                                   false, InputSoundfileStream::PRIORITY_NORMAL, &listener_);
            in->setRegion(r.start, r.end, true);
            in->jumpTo(r.start);
            block.fill(7.0f);
            uint32_t consumed = 0;
            // An empty loop has no frame to go round, so the read has to end without advancing;
            // stepping by the loop's length would never fill the block.
            emptyReads.push_back(in->readFloat(block.pointers.data(), 2, 256, consumed));
            emptySilent.push_back(std::all_of(block.planes[0].begin(), block.planes[0].end(),
                                              [](float v) { return v == 0.0f; }));
            emptyPositions.push_back(in->position());
        }

        // Six-byte frames in four-byte buffers.
        auto in = InputSoundfileStream::create(source, tiny, *scheduler_, *audioPort_, false, false,
                                               InputSoundfileStream::PRIORITY_NORMAL, &listener_);
        in->cue(0);
        block.fill(7.0f);
        uint32_t consumed = 0;
        // Blocking is forced, so a stream that waited for data it could not request would never
        // return from this call. It has to report failure instead.
        oversizeRead = in->readFloat(block.pointers.data(), 2, 256, consumed);
        oversizeSilent =
            std::all_of(block.planes[1].begin(), block.planes[1].end(), [](float v) { return v == 0.0f; });
        oversizeState = in->state();
        oversizeCode = in->errorCode();
        in.reset();
        EXPECT_TRUE(pumpUntil([&] { return listener_.count == 3; }));
    });

    for (std::size_t i = 0; i < emptyReads.size(); ++i) {
        SCOPED_TRACE(empty[i].what);
        // An empty region is a valid request and the read succeeds with silence, whereas the
        // stream whose frames fit no buffer reports an error. The two kinds of silence are told
        // apart by the return value.
        EXPECT_TRUE(emptyReads[i]) << "an empty region plays silence as asked";
        EXPECT_TRUE(emptySilent[i]);
        // The position stays at the jump's target, 500 and 600, even where the target lies past
        // the region's end and the region loops.
        EXPECT_EQ(emptyPositions[i], empty[i].start);
    }
    EXPECT_EQ(counter(IoStatistics::PrefetchQueue_BytesRequested), requestedBefore)
        << "nothing was requested";
    EXPECT_FALSE(oversizeRead);
    EXPECT_TRUE(oversizeSilent);
    EXPECT_EQ(oversizeState, InputSoundfileStream::FAILED);
    EXPECT_EQ(oversizeCode, IoError::FORMAT_NOT_SUPPORTED);
}

} // namespace

// The multi-file recorders built by the factory and run offline through a
// compiled schedule at 48 kHz, on the real disk I/O engine: the test thread
// runs the audio context's messages before every block, as the engine's
// callback does. Inlets carry channel-tagged sines; the files they write are
// read back with soxi and with Python's wave module and numpy, and files made
// by sox are played back and compared with what sox decodes.

#include "Portable/Contraptions/InputOutput/MultiFileRecorderSP.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Contraptions/InputOutput/SoundfileRecordingEngine.h"

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "SoundfileEngineTestSupport.h"

#include "DiskIO/IoError.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ContraptionXml.h"
#include "Support/AllocationCounter.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using contraptiontest::ClockedPatch;
using contraptiontest::ContraptionRender;
using soundfiletest::channelOf;

constexpr double rate = 48000.0;
constexpr int32_t idle = SoundfileRecordingEngine::idle;
constexpr int32_t recording = SoundfileRecordingEngine::recording;
constexpr int32_t armed = SoundfileRecordingEngine::armed;
constexpr int32_t playingBack = SoundfileRecordingEngine::playingBack;
// The interpolating copier of a play-back stream delays by one frame.
constexpr std::size_t copierDelay = 1;

// Inlet c's sample at frame i: a sine of its own frequency and level, so that
// swapped, shifted or missing channels show.
float inputSample(int32_t c, int64_t i)
{
    return float((0.3 + 0.1 * (c % 5)) * std::sin(2.0 * M_PI * (220.0 * (c + 1) + 31.0) * double(i) / rate));
}

class MultiFileRecorderTest : public soundfiletest::DiskEngineFixture
{
protected:
    // A recorder of one size in a patch with a clock at 48 kHz, its inlets
    // fed with inputSample for `seconds`, the disk engine's messages run
    // before every block.
    struct Rig
    {
        Rig(const std::string& shortName, double seconds)
        {
            render = std::make_unique<ContraptionRender>(shortName, patch);
            recorder = &render->as<MultiFileRecorderSP>();
            const auto frames = static_cast<std::size_t>(seconds * rate);
            for (std::size_t c = 0; c < render->inputs_.size(); ++c) {
                render->inputs_[c].resize(frames);
                for (std::size_t i = 0; i < frames; ++i)
                    render->inputs_[c][i] = inputSample(int32_t(c), int64_t(i));
            }
            render->beforeBlock_ = [this](int64_t) {
                if (servicing)
                    service();
            };
        }

        // One block of 64 frames; notes the first frame of the block in
        // which recording began.
        void block()
        {
            render->render(64, blockLengths_);
            if (recordingStart < 0 && recorder->state_.value() == recording)
                recordingStart = render->frame() - 64;
        }

        template <class Done>
        bool blocksUntil(Done done, int maximumBlocks = 20000)
        {
            for (int i = 0; i < maximumBlocks; ++i) {
                block();
                if (done())
                    return true;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            return done();
        }

        // Runs a block for every slot: a recorder notices one replaced file
        // a block.
        void takeFiles() { blocks(recorder->channelCount() + 1); }

        void blocks(int count)
        {
            for (int i = 0; i < count; ++i)
                block();
        }

        const std::vector<float>& input(int32_t c) const { return render->inputs_[std::size_t(c)]; }
        const std::vector<float>& output(int32_t c) const { return render->output(c); }

        ClockedPatch patch;
        std::unique_ptr<ContraptionRender> render;
        MultiFileRecorderSP* recorder = nullptr;
        bool servicing = true;
        int64_t recordingStart = -1;
        // Kept, so that a block makes no vector of its own.
        const std::vector<int32_t> blockLengths_{64};
    };

    // The patch's sound input, feeding inlets 1 and 2 in place of the
    // rig's signals.
    static SoundInSP* addSoundIn(Rig& rig)
    {
        std::unique_ptr<SignalProcessor> built(
            Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("SoundIn"), &rig.patch));
        auto* soundIn = dynamic_cast<SoundInSP*>(built.get());
        if (soundIn == nullptr)
            return nullptr;
        graphtest::TestGraph& graph = rig.render->graph_;
        graph.graph_.addNode(std::move(built));
        for (int32_t side = 0; side < 2; ++side) {
            graph.disconnect(rig.render->source_, side, rig.recorder, side);
            graph.connect(soundIn, side, rig.recorder, side);
        }
        return soundIn;
    }

    // Files of the recorders' tests are 16-bit wave files at the patch's
    // rate.
    Soundfile newFile(const std::string& name, int channels)
    {
        return forWriting(path(name), rate, channels, sfInt16);
    }

    // Waits until the streams handed back by the recorder have been freed
    // and their files closed.
    static void settleFiles()
    {
        SoundfileStreamHandOver::waitUntilIdle();
        settle(300);
    }

    // One file as Python's wave module and numpy read it: its frames,
    // channels and rate, and the largest difference from expected (channel
    // after channel, each as long as the file should be).
    std::vector<double> pythonCheck(const std::string& native,
                                    const std::vector<std::vector<float>>& expected)
    {
        const std::string raw = native + ".expected.f32";
        std::vector<float> interleaved;
        const std::size_t frames = expected.empty() ? 0 : expected[0].size();
        for (std::size_t i = 0; i < frames; ++i)
            for (const auto& channel : expected)
                interleaved.push_back(channel[i]);
        contraptiontest::writeRawFloats(raw, interleaved);
        return testsupport::numberLines(testsupport::runPythonPeer(
            shellQuoted(testsupport::testSourceFile("Portable/Contraptions/InputOutput",
                                                    "multi_file_recorder_check.py")) +
                " " + shellQuoted(native) + " " + shellQuoted(raw) + " " + std::to_string(expected.size()),
            {"numpy"}));
    }

    // Expects the file to hold exactly `expected` (per channel), by soxi,
    // Python's wave and numpy.
    void expectFileHolds(const std::string& native, const std::vector<std::vector<float>>& expected)
    {
        SCOPED_TRACE(native);
        ASSERT_TRUE(std::filesystem::exists(native));
        const std::size_t frames = expected.empty() ? 0 : expected[0].size();
        EXPECT_EQ(soxFrameCount(native), frames);
        const std::vector<double> check = pythonCheck(native, expected);
        ASSERT_EQ(check.size(), 4u);
        EXPECT_EQ(check[0], double(frames));
        EXPECT_EQ(check[1], double(expected.size()));
        EXPECT_EQ(check[2], rate);
        EXPECT_LE(check[3], 2.0 / 32768.0) << "samples differ from what was recorded";
    }

    // frames of inlet c from frame `from`; inlet -1 is silence.
    static std::vector<float> slice(const Rig& rig, int32_t c, int64_t from, std::size_t frames)
    {
        if (c < 0)
            return std::vector<float>(frames, 0.0f);
        const auto begin = rig.input(c).begin() + std::ptrdiff_t(from);
        return std::vector<float>(begin, begin + std::ptrdiff_t(frames));
    }

    // The whole of an existing file as sox decodes it, per channel.
    static std::vector<std::vector<float>> decodedChannels(const std::string& native, int channels)
    {
        const std::vector<double> decoded = soxDecode(native);
        std::vector<std::vector<float>> out;
        for (int c = 0; c < channels; ++c) {
            const std::vector<double> channel = channelOf(decoded, channels, c);
            out.emplace_back(channel.begin(), channel.end());
        }
        return out;
    }

    // Sets a timed recording of ms and waits until it has ended.
    static void recordFor(Rig& rig, double ms, int32_t fileMode)
    {
        rig.recorder->punchMode_.setValue(SoundfileRecordingEngine::forDuration);
        rig.recorder->recordDuration_.setValue(ms);
        rig.recorder->fileMode_.setValue(fileMode);
        rig.recorder->recordActive_.setValue(true);
        // A recording of no frames ends in the block it begins.
        ASSERT_TRUE(
            rig.blocksUntil([&] { return rig.recordingStart >= 0 || !rig.recorder->recordActive_.value(); }));
        ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->state_.value() == idle; }, 2000));
        EXPECT_FALSE(rig.recorder->recordActive_.value());
        EXPECT_EQ(rig.recorder->errorReason_.value(), 0);
    }
};

// ---- Registration and properties --------------------------------------------

TEST_F(MultiFileRecorderTest, EverySizeIsRegisteredWithItsSlotsAndControls)
{
    for (int32_t n : {4, 6, 8, 10, 16, 24, 32}) {
        const std::string shortName = std::to_string(n) + "FileRecorder";
        SCOPED_TRACE(shortName);
        BuilderRegistration<SignalProcessor>* builder =
            Factory<SignalProcessor>::builderNamed(shortName.c_str());
        ASSERT_NE(builder, nullptr);
        EXPECT_EQ(std::string(builder->constructor->fullName()),
                  "Input / Output.File Recorders." + shortName);
        ASSERT_NE(lookupContraptionPinCounts(shortName), nullptr);
        EXPECT_EQ(*lookupContraptionPinCounts(shortName), (ContraptionPinCounts{n, n, 0, 0}));

        ClockedPatch patch;
        std::unique_ptr<SignalProcessor> built(
            Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf(shortName.c_str()), &patch));
        auto* recorder = dynamic_cast<MultiFileRecorderSP*>(built.get());
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(recorder->channelCount(), n);
        EXPECT_EQ(recorder->audioInletCount(), n);
        EXPECT_EQ(recorder->audioOutletCount(), n);
        EXPECT_TRUE(recorder->isSemiTerminal());

        PropertyTableRep& table = recorder->propertyTable().rep();
        ASSERT_EQ(table.propertyCount(), 2 * n + 8);
        for (int32_t k = 0; k < n; ++k) {
            Property* file = table.property(k);
            EXPECT_EQ(std::string(file->name()), "File_" + std::to_string(k + 1));
            EXPECT_EQ(file->typeCode(), soundfilePropertyType);
            EXPECT_EQ(file->traits()->flags(), 0u);
            EXPECT_EQ(file, &recorder->fileProperty(k));
            EXPECT_TRUE(recorder->fileProperty(k).value().isNull());
            auto* count = dynamic_cast<IntProperty*>(table.property(n + k));
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(std::string(count->name()), "RequestedChannelCounts_" + std::to_string(k + 1));
            EXPECT_EQ(count->traits()->flags(), PropertyTraits::notControllable);
            EXPECT_EQ(count->minimum(), 1.0);
            EXPECT_EQ(count->maximum(), 24.0);
            EXPECT_EQ(count->value(), 1);
            EXPECT_EQ(count, &recorder->requestedChannelCountProperty(k));
        }
        const struct
        {
            const char* name;
            uint32_t flags;
            double minimum;
            double maximum;
            double value;
        } controls[] = {
            {"PlayActive", PropertyTraits::notPresettable, 0, 0, 0},
            {"RecordActive", PropertyTraits::notPresettable, 0, 0, 0},
            {"FileMode", 0, 0, 1, 0},
            {"State", PropertyTraits::readOnly, -1, 3, 0},
            {"ErrorReason", PropertyTraits::readOnly, 0, 12, 0},
            {"PunchMode", 0, 0, 2, 0},
            {"RecordDuration", PropertyTraits::notControllable, 0, DBL_MAX, 300000.0},
            {"Location", PropertyTraits::notPresettable | PropertyTraits::notControllable, 0, DBL_MAX, 0},
        };
        for (int32_t i = 0; i < 8; ++i) {
            Property* property = table.property(2 * n + i);
            SCOPED_TRACE(controls[i].name);
            EXPECT_STREQ(property->name(), controls[i].name);
            EXPECT_EQ(property->traits()->flags(), controls[i].flags);
            if (auto* flag = dynamic_cast<BoolProperty*>(property)) {
                EXPECT_FALSE(flag->value());
            } else if (auto* number = dynamic_cast<DoubleProperty*>(property)) {
                EXPECT_EQ(number->value(), controls[i].value);
                EXPECT_EQ(number->maximum(), controls[i].maximum);
            } else {
                auto& choice = dynamic_cast<EnumProperty&>(*property);
                EXPECT_EQ(choice.value(), int32_t(controls[i].value));
                EXPECT_EQ(choice.minimum(), controls[i].minimum);
                EXPECT_EQ(choice.maximum(), controls[i].maximum);
            }
        }
        EXPECT_FALSE(recorder->isRecording());
        recorder->state_.setValue(armed);
        EXPECT_TRUE(recorder->isRecording());
        recorder->state_.setValue(recording);
        EXPECT_TRUE(recorder->isRecording());
        recorder->state_.setValue(playingBack);
        EXPECT_FALSE(recorder->isRecording());
        recorder->state_.setValue(idle);
    }
}

// A document keeps the files, the requested counts and the presettable
// controls; requested counts outside 1 to 24 in a document are read as the
// nearest bound, and the recorder then lays its files out with them.
TEST_F(MultiFileRecorderTest, DocumentsKeepTheSlotsAndBoundTheRequestedCounts)
{
    startEngine(true);
    const std::string stereo = soxMake("doc.wav", "-r 48000 -c 2 -b 16", "synth 100s sine 300 sine 400");
    ClockedPatch patch;
    std::unique_ptr<SignalProcessor> built(
        Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("6FileRecorder"), &patch));
    auto* written = dynamic_cast<MultiFileRecorderSP*>(built.get());
    ASSERT_NE(written, nullptr);
    written->fileProperty(2).setValue(identified(stereo));
    written->requestedChannelCountProperty(0).setValue(2);
    written->requestedChannelCountProperty(4).setValue(5);
    written->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
    written->punchMode_.setValue(SoundfileRecordingEngine::forDuration);
    written->recordDuration_.setValue(1234.0);
    std::string text =
        testsupport::writtenXmlDocument([&](XmlWriter& w) { writeContraptionXml(*written, w); });

    // The document as another program might have left it.
    const auto setCount = [&text](int slot, const std::string& value) {
        const std::size_t at = text.find("name=\"RequestedChannelCounts_" + std::to_string(slot) + "\"");
        ASSERT_NE(at, std::string::npos);
        const std::size_t open = text.find("<int>", at) + 5;
        text.replace(open, text.find("</int>", open) - open, value);
    };
    setCount(1, "0");
    setCount(5, "99");

    std::unique_ptr<SignalProcessor> readBuilt(
        Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("6FileRecorder"), &patch));
    auto* read = dynamic_cast<MultiFileRecorderSP*>(readBuilt.get());
    ASSERT_NE(read, nullptr);
    const testsupport::ParsedXml parsed = testsupport::parseXml(text);
    readContraptionXml(*read, parsed.root);
    EXPECT_EQ(read->requestedChannelCountProperty(0).value(), 1);
    EXPECT_EQ(read->requestedChannelCountProperty(1).value(), 1);
    EXPECT_EQ(read->requestedChannelCountProperty(4).value(), 24);
    ASSERT_FALSE(read->fileProperty(2).value().isNull());
    EXPECT_EQ(read->fileProperty(2).value().path(), written->fileProperty(2).value().path());
    for (int32_t k : {0, 1, 3, 4, 5})
        EXPECT_TRUE(read->fileProperty(k).value().isNull()) << k;
    EXPECT_EQ(read->fileMode_.value(), SoundfileRecordingEngine::overwrite);
    EXPECT_EQ(read->punchMode_.value(), SoundfileRecordingEngine::forDuration);
    EXPECT_EQ(read->recordDuration_.value(), 1234.0);
    EXPECT_FALSE(read->recordActive_.value());
}

// ---- Channel layout ----------------------------------------------------------

// Which inlets reach which file, from the files and requested counts of a
// 4FileRecorder; the slots a file covers are not looked at, so their files
// are never written. Requested counts of 0 and 99 (a document's) count as 1
// and 24. A timed recording of 50 ms writes exactly 2400 frames into every
// file, each channel the inlet it belongs to; a file that runs past the last
// inlet gets silence in its missing channels. The outlets follow the inlets
// throughout.
TEST_F(MultiFileRecorderTest, FilesTakeConsecutiveInletsFromTheirSlot)
{
    startEngine(true);
    struct FileCase
    {
        int32_t slot;
        int channels;
        // The inlet of each channel (-1: silence); empty for a file that
        // must not be written.
        std::vector<int32_t> inlets;
    };
    const struct
    {
        const char* what;
        std::vector<int32_t> requested;
        std::vector<FileCase> files;
    } cases[] = {
        {"stereo in File_1, mono in File_3 and File_4",
         {1, 1, 1, 1},
         {{0, 2, {0, 1}}, {1, 1, {}}, {2, 1, {2}}, {3, 1, {3}}}},
        {"empty File_1 reserving two inlets", {2, 1, 1, 1}, {{1, 1, {}}, {2, 1, {2}}, {3, 1, {3}}}},
        {"a requested count of 0 counts as 1", {0, 1, 1, 1}, {{1, 1, {1}}, {2, 2, {2, 3}}, {3, 1, {}}}},
        {"a stereo file in the last slot", {1, 1, 1, 1}, {{0, 1, {0}}, {1, 2, {1, 2}}, {3, 2, {3, -1}}}},
        {"a requested count of 99 covers every slot", {99, 1, 1, 1}, {{1, 1, {}}, {3, 2, {}}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig("4FileRecorder", 2.0);
        std::vector<std::string> names;
        for (const FileCase& file : c.files) {
            names.push_back("layout" + std::to_string(index) + "_" + std::to_string(file.slot) + ".wav");
            rig.recorder->fileProperty(file.slot).setValue(newFile(names.back(), file.channels));
        }
        for (int32_t k = 0; k < 4; ++k)
            rig.recorder->requestedChannelCountProperty(k).setValue(c.requested[std::size_t(k)]);
        ++index;
        rig.takeFiles();

        bool writesSomething = false;
        for (const FileCase& file : c.files)
            writesSomething = writesSomething || !file.inlets.empty();
        if (!writesSomething) {
            // Nothing usable in the walk: the recorder stays idle.
            rig.recorder->recordActive_.setValue(true);
            rig.blocks(50);
            EXPECT_EQ(rig.recorder->state_.value(), idle);
            EXPECT_EQ(rig.recorder->errorReason_.value(), 0);
        } else {
            recordFor(rig, 50.0, SoundfileRecordingEngine::overwrite);
            EXPECT_EQ(rig.recorder->framesRecorded(), 2400u);
        }
        rig.blocks(2);
        settleFiles();

        for (std::size_t f = 0; f < c.files.size(); ++f) {
            const FileCase& file = c.files[f];
            const std::string native = path(names[f]);
            if (file.inlets.empty()) {
                EXPECT_FALSE(std::filesystem::exists(native)) << "a covered slot's file was written";
                continue;
            }
            std::vector<std::vector<float>> expected;
            for (int32_t inlet : file.inlets)
                expected.push_back(slice(rig, inlet, rig.recordingStart, 2400));
            expectFileHolds(native, expected);
        }
        // Not playing back: every outlet is its inlet.
        for (int32_t i = 0; i < 4; ++i) {
            const std::vector<float>& out = rig.output(i);
            ASSERT_EQ(out.size(), std::size_t(rig.render->frame()));
            EXPECT_TRUE(std::equal(out.begin(), out.end(), rig.input(i).begin())) << "outlet " << i;
        }
    }
}

// ---- Punch modes and file modes ----------------------------------------------

// Recording into two sox-made files of equal length (a stereo one in File_1,
// a mono one in File_3) until stopped or for a duration, appending or
// overwriting: every file gets exactly the frames of the recording, the
// appended ones after their old frames, and "Location" shows the first
// file's length.
TEST_F(MultiFileRecorderTest, PunchAndFileModesWriteTheSameFramesIntoEveryFile)
{
    startEngine(true);
    const struct
    {
        const char* what;
        int32_t punchMode;
        int32_t fileMode;
    } cases[] = {
        {"until stopped, append", SoundfileRecordingEngine::untilStopped, SoundfileRecordingEngine::append},
        {"until stopped, overwrite", SoundfileRecordingEngine::untilStopped,
         SoundfileRecordingEngine::overwrite},
        {"for a duration, append", SoundfileRecordingEngine::forDuration, SoundfileRecordingEngine::append},
        {"for a duration, overwrite", SoundfileRecordingEngine::forDuration,
         SoundfileRecordingEngine::overwrite},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = std::to_string(index++);
        const std::string stereo =
            soxMake("stereo" + id + ".wav", "-r 48000 -c 2 -b 16", "synth 1000s sine 300 sine 700 gain -6");
        const std::string mono =
            soxMake("mono" + id + ".wav", "-r 48000 -c 1 -b 16", "synth 1000s sine 500 gain -6");
        const std::vector<std::vector<float>> stereoBefore = decodedChannels(stereo, 2);
        const std::vector<std::vector<float>> monoBefore = decodedChannels(mono, 1);

        Rig rig("4FileRecorder", 3.0);
        rig.recorder->fileProperty(0).setValue(identified(stereo));
        rig.recorder->fileProperty(2).setValue(identified(mono));
        rig.takeFiles();
        uint32_t frames = 0;
        if (c.punchMode == SoundfileRecordingEngine::forDuration) {
            // 75 ms: 3600 frames, not a whole number of blocks.
            recordFor(rig, 75.0, c.fileMode);
            frames = 3600;
            EXPECT_EQ(rig.recorder->framesRecorded(), frames);
        } else {
            rig.recorder->fileMode_.setValue(c.fileMode);
            rig.recorder->recordActive_.setValue(true);
            ASSERT_TRUE(rig.blocksUntil([&] { return rig.recordingStart >= 0; }));
            rig.blocks(120);
            frames = rig.recorder->framesRecorded();
            EXPECT_EQ(frames, 121u * 64u);
            const double before = c.fileMode == SoundfileRecordingEngine::append ? 1000.0 : 0.0;
            EXPECT_NEAR(rig.recorder->location_.value(), (before + frames) / 48.0, 1e-6);
            EXPECT_EQ(rig.recorder->masterRecordSlot(), 0);
            rig.recorder->recordActive_.setValue(false);
            rig.block();
            EXPECT_EQ(rig.recorder->state_.value(), idle);
            EXPECT_EQ(rig.recorder->framesRecorded(), frames);
        }
        rig.blocks(2);
        settleFiles();

        std::vector<std::vector<float>> stereoExpected(2);
        std::vector<std::vector<float>> monoExpected(1);
        if (c.fileMode == SoundfileRecordingEngine::append) {
            stereoExpected = stereoBefore;
            monoExpected = monoBefore;
        }
        for (int32_t ch = 0; ch < 2; ++ch) {
            const std::vector<float> taken = slice(rig, ch, rig.recordingStart, frames);
            stereoExpected[std::size_t(ch)].insert(stereoExpected[std::size_t(ch)].end(), taken.begin(),
                                                   taken.end());
        }
        const std::vector<float> taken = slice(rig, 2, rig.recordingStart, frames);
        monoExpected[0].insert(monoExpected[0].end(), taken.begin(), taken.end());
        expectFileHolds(stereo, stereoExpected);
        expectFileHolds(mono, monoExpected);
    }
}

// A timed recording of 0 ms writes nothing and stops at once.
TEST_F(MultiFileRecorderTest, ATimedRecordingOfNothingStopsAtOnce)
{
    startEngine(true);
    Rig rig("6FileRecorder", 1.0);
    rig.recorder->fileProperty(0).setValue(newFile("nothing_a.wav", 2));
    rig.recorder->fileProperty(2).setValue(newFile("nothing_b.wav", 1));
    rig.takeFiles();
    recordFor(rig, 0.0, SoundfileRecordingEngine::overwrite);
    EXPECT_EQ(rig.recorder->framesRecorded(), 0u);
    settleFiles();
    for (const char* name : {"nothing_a.wav", "nothing_b.wav"})
        if (std::filesystem::exists(path(name))) {
            EXPECT_EQ(soxFrameCount(path(name)), 0u) << name;
        }
}

// Punch-in: the recorder, armed, records while the patch's sound input plays
// its sox-made file, which feeds inlets 1 and 2; it begins in the block in
// which the sound input starts and stops, with both controls off, after the
// block in which it stops. Both files get every frame of those blocks.
TEST_F(MultiFileRecorderTest, PunchInRecordsWhileTheSoundInputPlays)
{
    startEngine(true);
    const std::string source =
        soxMake("punchsource.wav", "-r 48000 -c 2 -b 16", "synth 0.2 sine 440 sine 880");
    Rig rig("4FileRecorder", 3.0);
    SoundInSP* soundIn = addSoundIn(rig);
    ASSERT_NE(soundIn, nullptr);

    // Armed first: the maker thread builds output streams partly from the
    // audio context's arena, which must not be in use meanwhile (see the
    // hand-over), so nothing else streams yet.
    rig.recorder->fileProperty(0).setValue(newFile("punch_stereo.wav", 2));
    rig.recorder->fileProperty(3).setValue(newFile("punch_mono.wav", 1));
    rig.takeFiles();
    rig.recorder->punchMode_.setValue(SoundfileRecordingEngine::whileSoundInputPlays);
    rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
    rig.recorder->recordActive_.setValue(true);
    rig.blocks(20);
    SoundfileStreamHandOver::waitUntilIdle();
    settle();
    rig.blocks(20);
    EXPECT_EQ(rig.recorder->state_.value(), armed);
    EXPECT_EQ(rig.recorder->framesRecorded(), 0u);

    soundIn->useAdc_.setValue(false);
    soundIn->file_.setValue(identified(source));
    ASSERT_TRUE(rig.blocksUntil([&] { return soundIn->playbackEngine().hasStream(); }));
    settle();
    EXPECT_EQ(rig.recorder->state_.value(), armed);

    // The sound input's "State" after every block from here on.
    soundIn->active_.setValue(true);
    std::vector<int32_t> inputStates;
    std::vector<int32_t> recorderStates;
    const int64_t from = rig.render->frame();
    ASSERT_TRUE(rig.blocksUntil(
        [&] {
            inputStates.push_back(soundIn->state_.value());
            recorderStates.push_back(rig.recorder->state_.value());
            return rig.recorder->state_.value() == idle;
        },
        2000));
    EXPECT_FALSE(rig.recorder->recordActive_.value());
    EXPECT_FALSE(rig.recorder->playActive_.value());
    // Recording in exactly the blocks in which the input ran, and the one in
    // which it stopped.
    std::size_t running = 0;
    for (std::size_t b = 0; b < inputStates.size(); ++b) {
        const bool inputRuns = inputStates[b] != SoundfilePlaybackEngine::stopped;
        running += inputRuns ? 1 : 0;
        if (inputRuns) {
            EXPECT_EQ(recorderStates[b], recording) << "block " << b;
        }
    }
    ASSERT_GT(running, 0u);
    EXPECT_EQ(rig.recordingStart, from);
    const uint32_t frames = rig.recorder->framesRecorded();
    EXPECT_EQ(frames, (running + 1) * 64u);
    rig.blocks(2);
    settleFiles();

    // The stereo file holds what the sound input played (which the outlets
    // passed on), the mono one inlet 4.
    std::vector<std::vector<float>> played;
    for (int32_t ch = 0; ch < 2; ++ch) {
        const auto begin = rig.output(ch).begin() + std::ptrdiff_t(rig.recordingStart);
        played.emplace_back(begin, begin + std::ptrdiff_t(frames));
    }
    expectFileHolds(path("punch_stereo.wav"), played);
    expectFileHolds(path("punch_mono.wav"), {slice(rig, 3, rig.recordingStart, frames)});
    // And that is the source file, one frame late (the copier's delay).
    const std::vector<double> decoded = soxDecode(source);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i + copierDelay < 9000; ++i)
        wrong += std::abs(played[0][i + copierDelay] - decoded[2 * i]) > 1e-4;
    EXPECT_EQ(wrong, 0u);
}

// Appending needs files of one length: to two sox-made files of 1000 and
// 1500 frames nothing happens, without an error and with "RecordActive" left
// on; overwriting them works.
TEST_F(MultiFileRecorderTest, AppendingToFilesOfDifferentLengthsDoesNothing)
{
    startEngine(true);
    const std::string shorter = soxMake("short.wav", "-r 48000 -c 1 -b 16", "synth 1000s sine 300");
    const std::string longer = soxMake("long.wav", "-r 48000 -c 1 -b 16", "synth 1500s sine 300");
    Rig rig("4FileRecorder", 2.0);
    rig.recorder->fileProperty(0).setValue(identified(shorter));
    rig.recorder->fileProperty(1).setValue(identified(longer));
    rig.takeFiles();
    rig.recorder->punchMode_.setValue(SoundfileRecordingEngine::forDuration);
    rig.recorder->recordDuration_.setValue(50.0);
    rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::append);
    rig.recorder->recordActive_.setValue(true);
    rig.blocks(100);
    EXPECT_EQ(rig.recorder->state_.value(), idle);
    EXPECT_EQ(rig.recorder->errorReason_.value(), 0);
    EXPECT_TRUE(rig.recorder->recordActive_.value());
    EXPECT_EQ(rig.recordingStart, -1);
    settleFiles();
    EXPECT_EQ(soxFrameCount(shorter), 1000u);
    EXPECT_EQ(soxFrameCount(longer), 1500u);

    rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
    ASSERT_TRUE(rig.blocksUntil([&] { return rig.recordingStart >= 0; }));
    ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->state_.value() == idle; }, 2000));
    EXPECT_EQ(rig.recorder->framesRecorded(), 2400u);
    rig.blocks(2);
    settleFiles();
    expectFileHolds(shorter, {slice(rig, 0, rig.recordingStart, 2400)});
    expectFileHolds(longer, {slice(rig, 1, rig.recordingStart, 2400)});
}

// ---- Failures ----------------------------------------------------------------

// A file not at the patch's rate (any channel count is fine) reports 7, and
// nothing is written; a stream that cannot be made or cannot write reports
// its code. Either once, with "RecordActive" switched off.
TEST_F(MultiFileRecorderTest, AFailedStartIsReportedOnce)
{
    startEngine(true);
    const std::string other = soxMake("rate.wav", "-r 44100 -c 1 -b 16", "synth 0.1 sine 440");
    std::filesystem::create_directories(path("locked"));
    // What "ErrorReason" must say: a reason of the start itself, which
    // touches no file, or any error of a stream that failed.
    constexpr int32_t anyStreamError = -1;
    const struct
    {
        const char* what;
        Soundfile second;
        bool sameAsFirst;
        int32_t reason;
        int32_t punchMode;
    } cases[] = {
        {"44100 Hz", identified(other), false, SoundfileRecordingEngine::wrongFileShape,
         SoundfileRecordingEngine::untilStopped},
        {"44100 Hz at the punch-in", identified(other), false, SoundfileRecordingEngine::wrongFileShape,
         SoundfileRecordingEngine::whileSoundInputPlays},
        {"unwritable folder", forWriting(path("locked/no/such/folder/take.wav"), rate, 1, sfInt16), false,
         anyStreamError, SoundfileRecordingEngine::untilStopped},
        // Two recordings into one file would overwrite each other.
        {"one file in two slots", Soundfile(), true, IoError::CANNOT_ACCESS_FILE,
         SoundfileRecordingEngine::untilStopped},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string good = "good" + std::to_string(index++) + ".wav";
        Rig rig("4FileRecorder", 1.0);
        // A sound input that runs, for the punch-in.
        SoundInSP* soundIn = addSoundIn(rig);
        ASSERT_NE(soundIn, nullptr);
        soundIn->state_.setValue(SoundfilePlaybackEngine::playing);

        rig.recorder->fileProperty(0).setValue(newFile(good, 2));
        rig.recorder->fileProperty(2).setValue(c.sameAsFirst ? rig.recorder->fileProperty(0).value()
                                                             : c.second);
        rig.takeFiles();
        rig.recorder->punchMode_.setValue(c.punchMode);
        rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
        rig.recorder->recordActive_.setValue(true);
        ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->errorReason_.value() != 0; }, 5000));
        if (c.reason != anyStreamError)
            EXPECT_EQ(rig.recorder->errorReason_.value(), c.reason);
        else
            EXPECT_NE(rig.recorder->errorReason_.value(), SoundfileRecordingEngine::wrongFileShape);
        EXPECT_EQ(rig.recorder->state_.value(), idle);
        EXPECT_FALSE(rig.recorder->recordActive_.value());
        const int32_t reported = rig.recorder->errorReason_.changeCounter();
        rig.blocks(50);
        EXPECT_EQ(rig.recorder->errorReason_.changeCounter(), reported) << "not retried";
        EXPECT_EQ(rig.recorder->state_.value(), idle);
        if (c.reason != anyStreamError) {
            EXPECT_EQ(rig.recordingStart, -1);
            settleFiles();
            EXPECT_FALSE(std::filesystem::exists(path(good)) && soxFrameCount(path(good)) > 0);
        }
    }
}

// A take stopped before its first buffers went to the disk is written by
// the stop: when a file's write fails (the file-size limit, as on a full
// quota) the recorder says so in "ErrorReason" once the writes are done,
// rather than looking like a take that succeeded. A change of the patch's
// rate ends a take as the stop does, and its last writes are reported alike.
// So are they when a new take is started at once: the failure shows while
// the new take records (which has written nothing to fail yet), and starting
// it does not clear the failure.
TEST_F(MultiFileRecorderTest, TheFailedLastWritesOfAStoppedTakeAreReported)
{
    enum class Ending
    {
        stop,
        rateChange,
        newTake,
    };
    startEngine(true);
    for (const Ending ending : {Ending::stop, Ending::rateChange, Ending::newTake}) {
        SCOPED_TRACE(ending == Ending::stop         ? "stopped"
                     : ending == Ending::rateChange ? "ended by a rate change"
                                                    : "followed at once by a new take");
        const std::string prefix = ending == Ending::stop         ? "stop_"
                                   : ending == Ending::rateChange ? "rate_"
                                                                  : "again_";
        Rig rig("4FileRecorder", 1.0);
        rig.recorder->fileProperty(0).setValue(newFile(prefix + "last_stereo.wav", 2));
        rig.recorder->fileProperty(2).setValue(newFile(prefix + "last_mono.wav", 1));
        rig.takeFiles();
        rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
        {
            // Room for the headers, not for the take.
            soundfiletest::FileSizeLimit limit(2000);
            ASSERT_TRUE(limit.isSet());
            rig.recorder->recordActive_.setValue(true);
            ASSERT_TRUE(rig.blocksUntil([&] { return rig.recordingStart >= 0; }));
            rig.blocks(50);
            // The stop takes effect in the next block; the rate change at
            // once, and the next block may already find the writes failed.
            if (ending == Ending::rateChange) {
                rig.recorder->setSampleRate(rate);
            } else {
                rig.recorder->recordActive_.setValue(false);
                rig.block();
            }
            EXPECT_EQ(rig.recorder->state_.value(), idle);
            EXPECT_EQ(rig.recorder->errorReason_.value(), 0) << "nothing has failed yet";
            if (ending == Ending::newTake) {
                rig.recorder->recordActive_.setValue(true);
                // The new take's own first writes go to the disk only once
                // its buffers are full, long after the report is due.
                ASSERT_TRUE(rig.blocksUntil([&] {
                    return rig.recorder->state_.value() == recording &&
                           rig.recorder->framesRecorded() >= 64 * 10;
                }));
                EXPECT_EQ(rig.recorder->errorReason_.value(), IoError::WRITE_ERROR);
                rig.recorder->recordActive_.setValue(false);
                rig.block();
            }
            EXPECT_TRUE(rig.blocksUntil([&] { return rig.recorder->errorReason_.value() != 0; }, 2000));
            settleFiles();
        }
        EXPECT_EQ(rig.recorder->errorReason_.value(), IoError::WRITE_ERROR);
        EXPECT_EQ(rig.recorder->state_.value(), idle);
        EXPECT_FALSE(rig.recorder->recordActive_.value());
    }
}

// Frames the disk cannot take (the write-behind budget spent, no waiting,
// nobody giving buffers back) are dropped, never counted as recorded: the
// recording's length is what every file received.
TEST_F(MultiFileRecorderTest, DroppedFramesAreNotCountedAsRecorded)
{
    startEngine(false, 20);
    Rig rig("4FileRecorder", 3.0);
    rig.recorder->fileProperty(0).setValue(newFile("drop_stereo.wav", 2));
    rig.recorder->fileProperty(2).setValue(newFile("drop_mono.wav", 1));
    rig.takeFiles();
    rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
    rig.recorder->recordActive_.setValue(true);
    ASSERT_TRUE(rig.blocksUntil([&] { return rig.recordingStart >= 0; }));
    const uint32_t droppedBefore = statistic(IoStatistics::OutputSoundfileStream_FramesDropped);
    // A second of input without a break for the disk.
    rig.servicing = false;
    rig.blocks(750);
    rig.servicing = true;
    const uint32_t dropped = statistic(IoStatistics::OutputSoundfileStream_FramesDropped) - droppedBefore;
    const uint32_t taken = rig.recorder->framesRecorded();
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(taken, 751u * 64u);
    rig.recorder->recordActive_.setValue(false);
    rig.block();
    EXPECT_EQ(rig.recorder->framesRecorded(), taken);
    settleFiles();
    const uint64_t stereoFrames = soxFrameCount(path("drop_stereo.wav"));
    const uint64_t monoFrames = soxFrameCount(path("drop_mono.wav"));
    EXPECT_EQ(std::min(stereoFrames, monoFrames), taken);
}

// A change of the patch's rate ends a recording, which keeps every frame
// taken, with both controls off; a play-back goes on with its streams at the
// new ratio (48000 Hz files at 96000 Hz move half a file frame per frame).
TEST_F(MultiFileRecorderTest, ARateChangeEndsARecordingAndRetunesAPlayBack)
{
    startEngine(true);
    Rig rig("4FileRecorder", 3.0);
    rig.recorder->fileProperty(0).setValue(newFile("rate_stereo.wav", 2));
    rig.recorder->fileProperty(2).setValue(newFile("rate_mono.wav", 1));
    rig.takeFiles();
    rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
    rig.recorder->recordActive_.setValue(true);
    ASSERT_TRUE(rig.blocksUntil([&] { return rig.recordingStart >= 0; }));
    rig.blocks(300);
    rig.recorder->setSampleRate(rate);
    EXPECT_EQ(rig.recorder->state_.value(), idle);
    EXPECT_FALSE(rig.recorder->recordActive_.value());
    EXPECT_EQ(rig.recorder->errorReason_.value(), 0);
    const uint32_t frames = rig.recorder->framesRecorded();
    EXPECT_EQ(frames, 301u * 64u);
    rig.blocks(2);
    settleFiles();
    expectFileHolds(path("rate_mono.wav"), {slice(rig, 2, rig.recordingStart, frames)});

    rig.recorder->playActive_.setValue(true);
    ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->state_.value() == playingBack; }));
    ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->location_.value() > 0.0; }));
    rig.recorder->setSampleRate(2.0 * rate);
    ASSERT_EQ(rig.recorder->state_.value(), playingBack);
    rig.block();
    const double before = rig.recorder->location_.value();
    rig.blocks(100);
    EXPECT_NEAR(rig.recorder->location_.value() - before, 100 * 32 / 48.0, 0.1);
    EXPECT_EQ(rig.recorder->state_.value(), playingBack);
}

// ---- Play-back ---------------------------------------------------------------

// Files of 3 s (stereo, File_1) and 5 s (mono, File_3) made by sox start
// together; the 3 s one falls silent at 3 s, and play-back stops at 5 s with
// both controls off ("State" 0); the outlet of the empty slot is silent
// meanwhile, and afterwards the inlets pass through again.
TEST_F(MultiFileRecorderTest, PlaysFilesBackTogetherUntilTheLongestEnds)
{
    startEngine(true);
    const std::string three =
        soxMake("three.wav", "-r 48000 -c 2 -b 16", "synth 3 sine 300 sine 500 gain -6");
    const std::string five = soxMake("five.wav", "-r 48000 -c 1 -b 16", "synth 5 sine 700 gain -6");
    const std::vector<std::vector<float>> threeSamples = decodedChannels(three, 2);
    const std::vector<float> fiveSamples = decodedChannels(five, 1)[0];
    ASSERT_EQ(threeSamples[0].size(), 144000u);
    ASSERT_EQ(fiveSamples.size(), 240000u);

    Rig rig("4FileRecorder", 7.0);
    rig.recorder->fileProperty(0).setValue(identified(three));
    rig.recorder->fileProperty(2).setValue(identified(five));
    rig.takeFiles();
    rig.recorder->playActive_.setValue(true);
    int64_t playFrom = -1;
    ASSERT_TRUE(rig.blocksUntil([&] {
        if (playFrom < 0 && rig.recorder->state_.value() == playingBack)
            playFrom = rig.render->frame() - 64;
        return playFrom >= 0 && rig.recorder->state_.value() == idle;
    }));
    const int64_t stoppedAfter = rig.render->frame();
    EXPECT_FALSE(rig.recorder->playActive_.value());
    EXPECT_FALSE(rig.recorder->recordActive_.value());
    EXPECT_EQ(rig.recorder->masterPlaybackSlot(), 2);
    rig.blocks(10);

    // Whole blocks of silence while the first reads arrive, then the files.
    const auto& out = rig.render->outputs_;
    std::size_t lead = std::size_t(playFrom);
    while (lead < out[2].size() && out[2][lead] == 0.0f && lead < std::size_t(playFrom) + 64 * 400)
        ++lead;
    lead -= lead % 64;
    ASSERT_LT(lead, std::size_t(playFrom) + 64 * 400);
    // The block in which the 5 s file's last frame was read ends the play.
    EXPECT_EQ(std::size_t(stoppedAfter), (lead + 240000 + 63) / 64 * 64);

    // The copier's delay holds back each file's last frame.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i + copierDelay < 240000; ++i) {
        const std::size_t at = lead + copierDelay + i;
        if (i + copierDelay < 144000) {
            wrong += std::abs(out[0][at] - threeSamples[0][i]) > 1e-4;
            wrong += std::abs(out[1][at] - threeSamples[1][i]) > 1e-4;
        } else if (i >= 144000) {
            wrong += out[0][at] != 0.0f || out[1][at] != 0.0f;
        }
        wrong += std::abs(out[2][at] - fiveSamples[i]) > 1e-4;
        wrong += out[3][at] != 0.0f;
    }
    EXPECT_EQ(wrong, 0u);
    // Pass-through before and after.
    for (int32_t c = 0; c < 4; ++c) {
        for (std::size_t at = 0; at < std::size_t(playFrom); ++at)
            ASSERT_EQ(out[std::size_t(c)][at], rig.input(c)[at]) << c << " at " << at;
        for (std::size_t at = std::size_t(stoppedAfter); at < out[std::size_t(c)].size(); ++at)
            ASSERT_EQ(out[std::size_t(c)][at], rig.input(c)[at]) << c << " at " << at;
    }
}

// The master of a play-back is the slot of the longest file, the higher slot
// on a tie; "Location" follows it, and a seek moves every file.
TEST_F(MultiFileRecorderTest, TheLongestFileIsTheMasterAndTiesGoToTheHigherSlot)
{
    startEngine(true);
    const std::string half = soxMake("half.wav", "-r 48000 -c 1 -b 16", "synth 0.5 sine 300");
    const std::string halfToo = soxMake("halftoo.wav", "-r 48000 -c 2 -b 16", "synth 0.5 sine 500 sine 600");
    const std::string one = soxMake("one.wav", "-r 48000 -c 1 -b 16", "synth 1 sine 700");
    const struct
    {
        const char* what;
        std::vector<std::pair<int32_t, std::string>> files;
        int32_t master;
    } cases[] = {
        {"equal lengths", {{0, half}, {1, halfToo}}, 1},
        {"equal lengths, mono last", {{0, halfToo}, {3, half}}, 3},
        {"longest first", {{0, one}, {2, half}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig("4FileRecorder", 2.0);
        for (const auto& [slot, native] : c.files)
            rig.recorder->fileProperty(slot).setValue(identified(native));
        rig.takeFiles();
        rig.recorder->playActive_.setValue(true);
        ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->state_.value() == playingBack; }));
        EXPECT_EQ(rig.recorder->masterPlaybackSlot(), c.master);
        // "Location" moves once the first reads have come.
        ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->location_.value() > 0.0; }));
        rig.blocks(20);
        ASSERT_EQ(rig.recorder->state_.value(), playingBack);
        EXPECT_GT(rig.recorder->location_.value(), 20 * 64 / 48.0);
        // A seek to 400 ms: the master goes on from there once the streams'
        // reads have come (silence meanwhile; at once where reads wait for
        // the disk).
        rig.recorder->location_.setValue(400.0);
        rig.block();
        if (!(rig.recorder->location_.value() > 400.0)) {
            EXPECT_EQ(rig.recorder->location_.value(), 400.0);
            ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->location_.value() > 400.0; }));
        }
        EXPECT_NEAR(rig.recorder->location_.value(), 400.0 + 64 / 48.0, 0.05);
        ASSERT_EQ(rig.recorder->state_.value(), playingBack);
        rig.recorder->playActive_.setValue(false);
        rig.block();
        EXPECT_EQ(rig.recorder->state_.value(), idle);
    }
}

// ---- The audio thread ------------------------------------------------------

// Once the disk engine's arena has grown, recording (its start, every block
// and its end) and play-back (its start, seek and end) take nothing from the
// heap in the blocks: the streams are made by the maker thread, which also
// frees their shells. The arena takes chunks of about 2 KiB from the heap
// when it is full, as it documents; those are left out of the count. The
// audio context's messages between blocks (service) are not counted: a
// terminated stream's queue is freed there when its termination comes back.
TEST_F(MultiFileRecorderTest, RecordingAndPlayBackLeaveTheHeapAlone)
{
    startEngine(true);
    constexpr std::size_t arenaChunkBytes = 1024;
    Rig rig("8FileRecorder", 8.0);
    // Room for every block, so that the rig's own recording of the outlets
    // does not allocate.
    for (auto& output : rig.render->outputs_)
        output.reserve(std::size_t(8.0 * rate));
    rig.servicing = false;
    int64_t heap = 0;
    const auto countedBlock = [&] {
        service();
        int64_t chunks = 0;
        LargeAllocationHook chunk(arenaChunkBytes, [&chunks] { ++chunks; });
        AllocationCountingScope scope;
        rig.block();
        heap += scope.allocations() + scope.frees() - chunks;
    };
    for (int i = 0; i < 20; ++i)
        countedBlock();
    // Passing through, nothing.
    EXPECT_EQ(heap, 0);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const std::string id = std::to_string(pass);
        rig.recorder->fileProperty(0).setValue(newFile("heap_a" + id + ".wav", 2));
        rig.recorder->fileProperty(2).setValue(newFile("heap_b" + id + ".wav", 1));
        rig.recorder->fileProperty(5).setValue(newFile("heap_c" + id + ".wav", 3));
        rig.takeFiles();
        heap = 0;
        rig.recordingStart = -1;
        rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::overwrite);
        rig.recorder->recordActive_.setValue(true);
        for (int i = 0; i < 5000 && rig.recordingStart < 0; ++i)
            countedBlock();
        ASSERT_GE(rig.recordingStart, 0);
        for (int i = 0; i < 100; ++i)
            countedBlock();
        rig.recorder->recordActive_.setValue(false);
        countedBlock();
        EXPECT_EQ(rig.recorder->state_.value(), idle);
        // The stopped take's streams go once their last writes are done,
        // in the first block after: still the recording's part.
        settleFiles();
        countedBlock();
        const int64_t recordingHeap = heap;
        settleFiles();

        heap = 0;
        rig.recorder->playActive_.setValue(true);
        for (int i = 0; i < 5000 && rig.recorder->state_.value() != playingBack; ++i)
            countedBlock();
        ASSERT_EQ(rig.recorder->state_.value(), playingBack);
        for (int i = 0; i < 30; ++i)
            countedBlock();
        rig.recorder->location_.setValue(10.0);
        for (int i = 0; i < 5000 && rig.recorder->state_.value() == playingBack; ++i)
            countedBlock();
        EXPECT_EQ(rig.recorder->state_.value(), idle);
        const int64_t playbackHeap = heap;
        settleFiles();
        // The first pass grows the arena and the disk engine's pools.
        if (pass == 1) {
            EXPECT_EQ(recordingHeap, 0);
            EXPECT_EQ(playbackHeap, 0);
        }
    }
}

// Take after take, each begun in the block after the last one stopped: the
// first overwrites, the others append. Each take's last frames are still on
// their way to the disk when the next one begins, and the next one appends
// after them: the files hold every frame of every take, in order, as sox and
// Python's wave module read them.
TEST_F(MultiFileRecorderTest, TakesBegunAtOnceAfterTheLastAppendAfterItsLastFrame)
{
    startEngine(true);
    Rig rig("4FileRecorder", 8.0);
    rig.recorder->fileProperty(0).setValue(newFile("takes_stereo.wav", 2));
    rig.recorder->fileProperty(2).setValue(newFile("takes_mono.wav", 1));
    rig.takeFiles();
    std::vector<std::vector<float>> stereo(2);
    std::vector<std::vector<float>> mono(1);
    const auto taken = [&](std::vector<float>& file, int32_t inlet) {
        const std::vector<float> frames = slice(rig, inlet, rig.render->frame() - 64, 64);
        file.insert(file.end(), frames.begin(), frames.end());
    };
    rig.recorder->punchMode_.setValue(SoundfileRecordingEngine::untilStopped);
    for (int take = 0; take < 40; ++take) {
        SCOPED_TRACE("take " + std::to_string(take + 1));
        rig.recorder->fileMode_.setValue(take == 0 ? SoundfileRecordingEngine::overwrite
                                                   : SoundfileRecordingEngine::append);
        rig.recorder->recordActive_.setValue(true);
        // 1 to 4 blocks, some of which fill a write buffer no more than
        // partly.
        const int blocks = 1 + take % 4;
        for (int recorded = 0; recorded < blocks;) {
            ASSERT_LT(rig.render->frame(), int64_t(rig.input(0).size()) - 64);
            rig.block();
            if (rig.recorder->state_.value() != recording)
                continue;
            taken(stereo[0], 0);
            taken(stereo[1], 1);
            taken(mono[0], 2);
            ++recorded;
        }
        rig.recorder->recordActive_.setValue(false);
        rig.block();
        ASSERT_EQ(rig.recorder->state_.value(), idle);
        ASSERT_EQ(rig.recorder->errorReason_.value(), 0);
    }
    settleFiles();
    expectFileHolds(path("takes_stereo.wav"), stereo);
    expectFileHolds(path("takes_mono.wav"), mono);
}

// Files that sox rewrote, in place, after the recorder had read them: one
// as another width and length, one only longer. Appending would write over
// what sox wrote where the old headers said the data ended: the recording
// fails with "ErrorReason" 2 instead, and each file is left as sox wrote it.
TEST_F(MultiFileRecorderTest, AppendingToFilesRewrittenSinceTheyWereReadFails)
{
    startEngine(true);
    const std::string stereo =
        soxMake("rewritten_stereo.wav", "-r 48000 -c 2 -b 16", "synth 1000s sine 300 sine 700 gain -6");
    const std::string mono =
        soxMake("rewritten_mono.wav", "-r 48000 -c 1 -b 16", "synth 1000s sine 500 gain -6");
    Rig rig("4FileRecorder", 3.0);
    rig.recorder->fileProperty(0).setValue(identified(stereo));
    rig.recorder->fileProperty(2).setValue(identified(mono));
    rig.takeFiles();
    soxMake("rewritten_stereo.wav", "-r 48000 -c 1 -b 24", "synth 3000s sine 300 gain -6");
    soxMake("rewritten_mono.wav", "-r 48000 -c 1 -b 16", "synth 1500s sine 500 gain -6");
    const auto bytesOf = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string stereoBefore = bytesOf(stereo);
    const std::string monoBefore = bytesOf(mono);

    rig.recorder->fileMode_.setValue(SoundfileRecordingEngine::append);
    rig.recorder->recordActive_.setValue(true);
    // Reported once the first buffer is written, at the latest.
    ASSERT_TRUE(rig.blocksUntil([&] { return rig.recorder->errorReason_.value() != 0; }, 2000));
    EXPECT_EQ(rig.recorder->errorReason_.value(), IoError::CANNOT_ACCESS_FILE);
    rig.blocks(2);
    EXPECT_EQ(rig.recorder->state_.value(), idle);
    EXPECT_FALSE(rig.recorder->recordActive_.value());
    settleFiles();
    EXPECT_TRUE(bytesOf(stereo) == stereoBefore) << "the rewritten file was written over";
    EXPECT_TRUE(bytesOf(mono) == monoBefore) << "the rewritten file was written over";
    EXPECT_EQ(soxFrameCount(stereo), 3000u);
    EXPECT_EQ(soxFrameCount(mono), 1500u);
}

} // namespace

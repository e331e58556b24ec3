// The sound input and output in a real patch: their property tables, names
// and the one-per-patch rule without audio; then live on a private JACK
// server (dummy backend) with the real-time engine: device audio from
// jack_metro through SoundIn and a bus into SoundOut, recorded by jack_rec; SoundIn
// playing a channel-tagged file made by sox; SoundOut recording it with a
// punch-in and playing the take back to the device.

#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Contraptions/InputOutput/SoundOutSP.h"
#include "Support/ScratchFolder.h"

#include "Portable/Contraptions/PropertyTableExpectations.h"

#include "Portable/Application/EngineTestSupport.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/LivePeers.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/SoxPeer.h"
#include "DiskIO/WaveSoundfileFormat.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Support/ChildProcess.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::EngineFixture;
using patchtest::builderOf;
using patchtest::create;

constexpr uint32_t notPresettable = PropertyTraits::notPresettable;
constexpr uint32_t readOnly = PropertyTraits::readOnly;
constexpr uint32_t notControllable = PropertyTraits::notControllable;

// Without audio: the test's patch, no engine attached.
class SoundInOutPatchTest : public EngineFixture
{
};

TEST_F(SoundInOutPatchTest, RegisteredOncePerPatchWithTheirTablesAndNames)
{
    for (const char* name : {"SoundIn", "SoundOut"}) {
        SCOPED_TRACE(name);
        BuilderRegistration<SignalProcessor>* builder = Factory<SignalProcessor>::builderNamed(name);
        ASSERT_NE(builder, nullptr);
        EXPECT_STREQ(builder->constructor->fullName(),
                     name == std::string("SoundIn") ? "Input / Output.SoundIn" : "Input / Output.SoundOut");
        ASSERT_NE(lookupContraptionPinCounts(name), nullptr);
        EXPECT_EQ(*lookupContraptionPinCounts(name), name == std::string("SoundIn")
                                                         ? (ContraptionPinCounts{0, 2, 0, 0})
                                                         : (ContraptionPinCounts{2, 0, 0, 0}));
    }

    VLPatch patch;
    auto* in = dynamic_cast<SoundInSP*>(patch.createContraption(builderOf("SoundIn")));
    auto* out = dynamic_cast<SoundOutSP*>(patch.createContraption(builderOf("SoundOut")));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->name(), "SoundIn");
    EXPECT_EQ(out->name(), "SoundOut");
    EXPECT_EQ(patch.ioPool().soundIn(), in);
    EXPECT_EQ(patch.ioPool().soundOut(), out);
    EXPECT_FALSE(patch.canCreateContraption("SoundIn"));
    EXPECT_FALSE(patch.canCreateContraption("SoundOut"));

    contraptiontest::expectPropertyTable(
        *in,
        {
            {"UseADC", boolPropertyType, 0, 0, 1, 0.0, false, 0u},
            {"File", soundfilePropertyType, 0, 0, 0, 0.0, false, 0u},
            {"Active", boolPropertyType, 0, 0, 0, 0.0, false, notPresettable},
            {"State", enumPropertyType, 0, 2, 2, 0.0, false, readOnly},
            {"Loop", boolPropertyType, 0, 0, 0, 0.0, false, 0u},
            {"LoopDelay", doublePropertyType, 0, 3600000.0, 0, 0.0, false, 0u},
            {"AutoRewind", boolPropertyType, 0, 0, 0, 0.0, false, 0u},
            {"Location", doublePropertyType, 0, DBL_MAX, 0, 0.0, false, notPresettable | notControllable},
        });
    contraptiontest::expectPropertyTable(
        *out,
        {
            {"File", soundfilePropertyType, 0, 0, 0, 0.0, false, 0u},
            {"PlayActive", boolPropertyType, 0, 0, 0, 0.0, false, notPresettable},
            {"RecordActive", boolPropertyType, 0, 0, 0, 0.0, false, notPresettable},
            {"FileMode", enumPropertyType, 0, 1, 0, 0.0, false, 0u},
            {"State", enumPropertyType, -1, 3, 0, 0.0, false, readOnly},
            {"ErrorReason", enumPropertyType, 0, 12, 0, 0.0, false, readOnly},
            {"PunchMode", enumPropertyType, 0, 2, 0, 0.0, false, 0u},
            {"RecordDuration", doublePropertyType, 0, DBL_MAX, 300000.0, 0.0, false, notControllable},
            {"Location", doublePropertyType, 0, DBL_MAX, 0, 0.0, false, notPresettable | notControllable},
        });

    // Device names while the input takes the device, the base names while
    // it plays its file; no device is selected here.
    int32_t pair = -1;
    EXPECT_EQ(in->ioEndpointKind(&pair), SignalProcessor::inputEndpoint);
    EXPECT_EQ(pair, 0);
    pair = -1;
    EXPECT_EQ(out->ioEndpointKind(&pair), SignalProcessor::outputEndpoint);
    EXPECT_EQ(pair, 0);
    EXPECT_EQ(in->audioOutletName(1), "From Audio Device (No Device Selected)");
    EXPECT_EQ(out->audioInletName(0), "To Audio Device (No Device Selected)");
    in->useAdc_.setValue(false);
    EXPECT_EQ(in->audioOutletName(0), "Output 1 (Left)");
    EXPECT_EQ(in->audioOutletName(1), "Output 2 (Right)");
    EXPECT_FALSE(out->isRecording());
    out->state_.setValue(SoundfileRecordingEngine::armed);
    EXPECT_TRUE(out->isRecording());
    out->state_.setValue(SoundfileRecordingEngine::idle);

    // Deleting one lets a new one in, under the same name.
    patch.destroyContraption(in);
    EXPECT_EQ(patch.ioPool().soundIn(), nullptr);
    EXPECT_TRUE(patch.canCreateContraption("SoundIn"));
    SignalProcessor* again = patch.createContraption(builderOf("SoundIn"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name(), "SoundIn");
    EXPECT_EQ(patch.ioPool().soundIn(), again);
}

class SoundInOutLiveTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        folder_ = testsupport::makeScratchFolder("soundinout");
        ASSERT_FALSE(folder_.empty());
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        forgetLoadedSettings();
        SoundfileEngine::initialise();
        makeEngine();
        applyMidi(noDevices);
    }

    void TearDown() override
    {
        if (engine_ != nullptr)
            engine_->stopAudio();
        destroyEngine();
        // The contraptions retire their streams on the thread that owns the
        // audio context, which this one is again.
        SoundfileEngine::audioContext().claim();
        patch_.reset();
        if (SoundfileEngine::isInitialised()) {
            SoundfileStreamHandOver::waitUntilIdle();
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::terminate();
        }
        std::filesystem::remove_all(folder_);
        EngineFixture::TearDown();
    }

    // Receives what came back to the GUI port until done, as the main
    // window's fast update does; the audio callback runs the audio context.
    template <class Done>
    static bool guiUntil(Done done, int seconds = 60)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            SoundfileEngine::guiPort().receiveReturned();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    Soundfile identified(const std::string& native)
    {
        Soundfile file = SoundfileEngine::soundfilePool().soundfile(
            PortableFilePath(native, PortableFilePath::NATIVE_PATH));
        EXPECT_TRUE(guiUntil([&] {
            engine_->serviceWhileAudioInactive();
            return file.state() != Soundfile::sLoading;
        }));
        return file;
    }

    bool startPeer(testsupport::ChildProcess& peer, const std::vector<std::string>& arguments,
                   const std::string& port)
    {
        return peers_.start(peer, arguments, port);
    }

    // jack_rec of the ports for seconds into file, then the tones of its
    // channels: frequency and non-silent count per channel.
    std::vector<double> recordTones(const std::string& file, const std::string& ports, int seconds)
    {
        const std::string record = "/usr/bin/jack_rec -f '" + file + "' -d " + std::to_string(seconds) +
                                   " -b 32 -B 262144 " + ports + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(record.c_str()), 0);
        return testsupport::numberLines(testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Portable/Contraptions/InputOutput", "soundinout_check.py") +
                "' '" + file + "'",
            {"numpy"}));
    }

    std::string folder_;
    enginetest::LivePeers peers_;
};

// The device road, through a stereo bus: what reaches the stream's first
// input leaves its first output sample for sample, a whole number of
// periods later.
TEST_F(SoundInOutLiveTest, DeviceAudioPassesFromSoundInThroughABusToSoundOut)
{
    VLPatch& patch = linkPatch();
    auto* in = create<SoundInSP>(patch, "SoundIn");
    SignalProcessor* bus = create(patch, "S2Bus");
    auto* out = create<SoundOutSP>(patch, "SoundOut");
    patch.connectAudio(in, 0, bus, 0);
    patch.connectAudio(in, 1, bus, 1);
    patch.connectAudio(bus, 0, out, 0);
    patch.connectAudio(bus, 1, out, 1);
    engine_->serviceWhileAudioInactive();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    testsupport::ChildProcess metro;
    ASSERT_TRUE(peers_.startMetro(metro, "PortAudio:in_0")) << metro.output();

    const std::vector<double> result =
        enginetest::recordMetroPassthrough(folder_ + "/passthrough.wav", "PortAudio:out_0");
    ASSERT_EQ(result.size(), 3u);
    EXPECT_GE(result[0], 0.0) << "no delay makes the output equal the input";
    EXPECT_EQ(int64_t(result[0]) % testsupport::JackServer::PERIOD_FRAMES, 0) << result[0];
    EXPECT_GT(result[1], 4000.0);
    EXPECT_EQ(result[2], 0.0);
    engine_->stopAudio();
}

// The file road: SoundIn plays a channel-tagged sox file (440 Hz left, 1000
// Hz right) to the device and into SoundOut, which records it while it
// plays (punch-in); the take holds the file sample for sample, and SoundOut
// then plays the take back to the device in place of the (now silent)
// patch.
TEST_F(SoundInOutLiveTest, SoundInPlaysAFileThatSoundOutRecordsAndPlaysBack)
{
    const std::string source = folder_ + "/tagged.wav";
    runPeerCommand("sox -D -r 48000 -n -r 48000 -c 2 -b 16 " + shellQuoted(source) +
                   " synth 1.5 sine 440 sine 1000 gain -6");
    const uint64_t sourceFrames = soxFrameCount(source);
    const std::string take = folder_ + "/take.wav";

    VLPatch& patch = linkPatch();
    auto* in = create<SoundInSP>(patch, "SoundIn");
    auto* out = create<SoundOutSP>(patch, "SoundOut");
    patch.connectAudio(in, 0, out, 0);
    patch.connectAudio(in, 1, out, 1);
    in->useAdc_.setValue(false);
    in->file_.setValue(identified(source));
    out->file_.setValue(SoundfileEngine::soundfilePool().createSoundfile(
        PortableFilePath(take, PortableFilePath::NATIVE_PATH), 48000.0, 2, sfInt16,
        WaveSoundfileFormat::instance()));
    engine_->serviceWhileAudioInactive();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    // The input's stream comes; the output arms and has its stream made.
    ASSERT_TRUE(guiUntil([&] { return in->playbackEngine().hasStream(); }));
    out->punchMode_.setValue(SoundfileRecordingEngine::whileSoundInputPlays);
    out->recordActive_.setValue(true);
    ASSERT_TRUE(guiUntil([&] { return out->state_.value() == SoundfileRecordingEngine::armed; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    in->active_.setValue(true);
    const std::vector<double> played =
        recordTones(folder_ + "/played.wav", "PortAudio:out_0 PortAudio:out_1", 2);
    ASSERT_EQ(played.size(), 4u);
    EXPECT_NEAR(played[0], 440.0, 2.0);
    EXPECT_NEAR(played[2], 1000.0, 2.0);
    EXPECT_GT(played[1], 48000.0);
    EXPECT_GT(played[3], 48000.0);

    // The take ends when the input stops at the end of its file.
    ASSERT_TRUE(guiUntil([&] { return out->state_.value() == SoundfileRecordingEngine::idle; }));
    EXPECT_EQ(in->state_.value(), SoundfilePlaybackEngine::stopped);
    EXPECT_FALSE(out->recordActive_.value());
    EXPECT_EQ(out->errorReason_.value(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(
        guiUntil([&] { return std::filesystem::exists(take) && soxFrameCount(take) >= sourceFrames; }));

    // Block-aligned: from the block in which the input started to the block
    // in which it stopped.
    const uint64_t taken = soxFrameCount(take);
    EXPECT_LE(taken, sourceFrames + 128);
    EXPECT_EQ(taken % 64, 0u);
    const std::vector<double> shape = testsupport::numberLines(testsupport::runPythonPeer(
        "-c " +
        shellQuoted("import sys, wave\nw = wave.open(sys.argv[1])\nprint(w.getnframes())\n"
                    "print(w.getnchannels())") +
        " " + shellQuoted(take)));
    ASSERT_EQ(shape.size(), 2u);
    EXPECT_EQ(shape[0], double(taken));
    EXPECT_EQ(shape[1], 2.0);
    // The input's interpolating copier delays by one frame.
    const std::vector<double> original = soxDecode(source);
    const std::vector<double> recorded = soxDecode(take);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i + 1 < sourceFrames; ++i)
        for (std::size_t c = 0; c < 2; ++c)
            wrong += std::abs(recorded[2 * (i + 1) + c] - original[2 * i + c]) > 2.0 / 32768.0;
    EXPECT_EQ(wrong, 0u);

    // Play-back: the device plays the take although the patch is silent.
    out->file_.setValue(identified(take));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    out->playActive_.setValue(true);
    ASSERT_TRUE(guiUntil([&] { return out->state_.value() == SoundfileRecordingEngine::playingBack; }));
    const std::vector<double> back = recordTones(folder_ + "/back.wav", "PortAudio:out_0 PortAudio:out_1", 1);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_NEAR(back[0], 440.0, 3.0);
    EXPECT_NEAR(back[2], 1000.0, 3.0);
    ASSERT_TRUE(guiUntil([&] { return out->state_.value() == SoundfileRecordingEngine::idle; }));
    EXPECT_FALSE(out->playActive_.value());
    engine_->stopAudio();
}

} // namespace

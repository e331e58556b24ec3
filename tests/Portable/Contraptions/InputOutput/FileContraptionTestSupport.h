#pragma once

// The file player and recorder in a patch rendered offline block by block,
// as export renders it, on the real disk engine: the test thread services
// the engine's audio context before every block (as the audio callback
// does) and plays the GUI thread in between. Reads and writes wait for the
// disk, so that what is heard does not depend on the machine's speed.

#include "SoundfileEngineTestSupport.h"

#include "Portable/Contraptions/ContraptionRenderSupport.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace filecontraptiontest {

class FileContraptionTest : public soundfiletest::DiskEngineFixture
{
protected:
    static constexpr double rate = 44100.0;

    void SetUp() override
    {
        DiskEngineFixture::SetUp();
        startEngine(true);
    }

    // The contraption of shortName in a 44100 Hz patch, its inlets fed by a
    // source and its outlets heard by a sink. Destroy it before the test
    // ends: its streams go back to the disk engine.
    static std::unique_ptr<contraptiontest::ContraptionRig> makeRig(const std::string& shortName)
    {
        return std::make_unique<contraptiontest::ContraptionRig>(shortName, rate);
    }

    // One block of frames (at most what is left of the control period):
    // the engine's messages, then the patch. Returns the block's first frame.
    static int64_t block(contraptiontest::ContraptionRig& rig, int32_t frames = 64)
    {
        const int64_t first = rig.render_.frame();
        service();
        rig.render_.render(frames);
        return first;
    }

    // Blocks of 64 until done holds after one; false when it never did.
    template <class Done>
    static bool blocksUntil(contraptiontest::ContraptionRig& rig, Done done, int maximumBlocks = 20000)
    {
        for (int i = 0; i < maximumBlocks; ++i) {
            block(rig);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

    // A channel-tagged stereo 16-bit file written by Python's wave module
    // (see fileplayer_check.py).
    std::string pythonMake(const std::string& name, int fileRate, int frames)
    {
        const std::string native = path(name);
        testsupport::runPythonPeer("'" + script() + "' make " + shellQuoted(native) + " " +
                                       std::to_string(fileRate) + " " + std::to_string(frames),
                                   {"numpy"});
        return native;
    }

    static std::string script()
    {
        return testsupport::testSourceFile("Portable/Contraptions/InputOutput", "fileplayer_check.py");
    }

    // Frames, channels and rate as Python's wave module reads them, beside
    // soxi's frame count.
    static void expectFrames(const std::string& native, uint64_t frames)
    {
        EXPECT_EQ(soxFrameCount(native), frames) << "soxi";
        const std::vector<double> shape = pythonWaveShape(native);
        ASSERT_EQ(shape.size(), 3u);
        EXPECT_EQ(shape[0], double(frames)) << "Python's wave";
        EXPECT_EQ(shape[1], 2.0);
        EXPECT_EQ(shape[2], rate);
    }
};

} // namespace filecontraptiontest

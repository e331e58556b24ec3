/*
 * Checks a clock that counts musical time in ticks, at 0.4 ticks per second for each BPM, so 48
 * ticks a second at 120 BPM. It covers the conversion between tempo, sample rate and ticks, the
 * loop wrap ahead of a block, following an external clock, the distance to the next pulse, and the
 * XML form. The fixture joins a clock to a pool of time signatures, which must be in place before
 * signatures are read from a document. XML is checked against a stored document and against a
 * Python script that reads and writes the same element.
 */
#include "Portable/PatchCore/VLClock.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Support/MusicalTimePrinting.h"
#include "Support/PythonPeer.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using testsupport::parseXml;
using testsupport::writtenXml;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A clock as the patch sets it up: its list resolves texts against the
// patch's pool.
class VLClockTest : public testing::Test
{
protected:
    VLClockTest()
    {
        // The pool is filled before the clock's list gets a pointer to it.
        pool.addStandardEntries();
        clock.timeSignatures().persistenceContext().pool = &pool;
    }

    // Runs at t ticks per sample from the position, with the loop as given.
    void runningAt(double ticksPerSample, double position, double loopStart, double loopEnd)
    {
        // The loop has to be off during the sync, which would otherwise move the position itself:
        // with a loop from 0 to 768 left on by an earlier case, 740 would become -28 before the
        // test had begun.
        clock.setLoopEnabled(false);
        clock.syncToExternal(64, position, ticksPerSample);
        clock.setLoopStart(loopStart);
        clock.setLoopEnd(loopEnd);
        clock.setLoopEnabled(true);
        clock.setRunning(true);
    }

    // Declared before the clock, so it outlives the clock whose list points to it.
    TimeSignaturePool pool;
    VLClock clock;
};

TEST_F(VLClockTest, ANewClockAndItsRates)
{
    EXPECT_EQ(clock.tempo(), 120.0);
    EXPECT_EQ(clock.sampleRate(), 44100.0);
    EXPECT_EQ(clock.secondsPerSample(), 1.0 / 44100.0);
    // 120 BPM give 48 ticks a second, and 48 / 44100 is this value. Its inverse, 44100 / 48, is
    // 918.75.
    EXPECT_EQ(clock.ticksPerSample(), 0.0010884353741496598);
    EXPECT_EQ(clock.samplesPerTick(), 918.75);
    EXPECT_FALSE(clock.isLoopEnabled());
    EXPECT_EQ(clock.loopStart(), 0.0);
    EXPECT_EQ(clock.loopEnd(), 768.0);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(clock.position(), 0.0);
    EXPECT_EQ(clock.revision(), 1);
    EXPECT_EQ(clock.startCount(), 0);
    EXPECT_TRUE(clock.timeSignatures().isEmpty());
    EXPECT_EQ(clock.timeSignatures().context_, &clock);
    EXPECT_EQ(clock.currentTimeSignature(), TimeSignatureRef());

    clock.setSampleRate(48000);
    EXPECT_EQ(clock.ticksPerSample(), 0.001);
    EXPECT_EQ(clock.samplesPerTick(), 1000.0);
    clock.setSampleRate(48000);
    EXPECT_EQ(clock.ticksPerSample(), 0.001);
    // The sample rate changes the conversion but not the revision, whereas each change of tempo
    // below raises it.
    EXPECT_EQ(clock.revision(), 1);

    clock.setTempo(0);
    EXPECT_EQ(clock.ticksPerSample(), 0.0);
    // At tempo 0 the samples per tick would be a division by zero; the clock reports 0 instead.
    EXPECT_EQ(clock.samplesPerTick(), 0.0);
    EXPECT_EQ(clock.revision(), 2);
    clock.setTempo(90);
    EXPECT_DOUBLE_EQ(clock.ticksPerSample(), 90 * 0.4 / 48000);
    EXPECT_DOUBLE_EQ(clock.samplesPerTick(), 48000 / (90 * 0.4));
}

TEST_F(VLClockTest, LoopWrapBeforeABlock)
{
    const struct
    {
        // A block of 64 samples at 0.5 ticks covers 32 ticks. The wrap happens before the block
        // that reaches the end, so the position turns negative: from -28 the loop start comes 28
        // ticks into the block, exactly where 768 would have come from 740.
        double position;
        double expected;
    } cases[] = {
        {740, -28}, // 740 + 32 passes 768: back by one loop length
        {700, 700}, // 700 + 32 stays before the end
        {736, -32}, // 736 + 32 reaches the end exactly: wraps
        {768, 768}, // at the end already: the wrap is not for it
        {800, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        runningAt(0.5, c.position, 0, 768);
        clock.wrapLoop(64);
        EXPECT_EQ(clock.position(), c.expected);
    }

    // Stopped, or with the loop off, nothing moves.
    runningAt(0.5, 740, 0, 768);
    clock.setRunning(false);
    clock.wrapLoop(64);
    EXPECT_EQ(clock.position(), 740);
    // Running again, so that now only the disabled loop can hold the position.
    clock.setRunning(true);
    clock.setLoopEnabled(false);
    clock.wrapLoop(64);
    EXPECT_EQ(clock.position(), 740);
}

TEST_F(VLClockTest, FollowingAnExternalClock)
{
    const struct
    {
        const char* name;
        bool loop;
        // Past the end, whole loop lengths are taken off: 1000 - 768 = 232, and 2026 less five
        // times 384 gives 106. A loop of length 0 has nothing to fold by and yields its start.
        // Landing exactly on the end of the block does not wrap here, while wrapLoop does wrap at
        // 736.
        double loopStart, loopEnd, position, expected;
    } cases[] = {
        {"no loop", false, 0, 768, 1000, 1000},
        {"past the end: folded into the loop", true, 0, 768, 1000, 232},
        {"far past the end", true, 96, 480, 96 + 384 * 5 + 10, 106},
        {"an empty loop: onto its start", true, 100, 100, 150, 100},
        {"passing the end within the block", true, 0, 768, 740, -28},
        {"reaching the end exactly: not yet", true, 0, 768, 736, 736},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.setLoopStart(c.loopStart);
        clock.setLoopEnd(c.loopEnd);
        clock.setLoopEnabled(c.loop);
        // Read after the loop setters, so the step of one checked below belongs to the sync alone.
        const int32_t revision = clock.revision();
        clock.syncToExternal(64, c.position, 0.5);
        EXPECT_EQ(clock.position(), c.expected);
        EXPECT_EQ(clock.ticksPerSample(), 0.5);
        EXPECT_EQ(clock.samplesPerTick(), 2.0);
        EXPECT_EQ(clock.revision(), revision + 1);
    }

    clock.setSampleRate(48000);
    // The tempo is worked back from the rate: 0.001 * 48000 * 2.5 = 120, where 2.5 is the inverse
    // of 0.4.
    clock.syncToExternal(64, 0, 0.001);
    EXPECT_EQ(clock.tempo(), 120.0);
    clock.syncToExternal(64, 0, 119.99996 / (48000 * 2.5)); // rounds to the nearest 0.001 BPM
    EXPECT_EQ(clock.tempo(), 120.0);
    clock.syncToExternal(64, 0, 97.1234 / (48000 * 2.5));
    EXPECT_DOUBLE_EQ(clock.tempo(), 97.123);

    // A rate that is zero, negative or not a number gives 0 samples per tick, and the tempo must
    // not become NaN.
    for (double stalled : {0.0, -1.0, nan}) {
        clock.syncToExternal(64, 0, stalled);
        EXPECT_EQ(clock.samplesPerTick(), 0.0);
        EXPECT_FALSE(std::isnan(clock.tempo()));
    }
}

TEST_F(VLClockTest, SamplesToTheNextPulse)
{
    clock.setSampleRate(48000); // 1000 samples per tick at 120 BPM
    clock.setRunning(true);
    const struct
    {
        // The period is unitTicks times unitCount, counted from tick 0, and one tick is 1000
        // samples. At 50 the next multiple of 24 is 72, 22 ticks away. At 100 the next multiple of
        // 168 is 68 ticks away. The last row checks that a very large position loses no precision:
        // 1e9 is a multiple of 16, so 13 ticks remain after 3.
        double position, unitTicks, unitCount, next, period;
    } cases[] = {
        {48, 24, 1, 24000, 24000},  // on a pulse: a full period
        {-10, 24, 1, 10000, 24000}, // before 0, as during a loop wrap
        {50, 24, 1, 22000, 24000},      {0, 6, 4, 24000, 24000},
        {100, 84, 2, 68000, 168000}, // two bars of 7/8
        {1e9 + 3, 16, 1, 13000, 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        clock.setPosition(c.position);
        // No real answer is negative, so -1 shows whether the call wrote its outputs.
        double next = -1;
        double period = -1;
        ASSERT_TRUE(clock.samplesToNextPulse(next, period, c.unitTicks, c.unitCount));
        EXPECT_DOUBLE_EQ(next, c.next);
        EXPECT_DOUBLE_EQ(period, c.period);
    }

    // No pulse: the outputs are left alone.
    const auto noPulse = [&](double unitTicks, double unitCount) {
        double next = -1;
        double period = -1;
        const bool answered = clock.samplesToNextPulse(next, period, unitTicks, unitCount);
        // True only if the call refused and also left both outputs untouched.
        return !answered && next == -1 && period == -1;
    };
    // Position 48 gave an answer in the table above, so each refusal below is due to its
    // arguments.
    clock.setPosition(48);
    EXPECT_TRUE(noPulse(0, 1));
    EXPECT_TRUE(noPulse(24, 0));
    EXPECT_TRUE(noPulse(-24, 1));
    EXPECT_TRUE(noPulse(nan, 1));
    EXPECT_TRUE(noPulse(24, nan));
    EXPECT_TRUE(noPulse(std::numeric_limits<double>::infinity(), 1));
    clock.setTempo(0); // a sequencer stepping by pulses would never get anywhere
    EXPECT_TRUE(noPulse(24, 1));
    // The tempo is restored first, so that being stopped is the only remaining reason to refuse.
    clock.setTempo(120);
    clock.setRunning(false);
    EXPECT_TRUE(noPulse(24, 1));
}

TEST_F(VLClockTest, WritesTheClockElement)
{
    clock.setTempo(97.5);
    clock.setLoopStart(192);
    clock.setLoopEnd(960.25);
    clock.setLoopEnabled(true);
    clock.timeSignatures().insertPoint(TimeSignatureTimepoint{0, pool.timeSignature(4, 4)});
    // Two of the three signatures have grouped beats, one of them with a nested group and a
    // fractional lower part, so the file holds more than plain numbers. The lower part is the
    // first argument of parse, the upper part the third.
    clock.timeSignatures().insertPoint(
        TimeSignatureTimepoint{384, TimeSignaturePool::parse("8", pool, "3+2+2")});
    clock.timeSignatures().insertPoint(
        TimeSignatureTimepoint{1000, TimeSignaturePool::parse("8/3", pool, "(2+2)+3")});

    const std::string written = testsupport::writtenXmlDocument(
        [&](XmlWriter& w) {
            w.beginElement("patch");
            clock.writeClockXml(w);
            w.endElement();
        },
        true);
    std::ifstream goldenFile(testsupport::testSourceFile("Portable/PatchCore", "data/clock.xml"));
    // Fatal, so a missing file is reported as such and not as a difference in the text.
    ASSERT_TRUE(goldenFile) << "data/clock.xml is missing";
    std::stringstream golden;
    golden << goldenFile.rdbuf();
    EXPECT_EQ(written, golden.str());

    // Python's own parser reads the same values and lines.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("velmora-clock-" + std::to_string(::getpid()) + ".xml");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // other programs open it.
    std::ofstream(path) << written;
    ASSERT_EQ(std::system(("xmllint --noout '" + path.string() + "'").c_str()), 0);
    const std::string peer =
        testsupport::runPythonPeer("'" + testsupport::testSourceFile("Portable/PatchCore", "clock_peer.py") +
                                   "' read '" + path.string() + "'");
    std::filesystem::remove(path);
    // Tempo, loop start, loop end and the loop switch as a number come first, then time, upper
    // part and lower part for each point.
    EXPECT_EQ(peer, "97.5\n192.0\n960.25\n1.0\n0.0\n4\n4\n384.0\n3+2+2\n8\n1000.0\n(2+2)+3\n8/3\n");
}

TEST_F(VLClockTest, ReadsTheClockElement)
{
    // What another XML writer made.
    const testsupport::ParsedXml peer = parseXml(testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/PatchCore", "clock_peer.py") + "' write"));
    const InstancePtr<DOM::Element> element = findDescendantElement(peer.root, VLClock::tagName());
    ASSERT_TRUE(element);
    const int32_t revision = clock.revision();
    clock.readClockXml(element);
    EXPECT_EQ(clock.tempo(), 97.5);
    EXPECT_DOUBLE_EQ(clock.ticksPerSample(), 97.5 * 0.4 / 44100);
    EXPECT_EQ(clock.loopStart(), 192.0);
    EXPECT_EQ(clock.loopEnd(), 960.0);
    EXPECT_TRUE(clock.isLoopEnabled());
    // One read raises the revision by two. The read without points further down does the same, so
    // the points do not add to it.
    EXPECT_EQ(clock.revision(), revision + 2);
    const TimeSignatureTimepoints& points = clock.timeSignatures();
    ASSERT_EQ(points.pointCount(), 3);
    // Equality with a value from the fixture's pool shows that the text was resolved there.
    EXPECT_EQ(points.point(0).value, pool.timeSignature(4, 4));
    EXPECT_EQ(points.point(1).time, 384.0);
    EXPECT_EQ(points.point(1).value, TimeSignaturePool::parse("8", pool, "3+2+2"));
    EXPECT_EQ(points.point(2).time, 1000.0);
    EXPECT_EQ(timeSignatureValueText(points.point(2).value), "(2+2)+3 | 8/3");

    // Without attributes or points: the defaults, and the points stay.
    const int32_t listRevision = points.revision();
    clock.readClockXml(parseXml("<clock/>").root);
    EXPECT_EQ(clock.tempo(), 120.0);
    EXPECT_EQ(clock.loopStart(), 0.0);
    EXPECT_EQ(clock.loopEnd(), 768.0);
    EXPECT_FALSE(clock.isLoopEnabled());
    EXPECT_EQ(clock.revision(), revision + 4);
    EXPECT_EQ(points.pointCount(), 3);
    // The list's revision moves even though its points stayed as they were.
    EXPECT_EQ(points.revision(), listRevision + 1);

    // An empty element empties the list.
    clock.readClockXml(parseXml("<clock><time-signature-timepoints/></clock>").root);
    EXPECT_TRUE(points.isEmpty());
}

TEST_F(VLClockTest, DocumentValuesAreBounded)
{
    const struct
    {
        const char* attributes;
        // Tempo is held between 1 and 500. 1e999 is beyond the range of a double: as a tempo it
        // ends at the nearer bound, as a loop limit it gives way to the default. Text that is not
        // a number also gives the default. Loop limits that are finite are not put in order, even
        // if the end lies before the start.
        double tempo, loopStart, loopEnd;
    } cases[] = {
        {R"(tempo="0")", 1, 0, 768},
        {R"(tempo="-40")", 1, 0, 768},
        {R"(tempo="1e6")", 500, 0, 768},
        {R"(tempo="1e999")", 500, 0, 768},
        {R"(tempo="-1e999")", 1, 0, 768},
        {R"(tempo="fast")", 120, 0, 768},
        {R"(tempo="500")", 500, 0, 768},
        {R"(tempo="1")", 1, 0, 768},
        {R"(loop-start="1e999" loop-end="-1e999")", 120, 0, 768},
        {R"(loop-start="-96" loop-end="-192")", 120, -96, -192}, // finite: kept as written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // Attributes left out return to their defaults, so no row depends on the one before it.
        clock.readClockXml(parseXml(std::string("<clock ") + c.attributes + "/>").root);
        EXPECT_EQ(clock.tempo(), c.tempo);
        // Follows from the lower tempo bound of 1: a document cannot bring the clock to a
        // standstill.
        EXPECT_GT(clock.samplesPerTick(), 0.0);
        EXPECT_EQ(clock.loopStart(), c.loopStart);
        EXPECT_EQ(clock.loopEnd(), c.loopEnd);
        // Whatever was read can be written again.
        EXPECT_NO_FATAL_FAILURE(writtenXml([&](XmlWriter& w) { clock.writeClockXml(w); }));
    }
    // An element with another name is refused by ending the process, so callers must find the
    // clock element first.
    EXPECT_DEATH(clock.readClockXml(parseXml("<clocks/>").root), "");
}

} // namespace

// The whole-pattern edits of the pattern editors' buttons on real patterns
// and trigger lists: transposition, rotation and randomising of step
// records, and the rotation of drum hits by a snapping unit.

#include "Qt/ContraptionEditors/Patterns/PatternMatrixEdits.h"

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/Pattern.h"
#include "Portable/Utility/MinimalStandardRandom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the list's own order and does not sort, so comparing the result with an expected vector
// checks the ordering of the hits as well as their times.
std::vector<double> times(const TriggerTimepoints& list)
{
    std::vector<double> out;
    for (const TriggerTimepoint& p : list.points())
        out.push_back(p.time);
    return out;
}

// Clears first, so the list ends up with exactly the given hits, each with a default Trigger; only
// the times matter to these tests.
void fill(TriggerTimepoints& list, const std::vector<double>& at)
{
    list.clear();
    for (double t : at)
        list.insertTimepointUnnotified(TriggerTimepoint{t, Trigger{}});
}

TEST(BasslineEdits, TranspositionMovesNotesThatStayInRangeOnly)
{
    // A record is five characters: on or off, accent, tie, then the note as two hex digits. In the
    // first row 24 is 36, and 36 + 12 = 48 is written 30; the step that is off moves too. A note
    // that would leave 0 to 127 keeps its old value while its neighbours still move. Padding comes
    // before the transposition, so the added records read 26, not 24.
    struct Case
    {
        const char* name;
        std::string text;
        int steps;
        int by;
        std::string expected;
    } cases[] = {
        {"+12 lifts 36 to 48", "x  24.! 24", 2, 12, "x  30.! 30"},
        {"-12 leaves 10, which would fall below 0", "x  0Ax  30", 2, -12, "x  0Ax  24"},
        {"127 +1 stays", "x  7Fx  7E", 2, 1, "x  7Fx  7F"},
        {"a tail beyond the length stays", "x  24x  24x  24", 2, 1, "x  25x  25x  24"},
        {"a short text is padded to the length", "x  24", 3, 2, "x  26.  26.  26"},
        {"no steps leaves the text", "x  24", 0, 5, "x  24"},
        {"any other digit counts as 0", "x  zz", 1, 3, "x  03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The edit works in place, so each const row is copied first.
        std::string text = c.text;
        transposeBasslineSteps(text, c.steps, c.by);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(BasslineEdits, ReframeRotatesWholeRecordsAndLeftThenRightIsTheIdentity)
{
    // Five records, of which only the first three are rotated; the last two must stay put through
    // every call.
    std::string text = "x! 24.  30x -3Cx  10.  11";
    reframeMatrixSteps(text, 3, 5, Pattern::basslineDefaultRecord, true);
    EXPECT_EQ(text, ".  30x -3Cx! 24x  10.  11");
    // Rotating right undoes the left rotation. The second right rotation then starts from the
    // original text and brings the third record to the front.
    reframeMatrixSteps(text, 3, 5, Pattern::basslineDefaultRecord, false);
    EXPECT_EQ(text, "x! 24.  30x -3Cx  10.  11");
    reframeMatrixSteps(text, 3, 5, Pattern::basslineDefaultRecord, false);
    EXPECT_EQ(text, "x -3Cx! 24.  30x  10.  11");

    // Padding happens before rotating: the one record grows to three with the default record, and
    // the last of these, a default, wraps to the front.
    std::string shortText = "x! 24";
    reframeMatrixSteps(shortText, 3, 5, Pattern::basslineDefaultRecord, false);
    EXPECT_EQ(shortText, ".  24x! 24.  24");
    std::string none = "x! 24";
    reframeMatrixSteps(none, 0, 5, Pattern::basslineDefaultRecord, true);
    EXPECT_EQ(none, "x! 24");
    // The same rotation with two-character records: the first, "x ", goes behind ". " and "x-".
    std::string ties = "x . x-";
    reframeMatrixSteps(ties, 3, 2, Pattern::triggerTieDefaultRecord, true);
    EXPECT_EQ(ties, ". x-x ");
}

TEST(BasslineEdits, RandomiseDrawsFivePerStepFromTheSharedGenerator)
{
    // The generator's state is shared, so it is set here to make the draws independent of whatever
    // ran before.
    minimalStandardRandomSeed().store(1);
    std::string text = "x  24x  24x  24x  24tail!";
    randomiseBasslineSteps(text, 4, [] { return minimalStandardRandom(); });
    // From seed 1: draws 16807, 282475249, 1622650073, 984943658 and
    // 1144108930 make the first step on, accented, untied, and 20 + 24 x
    // 0.4587 plus the scale's fifth degree (5): 36.
    EXPECT_EQ(text.substr(0, 5), "x! 24");
    // Four steps of five characters cover the first 20; anything after them must survive.
    EXPECT_EQ(text.substr(20), "tail!");
    for (int i = 0; i < 4; ++i) {
        const std::string record = text.substr(std::size_t(i) * 5, 5);
        SCOPED_TRACE(record);
        EXPECT_TRUE(record[0] == 'x' || record[0] == '.');
        EXPECT_TRUE(record[1] == '!' || record[1] == ' ');
        EXPECT_TRUE(record[2] == '-' || record[2] == ' ');
        const std::string digits = "0123456789ABCDEF";
        ASSERT_NE(digits.find(record[3]), std::string::npos);
        ASSERT_NE(digits.find(record[4]), std::string::npos);
        const auto note = digits.find(record[3]) * 16 + digits.find(record[4]);
        EXPECT_GE(note, 20u);
        // The bounds are the base note 20, a spread of up to 24 and a scale degree of up to 11, so
        // 55 at most.
        EXPECT_LE(note, 20u + 24u + 11u);
    }
    // Twenty draws: the generator stands where twenty advances from 1 put it.
    int32_t state = 1;
    // The product is taken in 64 bits because a state near 2147483647 times 16807 overflows 32.
    // One draw more or fewer in the edit would leave a different state.
    for (int i = 0; i < 20; ++i)
        state = static_cast<int32_t>((int64_t(state) * 16807) % 2147483647);
    EXPECT_EQ(minimalStandardRandomSeed().load(), state);

    std::string none = "x  24";
    randomiseBasslineSteps(none, 0, [] { return minimalStandardRandom(); });
    EXPECT_EQ(none, "x  24");
}

TEST(BasslineEdits, StepCountFollowsLengthAndResolutionAndNeverOutgrowsTheTextBound)
{
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    PatternRef pattern = Pattern::create("tsbm");
    // A new pattern has no steps until a resolution is set.
    EXPECT_EQ(patternStepCount(*pattern, 5), 0);
    pattern->setMatrixResolution(pool.rhythmicUnit(1, 16, 1, 1));
    pattern->setDuration(100.0);
    // A sixteenth lasts 6 clocks, and 100 / 6 = 16.67 is rounded down: a partial step does not
    // count, and a duration of 3 gives none.
    EXPECT_EQ(patternStepCount(*pattern, 5), 16);
    pattern->setDuration(3.0);
    EXPECT_EQ(patternStepCount(*pattern, 5), 0);
    pattern->setDuration(1.0e12);
    // The uncapped count would not fit an int32_t, so the limit has to apply before the narrowing.
    EXPECT_EQ(patternStepCount(*pattern, 5), int32_t(Pattern::maximumMatrixTextLength / 5));
    pattern->setMatrixResolution(RhythmicUnit::bars());
    EXPECT_EQ(patternStepCount(*pattern, 5), 0);
}

TEST(DrumsEdits, ReframeRotatesTheHitsInsideThePatternByOneStep)
{
    // With a length of 192, left by 24 takes 0 to -24, which wraps to 168, and right by 24 takes
    // 170 to 194, which wraps to 2. The hit at 200 lies outside the pattern and stays. Only a step
    // above 0 and below the length moves anything.
    struct Case
    {
        const char* name;
        std::vector<double> hits;
        double step;
        bool left;
        std::vector<double> expected;
    } cases[] = {
        {"left", {0, 24, 100, 200}, 24, true, {0, 76, 168, 200}},
        {"right", {0, 170}, 24, false, {2, 24}},
        {"a step of 0 moves nothing", {0, 30, 200}, 0, true, {0, 30, 200}},
        {"a step of the whole pattern moves nothing", {0, 30}, 192, false, {0, 30}},
        {"a step beyond the pattern moves nothing", {0, 30}, 300, true, {0, 30}},
        {"equal times keep their order and stay sorted", {10, 10, 40}, 24, false, {34, 34, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriggerTimepoints list;
        fill(list, c.hits);
        // Read after the fill, so that only changes made by the reframe would show.
        const int32_t revision = list.revision();
        reframeTriggers(list, 192.0, c.step, c.left);
        EXPECT_EQ(times(list), c.expected);
        // Silent: the private copy's listeners hear nothing.
        EXPECT_EQ(list.revision(), revision);
    }

    TriggerTimepoints list;
    // The hits at 191 and 192 straddle the end, which is exclusive: 191 goes to 167 and back,
    // while 192 never moves. Were 192 treated as inside, it would return as 0.
    const std::vector<double> hits{0, 5, 24, 47, 100, 191, 192, 250};
    fill(list, hits);
    reframeTriggers(list, 192.0, 24.0, true);
    reframeTriggers(list, 192.0, 24.0, false);
    EXPECT_EQ(times(list), hits);
}

TEST(DrumsEdits, TheReframeStepFollowsTheSnappingUnitAndTheFirstSignature)
{
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    TimeSignaturePool signatures;
    signatures.addStandardEntries();
    TimeSignatureTimepoints list;
    list.insertTimepointUnnotified(TimeSignatureTimepoint{0.0, signatures.timeSignature(4, 4, true)});
    // In 4/4 a bar is 96 clocks and a beat 24; the eighth note below has a length of its own, 12.
    EXPECT_DOUBLE_EQ(drumsReframeStep(RhythmicUnit::bars(), &list), 96.0);
    EXPECT_DOUBLE_EQ(drumsReframeStep(RhythmicUnit::beats(), &list), 24.0);
    EXPECT_DOUBLE_EQ(drumsReframeStep(pool.rhythmicUnit(1, 8, 1, 1), &list), 12.0);
    // Units without a usable length, a null unit, and a missing or empty signature list give 0,
    // which reframeTriggers takes as no move.
    EXPECT_DOUBLE_EQ(drumsReframeStep(RhythmicUnit::visibleGrid(), &list), 0.0);
    EXPECT_DOUBLE_EQ(drumsReframeStep(RhythmicUnitRef(), &list), 0.0);
    TimeSignatureTimepoints empty;
    EXPECT_DOUBLE_EQ(drumsReframeStep(RhythmicUnit::bars(), &empty), 0.0);
    EXPECT_DOUBLE_EQ(drumsReframeStep(RhythmicUnit::beats(), nullptr), 0.0);

    // A pattern of 6 clocks reframed by a bar keeps its hits where they
    // are, sorted and never negative.
    TriggerTimepoints hits;
    fill(hits, {0, 2, 5});
    reframeTriggers(hits, 6.0, drumsReframeStep(RhythmicUnit::bars(), &list), true);
    EXPECT_EQ(times(hits), (std::vector<double>{0, 2, 5}));
}

} // namespace

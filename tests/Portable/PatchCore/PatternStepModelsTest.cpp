/*
 * Checks the models that edit a pattern's matrix text one step at a time. A PatternPropertyRef
 * keeps a working copy of the pattern a contraption's property holds; a model changes one record
 * of that copy, and an accepted edit is then stored in the property as a separate pattern. The
 * tests therefore compare the text on both sides and watch the change counter. Models built on the
 * same ref share its working copy, so an edit made through one shows through the others.
 */
#include "Portable/PatchCore/PatternStepModels.h"

#include "PatternTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace patchtest;
using testsupport::writtenXml;

class PatternStepModelsTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the pools must stay above the scope and the patch
    // above the two contraptions that take its address.
    PatternStepModelsTest()
        : scope_(pools_.signatures, pools_.units), drums_(&patch_, "tstttt"), bassline_(&patch_, "tsbm")
    {
    }

    // Returns a copy of the text, so a result kept by a test does not follow later edits. The
    // channel must be one with matrix text, as the pointer is dereferenced unchecked.
    static std::string propertyText(PatternSP& contraption, int32_t channel)
    {
        return *contraption.pattern_.valueCell().get()->matrixText(channel);
    }

    // After an edit the property holds a pattern equal to the working copy,
    // but its own, with the counter the handle remembers.
    static void expectCommitted(PatternSP& contraption, const PatternPropertyRef& ref)
    {
        const Pattern* stored = contraption.pattern_.valueCell().get();
        EXPECT_NE(stored, ref.workingCopy.get());
        EXPECT_TRUE(stored->hasSameContent(*ref.workingCopy));
        EXPECT_EQ(stored->referenceCount(), 1);
        EXPECT_EQ(ref.property.lastWriteChangeCounter(), contraption.pattern_.changeCounter());
    }

    MusicalPools pools_;
    PersistencePoolScope scope_;
    TestPatch patch_;
    PatternSP drums_;
    PatternSP bassline_;
};

TEST_F(PatternStepModelsTest, TriggerAndTieRowsShareTheTriggerTieRecords)
{
    PatternPropertyRef ref(drums_, drums_.patternProperty());
    PatternPropertyRefXOXPatternModel triggers(1, "tt", ref, 0, 'x', '.', 2, ". ");
    PatternPropertyRefXOXPatternModel ties(1, "tt", ref, 1, '-', ' ', 2, ". ");
    PatternPropertyRefXOXPatternModel otherTriggers(2, "tt", ref, 0, 'x', '.', 2, ". ");

    EXPECT_EQ(triggers.lastStepIndex(), -1);
    EXPECT_FALSE(triggers.isStepOn(0));

    const int32_t counter = drums_.pattern_.changeCounter();
    // Step 3 on an empty text first needs the records before it: four defaults ". " make 8
    // characters, then the 'x' goes to position 3 * 2 + 0 = 6.
    triggers.setStep(3, true);
    EXPECT_EQ(*ref.workingCopy->matrixText(1), ". . . x ");
    EXPECT_EQ(propertyText(drums_, 1), ". . . x ");
    EXPECT_EQ(drums_.pattern_.changeCounter(), counter + 1);
    expectCommitted(drums_, ref);
    EXPECT_EQ(triggers.lastStepIndex(), 3);
    EXPECT_TRUE(triggers.isStepOn(3));
    EXPECT_FALSE(triggers.isStepOn(2));
    EXPECT_FALSE(triggers.isStepOn(4));

    // Ties use offset 1 of the same records, so step 3 writes position 7 and step 1 position 3,
    // leaving the trigger characters beside them alone.
    ties.setStep(3, true);
    ties.setStep(1, true);
    EXPECT_EQ(propertyText(drums_, 1), ". .-. x-");
    EXPECT_TRUE(ties.isStepOn(1));
    EXPECT_FALSE(triggers.isStepOn(1));
    // Writing an earlier step never shortens the text.
    triggers.setStep(0, true);
    ties.setStep(3, false);
    EXPECT_EQ(propertyText(drums_, 1), "x .-. x ");
    expectCommitted(drums_, ref);
    // Rows of other channels are their own.
    EXPECT_EQ(otherTriggers.lastStepIndex(), -1);
    otherTriggers.setStep(0, true);
    EXPECT_EQ(propertyText(drums_, 2), "x ");
    EXPECT_EQ(propertyText(drums_, 1), "x .-. x ");
}

TEST_F(PatternStepModelsTest, BasslineRowsAndNotes)
{
    PatternPropertyRef ref(bassline_, bassline_.patternProperty());
    // A "bm" record has 5 characters: on/off at 0, accent at 1, slide at 2 and two hex digits of
    // the note at 3 and 4.
    PatternPropertyRefXOXPatternModel onOff(1, "bm", ref, 0, 'x', '.', 5, ".  24");
    PatternPropertyRefXOXPatternModel accents(1, "bm", ref, 1, '!', ' ', 5, ".  24");
    PatternPropertyRefXOXPatternModel slides(1, "bm", ref, 2, '-', ' ', 5, ".  24");
    PatternPropertyRefMidiNotePatternModel notes(ref);

    EXPECT_EQ(notes.lastStepIndex(), -1);
    // A step without a record reads as the default note, 36, which is the "24" of the default
    // record in hex.
    EXPECT_EQ(notes.noteAt(0), 36);
    // 62 is 3 * 16 + 14, hence "3E". The step stays off, because setting a note leaves the first
    // three characters as they are.
    notes.setNote(0, 62);
    EXPECT_EQ(propertyText(bassline_, 1), ".  3E");
    EXPECT_EQ(notes.noteAt(0), 62);
    expectCommitted(bassline_, ref);

    // Fills in step 1 with the default record and puts '!' at position 2 * 5 + 1 = 11; the note of
    // step 0 must survive the growth.
    accents.setStep(2, true);
    EXPECT_EQ(propertyText(bassline_, 1), ".  3E.  24.! 24");
    EXPECT_EQ(notes.noteAt(1), 0x24);
    EXPECT_EQ(notes.noteAt(3), 36);
    onOff.setStep(2, true);
    slides.setStep(2, true);
    notes.setNote(2, 127);
    EXPECT_EQ(propertyText(bassline_, 1), ".  3E.  24x!-7F");
    EXPECT_TRUE(onOff.isStepOn(2) && accents.isStepOn(2) && slides.isStepOn(2));
    EXPECT_FALSE(onOff.isStepOn(0));
    expectCommitted(bassline_, ref);
}

// The last step whose record a document keeps is written and comes back
// whole from the document's XML; a step past it would be cut on reading,
// so it is refused without growing the text.
TEST_F(PatternStepModelsTest, StepsEndAtTheLongestTextADocumentKeeps)
{
    struct Row
    {
        PatternSP* contraption;
        const char* type;
        int32_t recordLength;
        const char* defaultRecord;
    };
    for (const Row& row : {Row{&bassline_, "bm", 5, ".  24"}, Row{&drums_, "tt", 2, ". "}}) {
        SCOPED_TRACE(row.type);
        PatternPropertyRef ref(*row.contraption, row.contraption->patternProperty());
        PatternPropertyRefXOXPatternModel onOff(1, row.type, ref, 0, 'x', '.', row.recordLength,
                                                row.defaultRecord);
        // Integer division drops a partial record at the end: with a limit of 23 and records of 5,
        // 4 records would fit and the last step would be 3.
        const int32_t last = static_cast<int32_t>(Pattern::maximumMatrixTextLength) / row.recordLength - 1;

        onOff.setStep(last, true);
        ASSERT_EQ(onOff.lastStepIndex(), last);
        EXPECT_TRUE(onOff.isStepOn(last));
        const std::string written = propertyText(*row.contraption, 1);

        const int32_t counter = row.contraption->pattern_.changeCounter();
        onOff.setStep(last + 1, true);
        // The largest index times a record length does not fit in int32_t, so a limit check that
        // multiplies first could wrap and let this step through.
        onOff.setStep(std::numeric_limits<int32_t>::max(), true);
        // A refused step must not store either: an unchanged counter shows that no write reached
        // the property.
        EXPECT_EQ(row.contraption->pattern_.changeCounter(), counter);
        EXPECT_EQ(onOff.lastStepIndex(), last);
        EXPECT_EQ(propertyText(*row.contraption, 1), written);
        // The note model asserts that its channel is "bm", so it cannot be tried on the drum row.
        if (std::string(row.type) == "bm") {
            PatternPropertyRefMidiNotePatternModel notes(ref);
            notes.setNote(last + 1, 62);
            EXPECT_EQ(notes.lastStepIndex(), last);
            EXPECT_EQ(row.contraption->pattern_.changeCounter(), counter);
        }

        const std::string xml = writtenXml([&](XmlWriter& writer) {
            writePatternValueXml(writer, row.contraption->pattern_.valueCell().load());
        });
        const ParsedXml parsed = parseXml("<property>" + xml + "</property>");
        // Starts null so that the reader accepts whatever layout the document has.
        PatternRef read;
        readPatternValueXml(parsed.root, read);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read->matrixText(1), written);
    }
}

TEST_F(PatternStepModelsTest, HexDigitPairsCountUpperCaseOnly)
{
    struct Case
    {
        char high, low;
        int32_t value;
    };
    // A character outside 0-9 and A-F counts as 0 while the other digit keeps its place: "3c"
    // gives 3 * 16 + 0 = 48 and "g1" gives 0 * 16 + 1 = 1.
    for (const Case& c : {Case{'0', '0', 0}, Case{'3', 'E', 62}, Case{'7', 'F', 127}, Case{'F', 'F', 255},
                          Case{'3', 'c', 48}, Case{'g', '1', 1}, Case{' ', ' ', 0}})
        EXPECT_EQ(hexDigitPairValue(c.high, c.low), c.value) << c.high << c.low;

    // A step read from a document with a lower-case digit.
    PatternPropertyRef ref(bassline_, bassline_.patternProperty());
    *ref.workingCopy->matrixText(1) = "x  3c";
    PatternPropertyRefMidiNotePatternModel notes(ref);
    // The text was put straight into the working copy and never stored, so this also shows that
    // the model reads the copy and not the property.
    EXPECT_EQ(notes.noteAt(0), 48);
}

TEST_F(PatternStepModelsTest, AModelOnAChannelOfAnotherTypeIsAProgrammingError)
{
    PatternPropertyRef ref(drums_, drums_.patternProperty());
    PatternPropertyRefMidiNotePatternModel notes(ref); // channel 1 is "tt" here
    // The pattern is the text of the failed assertion, so the test needs a build in which
    // assertions are active.
    EXPECT_DEATH(notes.noteAt(0), "channelHasType");
}

} // namespace

/*
 * Tests rhythmic units and the pool that hands them out: parsing and printing, lengths in ticks,
 * ordering, special units, XML values and clearing. The fixture fills a pool with the standard
 * units and counts the notifications for added document units. Most tests reach units through
 * parse(), which looks in that pool and falls back to a sixteenth when the text cannot be read.
 */
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Support/MusicalTimePrinting.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::parseXml;
using testsupport::writtenXml;

class RhythmicUnitTest : public testing::Test
{
protected:
    RhythmicUnitTest()
    {
        // Done before the listener is added, so addedCount starts from zero for the test's own
        // units.
        pool.addStandardUnits();
        pool.documentEntryAddedNotifier_.addListener(this, &RhythmicUnitTest::added);
    }
    ~RhythmicUnitTest() override
    {
        pool.documentEntryAddedNotifier_.removeListener(this, &RhythmicUnitTest::added);
    }

    void added(const Notification<RhythmicUnitPool>&) { ++addedCount; }

    // The fallback passed to parse(); seeing "1/16" for some other text therefore means that the
    // text was rejected.
    RhythmicUnitRef sixteenth() { return pool.rhythmicUnit(1, 16, 1, 1); }
    RhythmicUnitRef parse(const std::string& text)
    {
        return RhythmicUnitPool::parse(text, pool, sixteenth());
    }

    RhythmicUnitPool pool;
    int addedCount = 0;
};

TEST_F(RhythmicUnitTest, StandardUnitsByLength)
{
    RhythmicUnitPool::EntryList standard;
    RhythmicUnitPool::EntryList document;
    RhythmicUnitPool::copyEntryLists(standard, pool, document);
    std::vector<std::string> texts;
    std::vector<double> ticks;
    for (RhythmicUnitRef u : standard) {
        texts.push_back(rhythmicUnitToString(u));
        ticks.push_back(u->ticks());
    }
    // Longest first, with a whole note at 96 ticks. A tuplet [3:2] scales by 2/3: 1/8 is 12 ticks
    // and 1/8 [3:2] is 8, which puts it between 1/8 and 1/16.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"1", "1/2", "1/2 [3:2]", "1/4", "1/4 [3:2]", "1/8", "1/8 [3:2]",
                                        "1/16", "1/16 [3:2]", "1/32", "1/32 [3:2]", "1/64", "1/64 [3:2]"}));
    EXPECT_EQ(ticks, (std::vector<double>{96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2, 1.5, 1}));
    EXPECT_TRUE(document.empty());
}

TEST_F(RhythmicUnitTest, ParsingTexts)
{
    const struct
    {
        const char* text;
        const char* unit; // toString of the result
        double ticks;
    } cases[] = {
        {"1/8 [3:2]", "1/8 [3:2]", 8},
        {"1/8[3:2]", "1/8 [3:2]", 8},
        {"1 / 8 [ 3 : 2 ]", "1/8 [3:2]", 8},
        {"1", "1", 96},
        {"3/16", "3/16", 18},
        {"3/8", "3/8", 36},
        {"1/4 [5:4]", "1/4 [5:4]", 19.2},
        {"1/4 [5]", "1/4", 24},
        {"1/4 [0:2]", "1/4", 24}, // a tuplet of no notes reads as none
        {"1/4 [3:0]", "1/4", 24},
        {"abc", "1/16", 6}, // the fallback
        {"x-foo", "1/16", 6},
        {"0/4", "1/16", 6},          // 0 would look like a special unit
        {"1/0", "1/16", 6},          // endless
        {"4294967296/4", "1/16", 6}, // beyond 32 bits
        {"", "1/16", 6},
        // Products of two 32-bit numbers are taken in 64 bits.
        {"4294967295/4294967295 [4294967295:4294967295]", "4294967295/4294967295 [4294967295:4294967295]",
         96},
        {"65536/1 [1:65536]", "65536/1 [1:65536]", 96.0 * 65536 * 65536},
    };
    // The length is numerator / denominator * 96, times the second tuplet number over the first:
    // 1/4 [5:4] gives 24 * 4 / 5 = 19.2. Texts that differ just in spacing print the same, and
    // even the fallback result must belong to the pool.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const RhythmicUnitRef unit = parse(c.text);
        ASSERT_TRUE(unit);
        EXPECT_EQ(rhythmicUnitToString(unit), c.unit);
        EXPECT_DOUBLE_EQ(unit->ticks(), c.ticks);
        EXPECT_TRUE(pool.contains(unit));
    }

    // The special names yield the shared special units instead of the fallback, and surrounding
    // blanks are ignored.
    EXPECT_EQ(parse("x-bars"), RhythmicUnit::bars());
    EXPECT_EQ(parse("x-beats"), RhythmicUnit::beats());
    EXPECT_EQ(parse("  x-visible-grid "), RhythmicUnit::visibleGrid());
}

TEST_F(RhythmicUnitTest, DocumentUnitsAreAddedOnce)
{
    const RhythmicUnitRef dotted = parse("3/16");
    EXPECT_EQ(addedCount, 1);
    EXPECT_DOUBLE_EQ(dotted->ticks(), 18);
    // Parsing the same text again returns the unit already there, so no second notification is
    // sent.
    EXPECT_EQ(parse("3/16"), dotted);
    EXPECT_EQ(addedCount, 1);
    EXPECT_EQ(parse("1/8 [3:2]"), pool.rhythmicUnit(1, 8, 3, 2)); // a standard one
    EXPECT_EQ(addedCount, 1);

    // In ticks these are 32, 8 and 8, and 3/16 is 18, which gives the order below. 1/12 and 2/24
    // are equally long but remain separate entries, in the order they were added.
    parse("1/3");
    parse("1/12");
    parse("2/24"); // as long as 1/12, so after it
    RhythmicUnitPool::EntryList standard;
    RhythmicUnitPool::EntryList document;
    RhythmicUnitPool::copyEntryLists(standard, pool, document);
    std::vector<std::string> texts;
    for (RhythmicUnitRef u : document)
        texts.push_back(rhythmicUnitToString(u));
    EXPECT_EQ(texts, (std::vector<std::string>{"1/3", "3/16", "1/12", "2/24"}));
}

TEST_F(RhythmicUnitTest, SpecialUnitsAndNames)
{
    for (RhythmicUnitRef special :
         {RhythmicUnit::visibleGrid(), RhythmicUnit::bars(), RhythmicUnit::beats()}) {
        EXPECT_TRUE(special->isSpecial());
        EXPECT_EQ(special->ticks(), 0.0);
        // Special units count as contained although they come from static functions and not from
        // this pool.
        EXPECT_TRUE(pool.contains(special));
    }
    EXPECT_EQ(rhythmicUnitToString(RhythmicUnit::visibleGrid()), "0/1");
    EXPECT_EQ(rhythmicUnitToPersistentString(RhythmicUnit::visibleGrid()), "x-visible-grid");
    EXPECT_EQ(rhythmicUnitToPersistentString(RhythmicUnit::bars()), "x-bars");
    EXPECT_EQ(rhythmicUnitToPersistentString(RhythmicUnit::beats()), "x-beats");
    EXPECT_EQ(rhythmicUnitToPersistentString(pool.rhythmicUnit(1, 8, 3, 2)), "1/8 [3:2]");
    // A null reference is accepted here and gives an empty text.
    EXPECT_EQ(rhythmicUnitToPersistentString(RhythmicUnitRef()), "");

    // Membership goes by the pool and not by the value: this 1/4 is foreign even though the
    // fixture's pool has its own 1/4.
    RhythmicUnitPool other;
    const RhythmicUnitRef foreign = other.rhythmicUnit(1, 4, 1, 1);
    EXPECT_FALSE(pool.contains(foreign));
    EXPECT_FALSE(pool.contains(RhythmicUnitRef()));
}

TEST_F(RhythmicUnitTest, ValueElement)
{
    TimeSignaturePool signatures;
    // The XML calls below take no pool argument, so the scope has to stay alive around them.
    const PersistencePoolScope scope(signatures, pool);

    for (RhythmicUnitRef unit : {pool.rhythmicUnit(1, 8, 3, 2), parse("3/16"), RhythmicUnit::bars()}) {
        const std::string written = writtenXml([&](XmlWriter& w) { writeRhythmicUnitValueXml(w, unit); });
        EXPECT_EQ(written, "<rhythmic-unit>" + rhythmicUnitToPersistentString(unit) + "</rhythmic-unit>");
        // Starts as a whole note, which none of the tested units equals, so the comparison proves
        // that the read stored something.
        RhythmicUnitRef back = pool.rhythmicUnit(1, 1, 1, 1);
        EXPECT_TRUE(readRhythmicUnitValueXml(parseXml("<property>" + written + "</property>").root, &back));
        EXPECT_EQ(back, unit);
    }

    // Unreadable text still counts as a value: the read returns true and stores the sixteenth in
    // place of the quarter.
    RhythmicUnitRef value = pool.rhythmicUnit(1, 4, 1, 1);
    EXPECT_TRUE(readRhythmicUnitValueXml(
        parseXml("<property><rhythmic-unit>nonsense</rhythmic-unit></property>").root, &value));
    EXPECT_EQ(value, sixteenth());
    // Set back to a quarter so that the last check can show that both failed reads, an empty
    // element and a missing one, left it untouched.
    value = pool.rhythmicUnit(1, 4, 1, 1);
    EXPECT_FALSE(readRhythmicUnitValueXml(parseXml("<property><rhythmic-unit/></property>").root, &value));
    EXPECT_FALSE(readRhythmicUnitValueXml(parseXml("<property/>").root, &value));
    EXPECT_EQ(value, pool.rhythmicUnit(1, 4, 1, 1));
}

TEST_F(RhythmicUnitTest, ClearingKeepsHeldUnitsValid)
{
    // The reference outlives the clearing: the unit leaves the pool but keeps its length, 5 / 16 *
    // 96 = 30 ticks. Parsing the text again gives a unit equal to the held one and makes the held
    // one a member once more.
    const RhythmicUnitRef held = parse("5/16");
    pool.deleteDocumentEntries();
    EXPECT_EQ(pool.documentEntryCount(), 0u);
    EXPECT_FALSE(pool.contains(held));
    EXPECT_DOUBLE_EQ(held->ticks(), 30.0);
    EXPECT_EQ(parse("5/16"), held);
    EXPECT_TRUE(pool.contains(held));
}

} // namespace

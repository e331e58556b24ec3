/*
 * Exercises a pool that interns time signatures, so that asking again with the same texts gives an
 * equal reference. Standard entries are put in up front; other signatures become document entries
 * on first request, each announced to listeners, and can be cleared together. Numbers, typed texts
 * and XML all lead to the same entries. XML reading takes no pool argument: it uses the one a
 * PersistencePoolScope has published, which must be in place before reading starts.
 */
#include "Portable/MusicalTime/PersistencePoolScope.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Support/MusicalTimePrinting.h"
#include "Support/XmlTextSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::parseXml;
using testsupport::writtenXml;

// Counts a pool's two notifications.
class PoolSpy
{
public:
    explicit PoolSpy(TimeSignaturePool& pool) : pool_(pool)
    {
        pool.documentEntryAddedNotifier_.addListener(this, &PoolSpy::added);
        pool.documentEntriesClearedNotifier_.addListener(this, &PoolSpy::cleared);
    }
    // The listeners are registered under this object's address, so they must be removed before it
    // goes; the pool lives on after the spy in these tests.
    ~PoolSpy()
    {
        pool_.documentEntryAddedNotifier_.removeListener(this, &PoolSpy::added);
        pool_.documentEntriesClearedNotifier_.removeListener(this, &PoolSpy::cleared);
    }
    int addedCount = 0;
    int clearedCount = 0;

private:
    void added(const Notification<TimeSignaturePool>& n)
    {
        // The notification must name the pool being watched as its sender.
        EXPECT_EQ(n.subject(), &pool_);
        ++addedCount;
    }
    void cleared(const Notification<TimeSignaturePool>&) { ++clearedCount; }
    // Held by reference for the destructor's use, so the pool must outlive the spy.
    TimeSignaturePool& pool_;
};

class TimeSignaturePoolTest : public testing::Test
{
protected:
    // Each test gets a new fixture, and so starts with the standard entries and no document
    // entries.
    TimeSignaturePoolTest() { pool.addStandardEntries(); }

    std::vector<std::string> displayed(bool standard) const
    {
        TimeSignaturePool::EntryList standardEntries;
        TimeSignaturePool::EntryList documentEntries;
        // Both lists are filled by this static call, with the pool passed between them: standard
        // entries first, document entries last. The list order is kept, so comparisons with
        // displayed() check sorting too.
        TimeSignaturePool::copyEntryLists(standardEntries, pool, documentEntries);
        std::vector<std::string> texts;
        for (TimeSignatureRef s : standard ? standardEntries : documentEntries)
            texts.push_back(timeSignatureDisplayString(s));
        return texts;
    }

    TimeSignaturePool pool;
};

TEST_F(TimeSignaturePoolTest, StandardEntriesAndTheirHierarchies)
{
    EXPECT_EQ(displayed(true),
              (std::vector<std::string>{"2/4", "3/4", "4/4", "5/4", "6/8", "7/8", "9/8", "11/8", "12/8"}));
    EXPECT_EQ(pool.documentEntryCount(), 0u);

    const TimeSignatureRef sixEight = pool.timeSignature(6, 8);
    EXPECT_EQ(sixEight->pulseHierarchy().levels(), (std::vector<int32_t>{2, 0, 0, 1, 0, 0}));
    EXPECT_EQ(sixEight->pulseHierarchy().levelCount(), 3);
    EXPECT_EQ(sixEight->pulseFraction(), (PulseFraction{1, 8}));
    // An eighth is 12 ticks, which makes a whole note 96; six such pulses give the 72 of the bar.
    EXPECT_DOUBLE_EQ(sixEight->basicPulseTicks(), 12.0);
    EXPECT_DOUBLE_EQ(sixEight->barTicks(), 72.0);

    const TimeSignatureRef threeFour = pool.timeSignature(3, 4);
    EXPECT_EQ(threeFour->pulseHierarchy().levels(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(threeFour->pulseHierarchy().levelCount(), 2);
    EXPECT_EQ(pool.timeSignature(9, 8)->pulseHierarchy().levels(),
              (std::vector<int32_t>{2, 0, 0, 1, 0, 0, 1, 0, 0}));

    // Asking again, for a standard one, gives the same entry and adds nothing.
    EXPECT_EQ(pool.timeSignature(7, 8), pool.timeSignature(7, 8));
    // The signatures requested so far are all standard ones, so no document entry was made.
    EXPECT_EQ(pool.documentEntryCount(), 0u);
}

TEST_F(TimeSignaturePoolTest, DocumentEntriesAreAddedOnceAndOrdered)
{
    PoolSpy spy(pool);
    const TimeSignatureRef thirteen = pool.timeSignature(13, 16);
    EXPECT_EQ(spy.addedCount, 1);
    EXPECT_EQ(pool.timeSignature(13, 16), thirteen);
    EXPECT_EQ(spy.addedCount, 1);

    // Together with 13/16 these are requested in exactly the reverse of the expected order, so
    // plain insertion order would fail. 5/16 and 13/16 share a pulse length and are told apart by
    // their bars, 30 and 78 ticks.
    pool.timeSignature(5, 16);
    pool.timeSignature(6, 4);
    pool.timeSignature(3, 2);
    // Longer pulses first; equal pulses, shorter bar first.
    EXPECT_EQ(displayed(false), (std::vector<std::string>{"3/2", "6/4", "5/16", "13/16"}));
    EXPECT_EQ(spy.addedCount, 4);
}

TEST_F(TimeSignaturePoolTest, ParseInternsBlankFreeTexts)
{
    PoolSpy spy(pool);
    // The denominator text comes before the pool and the numerator text after it; swapping the two
    // strings would still compile.
    const TimeSignatureRef sevenEight = TimeSignaturePool::parse("8", pool, "3+2+2");
    ASSERT_TRUE(sevenEight);
    EXPECT_EQ(sevenEight->basicPulseCount(), 7);
    EXPECT_EQ(sevenEight->pulseFraction(), (PulseFraction{1, 8}));
    EXPECT_DOUBLE_EQ(sevenEight->barTicks(), 84.0);
    // Both have seven eighth pulses, but "3+2+2" and "7" are different numerator texts, and
    // identity follows the texts.
    EXPECT_NE(sevenEight, pool.timeSignature(7, 8)); // other texts, other entry
    EXPECT_EQ(spy.addedCount, 1);

    // The same texts, also typed with blanks, find the same entry.
    EXPECT_EQ(TimeSignaturePool::parse("8", pool, "3+2+2"), sevenEight);
    EXPECT_EQ(TimeSignaturePool::parse(" 8 ", pool, " 3 + 2\t+ 2 "), sevenEight);
    // find takes the numerator text first, unlike parse, and ignores blanks as well.
    EXPECT_EQ(pool.find("3 +2+2", "8", PulseFraction{1, 8}), sevenEight);
    EXPECT_EQ(sevenEight->numeratorText(), "3+2+2");
    EXPECT_EQ(spy.addedCount, 1);

    // A text that does not parse adds nothing.
    EXPECT_FALSE(TimeSignaturePool::parse("8", pool, "3+x"));
    // The line above fails on its numerator, this one on its denominator; either gives a null
    // reference.
    EXPECT_FALSE(TimeSignaturePool::parse("0", pool, "3"));
    EXPECT_EQ(pool.documentEntryCount(), 1u);
    EXPECT_EQ(spy.addedCount, 1);

    // "4" over "4" is the standard 4/4, since the texts are the same.
    EXPECT_EQ(TimeSignaturePool::parse("4", pool, "4"), pool.timeSignature(4, 4));
}

TEST_F(TimeSignaturePoolTest, TextForms)
{
    const TimeSignatureRef dotted = TimeSignaturePool::parse("8/3", pool, "5");
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->pulseFraction(), (PulseFraction{3, 8}));
    // The pulse is three eighths, 3 * 12 = 36 ticks.
    EXPECT_DOUBLE_EQ(dotted->basicPulseTicks(), 36.0);
    // The parentheses set the pulse length apart; without them the text would read 5/8/3.
    EXPECT_EQ(timeSignatureDisplayString(dotted), "5/(8/3)");
    EXPECT_EQ(timeSignatureValueText(dotted), "5 | 8/3");
    EXPECT_EQ(dotted.textPair(), (std::pair<std::string, std::string>{"5", "8/3"}));

    const TimeSignatureRef grouped = TimeSignaturePool::parse("8", pool, "3+2+2");
    EXPECT_EQ(timeSignatureDisplayString(grouped), "3+2+2/8");
    EXPECT_EQ(timeSignatureValueText(grouped), "3+2+2 | 8");

    EXPECT_EQ(timeSignatureDisplayString(TimeSignatureRef()), "");
    EXPECT_EQ(TimeSignatureRef().textPair(), (std::pair<std::string, std::string>{}));
}

TEST_F(TimeSignaturePoolTest, ValueElementRoundTripAndFallbacks)
{
    RhythmicUnitPool units;
    // Publishes the pool for the reads below. It is declared after units, so it is destroyed first
    // and never refers to a dead pool.
    const PersistencePoolScope scope(pool, units);
    const TimeSignatureRef fourFour = pool.timeSignature(4, 4);

    // An element with unusable text still counts as read and falls back to 4/4; only a missing or
    // empty element returns false. The "other" case shows that the element is also found below the
    // top level.
    const struct
    {
        const char* content;
        bool read;
        const char* expected; // value text, when read
    } cases[] = {
        {"<time-signature>3+2+2 | 8</time-signature>", true, "3+2+2 | 8"},
        {"<time-signature>(2+2)+3|8/3</time-signature>", true, "(2+2)+3 | 8/3"},
        {"<time-signature>4</time-signature>", true, "4 | 4"},       // no "|": 4/4
        {"<time-signature>x | 4</time-signature>", true, "4 | 4"},   // bad numerator
        {"<time-signature>3 | 0</time-signature>", true, "4 | 4"},   // bad denominator
        {"<time-signature>300 | 4</time-signature>", true, "4 | 4"}, // beyond the cap
        {"<other><time-signature>7 | 8</time-signature></other>", true, "7 | 8"},
        {"<time-signature/>", false, nullptr},
        {"<time-signature></time-signature>", false, nullptr},
        {"<double>2</double>", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto parsed = parseXml(std::string("<property>") + c.content + "</property>");
        // 2/4 is neither an expected result nor the 4/4 fallback, so a value left alone can be
        // told from one that was read.
        TimeSignatureRef value = pool.timeSignature(2, 4);
        EXPECT_EQ(readTimeSignatureValueXml(parsed.root, &value), c.read);
        if (c.read)
            EXPECT_EQ(timeSignatureValueText(value), c.expected);
        else
            EXPECT_EQ(value, pool.timeSignature(2, 4));
    }

    const TimeSignatureRef nested = TimeSignaturePool::parse("8/3", pool, "(2+2)+3");
    const std::string written = writtenXml([&](XmlWriter& w) { writeTimeSignatureValueXml(w, nested); });
    EXPECT_EQ(written, "<time-signature>(2+2)+3 | 8/3</time-signature>");
    TimeSignatureRef back = fourFour;
    EXPECT_TRUE(readTimeSignatureValueXml(parseXml("<property>" + written + "</property>").root, &back));
    EXPECT_EQ(back, nested);

    // Null writes an element that readers pass over.
    const std::string empty =
        writtenXml([&](XmlWriter& w) { writeTimeSignatureValueXml(w, TimeSignatureRef()); });
    // back holds the nested signature by now; resetting it lets the last check show that a refused
    // read keeps the old value.
    back = fourFour;
    EXPECT_FALSE(readTimeSignatureValueXml(parseXml("<property>" + empty + "</property>").root, &back));
    EXPECT_EQ(back, fourFour);
}

TEST_F(TimeSignaturePoolTest, ReadingWithoutAPublishedPoolIsAProgrammingError)
{
    // The fixture publishes no pool, and the first death check depends on that.
    ASSERT_EQ(TimeSignaturePool::persistenceInstance_, nullptr);
    const auto parsed = parseXml("<property><time-signature>4 | 4</time-signature></property>");
    TimeSignatureRef value;
    EXPECT_DEATH(readTimeSignatureValueXml(parsed.root, &value), "persistenceInstance_ != 0");
    // Zero passed as a number stops the program, whereas the text "0" given to parse merely yields
    // a null reference.
    EXPECT_DEATH(pool.timeSignature(0, 4), "numerator > 0");
    EXPECT_DEATH(pool.timeSignature(4, 0), "denominator > 0");
}

TEST_F(TimeSignaturePoolTest, ClearingKeepsHeldReferencesValidAndEqualTextsReuseThem)
{
    PoolSpy spy(pool);
    const TimeSignatureRef held = TimeSignaturePool::parse("16", pool, "2+2+3");
    // A copy taken before clearing, to compare with what the held entry reports afterwards.
    const std::vector<int32_t> levels = held->pulseHierarchy().levels();
    ASSERT_EQ(pool.documentEntryCount(), 1u);

    pool.deleteDocumentEntries();
    EXPECT_EQ(spy.clearedCount, 1);
    EXPECT_EQ(pool.documentEntryCount(), 0u);
    EXPECT_EQ(displayed(false), std::vector<std::string>{});
    // The cleared entry can no longer be looked up, though held still refers to it; find does not
    // bring it back, only parse below does.
    EXPECT_EQ(pool.find("2+2+3", "16", PulseFraction{1, 16}), TimeSignatureRef());
    // A timepoint or property still holding it reads a live entry (ASan
    // would report a freed one).
    EXPECT_EQ(held->numeratorText(), "2+2+3");
    EXPECT_EQ(held->pulseHierarchy().levels(), levels);

    // The next document naming the same signature gets the same entry back,
    // so the old holders compare equal with the new ones.
    EXPECT_EQ(TimeSignaturePool::parse("16", pool, "2+2+3"), held);
    EXPECT_EQ(pool.documentEntryCount(), 1u);
    // Bringing the held entry back is announced like a new addition: one notification for the
    // first parse, one for this.
    EXPECT_EQ(spy.addedCount, 2);
    // Other texts make new entries as before.
    EXPECT_NE(TimeSignaturePool::parse("16", pool, "3+2+2"), held);
}

TEST(PersistencePoolScope, PublishesAndRestores)
{
    TimeSignaturePool outerSignatures;
    RhythmicUnitPool outerUnits;
    TimeSignaturePool innerSignatures;
    RhythmicUnitPool innerUnits;
    {
        const PersistencePoolScope outer(outerSignatures, outerUnits);
        {
            const PersistencePoolScope inner(innerSignatures, innerUnits);
            EXPECT_EQ(TimeSignaturePool::persistenceInstance_, &innerSignatures);
            EXPECT_EQ(RhythmicUnitPool::persistenceInstance_, &innerUnits);
        }
        // Leaving the inner scope brings back the outer pools rather than null, so scopes can be
        // nested as long as they end in reverse order.
        EXPECT_EQ(TimeSignaturePool::persistenceInstance_, &outerSignatures);
        EXPECT_EQ(RhythmicUnitPool::persistenceInstance_, &outerUnits);
    }
    EXPECT_EQ(TimeSignaturePool::persistenceInstance_, nullptr);
    EXPECT_EQ(RhythmicUnitPool::persistenceInstance_, nullptr);
}

} // namespace

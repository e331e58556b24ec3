/*
 * Checks a lane of time signatures as a discrete list whose values are references into a
 * TimeSignaturePool. Reading text looks signatures up in the pool set in the list's persistence
 * context, so a pool has to be set before anything is read. The tests go through the value in
 * force at a time, the text and XML forms, ranges copied between lists with different pools, time
 * edits and pastes. The last one empties the pool's document entries while the list still holds
 * one.
 */
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "AutomationTestSupport.h"
#include "Support/MusicalTimePrinting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Declared outside the unnamed namespace, next to the point type, so that GoogleTest finds it by
// the argument's type and prints readable points when a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const TimeSignatureTimepoint& p)
{
    return out << "{" << p.time << ", " << timeSignatureDisplayString(p.value) << "}";
}

namespace {

using automationtest::ListSpy;
using automationtest::parseXml;
using automationtest::pointsOf;
using automationtest::setPoints;
using automationtest::writtenXml;
using Points = std::vector<TimeSignatureTimepoint>;

// Gives each test a fresh pool and an empty list connected to it.
class TimeSignatureTimepointsTest : public testing::Test
{
protected:
    TimeSignatureTimepointsTest()
    {
        pool.addStandardEntries();
        list.persistenceContext().pool = &pool;
    }

    // For plain signatures given as numbers.
    TimeSignatureRef sig(int32_t numerator, int32_t denominator)
    {
        return pool.timeSignature(numerator, denominator);
    }
    // For signatures that need their written form, such as the grouping 3+2+2 or the denominator
    // 8/3. The parser takes the denominator first and the numerator last.
    TimeSignatureRef sig(const char* numerator, const char* denominator)
    {
        return TimeSignaturePool::parse(denominator, pool, numerator);
    }

    // Declared before the list so that it is destroyed after it; the list's context points to this
    // pool.
    TimeSignaturePool pool;
    TimeSignatureTimepoints list;
};

TEST_F(TimeSignatureTimepointsTest, SignatureInForceAtATime)
{
    // An empty list has no signature in force and yields the empty reference.
    EXPECT_EQ(stepValueAtTime(list, 10), TimeSignatureRef());

    setPoints(list, {{96, sig(3, 4)}, {192, sig(7, 8)}, {384, sig(4, 4)}});
    // A point's signature starts just after its time, so 192 still reads 3/4 and 192.5 reads 7/8.
    // The last point is the exception and applies at its own time.
    const struct
    {
        double t;
        TimeSignatureRef expected;
    } cases[] = {
        {0, sig(3, 4)}, // before the first point: its signature
        {96, sig(3, 4)},    {150, sig(3, 4)},
        {192, sig(3, 4)},                     // at an inner point the earlier one still holds
        {192.5, sig(7, 8)}, {384, sig(4, 4)}, // at the last point it holds at once
        {1000, sig(4, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(stepValueAtTime(list, c.t), c.expected);
    }

    // A new point takes the signature in force at its time.
    setPoints(list, {{0, sig(4, 4)}, {200, sig(3, 4)}});
    ListSpy spy(list);
    // The new point at 100 lies between 0 and 200 and takes 4/4, so adding it does not change what
    // the lane yields.
    const int32_t index = list.insertPointAtTime(100);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.point(1), (TimeSignatureTimepoint{100, sig(4, 4)}));
    ASSERT_EQ(spy.events.size(), 1u);
    EXPECT_EQ(spy.events[0].kind, "created");
}

TEST_F(TimeSignatureTimepointsTest, PointsTextAndElement)
{
    setPoints(list, {{0, sig(4, 4)}, {384, sig("3+2+2", "8")}, {480.5, sig("(2+2)+3", "8/3")}});
    // One line per point: time, numerator, bar and denominator, separated by tabs. The groupings
    // are written as they were given, not summed up.
    const std::string text = "0\t4\t|\t4\n384\t3+2+2\t|\t8\n480.5\t(2+2)+3\t|\t8/3\n";
    std::string written;
    list.writePointsText(written);
    EXPECT_EQ(written, text);
    EXPECT_EQ(writtenXml([&](XmlWriter& w) { list.writeXml(w); }),
              "<time-signature-timepoints>" + text + "</time-signature-timepoints>");

    TimeSignatureTimepoints read;
    read.persistenceContext().pool = &pool;
    const int32_t revision = read.revision();
    read.readXml(parseXml("<time-signature-timepoints>" + text + "</time-signature-timepoints>").root);
    EXPECT_EQ(pointsOf(read), pointsOf(list));
    // Reading counts as one change, however many points it brings in.
    EXPECT_EQ(read.revision(), revision + 1);

    // Texts from other writers: any blanks between tokens, CR LF lines,
    // blanks inside the numerator.
    read.readPointsText("  0 4|4\r\n384   3 + 2 + 2   |   8\r\n480.5\t(2+2)+3 | 8/3");
    EXPECT_EQ(pointsOf(read), pointsOf(list));

    EXPECT_EQ(list.tagName(), std::string("time-signature-timepoints"));
}

// The points before a bad line are kept and the ones after it are dropped, even if they are
// readable.
TEST_F(TimeSignatureTimepointsTest, ReadingStopsAtTheFirstBadLineAndSortsWhatItKept)
{
    const struct
    {
        const char* name;
        const char* text;
        Points expected;
    } cases[] = {
        {"bad numerator", "0\t4\t|\t4\n384\t3+x\t|\t8\n768\t3\t|\t4\n", {{0, sig(4, 4)}}},
        {"bad denominator", "0\t4\t|\t4\n384\t3\t|\t0\n", {{0, sig(4, 4)}}},
        {"over the pulse cap", "0\t4\t|\t4\n384\t300\t|\t8\n", {{0, sig(4, 4)}}},
        {"missing bar", "0\t4\t|\t4\n384\t3\t4\n768\t5\t|\t4\n", {{0, sig(4, 4)}}},
        {"time not a number", "x\t4\t|\t4\n", {}},
        {"time beyond the double range", "0\t4\t|\t4\n1e999\t3\t|\t4\n768\t3\t|\t4\n", {{0, sig(4, 4)}}},
        {"empty", "", {}},
        {"out of order: stable by time",
         "384\t3\t|\t4\n0\t4\t|\t4\n384\t5\t|\t4\n96\t6\t|\t8\n",
         {{0, sig(4, 4)}, {96, sig(6, 8)}, {384, sig(3, 4)}, {384, sig(5, 4)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Old points are put in first, to show that reading replaces them even when the text
        // yields nothing.
        setPoints(list, {{0, sig(2, 4)}, {10, sig(2, 4)}});
        const int32_t revision = list.revision();
        list.readPointsText(c.text);
        EXPECT_EQ(pointsOf(list), c.expected);
        EXPECT_EQ(list.revision(), revision + 1);
    }
    // Nothing the reader refused was added to the pool.
    EXPECT_EQ(pool.documentEntryCount(), 0u);
}

TEST_F(TimeSignatureTimepointsTest, APointWithoutASignatureIsNotWritten)
{
    // An empty list gives a new point no signature; its line could not be
    // read back, and would end the reading of every line after it.
    list.insertPointAtTime(0);
    // Makes sure the point really has no signature, or the check of the text below would prove
    // nothing.
    ASSERT_EQ(list.point(0).value, TimeSignatureRef());
    list.insertPoint(TimeSignatureTimepoint{96, sig(3, 4)});
    std::string written;
    list.writePointsText(written);
    EXPECT_EQ(written, "96\t3\t|\t4\n");
}

TEST_F(TimeSignatureTimepointsTest, ReadingWithoutAPoolIsAProgrammingError)
{
    TimeSignatureTimepoints orphan;
    // The statement runs in a child process, which must end with a message that matches the
    // condition. The test itself goes on.
    EXPECT_DEATH(orphan.readPointsText("0\t4\t|\t4\n"), "context.pool != nullptr");
}

TEST_F(TimeSignatureTimepointsTest, ClipboardRanges)
{
    setPoints(list, {{0, sig(4, 4)}, {192, sig(3, 4)}});
    const auto range = [&](double start, double end) {
        return writtenXml([&](XmlWriter& w) { list.writeRangeXml(w, start, end); });
    };
    // Times count from the start of the range, so 192 becomes 96. The 4/4 in force at 96 is
    // written at 0, and the 3/4 in force at 480 closes the range at 384.
    EXPECT_EQ(
        range(96, 480),
        "<time-signature-timepoints>0\t4\t|\t4\n96\t3\t|\t4\n384\t3\t|\t4\n</time-signature-timepoints>");
    // Points on the bounds are written as themselves.
    EXPECT_EQ(range(0, 192),
              "<time-signature-timepoints>0\t4\t|\t4\n192\t3\t|\t4\n</time-signature-timepoints>");

    // Inserted into another list (with a pool of its own): the texts resolve
    // against the target's pool, shifted by the offset.
    TimeSignaturePool otherPool;
    TimeSignatureTimepoints target;
    target.persistenceContext().pool = &otherPool;
    setPoints(target, {{0, otherPool.timeSignature(5, 4)}, {1000, otherPool.timeSignature(5, 4)}});
    ListSpy spy(target);
    const auto parsed = parseXml("<automation-clipping>" + range(96, 480) + "</automation-clipping>");
    // Inserts before index 1 and adds 500 to the times, so 0, 96 and 384 become 500, 596 and 884.
    // The result is the number of points inserted.
    EXPECT_EQ(target.insertRangeFromXml(parsed.root, 1, 500), 3);
    EXPECT_EQ(pointsOf(target), (Points{{0, otherPool.timeSignature(5, 4)},
                                        {500, otherPool.timeSignature(4, 4)},
                                        {596, otherPool.timeSignature(3, 4)},
                                        {884, otherPool.timeSignature(3, 4)},
                                        {1000, otherPool.timeSignature(5, 4)}}));
    // All three points are reported in one event, with the first index and the count.
    ASSERT_EQ(spy.events.size(), 1u);
    EXPECT_EQ(spy.events[0].kind, "inserted");
    EXPECT_EQ(spy.events[0].first, 1);
    EXPECT_EQ(spy.events[0].second, 3);
}

// The edit's type is a parameter; the test below fills it with a std::function, which lets each
// row hold a different lambda.
template <class Edit>
struct EditCase
{
    const char* name;
    Points before;
    Edit edit;
    Points after;
};

TEST_F(TimeSignatureTimepointsTest, TimeEditingAsADiscreteLane)
{
    const TimeSignatureRef a = sig(4, 4);
    const TimeSignatureRef b = sig("3+2+2", "8");
    const TimeSignatureRef c = sig(3, 4);
    const Points three = {{0, a}, {4, b}, {8, c}};
    using Edit = std::function<void(TimeSignatureTimepoints&)>;
    // Deleting 2..6 swallows the point at 4, so b, in force at 6, is pinned at 2 and c moves from
    // 8 to 4. Clearing the same span moves nothing and pins b at 6.
    const EditCase<Edit> cases[] = {
        {"insert at a point: it stays",
         three,
         [](auto& l) { l.insertTime(4, 2); },
         {{0, a}, {4, b}, {10, c}}},
        {"insert after the last point", three, [](auto& l) { l.insertTime(9, 2); }, three},
        {"delete keeps the signature at the end",
         three,
         [](auto& l) { l.deleteTime(2, 6); },
         {{0, a}, {2, b}, {4, c}}},
        {"delete over no point", three, [](auto& l) { l.deleteTime(5, 7); }, {{0, a}, {4, b}, {6, c}}},
        {"delete after the last point", three, [](auto& l) { l.deleteTime(8, 10); }, three},
        {"clear pins the signature at the end",
         three,
         [](auto& l) { l.clearTimeRange(2, 6); },
         {{0, a}, {6, b}, {8, c}}},
        {"clear from a point", three, [](auto& l) { l.clearTimeRange(4, 9); }, {{0, a}, {9, c}}},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.name);
        setPoints(list, e.before);
        ListSpy spy(list);
        const int32_t revision = list.revision();
        e.edit(list);
        EXPECT_EQ(pointsOf(list), e.after);
        // The count of events and the count of revisions must agree, also for edits that change
        // nothing.
        EXPECT_EQ(list.revision() - revision, static_cast<int32_t>(spy.events.size()));
    }
}

TEST_F(TimeSignatureTimepointsTest, PasteReplacesASpan)
{
    const TimeSignatureRef a = sig(4, 4);
    const TimeSignatureRef b = sig(7, 8);
    TimeSignatureTimepoints source;
    source.persistenceContext().pool = &pool;
    // The source changes at 2 within a copied length of 4, so the change lands at 3 + 2 = 5.
    // Points after the span move by 4 - (5 - 3) = 2.
    setPoints(source, {{0, b}, {2, sig(5, 4)}});
    const auto clipping =
        parseXml("<automation-clipping>" + writtenXml([&](XmlWriter& w) { source.writeRangeXml(w, 0, 4); }) +
                 "</automation-clipping>");
    setPoints(list, {{0, a}, {10, sig(3, 4)}});
    EXPECT_TRUE(list.replaceRangeFromXml(clipping.root, 3, 5, 4));
    // The pasted start takes over at 3; the signature in force at 5 goes on at 7.
    EXPECT_EQ(pointsOf(list), (Points{{0, a}, {3, b}, {5, sig(5, 4)}, {7, a}, {12, sig(3, 4)}}));

    // A clipping of another lane type is refused without a change.
    const auto bools = parseXml("<c><bool-timepoints>0 1\n4 0\n</bool-timepoints></c>");
    const Points before = pointsOf(list);
    EXPECT_FALSE(list.replaceRangeFromXml(bools.root, 3, 5, 4));
    EXPECT_EQ(pointsOf(list), before);
}

// The references in the list have to keep their entries alive when the pool lets go of its
// document entries.
TEST_F(TimeSignatureTimepointsTest, HeldSignaturesSurviveADocumentClear)
{
    setPoints(list, {{0, sig(4, 4)}, {384, sig("2+2+3", "16")}});
    std::string before;
    list.writePointsText(before);

    pool.deleteDocumentEntries();
    std::string after;
    list.writePointsText(after);
    EXPECT_EQ(after, before);

    // Read back into the cleared pool, the text names the very same entries.
    TimeSignatureTimepoints reread;
    reread.persistenceContext().pool = &pool;
    reread.readPointsText(after);
    // Comparing the points compares their references, so reading must find the held entries again
    // instead of making new ones.
    EXPECT_EQ(pointsOf(reread), pointsOf(list));
}

} // namespace

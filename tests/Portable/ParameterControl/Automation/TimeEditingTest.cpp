#include "AutomationTestSupport.h"
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using automationtest::ListSpy;
using automationtest::parseXml;
using automationtest::pointsOf;
using automationtest::setPoints;
using automationtest::writtenXml;

template <class List>
struct EditCase
{
    const char* name;
    std::vector<typename List::Point> before;
    std::function<void(List&)> edit;
    std::vector<typename List::Point> after;
};

template <class List>
void runEdits(const std::vector<EditCase<List>>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        List list;
        setPoints(list, c.before);
        ListSpy spy(list);
        const int32_t revision = list.revision();
        c.edit(list);
        EXPECT_EQ(pointsOf(list), c.after);
        // Every change goes through the notified edits, one revision each.
        EXPECT_EQ(list.revision() - revision, static_cast<int32_t>(spy.events.size()));
        if (c.before == c.after) {
            EXPECT_TRUE(spy.events.empty());
        }
    }
}

constexpr bool F = false;
constexpr bool T = true;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(DiscreteTimeEditing, InsertDeleteAndClear)
{
    using L = BoolTimepoints;
    const std::vector<BoolTimepoint> three = {{0, F}, {4, T}, {8, F}};
    runEdits<L>({
        {"insert at a point: it stays", three, [](L& l) { l.insertTime(4, 2); }, {{0, F}, {4, T}, {10, F}}},
        {"insert after the last point", three, [](L& l) { l.insertTime(9, 2); }, three},
        {"delete 2..6", three, [](L& l) { l.deleteTime(2, 6); }, {{0, F}, {2, T}, {4, F}}},
        {"delete a span without points", three, [](L& l) { l.deleteTime(5, 7); }, {{0, F}, {4, T}, {6, F}}},
        {"delete up to the last point", three, [](L& l) { l.deleteTime(2, 8); }, {{0, F}, {2, F}}},
        {"delete from a point, over none", three, [](L& l) { l.deleteTime(4, 6); }, {{0, F}, {4, T}, {6, F}}},
        {"delete from a point, over one: it goes",
         {{0, F}, {2, T}, {4, F}, {8, T}},
         [](L& l) { l.deleteTime(2, 5); },
         {{0, F}, {2, F}, {5, T}}},
        {"delete after the last point", three, [](L& l) { l.deleteTime(8, 10); }, three},
        {"clear 2..6", three, [](L& l) { l.clearTimeRange(2, 6); }, {{0, F}, {6, T}, {8, F}}},
        {"clear from a point", three, [](L& l) { l.clearTimeRange(4, 9); }, {{0, F}, {9, F}}},
        {"clear a span without points", three, [](L& l) { l.clearTimeRange(5, 7); }, three},
        {"clear after the last point", three, [](L& l) { l.clearTimeRange(8, 9); }, three},
        {"reversed span", three, [](L& l) { l.deleteTime(6, 2); }, three},
        {"not finite", three, [](L& l) { l.insertTime(nan, 2); }, three},
        {"negative duration", three, [](L& l) { l.insertTime(1, -2); }, three},
    });
}

TEST(ContinuousTimeEditing, InsertDeleteAndClear)
{
    using L = DoubleTimepoints;
    const std::vector<DoubleTimepoint> ramp = {{0, 0}, {10, 10}};
    const std::vector<DoubleTimepoint> peak = {{0, 0}, {4, 4}, {8, 0}};
    runEdits<L>({
        {"insert holds the value",
         ramp,
         [](L& l) { l.insertTime(5, 3); },
         {{0, 0}, {5, 5}, {8, 5}, {13, 10}}},
        {"insert at a point",
         {{0, 0}, {5, 5}, {10, 10}},
         [](L& l) { l.insertTime(5, 3); },
         {{0, 0}, {5, 5}, {8, 5}, {13, 10}}},
        {"insert at the last point", ramp, [](L& l) { l.insertTime(10, 3); }, ramp},
        {"delete jumps to the value at the end",
         peak,
         [](L& l) { l.deleteTime(2, 6); },
         {{0, 0}, {2, 2}, {2, 2}, {4, 0}}},
        {"delete past the last point",
         peak,
         [](L& l) { l.deleteTime(6, 12); },
         {{0, 0}, {4, 4}, {6, 2}, {6, 0}}},
        {"delete after the last point", peak, [](L& l) { l.deleteTime(8, 9); }, peak},
        {"clear runs straight", peak, [](L& l) { l.clearTimeRange(2, 6); }, {{0, 0}, {2, 2}, {6, 2}, {8, 0}}},
        {"clear after the last point", peak, [](L& l) { l.clearTimeRange(9, 12); }, peak},
        {"empty list", {}, [](L& l) { l.deleteTime(0, 4); }, {}},
    });
}

TEST(TriggerTimeEditing, InsertDeleteAndClear)
{
    using L = TriggerTimepoints;
    const auto at = [](std::initializer_list<double> times) {
        std::vector<TriggerTimepoint> points;
        for (double t : times)
            points.push_back({t, {}});
        return points;
    };
    runEdits<L>({
        {"insert", at({4, 6, 8}), [](L& l) { l.insertTime(4, 2); }, at({4, 8, 10})},
        {"clear keeps start, drops end", at({4, 6, 8}), [](L& l) { l.clearTimeRange(4, 8); }, at({4})},
        {"clear to beyond the last", at({4, 6, 8}), [](L& l) { l.clearTimeRange(5, 20); }, at({4})},
        {"delete", at({4, 6, 8}), [](L& l) { l.deleteTime(4, 6); }, at({4, 6})},
        {"delete a span without triggers", at({4, 8}), [](L& l) { l.deleteTime(5, 7); }, at({4, 6})},
        {"delete to beyond the last", at({4, 6, 8}), [](L& l) { l.deleteTime(5, 20); }, at({4})},
        {"delete after the last", at({4, 6, 8}), [](L& l) { l.deleteTime(8, 9); }, at({4, 6, 8})},
    });
}

// A clipping as the selection writes it: the range of a source list inside
// an "automation-clipping" element.
template <class List>
automationtest::ParsedXml clipping(const List& source, double start, double end)
{
    return parseXml("<automation-clipping>" +
                    writtenXml([&](XmlWriter& w) { source.writeRangeXml(w, start, end); }) +
                    "</automation-clipping>");
}

TEST(PasteSplicing, EachFamilyTakesTheClippingOverTheSpan)
{
    {
        // The pasted start value takes over at 3; the old value at 5 goes on at 7.
        BoolTimepoints source;
        setPoints(source, {{0, T}, {2, F}});
        BoolTimepoints target;
        setPoints(target, {{0, F}, {10, T}});
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 0, 4).root, 3, 5, 4));
        EXPECT_EQ(pointsOf(target), (std::vector<BoolTimepoint>{{0, F}, {3, T}, {5, F}, {7, F}, {12, T}}));
    }
    {
        // The pins and the pasted boundary points stay: steps at 3 and 7.
        DoubleTimepoints source;
        setPoints(source, {{0, 0}, {4, 4}, {8, 0}});
        DoubleTimepoints target;
        setPoints(target, {{0, 0}, {10, 10}});
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 2, 6).root, 3, 5, 4));
        EXPECT_EQ(pointsOf(target),
                  (std::vector<DoubleTimepoint>{{0, 0}, {3, 3}, {3, 2}, {5, 4}, {7, 2}, {7, 5}, {12, 10}}));
    }
    {
        // The clipping's boundary triggers are dropped.
        TriggerTimepoints source;
        setPoints(source, {{10, {}}, {11, {}}});
        TriggerTimepoints target;
        setPoints(target, {{1, {}}, {4, {}}, {6, {}}, {9, {}}});
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 9, 12).root, 3, 7, 3));
        EXPECT_EQ(pointsOf(target), (std::vector<TriggerTimepoint>{{1, {}}, {4, {}}, {5, {}}, {8, {}}}));
    }
    {
        // Pasting into a zero-length span inserts time.
        DoubleTimepoints source;
        setPoints(source, {{0, 7}, {2, 7}});
        DoubleTimepoints target;
        setPoints(target, {{0, 0}, {10, 10}});
        EXPECT_TRUE(target.replaceRangeFromXml(clipping(source, 0, 2).root, 4, 4, 2));
        EXPECT_EQ(pointsOf(target),
                  (std::vector<DoubleTimepoint>{{0, 0}, {4, 4}, {4, 7}, {6, 7}, {6, 4}, {12, 10}}));
    }
}

// The clipboard may have been written by another program: a clipping that
// does not fit is refused before anything changes.
TEST(PasteSplicing, AClippingThatDoesNotMatchIsRefused)
{
    struct Case
    {
        const char* name;
        std::string clipping;
        double duration;
    };
    const Case cases[] = {
        {"another list type",
         "<automation-clipping><bool-timepoints>0 1\n4 0\n</bool-timepoints></automation-clipping>", 4},
        {"no element", "<automation-clipping/>", 4},
        {"a single point",
         "<automation-clipping><double-timepoints>0 1</double-timepoints></automation-clipping>", 4},
        {"nothing readable",
         "<automation-clipping><double-timepoints>x y</double-timepoints></automation-clipping>", 4},
        {"beyond its length",
         "<automation-clipping><double-timepoints>0 1\n9 2</double-timepoints></automation-clipping>", 4},
        {"before zero",
         "<automation-clipping><double-timepoints>-1 1\n4 2</double-timepoints></automation-clipping>", 4},
        {"negative length",
         "<automation-clipping><double-timepoints>0 1\n0 2</double-timepoints></automation-clipping>", -1},
        {"length not finite",
         "<automation-clipping><double-timepoints>0 1\n4 2</double-timepoints></automation-clipping>", nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseXml(c.clipping);
        const std::vector<DoubleTimepoint> before = {{0, 0}, {10, 10}};
        DoubleTimepoints doubles;
        setPoints(doubles, before);
        BoolTimepoints bools;
        setPoints(bools, {{0, F}, {10, T}});
        TriggerTimepoints triggers;
        setPoints(triggers, {{1, {}}});
        ListSpy spy(doubles);
        const int32_t revision = doubles.revision();
        EXPECT_FALSE(doubles.replaceRangeFromXml(parsed.root, 2, 6, c.duration));
        EXPECT_EQ(pointsOf(doubles), before);
        EXPECT_EQ(doubles.revision(), revision);
        EXPECT_TRUE(spy.events.empty());
        if (std::string(c.name) != "another list type") {
            EXPECT_FALSE(bools.replaceRangeFromXml(parsed.root, 2, 6, c.duration));
            EXPECT_EQ(bools.pointCount(), 2);
        }
        EXPECT_FALSE(triggers.replaceRangeFromXml(parsed.root, 2, 6, c.duration));
        EXPECT_EQ(triggers.pointCount(), 1);
    }
}

} // namespace

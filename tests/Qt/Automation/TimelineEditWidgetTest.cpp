// The edit widget on a real widget offscreen: time and pixels, the grid
// density and markings of real time-signature lists, snapping by kind, and
// the selection edges.

#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Qt/Automation/VLTimelineQuantizer.h"

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"

#include "Qt/Widgets/VLToolTipLabel.h"
#include "Support/ManualWidgetClock.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPaintEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A widget whose inner area is width - 10 pixels wide (margins 5), showing
// [start, end], editable everywhere.
struct Lane
{
    VLTimelineEditWidget widget;

    Lane(int width, double start, double end, int height = 60)
    {
        widget.resize(width, height);
        widget.setVisibleRange(start, end);
        widget.setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
    }
};

struct Signatures
{
    TimeSignaturePool pool;
    TimeSignatureTimepoints list;

    Signatures() { pool.addStandardEntries(); }
    TimeSignatureRef signature(int numerator, int denominator) { return pool.timeSignature(numerator, denominator); }
    void add(double time, TimeSignatureRef signature) { list.insertPoint(TimeSignatureTimepoint{time, signature}); }
};

TEST(TimelineEditWidgetTest, StartsAsTheLanesExpect)
{
    VLTimelineEditWidget widget;
    EXPECT_EQ(widget.selectionStartTime(), 0.0);
    EXPECT_EQ(widget.selectionEndTime(), 0.0);
    EXPECT_TRUE(widget.isSelectionShown());
    EXPECT_EQ(widget.timeSignatureSequence(), nullptr);
    EXPECT_EQ(widget.quantizer()->kind(), VLTimelineQuantizer::NoSnappingKind);
    EXPECT_EQ(widget.visibleStartTime(), 0.0);
    EXPECT_EQ(widget.visibleEndTime(), 1.0);
    EXPECT_EQ(widget.activeEndTime(), 1.0);
    EXPECT_EQ(widget.leftMargin() + widget.topMargin() + widget.rightMargin() + widget.bottomMargin(), 20);
    EXPECT_FALSE(widget.isGridShown());
    EXPECT_FALSE(widget.isPlaybackCursorShown());
    EXPECT_TRUE(widget.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(widget.autoFillBackground());
}

TEST(TimelineEditWidgetTest, TimeToXAndBack)
{
    struct Case
    {
        int width;
        double start, end;
        double time;
        double x;
    };
    const Case cases[] = {
        {210, 0.0, 100.0, 0.0, 5.499},       {210, 0.0, 100.0, 50.0, 105.499},
        {210, 0.0, 100.0, 100.0, 205.499},   {210, 0.0, 100.0, -10.0, -14.501},
        {110, 96.0, 192.0, 144.0, 55.499},   {410, -48.0, 48.0, 0.0, 205.499},
        {1010, 0.0, 1.0e6, 5.0e5, 505.499},
    };
    for (const Case& c : cases) {
        Lane lane(c.width, c.start, c.end);
        EXPECT_NEAR(lane.widget.timeToX(c.time), c.x, 1e-9) << c.width << " " << c.time;
        EXPECT_NEAR(lane.widget.xToTime(c.x), c.time, 1e-6) << c.width << " " << c.time;
    }

    // Without inner width every x is the visible start.
    for (int width : {10, 6, 0}) {
        Lane lane(width, 30.0, 40.0);
        ASSERT_LE(lane.widget.innerWidth(), 0);
        for (double x : {-5.0, 0.0, 5.0, 100.0})
            EXPECT_EQ(lane.widget.xToTime(x), 30.0) << width;
    }
}

TEST(TimelineEditWidgetTest, RefusesAnEmptyReversedOrUnboundedVisibleSpan)
{
    Lane lane(210, 0.0, 100.0);
    EXPECT_FALSE(lane.widget.setVisibleRange(50.0, 50.0));
    // Reversed, later times would lie left: the grid walks toward the right
    // edge would never reach it.
    EXPECT_FALSE(lane.widget.setVisibleRange(100.0, 0.0));
    EXPECT_FALSE(lane.widget.setVisibleRange(0.0, INFINITY));
    EXPECT_FALSE(lane.widget.setVisibleRange(NAN, 1.0));
    EXPECT_EQ(lane.widget.visibleStartTime(), 0.0);
    EXPECT_EQ(lane.widget.visibleEndTime(), 100.0);
    EXPECT_TRUE(lane.widget.setVisibleRange(10.0, 20.0));
    EXPECT_EQ(lane.widget.visibleEndTime(), 20.0);
}

TEST(TimelineEditWidgetTest, ActiveRangePixelsAreClampedToTheWidgetAndOrdered)
{
    Lane lane(210, 0.0, 100.0); // 2 pixels a clock
    lane.widget.setActiveRange(-50.0, 40.0);
    int left = -1;
    int right = -1;
    lane.widget.activeRangePixels(left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 85);
    lane.widget.setActiveRange(60.0, 1.0e9);
    lane.widget.activeRangePixels(left, right);
    EXPECT_EQ(left, 125);
    EXPECT_EQ(right, 210);
    EXPECT_EQ(lane.widget.clampToActiveRange(10.0), 60.0);
    EXPECT_EQ(lane.widget.clampToActiveRange(70.5), 70.5);
}

// The density the drawn grid (12 pixels apart) and snapping (2 pixels) choose
// for one signature at a zoom given as pixels per clock.
TEST(TimelineEditWidgetTest, GridDensityFollowsTheZoom)
{
    Signatures s;
    struct Case
    {
        const char* what;
        int numerator, denominator;
        double pixelsPerClock;
        double minimumSpacing;
        DrawingParameters expected;
    };
    const Case cases[] = {
        // 48, 16, 8 and 4 lines would be under 1, 2.5, 5 and 10 pixels apart.
        {"40-pixel quarter", 4, 4, 40.0 / 24.0, 12.0, {12.0, 2, 0, 0}},
        {"200-pixel quarter", 4, 4, 200.0 / 24.0, 12.0, {1.5, 16, 0, 0}},
        {"600-pixel quarter", 4, 4, 25.0, 12.0, {0.5, 48, 0, 0}},
        {"12.5-pixel quarter", 4, 4, 12.5 / 24.0, 12.0, {24.0, 1, 0, 0}},
        // 9/8: eighths of 12 clocks.
        {"18-pixel eighth in 9/8", 9, 8, 1.5, 12.0, {12.0, 1, 0, 0}},
        {"36-pixel eighth in 9/8", 9, 8, 3.0, 12.0, {6.0, 2, 0, 0}},
        // Pulses under 12 pixels: the next level up, when shorter than a bar.
        {"6-pixel eighths in 12/8", 12, 8, 0.5, 12.0, {12.0, 1, 1, 0}},
        {"10-pixel quarters in 4/4", 4, 4, 10.0 / 24.0, 12.0, {0.0, 0, -1, 1}},
        // Bars under 12 pixels: every 5th bar, or every 10 k-th.
        {"3-pixel bars", 4, 4, 3.0 / 96.0, 12.0, {0.0, 0, -1, 5}},
        {"1-pixel bars", 4, 4, 1.0 / 96.0, 12.0, {0.0, 0, -1, 20}},
        {"0.5-pixel bars", 4, 4, 0.5 / 96.0, 12.0, {0.0, 0, -1, 30}},
        {"0.013-pixel bars", 4, 4, 0.013 / 96.0, 12.0, {0.0, 0, -1, 930}},
        // Snapping's 2 pixels: bars of 4 pixels are all still there.
        {"4-pixel bars for snapping", 4, 4, 4.0 / 96.0, 2.0, {0.0, 0, -1, 1}},
        {"1-pixel bars for snapping", 4, 4, 1.0 / 96.0, 2.0, {0.0, 0, -1, 5}},
    };
    for (const Case& c : cases) {
        // 1000 inner pixels.
        Lane lane(1010, 0.0, 1000.0 / c.pixelsPerClock);
        DrawingParameters d;
        lane.widget.computeGridDrawingParameters(*s.signature(c.numerator, c.denominator), c.minimumSpacing, &d);
        EXPECT_DOUBLE_EQ(d.spacingIncrementClocks, c.expected.spacingIncrementClocks) << c.what;
        EXPECT_EQ(d.gridLinesPerBasicPulse, c.expected.gridLinesPerBasicPulse) << c.what;
        EXPECT_EQ(d.lowestPulseLevelToDraw, c.expected.lowestPulseLevelToDraw) << c.what;
        EXPECT_EQ(d.cycleStride, c.expected.cycleStride) << c.what;
    }
}

TEST(TimelineEditWidgetTest, AChangeInTheMiddleOfTheViewStartsANewSegmentAtItsX)
{
    Signatures s;
    s.add(0.0, s.signature(4, 4));
    s.add(100.0, s.signature(3, 4)); // in the middle of the second 4/4 bar
    Lane lane(410, 0.0, 400.0);      // a clock a pixel
    lane.widget.setTimeSignatureSequence(&s.list);

    std::vector<GridMarking> markings;
    lane.widget.computeGridMarkings(lane.widget.rect(), &markings, 12);
    ASSERT_FALSE(markings.empty());
    std::vector<double> times;
    for (std::size_t i = 0; i < markings.size(); ++i) {
        times.push_back(markings[i].time);
        EXPECT_EQ(markings[i].x, static_cast<int>(lane.widget.timeToX(markings[i].time)));
        if (i > 0) {
            EXPECT_LT(markings[i - 1].x, markings[i].x);
        }
    }
    // 4/4 at 2 lines a pulse up to the change, then 3/4 from it.
    const std::vector<double> expected = {0,   12,  24,  36,  48,  60,  72,  84,  96,  100, 112, 124, 136,
                                          148, 160, 172, 184, 196, 208, 220, 232, 244, 256, 268, 280, 292,
                                          304, 316, 328, 340, 352, 364, 376, 388, 400, 412};
    EXPECT_EQ(times, expected);
    auto at = [&](double time) {
        for (const GridMarking& m : markings)
            if (m.time == time)
                return m;
        ADD_FAILURE() << "no marking at " << time;
        return GridMarking{};
    };
    EXPECT_TRUE(at(96).barStart);
    EXPECT_EQ(at(96).labelFormat, 15);
    EXPECT_EQ(at(100).x, 105);
    EXPECT_TRUE(at(100).barStart);
    EXPECT_TRUE(at(172).barStart); // a 3/4 bar later
    EXPECT_FALSE(at(148).barStart);
    EXPECT_EQ(at(148).level, 0);
    EXPECT_EQ(at(112).level, -1);
    EXPECT_EQ(at(112).labelFormat, 0);
}

TEST(TimelineEditWidgetTest, SparseBarsKeepTheSegmentStartAndEveryFifthBar)
{
    Signatures s;
    s.add(0.0, s.signature(4, 4));
    // 4 pixels a bar: under 12, five bars are 20.
    Lane lane(410, 0.0, 9600.0);
    lane.widget.setTimeSignatureSequence(&s.list);
    std::vector<GridMarking> markings;
    lane.widget.computeGridMarkings(lane.widget.rect(), &markings, 12);
    ASSERT_GE(markings.size(), 3u);
    EXPECT_EQ(markings[0].time, 0.0);
    EXPECT_EQ(markings[1].time, 4 * 96.0);
    EXPECT_EQ(markings[2].time, 9 * 96.0);
    for (const GridMarking& m : markings) {
        EXPECT_TRUE(m.barStart);
        EXPECT_EQ(m.labelFormat, 9);
        EXPECT_EQ(m.level, 1);
    }
}

// A document decides where its signatures change and how long their bars
// are: a first change far right of a zoomed-out view, or bars so short
// that even the sparsest stride of bars falls within one pixel. The grid is
// still found column by column, one line to a column at most.
TEST(TimelineEditWidgetTest, SparseBarsAreFoundByColumnHoweverShortOrDistantTheBars)
{
    TimeSignaturePool pool;
    pool.addStandardEntries();
    const TimeSignatureRef shortest = TimeSignaturePool::parse("2147483647", pool, "1");
    ASSERT_TRUE(shortest);
    struct Case
    {
        const char* what;
        TimeSignatureRef signature;
        double changeTime;
        double visibleEnd; // over 1000 inner pixels
        int margin;
        int firstX, lastX; // a line in every column between; none when firstX > lastX
    };
    const Case cases[] = {
        // 4/4 bars of 4.8 pixels: every 5th bar; the only change lies a
        // million screens to the right.
        {"first change far right", pool.timeSignature(4, 4), 1.0e13, 20000.0, 12, 1, 0},
        // Bars of 96/2147483647 clocks over 10^12 clocks: a thousand million
        // bars to a line, and still hundreds of lines to a pixel.
        {"shortest bars, drawn", shortest, 0.0, 1.0e12, 12, 5, 1020},
        {"shortest bars, snapping", shortest, 0.0, 1.0e12, 2, 5, 1010},
    };
    for (const Case& c : cases) {
        TimeSignatureTimepoints list;
        list.insertPoint({c.changeTime, c.signature});
        Lane lane(1010, 0.0, c.visibleEnd);
        lane.widget.setTimeSignatureSequence(&list);
        std::vector<GridMarking> all;
        lane.widget.computeGridMarkings(lane.widget.rect(), &all, c.margin);
        std::vector<GridMarking> markings;
        for (const GridMarking& m : all)
            if (m.x >= -c.margin && m.x < lane.widget.width() + c.margin)
                markings.push_back(m);
        if (c.firstX > c.lastX) {
            EXPECT_TRUE(markings.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(markings.size(), static_cast<std::size_t>(c.lastX - c.firstX + 1)) << c.what;
        for (std::size_t i = 0; i < markings.size(); ++i) {
            EXPECT_EQ(markings[i].x, c.firstX + static_cast<int>(i)) << c.what;
            EXPECT_TRUE(markings[i].barStart) << c.what;
            if (i > 0) {
                EXPECT_LT(markings[i - 1].time, markings[i].time) << c.what;
            }
        }
    }
}

TEST(TimelineEditWidgetTest, SnapsByTheQuantizersKind)
{
    Signatures s;
    s.add(0.0, s.signature(4, 4));
    RhythmicUnitPool units;
    units.addStandardUnits();
    RhythmicUnitTimelineQuantizer visibleGrid(RhythmicUnit::visibleGrid());
    RhythmicUnitTimelineQuantizer bars(RhythmicUnit::bars());
    RhythmicUnitTimelineQuantizer beats(RhythmicUnit::beats());
    RhythmicUnitTimelineQuantizer eighths(units.rhythmicUnit(1, 8, 1, 1));
    struct Case
    {
        const char* what;
        VLTimelineQuantizer* quantizer;
        double visibleEnd; // over 400 inner pixels
        bool gridShown;
        double time;
        double expected;
        Signatures* list = nullptr; // s when null
    };
    Signatures far;
    far.add(1.0e13, far.signature(4, 4));
    const Case cases[] = {
        // A clock a pixel: the drawn grid has 2 lines a pulse.
        {"visible grid, hidden", &visibleGrid, 400.0, false, 13.7, 13.7},
        {"visible grid", &visibleGrid, 400.0, true, 13.7, 12.0},
        {"visible grid", &visibleGrid, 400.0, true, 19.0, 24.0},
        {"bars", &bars, 400.0, false, 50.0, 96.0},
        {"bars", &bars, 400.0, false, 40.0, 0.0},
        {"beats skip subdivisions", &beats, 400.0, false, 13.7, 24.0},
        {"beats", &beats, 400.0, false, 11.0, 0.0},
        {"eighths", &eighths, 400.0, false, 13.7, 12.0},
        {"no quantizer", NullTimelineQuantizer::instance(), 400.0, true, 13.7, 13.7},
        // 4 pixels a bar: the drawn grid keeps every 5th bar, snapping to
        // bars still reaches every bar.
        {"visible sparse grid", &visibleGrid, 9600.0, true, 300.0, 384.0},
        {"bars at 4 pixels", &bars, 9600.0, false, 300.0, 288.0},
        // Closer than 2 pixels, bars attract as the sparse grid draws them.
        {"bars at 1 pixel", &bars, 38400.0, false, 300.0, 384.0},
        // The first found wins on equal distance.
        {"bars halfway", &bars, 400.0, false, 48.0, 0.0},
        // Where the only change lies far right of a sparse view, nothing in
        // the view attracts.
        {"visible grid, change far right", &visibleGrid, 9600.0, true, 300.0, 300.0, &far},
        {"bars, change far right", &bars, 38400.0, false, 300.0, 300.0, &far},
    };
    for (const Case& c : cases) {
        Lane lane(410, 0.0, c.visibleEnd);
        lane.widget.setTimeSignatureSequence(c.list != nullptr ? &c.list->list : &s.list);
        lane.widget.setQuantizer(c.quantizer);
        lane.widget.setGridShown(c.gridShown);
        EXPECT_DOUBLE_EQ(lane.widget.snapTimeToGrid(c.time), c.expected) << c.what << " " << c.time;
    }
}

// Random time-signature lists, with changes at equal times and within a
// pixel of each other, at random zooms: the markings rise strictly, and every
// change in view opens its segment with a bar line at its own x.
TEST(TimelineEditWidgetTest, MarkingsOfRandomSignatureListsRiseStrictly)
{
    TimeSignaturePool pool;
    pool.addStandardEntries();
    std::vector<TimeSignatureRef> signatures;
    for (auto [n, d] : {std::pair{4, 4}, {3, 4}, {6, 8}, {7, 8}, {12, 8}, {5, 16}, {2, 2}, {13, 8}})
        signatures.push_back(pool.timeSignature(n, d));
    signatures.push_back(TimeSignaturePool::parse("8", pool, "3+2+2"));
    signatures.push_back(TimeSignaturePool::parse("8/3", pool, "5"));
    for (TimeSignatureRef ref : signatures)
        ASSERT_TRUE(ref);

    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 300; ++round) {
        const double pixelsPerClock = std::pow(10.0, -4.0 + 6.0 * unit(random));
        const int width = 50 + static_cast<int>(unit(random) * 900);
        const double inner = width - 10;
        const double span = inner / pixelsPerClock;
        const double start = (unit(random) - 0.2) * 4 * span;
        Lane lane(width, start, start + span);

        TimeSignatureTimepoints list;
        double t = 0.0;
        const int changes = 1 + static_cast<int>(unit(random) * 12);
        for (int i = 0; i < changes; ++i) {
            list.insertPoint({t, signatures[random() % signatures.size()]});
            const double pick = unit(random);
            if (pick < 0.2)
                ; // the next change at the same time
            else if (pick < 0.4)
                t += unit(random) * 0.9 / pixelsPerClock; // within a pixel
            else
                t += std::floor(unit(random) * 1.5 * span);
        }
        lane.widget.setTimeSignatureSequence(&list);
        const int margin = round % 2 == 0 ? 12 : 2;
        std::vector<GridMarking> markings;
        lane.widget.computeGridMarkings(lane.widget.rect(), &markings, margin);

        SCOPED_TRACE(testing::Message() << "round " << round << " pixels/clock " << pixelsPerClock << " width "
                                        << width << " start " << start);
        for (std::size_t i = 1; i < markings.size(); ++i) {
            ASSERT_LT(markings[i - 1].x, markings[i].x) << i;
            ASSERT_LT(markings[i - 1].time, markings[i].time) << i;
        }
        const int left = -margin;
        const int right = width - 1 + margin;
        for (int i = 0; i < list.pointCount(); ++i) {
            const double time = list.point(i).time;
            const int x = static_cast<int>(lane.widget.timeToX(time));
            const bool lastInItsColumn =
                i + 1 == list.pointCount() || static_cast<int>(lane.widget.timeToX(list.point(i + 1).time)) != x;
            if (x < left || x >= right || !lastInItsColumn)
                continue;
            bool found = false;
            for (const GridMarking& m : markings)
                found = found || (m.x == x && m.time == time && m.barStart);
            EXPECT_TRUE(found) << "change " << i << " at " << time << " (x " << x << ")";
        }
    }
}

TEST(TimelineEditWidgetTest, PlainGridSpacingDoublesFromThreeClocks)
{
    struct Case
    {
        double visibleEnd; // over 200 inner pixels
        double spacing;
    };
    const Case cases[] = {{200.0, 24.0}, {40.0, 3.0}, {100.0, 12.0}, {2000.0, 192.0}};
    for (const Case& c : cases) {
        Lane lane(210, 0.0, c.visibleEnd);
        EXPECT_EQ(lane.widget.plainGridSpacing(), c.spacing) << c.visibleEnd;
    }
}

TEST(TimelineEditWidgetTest, SelectionEdgesSwapWhenDraggedPastEachOther)
{
    Lane lane(1010, 0.0, 1000.0); // a clock a pixel; t = x - 5.499
    VLTimelineEditWidget& w = lane.widget;
    QSignalSpy initiated(&w, &VLTimelineEditWidget::selectionEditInitiated);
    QSignalSpy updated(&w, &VLTimelineEditWidget::selectionEditUpdated);
    auto at = [&](int x) { return w.xToTime(x); };

    EXPECT_EQ(w.beginSelectionDrag(QPoint(305, 10), Qt::NoModifier), 3);
    EXPECT_EQ(w.selectionStartTime(), at(305));
    EXPECT_EQ(w.selectionEndTime(), at(305));
    ASSERT_EQ(initiated.count(), 1);
    EXPECT_EQ(initiated[0][1].value<QPoint>(), QPoint(305, 10));

    struct Step
    {
        bool startEdge;
        int x;
        int edge;
        int startX, endX;
    };
    const Step steps[] = {
        {false, 505, 3, 305, 505}, // the end moves right
        {true, 405, 2, 405, 505},  // the start moves right, still before the end
        {true, 605, 3, 505, 605},  // past the end: the edges swap, the end is dragged now
        {false, 205, 2, 205, 505}, // back past the new start: they swap again
        {true, 505, 2, 505, 505},  // onto the end: still the start edge
    };
    for (const Step& s : steps) {
        const int edge = s.startEdge ? w.dragSelectionStart(QPoint(s.x, 0), Qt::NoModifier)
                                     : w.dragSelectionEnd(QPoint(s.x, 0), Qt::NoModifier);
        EXPECT_EQ(edge, s.edge) << s.x;
        EXPECT_EQ(w.selectionStartTime(), at(s.startX)) << s.x;
        EXPECT_EQ(w.selectionEndTime(), at(s.endX)) << s.x;
    }
    EXPECT_EQ(updated.count(), 5);

    // Shift extends the nearer side: before the start moves the start.
    w.showSelection(at(305), at(505));
    EXPECT_EQ(w.beginSelectionDrag(QPoint(105, 0), Qt::ShiftModifier), 2);
    EXPECT_EQ(w.selectionStartTime(), at(105));
    EXPECT_EQ(w.selectionEndTime(), at(505));
    EXPECT_EQ(w.beginSelectionDrag(QPoint(705, 0), Qt::ShiftModifier), 3);
    EXPECT_EQ(w.selectionStartTime(), at(105));
    EXPECT_EQ(w.selectionEndTime(), at(705));

    // Times are clamped to the active range, before and after snapping.
    w.setActiveRange(100.0, 600.0);
    EXPECT_EQ(w.dragSelectionEnd(QPoint(900, 0), Qt::NoModifier), 3);
    EXPECT_EQ(w.selectionEndTime(), 600.0);
    EXPECT_EQ(w.beginSelectionDrag(QPoint(-50, 0), Qt::NoModifier), 3);
    EXPECT_EQ(w.selectionStartTime(), 100.0);
}

TEST(TimelineEditWidgetTest, SelectionDragsSnapToTheGrid)
{
    Signatures s;
    s.add(0.0, s.signature(4, 4));
    RhythmicUnitTimelineQuantizer bars(RhythmicUnit::bars());
    Lane lane(410, 0.0, 400.0);
    lane.widget.setTimeSignatureSequence(&s.list);
    lane.widget.setQuantizer(&bars);
    lane.widget.beginSelectionDrag(QPoint(30, 0), Qt::NoModifier);
    EXPECT_EQ(lane.widget.selectionStartTime(), 0.0);
    lane.widget.dragSelectionEnd(QPoint(160, 0), Qt::NoModifier);
    EXPECT_EQ(lane.widget.selectionEndTime(), 192.0);
}

TEST(TimelineEditWidgetTest, SelectionRectangleIsLimitedToTheExposedColumns)
{
    Lane lane(410, 0.0, 400.0, 50);
    lane.widget.showSelection(100.0, 200.0); // columns 105 to 205
    bool nonEmpty = false;
    struct Case
    {
        QRect exposed;
        bool nonEmpty;
        int left, right;
    };
    const Case cases[] = {
        {QRect(0, 0, 410, 50), true, 105, 205},
        {QRect(150, 0, 20, 50), true, 150, 169},
        {QRect(300, 0, 50, 50), false, 0, 0},
    };
    for (const Case& c : cases) {
        const QRect r = lane.widget.selectionRectIn(c.exposed, nonEmpty);
        EXPECT_EQ(nonEmpty, c.nonEmpty) << c.exposed.left();
        if (c.nonEmpty) {
            EXPECT_EQ(r.left(), c.left);
            EXPECT_EQ(r.right(), c.right);
            EXPECT_EQ(r.top(), 0);
            EXPECT_EQ(r.bottom(), 49);
        }
    }
    lane.widget.hideSelection();
    EXPECT_TRUE(lane.widget.selectionRectIn(lane.widget.rect(), nonEmpty).isNull());
    EXPECT_FALSE(nonEmpty);
    // An empty selection has no rectangle.
    lane.widget.showSelection(100.0, 100.0);
    lane.widget.selectionRectIn(lane.widget.rect(), nonEmpty);
    EXPECT_FALSE(nonEmpty);
}

class CancellingLane : public VLTimelineEditWidget
{
public:
    int cancels = 0;
    void cancelManipulation() override { ++cancels; }
};

TEST(TimelineEditWidgetTest, EscapeCancelsAndDisablingIsAnnounced)
{
    CancellingLane lane;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    lane.keyPressed(&other);
    EXPECT_EQ(lane.cancels, 0);
    lane.keyPressed(&escape);
    EXPECT_EQ(lane.cancels, 1);

    QSignalSpy disabled(&lane, &VLTimelineEditWidget::disabled);
    lane.setEnabled(false);
    EXPECT_EQ(disabled.count(), 1);
    lane.setEnabled(true);
    EXPECT_EQ(disabled.count(), 1);
}

TEST(TimelineEditWidgetTest, TimeTextsFollowTheSignatures)
{
    Signatures s;
    s.add(0.0, s.signature(3, 4));
    Lane lane(410, 0.0, 400.0);
    EXPECT_TRUE(lane.widget.timeToText(72.0, 9).isEmpty());
    lane.widget.setTimeSignatureSequence(&s.list);
    EXPECT_EQ(lane.widget.timeToText(72.0, 9), QStringLiteral("2"));
    EXPECT_EQ(lane.widget.timeToText(96.0, 11), QStringLiteral("2·2"));
}

TEST(TimelineEditWidgetTest, PlaybackCursorFollowsItsTime)
{
    Lane lane(410, 0.0, 400.0);
    lane.widget.updatePlaybackCursorX();
    // Far left of any view until the transport moves.
    EXPECT_LT(lane.widget.playbackCursorX(), -1000);
    lane.widget.setPlaybackTime(200.0);
    lane.widget.refreshPlaybackCursor();
    EXPECT_EQ(lane.widget.playbackCursorX(), 205);
    EXPECT_TRUE(lane.widget.playbackCursorIntersects(QRect(205, 0, 1, 1)));
    EXPECT_TRUE(lane.widget.playbackCursorIntersects(QRect(200, 0, 5, 1))); // right + 1
    EXPECT_FALSE(lane.widget.playbackCursorIntersects(QRect(206, 0, 5, 1)));
    // A shown lane follows its width at once.
    lane.widget.show();
    lane.widget.resize(810, 60);
    EXPECT_EQ(lane.widget.playbackCursorX(), 405);
}

// The tool tip waits for the current event to end, then shows next to the
// item and follows it; cleared, it goes after the label's hide delay.
TEST(TimelineEditWidgetTest, ToolTipsAreQueuedAndPlacedRightOfTheItem)
{
    ManualWidgetClock clock;
    VLToolTipLabel* label = VLToolTipLabel::instance();
    label->setClock(clock);
    label->hide();
    Lane lane(410, 0.0, 400.0);
    lane.widget.move(100, 100);
    lane.widget.show();
    QApplication::processEvents(); // the window's activation would hide the label

    lane.widget.requestToolTip(QRect(50, 10, 8, 8), 80, QStringLiteral("2\n0.500000"));
    EXPECT_FALSE(label->isVisible());
    QApplication::processEvents();
    ASSERT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("2\n0.500000"));
    const QPoint item = lane.widget.mapToGlobal(QPoint(58, 10));
    EXPECT_EQ(label->frameGeometry().topLeft(), item);
    EXPECT_GE(label->minimumTextWidth(), 80);

    lane.widget.requestToolTipUpdate(QRect(150, 20, 8, 8), QStringLiteral("3"));
    QApplication::processEvents();
    EXPECT_EQ(label->text(), QStringLiteral("3"));
    EXPECT_EQ(label->frameGeometry().topLeft(), lane.widget.mapToGlobal(QPoint(158, 20)));

    lane.widget.clearToolTip();
    QApplication::processEvents();
    EXPECT_TRUE(label->isVisible());
    clock.advance(VLToolTipLabel::HIDE_DELAY);
    EXPECT_FALSE(label->isVisible());

    // An update does not bring back a label that went away.
    lane.widget.requestToolTipUpdate(QRect(170, 20, 8, 8), QStringLiteral("4"));
    QApplication::processEvents();
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("4"));
    label->setClock(VLWidgetClock::system());
}

// Records the rectangles it is asked to paint.
class RecordingLane : public VLTimelineEditWidget
{
public:
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        VLTimelineEditWidget::paintEvent(event);
    }
};

// While the transport runs, the cursor repaints its old and new columns only,
// and a moved selection edge only the strip it crossed.
TEST(TimelineEditWidgetTest, CursorAndSelectionRepaintOnlyWhatChanged)
{
    RecordingLane lane;
    lane.resize(410, 40);
    lane.setVisibleRange(0.0, 400.0);
    lane.setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
    lane.setPlaybackTime(100.0);
    lane.setPlaybackCursorShown(true);
    lane.show();
    QApplication::processEvents();
    lane.refreshPlaybackCursor();
    QApplication::processEvents();

    lane.painted = QRegion();
    lane.setPlaybackTime(150.0);
    lane.refreshPlaybackCursor();
    QApplication::processEvents();
    EXPECT_EQ(lane.painted, QRegion(105, 0, 1, 40) + QRegion(155, 0, 1, 40));

    lane.painted = QRegion();
    lane.setSelectionEndTime(60.0);
    QApplication::processEvents();
    EXPECT_EQ(lane.painted, QRegion(QRect(QPoint(5, 0), QPoint(65, 39))));

    // With column repaints off the whole lane is painted.
    lane.setRepaintCursorColumnsOnly(false);
    lane.painted = QRegion();
    lane.setPlaybackTime(200.0);
    lane.refreshPlaybackCursor();
    QApplication::processEvents();
    EXPECT_EQ(lane.painted, QRegion(lane.rect()));

    // A caret being drawn is hidden, its column repainted, when an edge moves.
    lane.setCaretPhase(true);
    lane.painted = QRegion();
    lane.setSelectionStartTime(30.0);
    QApplication::processEvents();
    EXPECT_FALSE(lane.caretPhase());
    EXPECT_TRUE(lane.painted.contains(QRect(5, 0, 1, 40)));
}

class CapturedLane : public VLTimelineEditWidget
{
public:
    bool isCapturedManipulating() const override { return true; }
};

// Programming errors stop the program with the condition's text.
TEST(TimelineEditWidgetDeathTest, MisusesAreAssertions)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RhythmicUnitTimelineQuantizer bars(RhythmicUnit::bars());
    EXPECT_DEATH(
        {
            VLTimelineEditWidget lane;
            lane.setQuantizer(&bars);
            lane.snapTimeToGrid(10.0);
        },
        "timeSignatureSequence\\(\\)");
    EXPECT_DEATH(
        {
            VLTimelineEditWidget lane;
            lane.setEnabled(false);
            lane.showSelection(1.0, 2.0);
        },
        "isEnabled\\(\\)");
    EXPECT_DEATH(
        {
            CapturedLane lane;
            lane.itemsChanged();
        },
        "!isCapturedManipulating\\(\\)");
}

} // namespace

// The double automation lane on a real automated property of a real
// document, driven by QTest offscreen and probed in its painted pictures.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"
#include "Support/AppearanceSchemes.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A contraption with three automatable doubles: a linear level, a pitch
// on a logarithmic scale (note names with sharps) and an angle in degrees.
class ThreeDoublesSP : public SignalProcessor
{
public:
    ThreeDoublesSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        level_.initValue(0.5);
        pitch_.initValue(440.0);
        angle_.initValue(0.0);
    }
    void initPropertyTable() override
    {
        static const LogScale pitchScale(20.0, 20000.0);
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static ScalarPropertyTraits pitch("Pitch", 0, 20.0, 20000.0, &pitchableFrequencyUnit, &pitchScale);
        static ScalarPropertyTraits angle("Angle", 0, -180.0, 180.0, &angleDegreesUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&ThreeDoublesSP::level_>(level);
            t.bindMember<&ThreeDoublesSP::pitch_>(pitch);
            t.bindMember<&ThreeDoublesSP::angle_>(angle);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty level_;
    DoubleProperty pitch_;
    DoubleProperty angle_;
    StaticPropertyTableRep rep_;
};

ContraptionRegistration<ThreeDoublesSP> threeDoubles("DoubleLaneTest.ThreeDoubles", {0, 1, 0, 0});

enum Property
{
    LEVEL = 0,
    PITCH = 1,
    ANGLE = 2,
};

using Points = std::vector<DoubleTimepoint>;

void mouse(QWidget& widget, QEvent::Type type, const QPoint& position, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button =
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), QPointF(widget.mapToGlobal(position)), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

// A lane of 400 by 100 pixels for the times 0 to 1000 over one of the
// contraption's properties; a drag's manipulation is one undo verb, as the
// channel panel makes it.
class DoubleLaneFixture
{
public:
    explicit DoubleLaneFixture(int property)
    {
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
        box_ = document_.patch().createContraption(Factory<SignalProcessor>::indexOf("ThreeDoubles"));
        EXPECT_NE(box_, nullptr);
        ParameterControlSources& sources = box_->parameterControlSources();
        sources.ensurePropertyTargets();
        ParameterControlSources::TargetSources& target = sources.propertyTarget(property);
        target.enableAutomation();
        auto* controller = dynamic_cast<PropertyAutomationController*>(target.automationController());
        EXPECT_NE(controller, nullptr);
        list_ = dynamic_cast<DoubleTimepoints*>(&controller->timepoints());
        EXPECT_NE(list_, nullptr);
        services_.reset(createScalarPropertyExtendedBreakpointsServices(*controller));
        auto* scalar = dynamic_cast<ScalarProperty*>(&controller->property());
        EXPECT_NE(scalar, nullptr);

        lane_.setExtendedBreakpointsServices(services_.get());
        lane_.setTimepoints(list_);
        lane_.setValueRange(scalar->minimum(), scalar->maximum());
        lane_.setPositionRange(scalar->minimum(), scalar->maximum());
        lane_.setMargins(0, 5, 0, 5);
        lane_.resize(400, 100);
        lane_.setVisibleRange(0.0, 1000.0);
        lane_.setActiveRange(0.0, 1000.0);
        lane_.setGridShown(false);
        lane_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&lane_));

        UndoHistory& history = document_.undoHistory();
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationInitiated,
                         [&history](double) { history.beginVerb("Automation Edit"); });
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationCompleted, [&history] {
            if (history.isVerbOpen())
                history.endVerb();
        });
        QObject::connect(&lane_, &VLTimelineEditWidget::manipulationCancelled, [&history] {
            if (history.isVerbOpen())
                history.cancelVerb();
        });
    }

    ~DoubleLaneFixture() { lane_.setExtendedBreakpointsServices(nullptr); }

    VLDoubleBreakpointEdit& lane() { return lane_; }
    UndoHistory& history() { return document_.undoHistory(); }
    std::mutex& lock() { return document_.patch().automationDispatcher().automationLock(); }

    void setPoints(const Points& points)
    {
        {
            std::lock_guard guard(lock());
            list_->clear();
            for (const DoubleTimepoint& p : points)
                list_->insertPoint(p);
        }
        lane_.itemsChanged();
        history().clearUndoStack();
    }
    Points points()
    {
        std::lock_guard guard(lock());
        return Points(list_->points().begin(), list_->points().end());
    }
    double valueAt(double time)
    {
        std::lock_guard guard(lock());
        return doubleTimepointValueAt(*list_, time);
    }

    // Where a point's handle stands, and the y of a value.
    QPoint at(double time, double value)
    {
        const QPointF p = lane_.pointPosition(time, value);
        return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    }
    double yOf(double value) { return lane_.pointPosition(0.0, value).y(); }

    void press(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(lane_, QEvent::MouseMove, p, Qt::NoButton, modifiers);
        mouse(lane_, QEvent::MouseButtonPress, p, Qt::LeftButton, modifiers);
    }
    void moveTo(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(lane_, QEvent::MouseMove, p, Qt::LeftButton, modifiers);
    }
    void release(const QPoint& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(lane_, QEvent::MouseButtonRelease, p, Qt::NoButton, modifiers);
    }

    QImage picture()
    {
        QImage image(lane_.size(), QImage::Format_RGB32);
        lane_.render(&image);
        return image;
    }
    QColor colour(const char* name) { return appearanceColoursForWidget(&lane_)->colour(name); }

private:
    VLDocument document_;
    SignalProcessor* box_ = nullptr;
    DoubleTimepoints* list_ = nullptr;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
    VLDoubleBreakpointEdit lane_;
};

int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Whether column x has a painted pixel (one that differs from the lane's
// background at the column's bottom edge) within a row of y.
bool drawnNear(const QImage& image, int x, double y)
{
    const QRgb background = image.pixel(x, image.height() - 1);
    const int row = static_cast<int>(std::lround(y));
    for (int r = row - 1; r <= row + 1; ++r) {
        if (r >= 0 && r < image.height() && distance(image.pixel(x, r), background) > 40)
            return true;
    }
    return false;
}

// Whether a handle is drawn around p: its outline crosses the columns of p
// two pixels above and below it, where a flat line does not pass.
bool handleAt(const QImage& image, const QPoint& p)
{
    const QRgb background = image.pixel(p.x(), image.height() - 1);
    const auto drawnIn = [&](int y0, int y1) {
        for (int y = y0; y <= y1; ++y) {
            if (y >= 0 && y < image.height() && distance(image.pixel(p.x(), y), background) > 40)
                return true;
        }
        return false;
    };
    return drawnIn(p.y() - 3, p.y() - 2) && drawnIn(p.y() + 2, p.y() + 3);
}

// The columns of the handles drawn on a flat line at y.
std::vector<int> handleColumns(const QImage& image, int y)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if (handleAt(image, QPoint(x, y)))
            columns.push_back(x);
    }
    return columns;
}

// Whether the pixel shows the colour, a translucent one over the lane's
// background or its antialiased line (which runs under a handle's centre).
bool nearColour(QRgb pixel, const QColor& colour, const QColor& background, const QColor& line)
{
    const double a = colour.alphaF();
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const auto under = [t](int b, int l) { return b * (1 - t) + l * t; };
        const QRgb expected =
            qRgb(static_cast<int>(colour.red() * a + under(background.red(), line.red()) * (1 - a)),
                 static_cast<int>(colour.green() * a + under(background.green(), line.green()) * (1 - a)),
                 static_cast<int>(colour.blue() * a + under(background.blue(), line.blue()) * (1 - a)));
        if (distance(pixel, expected) <= 24)
            return true;
    }
    return false;
}

TEST(DoubleLaneTest, OnePointDrawsALevelLineOverTheWholeWidthAndOneHandle)
{
    DoubleLaneFixture f(LEVEL);
    f.lane().setVisibleRange(-100.0, 900.0); // the point stands at x 40
    f.setPoints({{0.0, 0.3}});
    const QImage image = f.picture();
    const double y = f.yOf(0.3);
    for (int x = 40; x < 400; x += 9)
        EXPECT_TRUE(drawnNear(image, x, y)) << "column " << x;
    const std::vector<int> handles = handleColumns(image, static_cast<int>(std::lround(y)));
    ASSERT_FALSE(handles.empty());
    EXPECT_GE(handles.front(), 37);
    EXPECT_LE(handles.back(), 43);
}

TEST(DoubleLaneTest, PressingOnTheLineCreatesAPointExactlyOnIt)
{
    DoubleLaneFixture f(LEVEL);
    f.setPoints({{0.0, 0.2}, {800.0, 0.7}});
    const QPoint on = f.at(300.0, 0.2 + 0.5 * 300.0 / 800.0);
    const double time = f.lane().xToTime(on.x());
    const double expected = f.valueAt(time);
    f.press(on);
    const Points pressed = f.points();
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_DOUBLE_EQ(pressed[1].time, time);
    EXPECT_DOUBLE_EQ(pressed[1].value, expected);
    f.release(on);
    EXPECT_EQ(f.points(), pressed);
    EXPECT_FALSE(f.history().isVerbOpen());
    EXPECT_EQ(f.history().undoStackSize(), 1u);
    EXPECT_EQ(f.history().undoVerbName(), "Automation Edit");
    ASSERT_TRUE(f.history().undo());
    EXPECT_EQ(f.points(), (Points{{0.0, 0.2}, {800.0, 0.7}}));
}

// A new point snaps when the lane's snapping flag and Alt differ.
TEST(DoubleLaneTest, NewPointSnapsByTheSnapFlagUnlessAlt)
{
    DoubleLaneFixture f(LEVEL);
    RhythmicUnitPool pool;
    RhythmicUnitTimelineQuantizer quarter(pool.rhythmicUnit(1, 4, 1, 1));
    f.lane().setQuantizer(&quarter);
    const QPoint on = f.at(500.0, 0.5);
    const double raw = f.lane().clampToActiveRange(f.lane().xToTime(on.x()));
    const double snapped = f.lane().snapTimeToGrid(raw);
    ASSERT_NE(raw, snapped);
    struct Case
    {
        bool snappingOn;
        Qt::KeyboardModifiers modifiers;
        bool snaps;
    };
    const Case cases[] = {
        {true, Qt::NoModifier, true},
        {true, Qt::AltModifier, false},
        {false, Qt::NoModifier, false},
        {false, Qt::AltModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "snapping " << c.snappingOn << " alt " << (c.modifiers != 0));
        f.setPoints({{0.0, 0.5}});
        f.lane().setSnappingOn(c.snappingOn);
        f.press(on, c.modifiers);
        const Points pressed = f.points();
        ASSERT_EQ(pressed.size(), 2u);
        EXPECT_DOUBLE_EQ(pressed[1].time, c.snaps ? snapped : raw);
        f.release(on, c.modifiers);
    }
    f.lane().setQuantizer(nullptr);
}

// The first point keeps the active start and survives a drag off the lane;
// another stops at its neighbour, and leaves when dropped off the lane.
TEST(DoubleLaneTest, DragsKeepTheFirstPointAndStopAtNeighbours)
{
    DoubleLaneFixture f(LEVEL);
    const Points start{{0.0, 0.2}, {400.0, 0.5}, {600.0, 0.8}};
    struct Case
    {
        const char* what;
        int index;
        QPoint to;
        Points expected;
    };
    const Case cases[] = {
        {"first point dragged right and up", 0, QPoint(100, 20), {}},
        {"first point dragged off the lane", 0, QPoint(60, -40), {{0.0, 1.0}, {400.0, 0.5}, {600.0, 0.8}}},
        {"second point dragged past its neighbour", 1, QPoint(300, 0), {}},
        {"second point dropped off the lane", 1, QPoint(160, 140), {{0.0, 0.2}, {600.0, 0.8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.setPoints(start);
        const QPoint handle = f.at(start[std::size_t(c.index)].time, start[std::size_t(c.index)].value);
        f.press(handle);
        f.moveTo(c.to);
        f.release(c.to);
        const Points after = f.points();
        if (c.index == 0 && c.expected.empty()) {
            ASSERT_EQ(after.size(), 3u);
            EXPECT_EQ(after[0].time, 0.0);
            EXPECT_NE(after[0].value, 0.2);
        } else if (!c.expected.empty()) {
            EXPECT_EQ(after, c.expected);
        } else {
            ASSERT_EQ(after.size(), 3u);
            EXPECT_EQ(after[1].time, 600.0);
            EXPECT_EQ(after[2], start[2]);
        }
        EXPECT_FALSE(f.history().isVerbOpen());
    }
}

// Ctrl moves the value a tenth of the mouse's motion, also while the time
// snaps and follows the mouse.
TEST(DoubleLaneTest, CtrlDragMovesTheValueATenth)
{
    DoubleLaneFixture f(LEVEL);
    RhythmicUnitPool pool;
    RhythmicUnitTimelineQuantizer quarter(pool.rhythmicUnit(1, 4, 1, 1));
    f.lane().setQuantizer(&quarter);
    for (bool snapping : {false, true}) {
        SCOPED_TRACE(snapping ? "snapping" : "not snapping");
        f.lane().setSnappingOn(snapping);
        f.setPoints({{0.0, 0.2}, {480.0, 0.5}, {960.0, 0.8}});
        const QPoint handle = f.at(480.0, 0.5);
        const QPointF exact = f.lane().pointPosition(480.0, 0.5);
        f.press(handle, Qt::ControlModifier);
        f.moveTo(handle + QPoint(30, 20), Qt::ControlModifier);
        const DoubleTimepoint moved = f.points().at(1);
        const double position = f.lane().clampValue(f.lane().yToValue(exact.y() + 2.0));
        EXPECT_NEAR(moved.value, position, 1e-12);
        if (snapping)
            EXPECT_DOUBLE_EQ(moved.time, std::clamp(f.lane().snapTimeToGrid(f.lane().xToTime(exact.x() + 30.0)), 0.0, 960.0));
        else
            EXPECT_NEAR(moved.time, f.lane().xToTime(exact.x() + 3.0), 1e-9);
        f.release(handle + QPoint(30, 20), Qt::ControlModifier);
    }
    f.lane().setQuantizer(nullptr);
}

// On a logarithmic scale the line, linear in value, is drawn curved, and
// the hit test follows the curve rather than the chord.
TEST(DoubleLaneTest, LogarithmicScaleDrawsACurveThatTheHitTestFollows)
{
    DoubleLaneFixture f(PITCH);
    ASSERT_FALSE(f.lane().extendedBreakpointsServices()->scaleIsLinear());
    f.setPoints({{0.0, 100.0}, {800.0, 10000.0}});
    const QImage image = f.picture();
    const auto curveY = [&](int x) {
        const double t = f.lane().xToTime(x);
        return f.yOf(100.0 + (t / 800.0) * 9900.0);
    };
    const double y0 = f.yOf(100.0);
    const double y1 = f.yOf(10000.0);
    for (int x = 20; x < 310; x += 10) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(drawnNear(image, x, curveY(x)));
    }
    const int mid = 160;
    const double chord = y0 + (y1 - y0) * (f.lane().xToTime(mid) / 800.0);
    ASSERT_GT(std::abs(curveY(mid) - chord), 10.0);
    EXPECT_FALSE(drawnNear(image, mid, chord));

    int part = 0;
    int item = 0;
    f.lane().hitTest(part, item, QPoint(mid, static_cast<int>(std::lround(curveY(mid)))), Qt::NoModifier);
    EXPECT_EQ(part, VALUE_LINE_PART);
    EXPECT_EQ(item, 0);
    f.lane().hitTest(part, item, QPoint(mid, static_cast<int>(std::lround(chord))), Qt::NoModifier);
    EXPECT_EQ(part, NO_PART);
    EXPECT_EQ(item, INVALID_ITEM_INDEX);
}

TEST(DoubleLaneTest, ToolTipsShowSharpAndDegreeSigns)
{
    {
        DoubleLaneFixture f(PITCH);
        f.setPoints({{0.0, 466.16}});
        const QString text = f.lane().itemTimeText(0);
        EXPECT_TRUE(text.contains(QChar(0x266F))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1Char('#'))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1Char('\n')));
    }
    {
        DoubleLaneFixture f(ANGLE);
        f.setPoints({{0.0, 90.0}});
        const QString text = f.lane().itemTimeText(0);
        EXPECT_TRUE(text.endsWith(QString::fromUtf8("90.00 \u00B0"))) << text.toStdString();
    }
}

// A document may hold an empty list: the lane paints background and grid
// and offers nothing to press.
TEST(DoubleLaneTest, EmptyListPaintsBackgroundOnlyAndOffersNothing)
{
    DoubleLaneFixture f(LEVEL);
    f.setPoints({});
    const QImage image = f.picture();
    const QRgb corner = image.pixel(200, 95);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        drawn += distance(image.pixel(200, y), corner) > 40 ? 1 : 0;
    EXPECT_EQ(drawn, 0);
    for (int y = 0; y < 100; y += 7) {
        for (int x = 0; x < 400; x += 13) {
            int part = -1;
            int item = -1;
            f.lane().hitTest(part, item, QPoint(x, y), Qt::NoModifier);
            EXPECT_EQ(part, NO_PART);
        }
    }
    f.press(QPoint(200, 50));
    f.release(QPoint(200, 50));
    EXPECT_TRUE(f.points().empty());
    EXPECT_EQ(f.history().undoStackSize(), 0u);
}

// Handles: hovered and dragged in their own fills; one held off the lane
// is not drawn; a disabled lane draws none.
TEST(DoubleLaneTest, HandlesShowHoverDragAndDisabledStates)
{
    DoubleLaneFixture f(LEVEL);
    f.setPoints({{0.0, 0.2}, {400.0, 0.5}, {800.0, 0.8}});
    const QPoint handle = f.at(400.0, 0.5);
    const auto hasFillAt = [&](const QImage& image, const char* name, const QPoint& p) {
        return handleAt(image, p) && nearColour(image.pixel(p), f.colour(name), QColor(image.pixel(p.x(), 99)),
                                                f.colour("SchematicLine"));
    };

    // The three fills tell the states apart.
    for (const char* name : {"HoveredSchematicFill", "HighlightedActivatedSchematicFill"})
        ASSERT_GT(distance(f.colour(name).rgb(), f.colour("SchematicFill").rgb()), 24) << name;

    mouse(f.lane(), QEvent::MouseMove, handle, Qt::NoButton);
    ASSERT_EQ(f.lane().currentDelegate()->part(), ITEM_HANDLE_PART);
    EXPECT_TRUE(hasFillAt(f.picture(), "HoveredSchematicFill", handle));
    EXPECT_TRUE(hasFillAt(f.picture(), "SchematicFill", f.at(800.0, 0.8)));

    f.press(handle);
    f.moveTo(handle + QPoint(0, 10));
    const QPoint dragged = f.at(f.points()[1].time, f.points()[1].value);
    EXPECT_TRUE(hasFillAt(f.picture(), "HighlightedActivatedSchematicFill", dragged));

    f.moveTo(QPoint(handle.x(), 160)); // off the lane: marked for removal
    ASSERT_NE(f.lane().currentDelegate()->stateFlags() & VLWidgetInteractionDelegate::DRAGGING_OUTSIDE, 0);
    const QImage held = f.picture();
    EXPECT_FALSE(handleAt(held, handle));
    EXPECT_TRUE(handleAt(held, f.at(800.0, 0.8)));
    f.moveTo(dragged);
    f.release(dragged);

    f.lane().setEnabled(false);
    const QImage disabled = f.picture();
    for (const DoubleTimepoint& p : f.points())
        EXPECT_FALSE(handleAt(disabled, f.at(p.time, p.value))) << p.time;
}

// Zoomed out, many points share each handle's pixel, interleaved with
// points at other pixels of the same column; every pixel that holds a
// point shows a resting handle, straight onto the lane, through scaled
// painters, and in the colours of a scheme put in force after a paint.
TEST(DoubleLaneTest, ZoomedOutHandlesStandAtEveryPointsPixel)
{
    struct Case
    {
        int property;
        double values[3];
    };
    // Ten or more pixels apart, so no handle reaches another's probes.
    const Case cases[] = {
        {LEVEL, {0.2, 0.5, 0.8}},
        {PITCH, {100.0, 1000.0, 10000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        DoubleLaneFixture f(c.property);
        // A cluster every 10 pixels: 60 points within the middle fifth of
        // a pixel's width, cycling through the three values, each cluster
        // starting one value further on, so the last point of a cluster is
        // at each value in turn. The first cluster, at the lane's start,
        // holds one value only.
        Points points;
        for (int k = 0; k < 39; ++k) {
            const double start = k == 0 ? 0.0 : f.lane().xToTime(10.0 * k - 0.1);
            const double step = (f.lane().xToTime(10.0 * k + 0.1) - start) / 60.0;
            for (int j = 0; j < 60; ++j) {
                const int which = k == 0 ? 1 : (k + j) % 3;
                points.push_back(DoubleTimepoint{start + step * j, c.values[which]});
            }
        }
        f.setPoints(points);

        std::vector<QPoint> pixels;
        for (const DoubleTimepoint& p : points) {
            const QPoint at = f.at(p.time, p.value);
            if (std::find(pixels.begin(), pixels.end(), at) == pixels.end())
                pixels.push_back(at);
        }
        ASSERT_EQ(pixels.size(), 1u + 38u * 3u);
        for (std::size_t i = 1; i < pixels.size(); ++i)
            ASSERT_GE(pixels[i].x(), pixels[i - 1].x());
        for (int value = 0; value + 1 < 3; ++value)
            ASSERT_GE(std::abs(f.yOf(c.values[value + 1]) - f.yOf(c.values[value])), 10.0);

        const auto expectHandles = [&](const QImage& image, double scale, const QColor& fill,
                                       const char* how) {
            for (const QPoint& at : pixels) {
                const QPoint p = at * scale;
                EXPECT_TRUE(handleAt(image, p)) << how << " at " << p.x() << "," << p.y();
                EXPECT_LE(distance(image.pixel(p), fill.rgb()), 24) << how << " at " << p.x() << "," << p.y();
            }
        };
        expectHandles(f.picture(), 1, f.colour("SchematicFill"), "on the lane");

        // On devices of two and of one and a half device pixels a pixel.
        for (const double scale : {2.0, 1.5}) {
            QImage scaled((QSizeF(f.lane().size()) * scale).toSize(), QImage::Format_RGB32);
            scaled.setDevicePixelRatio(scale);
            scaled.fill(Qt::white);
            f.lane().render(&scaled);
            expectHandles(scaled, scale, f.colour("SchematicFill"),
                          scale == 2.0 ? "scaled by 2" : "scaled by 1.5");
        }

        const QColor lightFill = f.colour("SchematicFill");
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        const QColor darkFill = f.colour("SchematicFill");
        ASSERT_GT(distance(lightFill.rgb(), darkFill.rgb()), 100);
        expectHandles(f.picture(), 1, darkFill, "dark scheme");
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    }
}

} // namespace

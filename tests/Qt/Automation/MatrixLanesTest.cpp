// The step rows of the pattern editors driven by QTest offscreen over step
// models that behave as the pattern's do (writing past the end fills the
// steps between), and the grid-display and labelled rows.

#include "Portable/PatchCore/PatternStepModels.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/MidiNoteMatrixTimelineEditWidget.h"
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"
#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"
#include "Qt/Widgets/PitchSelectionForm.h"
#include "Support/AppearanceSchemes.h"
#include "Support/DrawCountingDevice.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainterPath>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A row of on/off steps as a pattern keeps them.
class StepRow : public XOXPatternModel
{
public:
    explicit StepRow(std::vector<bool> steps) : steps_(std::move(steps)) {}
    int32_t lastStepIndex() const override { return static_cast<int32_t>(steps_.size()) - 1; }
    bool isStepOn(int32_t step) const override
    {
        return step >= 0 && step < lastStepIndex() + 1 && steps_[step];
    }
    void setStep(int32_t step, bool on) override
    {
        if (step >= static_cast<int32_t>(steps_.size()))
            steps_.resize(std::size_t(step) + 1, false);
        steps_[std::size_t(step)] = on;
    }
    std::vector<bool> steps_;
};

class NoteRow : public MidiNotePatternModel
{
public:
    explicit NoteRow(std::vector<int> notes) : notes_(std::move(notes)) {}
    int32_t lastStepIndex() const override { return static_cast<int32_t>(notes_.size()) - 1; }
    int32_t noteAt(int32_t step) const override
    {
        return step >= 0 && step <= lastStepIndex() ? notes_[std::size_t(step)] : 36;
    }
    void setNote(int32_t step, int32_t note) override
    {
        if (step >= static_cast<int32_t>(notes_.size()))
            notes_.resize(std::size_t(step) + 1, 36);
        notes_[std::size_t(step)] = note;
    }
    std::vector<int> notes_;
};

void mouse(QWidget& widget, QEvent::Type type, const QPoint& position, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), QPointF(widget.mapToGlobal(position)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Sixteen sixteenth steps over 400 pixels: step i spans x 25 i to 25 (i + 1).
template <class Lane>
void setUpLane(Lane& lane)
{
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    lane.resize(400, 30);
    lane.setVisibleRange(0.0, 96.0);
    lane.setActiveRange(0.0, 96.0);
    lane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lane));
}

QPoint stepPoint(int step)
{
    return QPoint(25 * step + 12, 15);
}

std::vector<bool> bits(const char* text)
{
    std::vector<bool> out;
    for (const char* c = text; *c != 0; ++c)
        out.push_back(*c == 'x');
    return out;
}

TEST(XoxMatrixTest, PaintingFollowsThePressAndLeavesPaintedStepsAlone)
{
    struct Case
    {
        const char* what;
        const char* start;
        std::vector<QPoint> path; // press at the first, moves, release at the last
        const char* expected;
    };
    const Case cases[] = {
        {"an on step and the steps dragged over switch off",
         "xxxxxxxx",
         {stepPoint(2), stepPoint(5)},
         "xx....xx"},
        {"an off step switches on", "........", {stepPoint(1), stepPoint(3)}, ".xxx...."},
        {"passing painted steps again leaves them",
         "x.x.x.x.",
         {stepPoint(1), stepPoint(4), stepPoint(2), stepPoint(5)},
         "xxxxxxx."},
        {"dragging left paints the steps passed", "........", {stepPoint(5), stepPoint(2)}, "..xxxx.."},
        {"off the row and back skips the steps outside",
         "........",
         {stepPoint(1), stepPoint(2), QPoint(stepPoint(3).x(), 0), stepPoint(6), stepPoint(7)},
         ".xx...xx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XOXMatrixTimelineEditWidget lane;
        setUpLane(lane);
        StepRow row(bits(c.start));
        lane.setModel(&row);
        mouse(lane, QEvent::MouseMove, c.path.front(), Qt::NoButton);
        ASSERT_EQ(lane.mouseState(), XOXMatrixTimelineEditWidget::HOVERING);
        mouse(lane, QEvent::MouseButtonPress, c.path.front(), Qt::LeftButton);
        EXPECT_EQ(lane.mouseState(), XOXMatrixTimelineEditWidget::PAINTING);
        for (std::size_t i = 1; i < c.path.size(); ++i)
            mouse(lane, QEvent::MouseMove, c.path[i], Qt::LeftButton);
        mouse(lane, QEvent::MouseButtonRelease, c.path.back(), Qt::NoButton);
        EXPECT_EQ(row.steps_, bits(c.expected));
        EXPECT_EQ(lane.mouseState(), XOXMatrixTimelineEditWidget::HOVERING);
    }
}

// A window that comes up during a drag (a message box, a dialog opened by a
// key) takes the release. The moves that follow without the button held
// hover and paint nothing, on the row and off it alike.
TEST(XoxMatrixTest, MovesWithoutTheButtonAfterALostReleaseDoNotPaint)
{
    for (const bool offTheRow : {false, true}) {
        SCOPED_TRACE(offTheRow ? "left the row before" : "on the row");
        XOXMatrixTimelineEditWidget lane;
        setUpLane(lane);
        StepRow row(bits("........"));
        lane.setModel(&row);
        mouse(lane, QEvent::MouseMove, stepPoint(1), Qt::NoButton);
        mouse(lane, QEvent::MouseButtonPress, stepPoint(1), Qt::LeftButton);
        mouse(lane, QEvent::MouseMove, stepPoint(2), Qt::LeftButton);
        if (offTheRow)
            mouse(lane, QEvent::MouseMove, QPoint(stepPoint(2).x(), 0), Qt::LeftButton);
        mouse(lane, QEvent::MouseMove, stepPoint(5), Qt::NoButton);
        mouse(lane, QEvent::MouseMove, stepPoint(6), Qt::NoButton);
        EXPECT_EQ(row.steps_, bits(".xx....."));
        EXPECT_EQ(lane.mouseState(), XOXMatrixTimelineEditWidget::HOVERING);
        EXPECT_EQ(lane.hoveredStep(), 6);
    }
}

TEST(XoxMatrixTest, FurthestTimeIsOneStepPastTheLastOnStep)
{
    XOXMatrixTimelineEditWidget lane;
    StepRow empty(bits("........"));
    lane.setModel(&empty);
    EXPECT_EQ(lane.furthestTimepoint(), 6.0);
    StepRow some(bits("x...x..."));
    lane.setModel(&some);
    EXPECT_EQ(lane.furthestTimepoint(), 30.0);
    StepRow none(std::vector<bool>{});
    lane.setModel(&none);
    EXPECT_EQ(lane.furthestTimepoint(), 6.0);
}

// The pattern is eight steps long. Steps past its end are drawn on the
// inactive colour, on ones still outlined as on, and a press or a drag
// writes them as inside: the model grows the pattern up to the step.
TEST(XoxMatrixTest, StepsPastThePatternEndAreShownApartAndStayEditable)
{
    XOXMatrixTimelineEditWidget lane;
    setUpLane(lane);
    lane.setActiveRange(0.0, 48.0);
    StepRow row(bits("........"));
    lane.setModel(&row);
    ASSERT_FALSE(lane.isStepActive(12));

    QTest::mouseMove(&lane, stepPoint(12));
    ASSERT_EQ(lane.hoveredStep(), 12);
    QTest::mousePress(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(12));
    EXPECT_EQ(lane.mouseState(), XOXMatrixTimelineEditWidget::PAINTING);
    QTest::mouseRelease(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(12));
    EXPECT_EQ(row.steps_, bits("............x"));
    EXPECT_EQ(lane.mouseState(), XOXMatrixTimelineEditWidget::HOVERING);

    // From inside the pattern across its end: every step passed is written,
    // the one already on stays on.
    QTest::mouseMove(&lane, stepPoint(6));
    QTest::mousePress(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(6));
    QTest::mouseMove(&lane, stepPoint(10));
    QTest::mouseMove(&lane, stepPoint(14));
    QTest::mouseRelease(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(14));
    EXPECT_EQ(row.steps_, bits("......xxxxxxxxx"));

    // And switched off again past the end.
    QTest::mouseMove(&lane, stepPoint(13));
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(13));
    EXPECT_EQ(row.steps_, bits("......xxxxxxx.x"));

    // Off the row, nothing hovered: the picture as the pattern stands.
    QTest::mouseMove(&lane, QPoint(stepPoint(3).x(), 0));
    ASSERT_EQ(lane.hoveredStep(), -1);
    const QImage picture = lane.grab().toImage();
    const AppearanceColours* colours = appearanceColoursForWidget(&lane);
    const auto fill = [&](int step) { return QColor(picture.pixel(stepPoint(step))); };
    // The top edge of a cell lies on the pixel row under y 1.5.
    const auto outline = [&](int step) { return QColor(picture.pixel(stepPoint(step).x(), 1)); };
    EXPECT_EQ(fill(6), colours->colour("SchematicFill")) << "on inside";
    EXPECT_EQ(fill(3), colours->colour("SchematicBase")) << "off inside";
    for (int step : {12, 13, 14, 15}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(fill(step), colours->colour("NonActiveSchematicBase"));
        EXPECT_EQ(outline(step) == colours->colour("SchematicLine"), row.isStepOn(step));
    }
}

class PopupAnswer
{
public:
    explicit PopupAnswer(int note)
    {
        setPitchSelectionPopupFunction([this, note](int leftmost, int selected, const QPoint&, int range) {
            calls.push_back({leftmost, selected, range});
            return note;
        });
    }
    ~PopupAnswer() { setPitchSelectionPopupFunction(nullptr); }
    std::vector<std::vector<int>> calls;
};

// Inside the pattern and past its end alike the popup offers the step's
// note; a step past the text offers the default and, once a note is picked,
// grows the row up to it.
TEST(NoteMatrixTest, PressPicksANoteFromThePopupAlsoPastThePatternEnd)
{
    MidiNoteMatrixTimelineEditWidget lane;
    setUpLane(lane);
    lane.setActiveRange(0.0, 48.0);
    NoteRow row({36, 38, 40, 41, 43, 45, 47, 48});
    lane.setModel(&row);
    PopupAnswer answer(61);
    QTest::mouseMove(&lane, stepPoint(2));
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(2));
    ASSERT_EQ(answer.calls.size(), 1u);
    EXPECT_EQ(answer.calls[0], (std::vector<int>{12, 40, 72}));
    EXPECT_EQ(row.notes_[2], 61);

    ASSERT_FALSE(lane.isStepActive(11));
    QTest::mouseMove(&lane, stepPoint(11));
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(11));
    ASSERT_EQ(answer.calls.size(), 2u);
    EXPECT_EQ(answer.calls[1], (std::vector<int>{12, 36, 72}));
    EXPECT_EQ(row.notes_, (std::vector<int>{36, 38, 61, 41, 43, 45, 47, 48, 36, 36, 36, 61}));

    // A step past the end answered with its own note is left as it was.
    PopupAnswer same(36);
    QTest::mouseMove(&lane, stepPoint(14));
    QTest::mouseClick(&lane, Qt::LeftButton, Qt::NoModifier, stepPoint(14));
    ASSERT_EQ(same.calls.size(), 1u);
    EXPECT_EQ(row.notes_.size(), 12u);
}

// The view moves under a resting mouse (the wheel scrolls it, playback
// follows): a press then acts on the step under the pointer, not on the
// one hovered before the view moved.
TEST(MatrixRowsTest, APressAfterTheViewMovedActsOnTheStepUnderThePointer)
{
    {
        XOXMatrixTimelineEditWidget lane;
        setUpLane(lane);
        StepRow row(bits("........"));
        lane.setModel(&row);
        mouse(lane, QEvent::MouseMove, stepPoint(2), Qt::NoButton);
        ASSERT_EQ(lane.hoveredStep(), 2);
        lane.setVisibleRange(12.0, 108.0);
        mouse(lane, QEvent::MouseButtonPress, stepPoint(2), Qt::LeftButton);
        mouse(lane, QEvent::MouseButtonRelease, stepPoint(2), Qt::NoButton);
        EXPECT_EQ(row.steps_, bits("....x..."));
        EXPECT_EQ(lane.hoveredStep(), 4);
    }
    {
        MidiNoteMatrixTimelineEditWidget lane;
        setUpLane(lane);
        NoteRow row({36, 38, 40, 41, 43, 45, 47, 48});
        lane.setModel(&row);
        PopupAnswer answer(61);
        mouse(lane, QEvent::MouseMove, stepPoint(2), Qt::NoButton);
        ASSERT_EQ(lane.hoveredStep(), 2);
        lane.setVisibleRange(12.0, 108.0);
        mouse(lane, QEvent::MouseButtonPress, stepPoint(2), Qt::LeftButton);
        ASSERT_EQ(answer.calls.size(), 1u);
        EXPECT_EQ(answer.calls[0][1], 43);
        EXPECT_EQ(row.notes_, (std::vector<int>{36, 38, 40, 41, 61, 45, 47, 48}));
    }
}

// The popup waits in an event loop of its own, where an undo of the
// contraption's creation closes its editor and deletes the row. The note
// picked afterwards goes nowhere: it once went through the deleted row.
TEST(NoteMatrixTest, ANotePickedAfterTheRowWasDeletedIsDropped)
{
    NoteRow row({36, 38, 40, 41});
    auto* editor = new QWidget;
    auto* lane = new MidiNoteMatrixTimelineEditWidget(editor);
    lane->setModel(&row);
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    editor->resize(400, 30);
    lane->resize(400, 30);
    lane->setVisibleRange(0.0, 96.0);
    lane->setActiveRange(0.0, 96.0);
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    int calls = 0;
    setPitchSelectionPopupFunction([&](int, int, const QPoint&, int) {
        ++calls;
        delete editor;
        return 61;
    });
    mouse(*lane, QEvent::MouseMove, stepPoint(2), Qt::NoButton);
    ASSERT_EQ(lane->mouseState(), MidiNoteMatrixTimelineEditWidget::HOVERING);
    mouse(*lane, QEvent::MouseButtonPress, stepPoint(2), Qt::LeftButton);
    setPitchSelectionPopupFunction(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(row.notes_, (std::vector<int>{36, 38, 40, 41}));
}

// Zoomed out no name fits a cell: the cells show "..." and the name, with
// the sharp sign, comes as the step's tool tip.
TEST(NoteMatrixTest, ZoomedOutTheNameIsTheToolTip)
{
    MidiNoteMatrixTimelineEditWidget lane;
    setUpLane(lane);
    NoteRow row(std::vector<int>(200, 61));
    lane.setModel(&row);
    lane.setVisibleRange(0.0, 48.0);
    EXPECT_TRUE(lane.nameFits(lane.stepCell(0).width()));
    lane.setVisibleRange(0.0, 1200.0);
    lane.setActiveRange(0.0, 1200.0);
    EXPECT_FALSE(lane.nameFits(lane.stepCell(0).width()));
    mouse(lane, QEvent::MouseMove, QPoint(101, 15), Qt::NoButton);
    ASSERT_GE(lane.hoveredStep(), 0);
    const QString expected = MidiNoteMatrixTimelineEditWidget::noteText(61);
    EXPECT_TRUE(expected.contains(QChar(0x266F)));
    EXPECT_FALSE(expected.contains(QLatin1Char('#')));
    EXPECT_EQ(QToolTip::text(), expected);
    mouse(lane, QEvent::MouseMove, QPoint(101, 0), Qt::NoButton);
    EXPECT_EQ(lane.hoveredStep(), -1);
}

template <class Lane>
long rectanglesPainted(Lane& lane)
{
    DrawCountingDevice device(lane.size());
    lane.render(&device);
    return device.rects();
}

// The shortest step the rhythmic-unit dialog makes (1/1024 in a tuplet of
// 1024 in the time of 1) puts about eleven thousand steps in each pixel of
// a 96-tick lane 400 pixels wide. A paint draws one cell per column, on
// when one of its steps is; one that drew every step of the lane would draw
// about a million and keep the program from answering for seconds a paint.
TEST(MatrixRowsTest, StepsNarrowerThanAPixelArePaintedOncePerColumn)
{
    constexpr double shortestStep = 96.0 / 1024.0 / 1024.0;
    // The most steps a pattern keeps: its longest matrix text in records
    // of two characters.
    constexpr int keptSteps = 32768;

    XOXMatrixTimelineEditWidget steps;
    setUpLane(steps);
    steps.setStepLength(shortestStep);
    StepRow off(std::vector<bool>(keptSteps, false));
    steps.setModel(&off);
    const QImage allOff = steps.grab().toImage();

    // One step on, inside the pattern, in the middle of its column.
    StepRow one(std::vector<bool>(keptSteps, false));
    const int onStep = 30005;
    one.steps_[std::size_t(onStep)] = true;
    steps.setModel(&one);
    EXPECT_LE(rectanglesPainted(steps), 4 * steps.width());
    const QImage withOne = steps.grab().toImage();
    const int column = static_cast<int>(steps.stepX(onStep));
    bool shown = false;
    for (int x = column; x <= column + 4; ++x)
        shown = shown || withOne.pixel(x, 15) != allOff.pixel(x, 15);
    EXPECT_TRUE(shown) << "the column of step " << onStep << " (x " << column << ") shows the step on";
    // All on: every column shows a cell.
    StepRow all(std::vector<bool>(keptSteps * 100, true));
    steps.setModel(&all);
    EXPECT_LE(rectanglesPainted(steps), 4 * steps.width());

    MidiNoteMatrixTimelineEditWidget notes;
    setUpLane(notes);
    notes.setStepLength(shortestStep);
    NoteRow row(std::vector<int>(keptSteps / 2, 61));
    notes.setModel(&row);
    const long drawn = rectanglesPainted(notes);
    EXPECT_GE(drawn, notes.width() / 2);
    EXPECT_LE(drawn, 4 * notes.width());
}

// A row that, as a pattern does, keeps no step past its longest text:
// writing one further is refused. It counts the writes it is asked for.
class KeptStepRow : public StepRow
{
public:
    KeptStepRow(std::vector<bool> steps, int32_t kept) : StepRow(std::move(steps)), kept_(kept) {}
    void setStep(int32_t step, bool on) override
    {
        ++writes;
        if (step < kept_)
            StepRow::setStep(step, on);
    }
    int32_t kept_;
    long long writes = 0;
};

// Zoomed out to the shortest step a move passes millions of steps in one
// event. Painting writes them up to the last one the pattern keeps and asks
// for no more: a drag that asked for each went on for seconds a move,
// whichever way it went.
TEST(XoxMatrixTest, ADragOverMillionsOfStepsStopsWhereThePatternEnds)
{
    constexpr double shortestStep = 96.0 / 1024.0 / 1024.0;
    constexpr int32_t kept = 32768;
    for (const bool rightwards : {true, false}) {
        SCOPED_TRACE(rightwards ? "dragged right" : "dragged left");
        XOXMatrixTimelineEditWidget lane;
        setUpLane(lane);
        lane.setStepLength(shortestStep);
        KeptStepRow row(bits("................"), kept);
        lane.setModel(&row);
        const QPoint inside(static_cast<int>(lane.stepX(20000)) + 1, 15);
        const QPoint far(390, 15);
        const int insideStep = lane.stepAt(inside);
        ASSERT_GT(insideStep, 15);
        ASSERT_LT(insideStep, kept);
        ASSERT_GT(lane.stepAt(far), 30 * kept);
        const QPoint from = rightwards ? inside : far;
        const QPoint to = rightwards ? far : inside;
        mouse(lane, QEvent::MouseMove, from, Qt::NoButton);
        mouse(lane, QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(lane, QEvent::MouseMove, to, Qt::LeftButton);
        mouse(lane, QEvent::MouseButtonRelease, to, Qt::NoButton);
        EXPECT_LE(row.writes, kept - insideStep + 2);
        if (rightwards) {
            ASSERT_EQ(row.lastStepIndex(), kept - 1);
            EXPECT_FALSE(row.isStepOn(insideStep - 1));
            for (int32_t step = insideStep; step < kept; ++step)
                ASSERT_TRUE(row.isStepOn(step)) << step;
        } else {
            // The press fell past what the row keeps: it wrote nothing, so
            // the paint value is on, and the drag back fills the row.
            ASSERT_EQ(row.lastStepIndex(), kept - 1);
            EXPECT_TRUE(row.isStepOn(insideStep));
            EXPECT_TRUE(row.isStepOn(kept - 1));
            EXPECT_FALSE(row.isStepOn(insideStep - 1));
        }
    }
}

TEST(MatrixRowsTest, LabelledAndGridRowsHoldTheirLanes)
{
    auto* lane = new XOXMatrixTimelineEditWidget;
    LabledTimelineChannelPanel row(nullptr, QStringLiteral("Accent"), 24, lane);
    EXPECT_EQ(row.editWidget(), lane);
    EXPECT_EQ(lane->parent(), &row);
    EXPECT_EQ(row.label()->text(), "Accent");
    EXPECT_FALSE(row.isHeightResizable());
    EXPECT_EQ(row.height(), 24);
    EXPECT_EQ(lane->contextMenuPolicy(), Qt::CustomContextMenu);
    row.setHeaderWidth(140);
    EXPECT_EQ(row.headerWidget()->minimumWidth(), 140);
    EXPECT_EQ(row.headerWidget()->maximumWidth(), 140);

    VLSimpleGridDisplayTimelineChannelPanel grid;
    EXPECT_EQ(grid.parent(), nullptr);
    EXPECT_EQ(grid.height(), 80);
    EXPECT_TRUE(grid.isHeightResizable());
    EXPECT_TRUE(grid.gridWidget()->isGridShown());
    EXPECT_EQ(grid.editWidget(), grid.gridWidget());
}

} // namespace

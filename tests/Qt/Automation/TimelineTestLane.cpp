/*
 * Builds a small timeline lane over a real automation list, together with a fixture that tests can
 * drive. The fixture creates a box in a document, turns on automation for its one property, and
 * hands the resulting list and its breakpoint services to the lane. The lane converts between time
 * and value and pixels, answers hit tests, and creates the hover delegates and drag objects; a
 * drag writes to the list through its modifier. Meanwhile the fixture counts the list's
 * notifications, records the lane's manipulation signals in order and keeps an undo verb open for
 * the length of a drag. The list is reached under a lock and copied out before slower work such as
 * painting.
 */
#include "TimelineTestLane.h"

#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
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
#include "Qt/Automation/VLBreakpointInteractionDelegates.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimelineEditSelectionInteractionDelegates.h"
#include "Qt/Automation/VLWidgetInteractionDelegate.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace timelinetest {
namespace {

// A contraption with one automatable double, "Level" (0 to 1).
class LevelBoxSP : public SignalProcessor
{
public:
    LevelBoxSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        level_.initValue(0.5);
    }
    void initPropertyTable() override
    {
        // Static, so the traits outlive every box and the lambda below can use them without a
        // capture. The table is shared in the same way, while each box installs it through its own
        // rep_.
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&LevelBoxSP::level_>(level); });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty level_;
    StaticPropertyTableRep rep_;
};

// The four numbers repeat those the constructor hands to SignalProcessor, so change both together.
// setUp() looks the type up as "LevelBox", without the prefix.
ContraptionRegistration<LevelBoxSP> levelBox("TimelineTest.LevelBox", {0, 1, 0, 0});

using Modifier = DoubleTimepoints::TimepointModifier;

} // namespace

// ---- The drag

template <int N>
void TestDragInfo<N>::update(QPoint& point, QMouseEvent* event)
{
    TestLane* lane = this->edit();
    // Read before the write below, because timeForDrag() needs the time the point has now.
    const DoubleTimepoint before = this->currentPoint();
    const double time = lane->timeForDrag(this, point, before.time, event);
    // The grab offset runs from the press to the handle, so adding it keeps the handle at the same
    // distance from the mouse. With an offset of -2, a mouse at y 62 gives the value at y 60.
    const double value = lane->valueAt(point.y() + this->grabOffset().y());
    // Where points may pass each other the point may change its index:
    // repaint where it stood first.
    if constexpr ((N & ITEMS_MAY_PASS) != 0)
        lane->itemChanged(this->itemIndex());
    // If the point was not written, no update is signalled.
    if (!this->writePoint(DoubleTimepoint{time, value}))
        return;
    // The index is asked for again here, since the write may have moved the point past a
    // neighbour.
    lane->updateManipulation(this->itemIndex(), time);
}

// update() is defined in this file, so the variants are instantiated here. They must cover each N
// that makeDragInfo() can choose.
template class TestDragInfo<1>;
template class TestDragInfo<2>;
template class TestDragInfo<6>;
template class TestDragInfo<7>;

// ---- The lane

TestLane::TestLane(DoubleTimepoints& list, VLExtendedBreakpointsServices* services)
    : list_(&list), colours_(AppearanceColours::fromApplicationPalette())
{
    setExtendedBreakpointsServices(services);
    setValueRange(0.0, 1.0);
    setPositionRange(0.0, 1.0);
    // Together with the item's own column these make 10 pixels, the width of itemRect(). Keep the
    // two in step.
    itemLeftExtent_ = 4;
    itemRightExtent_ = 5;
}

TestLane::~TestLane()
{
    // Gives back the colours the constructor got from fromApplicationPalette().
    AppearanceColours::release(colours_);
}

double TestLane::yOf(double value) const
{
    // The vertical axis shows positions, not values, so the services convert first. valueAt()
    // takes the same two steps backwards.
    return valueToY(extendedBreakpointsServices()->valueToPosition(value));
}

double TestLane::valueAt(double y) const
{
    // Clamped, so a y above or below the lane still gives a value within the range.
    return clampValue(extendedBreakpointsServices()->positionToValue(yToValue(y)));
}

QPoint TestLane::pointPosition(double time, double value) const
{
    // The casts drop the fraction: x 100.9 becomes column 100. Handles are painted from this same
    // position, so they agree with itemPosition(), whereas the line is drawn from unrounded
    // vertices.
    return QPoint(static_cast<int>(timeToX(time)), static_cast<int>(yOf(value)));
}

QPoint TestLane::itemPosition(int index) const
{
    DoubleTimepoint p{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // An index outside the list yields a null point, (0, 0), so callers that may hold an old
        // index must check it themselves.
        if (index < 0 || index >= list_->pointCount())
            return QPoint();
        p = list_->point(index);
    }
    // The point was copied, so the conversion to pixels runs after the lock is released.
    return pointPosition(p.time, p.value);
}

QRect TestLane::itemRect(int index) const
{
    const QPoint p = itemPosition(index);
    // Covers x - 4 to x + 5 and y - 4 to y + 4. A point at (100, 50) gets columns 96 to 105 and
    // rows 46 to 54.
    return QRect(p.x() - 4, p.y() - 4, 10, 9);
}

void TestLane::hitTestItemHandle(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers) const
{
    hitTestItemsInBox(handleBox(), part, item, point);
}

void TestLane::hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const
{
    // Set first, so that the early return below reports no hit.
    part = NO_PART;
    item = INVALID_ITEM_INDEX;
    const int before = itemIndexBeforeX(point);
    DoubleTimepoint a{};
    DoubleTimepoint b{};
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // The index was found before this lock was taken, so it is checked against the present
        // count. A segment also needs a point on its right: with three points, index 2 gives 3 >=
        // 3 and there is no line to hit.
        if (before < 0 || before + 1 >= list_->pointCount())
            return;
        a = list_->point(before);
        b = list_->point(before + 1);
    }
    // Ctrl reaches the line from anywhere above or below it.
    if ((modifiers & Qt::ControlModifier) != 0 ||
        isNearSegment(timeToX(a.time), a.value, timeToX(b.time), b.value, point)) {
        // A segment goes by the index of its left point; paintContents() relies on this when it
        // highlights the hovered line.
        part = VALUE_LINE_PART;
        item = before;
    }
}

VLWidgetInteractionDelegate* TestLane::createDelegateForPart(int part, int item)
{
    // Only the three parts with hover behaviour of their own are handled here; the base class
    // decides about the rest.
    switch (part) {
    case SELECTION_AREA_PART:
        return new VLHoveringOverInteractionDelegateT<SelectionAreaHoverDelegateActions>(this, part, item);
    case ITEM_HANDLE_PART:
        return new VLHoveringOverInteractionDelegateT<HandleHoverDelegateActions>(this, part, item);
    case VALUE_LINE_PART:
        return new VLHoveringOverInteractionDelegateT<LineHoverDelegateActions>(this, part, item);
    default:
        return VLTimelineEditWidgetStdManipBase::createDelegateForPart(part, item);
    }
}

template <int N>
VLBreakpointDragInfo* TestLane::makeDragInfo(int item, const QPoint& point, const QPointF& grab,
                                             std::unique_ptr<Modifier> modifier)
{
    return new TestDragInfo<N>(grab, point, item, this, std::move(modifier));
}

VLBreakpointDragInfo* TestLane::makeDragInfo(int item, const QPoint& point, const QPointF& grab,
                                             std::unique_ptr<Modifier> modifier)
{
    // N is a compile-time constant, so the run-time setting has to be mapped to one of the
    // instantiated variants. Anything but 2, 6 or 7, for example 3, ends up as 1.
    switch (limits_) {
    case 2:
        return makeDragInfo<2>(item, point, grab, std::move(modifier));
    case 6:
        return makeDragInfo<6>(item, point, grab, std::move(modifier));
    case 7:
        return makeDragInfo<7>(item, point, grab, std::move(modifier));
    default:
        return makeDragInfo<1>(item, point, grab, std::move(modifier));
    }
}

VLBreakpointDragInfo* TestLane::createItemDragInfo(int, int item, const QPoint& point, Qt::KeyboardModifiers)
{
    // itemPosition() takes the locker itself, so it is called before the block below and the two
    // locks do not nest.
    const QPoint handle = itemPosition(item);
    std::unique_ptr<Modifier> modifier;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        modifier = std::make_unique<Modifier>(*list_, item);
    }
    // Handle minus press: a handle at (100, 40) pressed at (102, 42) gives (-2, -2), which
    // update() adds back on each move.
    return makeDragInfo(item, point, QPointF(handle - point), std::move(modifier));
}

VLBreakpointDragInfo* TestLane::createNewItemDragInfo(int& dragPart, int, int, const QPoint& point,
                                                      Qt::KeyboardModifiers)
{
    // A press outside the active range creates its point at the nearer end of that range.
    const double time = clampToActiveRange(xToTime(point.x()));
    std::unique_ptr<Modifier> modifier;
    int index = 0;
    double value = 0.0;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        // The argument is a time here, where createItemDragInfo() passes an index. The index and
        // value are then read from the modifier under the same lock, so they belong to the same
        // state of the list.
        modifier = std::make_unique<Modifier>(*list_, time);
        index = modifier->currentIndex();
        value = modifier->point().value;
    }
    // The drag continues as one of a handle, whichever part was pressed, so the new point is
    // painted as the dragged one.
    dragPart = ITEM_HANDLE_PART;
    // The value came from the modifier and not from the press, so the offset also bridges the
    // vertical gap between the mouse and the point.
    return makeDragInfo(index, point, QPointF(pointPosition(time, value) - point), std::move(modifier));
}

void TestLane::paintContents(QPaintEvent* event, QPainter* painter)
{
    // Painting works on this copy, so the lock is held only while copying and all that is drawn
    // shows one state of the list.
    std::vector<DoubleTimepoint> copy;
    {
        VLExtendedBreakpointsServicesLocker locker(extendedBreakpointsServices());
        copy.assign(list_->points().begin(), list_->points().end());
    }
    std::vector<QPointF> vertices;
    vertices.reserve(copy.size());
    for (const DoubleTimepoint& p : copy)
        vertices.emplace_back(timeToX(p.time), yOf(p.value));
    const VLWidgetInteractionDelegate* delegate = currentDelegate();
    int hoverFirst = -1;
    int hoverLast = -1;
    // Hovering over line item i marks points i and i + 1, the two ends of its segment; -1 means
    // that nothing is marked.
    if (delegate->part() == VALUE_LINE_PART && (delegate->stateFlags() & VLWidgetInteractionDelegate::HOVERING)) {
        hoverFirst = delegate->itemIndex();
        hoverLast = delegate->itemIndex() + 1;
    }
    paintPointsWithSelection(painter, this, event, palette(), colours_, vertices, hoverFirst, hoverLast, false);

    // The handles come after the line so that they lie on top of it.
    for (int i = 0; i < static_cast<int>(copy.size()); ++i) {
        const char* line = "SchematicLine";
        const char* fill = "SchematicFill";
        if (delegate->itemIndex() == i && delegate->part() == ITEM_HANDLE_PART) {
            const int flags = delegate->stateFlags();
            if ((flags & VLWidgetInteractionDelegate::DRAGGING_OUTSIDE) != 0)
                continue; // marked for removal
            // Tested before hovering, so a handle with both flags set gets the dragging colours.
            if ((flags & VLWidgetInteractionDelegate::DRAGGING) != 0) {
                line = "ActivatedSchematicLine";
                fill = "ActivatedSchematicFill";
            } else if ((flags & VLWidgetInteractionDelegate::HOVERING) != 0) {
                line = "HoveredSchematicLine";
                fill = "HoveredSchematicFill";
            }
        }
        const QPoint p = pointPosition(copy[std::size_t(i)].time, copy[std::size_t(i)].value);
        painter->setPen(colours_->colour(line));
        painter->setBrush(colours_->colour(fill));
        // drawRect() with a one-pixel pen covers one pixel more than the rectangle's width and
        // height. Taking 1 off each makes the painted handle fill exactly the box that
        // hitTestItemHandle() tests.
        painter->drawRect(QRect(p + handleBox().topLeft(), handleBox().size() - QSize(1, 1)));
    }
}

// ---- The fixture

struct LaneFixture::Listener
{
    LaneFixture* fixture;
    void created(const AbstractTimepointList::PointCreated&) { ++fixture->counts_.created; }
    void changed(const AbstractTimepointList::PointChangedNotification&) { ++fixture->counts_.changed; }
    void reordered(const AbstractTimepointList::PointChangedAndReordered&) { ++fixture->counts_.reordered; }
    // Has the same parameter type as changed(), so the compiler would not notice if the two were
    // swapped in connect().
    void removed(const AbstractTimepointList::PointChangedNotification&) { ++fixture->counts_.removed; }
    // Range edits share one counter, so a test can tell that one happened but not which kind.
    void inserted(const AbstractTimepointList::RangeInserted&) { ++fixture->counts_.other; }
    void deleted(const AbstractTimepointList::RangeDeleted&) { ++fixture->counts_.other; }
    void shifted(const AbstractTimepointList::RangeShifted&) { ++fixture->counts_.other; }

    // Both branches must list the same pairs. One missing from the removal would leave the list
    // calling a listener that has been destroyed.
    void connect(DoubleTimepoints& list, bool on)
    {
        if (on) {
            list.pointCreatedNotifier_.addListener(this, &Listener::created);
            list.pointChangedNotifier_.addListener(this, &Listener::changed);
            list.pointChangedAndReorderedNotifier_.addListener(this, &Listener::reordered);
            list.pointRemovedNotifier_.addListener(this, &Listener::removed);
            list.rangeInsertedNotifier_.addListener(this, &Listener::inserted);
            list.rangeDeletedNotifier_.addListener(this, &Listener::deleted);
            list.rangeShiftedNotifier_.addListener(this, &Listener::shifted);
        } else {
            list.pointCreatedNotifier_.removeListener(this, &Listener::created);
            list.pointChangedNotifier_.removeListener(this, &Listener::changed);
            list.pointChangedAndReorderedNotifier_.removeListener(this, &Listener::reordered);
            list.pointRemovedNotifier_.removeListener(this, &Listener::removed);
            list.rangeInsertedNotifier_.removeListener(this, &Listener::inserted);
            list.rangeDeletedNotifier_.removeListener(this, &Listener::deleted);
            list.rangeShiftedNotifier_.removeListener(this, &Listener::shifted);
        }
    }
};

// Members are initialised in the order of their declaration, so ownDocument_ has to be declared
// ahead of document_ for this pointer to be set.
LaneFixture::LaneFixture() : ownDocument_(std::make_unique<VLDocument>()), document_(ownDocument_.get())
{
    setUp();
}

// The document is borrowed: it must outlive the fixture, whose destructor still uses the list
// inside it.
LaneFixture::LaneFixture(VLDocument& document) : document_(&document)
{
    setUp();
}

void LaneFixture::setUp()
{
    box_ = document_->patch().createContraption(Factory<SignalProcessor>::indexOf("LevelBox"));
    EXPECT_NE(box_, nullptr);
    ParameterControlSources& sources = box_->parameterControlSources();
    // The order matters: the targets must exist before one is fetched, and automation must be
    // enabled before its controller is asked for. Target 0 is "Level", the box's only property.
    sources.ensurePropertyTargets();
    ParameterControlSources::TargetSources& target = sources.propertyTarget(0);
    target.enableAutomation();
    AutomationController* controller = target.automationController();
    EXPECT_NE(controller, nullptr);
    // The controller hands out its list by a general type; the tests need the one holding doubles.
    list_ = dynamic_cast<DoubleTimepoints*>(&controller->timepoints());
    EXPECT_NE(list_, nullptr);
    auto* property = dynamic_cast<PropertyAutomationController*>(controller);
    EXPECT_NE(property, nullptr);
    services_.reset(createScalarPropertyExtendedBreakpointsServices(*property));

    lane_ = std::make_unique<TestLane>(*list_, services_.get());
    lane_->setMargins(0, 5, 0, 5);
    lane_->resize(400, 100);
    // 1000 units of time on 400 pixels make a pixel about 2.5 units wide, so times read back from
    // the mouse are that coarse.
    lane_->setVisibleRange(0.0, 1000.0);
    lane_->setActiveRange(0.0, 1000.0);
    lane_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(lane_.get()));

    // The channel panel's part: one verb per drag.
    QObject::connect(lane_.get(), &VLTimelineEditWidget::manipulationInitiated, [this](double) {
        signals_.push_back("initiated");
        history().beginVerb("Automation Edit");
    });
    QObject::connect(lane_.get(), &VLTimelineEditWidget::manipulationUpdated,
                     [this](double) { signals_.push_back("updated"); });
    QObject::connect(lane_.get(), &VLTimelineEditWidget::manipulationSuspended,
                     [this] { signals_.push_back("suspended"); });
    QObject::connect(lane_.get(), &VLTimelineEditWidget::manipulationResumed,
                     [this](double) { signals_.push_back("resumed"); });
    QObject::connect(lane_.get(), &VLTimelineEditWidget::manipulationCompleted, [this] {
        signals_.push_back("completed");
        // Checked because the verb may already have been closed by the time the drag ends; the
        // cancelling handler does the same.
        if (history().isVerbOpen())
            history().endVerb();
    });
    QObject::connect(lane_.get(), &VLTimelineEditWidget::manipulationCancelled, [this] {
        signals_.push_back("cancelled");
        if (history().isVerbOpen())
            history().cancelVerb();
    });

    // Connected last, so notifications sent while automation is being set up are not counted.
    listener_ = std::make_unique<Listener>(Listener{this});
    listener_->connect(*list_, true);
}

LaneFixture::~LaneFixture()
{
    // Disconnected first, so nothing the lane does to the list while it is destroyed is counted.
    // The lane goes next, while the services it uses and the members its signal handlers write to
    // still exist.
    listener_->connect(*list_, false);
    lane_.reset();
}

std::mutex& LaneFixture::lock()
{
    return document_->patch().automationDispatcher().automationLock();
}

void LaneFixture::setPoints(const std::vector<DoubleTimepoint>& points)
{
    {
        // The guard ends with this block, so the lane is told of the change only when it is free
        // to lock and read the list again.
        std::lock_guard guard(lock());
        list_->clear();
        for (const DoubleTimepoint& p : points)
            list_->insertPoint(p);
    }
    lane_->itemsChanged();
    // Clearing and inserting above notified the listener, so the counts are reset only now. A test
    // then sees just what its own actions cause.
    resetCounts();
    signals_.clear();
}

std::vector<DoubleTimepoint> LaneFixture::points()
{
    std::lock_guard guard(lock());
    // Returns a copy, so the caller can compare the points without holding the lock.
    return std::vector<DoubleTimepoint>(list_->points().begin(), list_->points().end());
}

} // namespace timelinetest

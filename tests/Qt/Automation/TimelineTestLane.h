#pragma once

// A small value lane over a real automation lane: a document whose test
// contraption has one automated double ("Level", 0 to 1), the lane's
// DoubleTimepoints, the services that lock the patch's automation
// dispatcher, and a breakpoint lane in miniature on the standard
// manipulation base (handles, a value line, drag infos of any limit set).
// The fixture plays the channel panel's part: a drag's manipulation signals
// open, end or cancel one "Automation Edit" verb.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLYValueTimelineEditWidget.h"

#include <QtCore/QPoint>
#include <QtCore/QRect>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AppearanceColours;
class AutomationController;
class SignalProcessor;
class VLExtendedBreakpointsServices;

namespace timelinetest {

class TestLane;

// The drag of one point of the test lane under the limit set N: the time
// from the lane's timeForDrag, the value from the mouse y.
template <int N>
class TestDragInfo final
    : public AutomationBreakpointDragInfo<TestLane, DoubleTimepoints::TimepointModifier, TestDragInfo<N>, N>
{
public:
    using Base = AutomationBreakpointDragInfo<TestLane, DoubleTimepoints::TimepointModifier, TestDragInfo<N>, N>;
    using Base::Base;

    void update(QPoint& point, QMouseEvent* event) override;
};

class TestLane : public VLYValueTimelineEditWidget
{
    Q_OBJECT

public:
    TestLane(DoubleTimepoints& list, VLExtendedBreakpointsServices* services);
    ~TestLane() override;

    // The limit set of the drags this lane makes: 1, 2, 6 or 7.
    void setDragLimits(int limits) { limits_ = limits; }

    // The y of a value, and the value at a y (values 0 to 1 over the inner
    // height).
    double yOf(double value) const;
    double valueAt(double y) const;
    // The handle of a point, read under the lock.
    QPoint pointPosition(double time, double value) const;

    // ---- VLTimelineEditWidgetStdManipBase
    QPoint itemPosition(int index) const override;
    QRect itemRect(int index) const override;
    void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const override;
    VLWidgetInteractionDelegate* createDelegateForPart(int part, int item) override;
    AbstractTimepointList* timepoints() const override { return list_; }
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;
    VLBreakpointDragInfo* createItemDragInfo(int part, int item, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers) override;
    VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int part, int lineItem, const QPoint& point,
                                                Qt::KeyboardModifiers modifiers) override;
    void paintContents(QPaintEvent* event, QPainter* painter) override;

    // The handle rectangle relative to a point's position.
    static QRect handleBox() { return QRect(QPoint(-3, -4), QPoint(3, 3)); }

protected:
    // Stands in for the channel container, which forwards the keys.
    void keyPressEvent(QKeyEvent* event) override { keyPressed(event); }
    void keyReleaseEvent(QKeyEvent* event) override { keyReleased(event); }

private:
    template <int N>
    VLBreakpointDragInfo* makeDragInfo(int item, const QPoint& point, const QPointF& grab,
                                       std::unique_ptr<DoubleTimepoints::TimepointModifier> modifier);
    VLBreakpointDragInfo* makeDragInfo(int item, const QPoint& point, const QPointF& grab,
                                       std::unique_ptr<DoubleTimepoints::TimepointModifier> modifier);

    DoubleTimepoints* list_;
    int limits_ = 1;
    AppearanceColours* colours_;
};

// A document with one automated double and a shown lane over it, 400 by
// 100 pixels for the times 0 to 1000 (2.5 clocks a pixel). The document is
// the fixture's own, or one given (the application's, which the engine
// plays), which must outlive the fixture.
class LaneFixture
{
public:
    LaneFixture();
    explicit LaneFixture(VLDocument& document);
    ~LaneFixture();

    VLDocument& document() { return *document_; }
    // The contraption whose "Level" the lane automates.
    SignalProcessor& box() { return *box_; }
    DoubleTimepoints& list() { return *list_; }
    std::mutex& lock();
    TestLane& lane() { return *lane_; }
    UndoHistory& history() { return document_->undoHistory(); }

    // Replaces the points (outside any verb, notified).
    void setPoints(const std::vector<DoubleTimepoint>& points);
    std::vector<DoubleTimepoint> points();
    // The widget position of a point's handle.
    QPoint at(double time, double value) const { return lane_->pointPosition(time, value); }

    // Counts of the list's notifications since the last reset.
    struct Counts
    {
        int created = 0;
        int changed = 0;
        int reordered = 0;
        int removed = 0;
        int other = 0;
        int total() const { return created + changed + reordered + removed + other; }
    };
    const Counts& counts() const { return counts_; }
    void resetCounts() { counts_ = Counts{}; }

    // Manipulation signals seen since the last reset, in order: "initiated",
    // "updated", "suspended", "resumed", "completed", "cancelled".
    std::vector<std::string> signals_;

private:
    struct Listener;

    void setUp();

    std::unique_ptr<VLDocument> ownDocument_;
    VLDocument* document_;
    SignalProcessor* box_ = nullptr;
    DoubleTimepoints* list_ = nullptr;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
    std::unique_ptr<TestLane> lane_;
    std::unique_ptr<Listener> listener_;
    Counts counts_;
};

} // namespace timelinetest

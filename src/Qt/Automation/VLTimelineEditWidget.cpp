/*
 * Maps time to pixels for a timeline lane and builds its selection, caret, playback cursor, grid,
 * snapping and tool tips on that mapping. The visible range and the margins feed timeToX and
 * xToTime, so a change to either moves what is drawn from times. A selection drag arrives as an x,
 * is clamped and snapped by selectionDragTime, and repaints the span between the old and new edge.
 * drawGrid and snapTimeToGrid both take their lines from computeGridMarkings, which walks the time
 * signature changes in view. paintEvent fills the background, lets paintContents draw, then lays
 * the playback cursor and the caret on top.
 */
#include "Qt/Automation/VLTimelineEditWidget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/VLQtTimeToString.h"
#include "Qt/Widgets/VLToolTipLabel.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

namespace {

using timelinecolumns::toColumn;

// The drawn grid keeps lines this many pixels apart; snapping to bars and
// beats counts lines that are only kSnapMargin apart.
constexpr int kDrawnGridMargin = 12;
constexpr int kSnapMargin = 2;

} // namespace

VLTimelineEditWidget::VLTimelineEditWidget(QWidget* parent)
    : QWidget(parent), quantizer_(NullTimelineQuantizer::instance())
{
    // With this attribute Qt does not erase the widget before a paint, so paintEvent has to cover
    // every exposed pixel itself; its fillRect does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

VLTimelineEditWidget::~VLTimelineEditWidget() = default;

// ---- Time and pixels

int VLTimelineEditWidget::innerWidth() const
{
    // Zero or negative when the margins use up the lane. xToTime and the grid code test for that
    // before they divide by the width or walk across it.
    return contentsRect().width() - leftMargin_ - rightMargin_;
}

int VLTimelineEditWidget::innerHeight() const
{
    return contentsRect().height() - topMargin_ - bottomMargin_;
}

// Linear map from the visible range to the inner width. The 0.499 makes the truncation in toColumn
// act like rounding: with no margins, 200 pixels for times 0 to 100, time 50 gives 100.499 and so
// column 100. It relies on setVisibleRange keeping the end above the start, else the division
// fails.
double VLTimelineEditWidget::timeToX(double time) const
{
    const double w = innerWidth();
    return w * (time - visibleStart_) / (visibleEnd_ - visibleStart_) + leftMargin_ + 0.499;
}

// Inverse of timeToX, taking off the same margin and 0.499. A lane without width has no inverse,
// so every x then gives the start of the visible range.
double VLTimelineEditWidget::xToTime(double x) const
{
    const double w = innerWidth();
    if (w <= 0)
        return visibleStart_;
    return visibleStart_ + (x - leftMargin_ - 0.499) / w * (visibleEnd_ - visibleStart_);
}

// With a reversed range the start wins, because the max is applied last.
double VLTimelineEditWidget::clampToActiveRange(double time) const
{
    return std::max(activeStart_, std::min(activeEnd_, time));
}

// Both results lie in 0 to width(), where width() is one past the last column, and left never
// exceeds right.
void VLTimelineEditWidget::activeRangePixels(int& left, int& right) const
{
    const int w = width();
    left = std::clamp(toColumn(timeToX(activeStart_)), 0, w);
    right = std::clamp(toColumn(timeToX(activeEnd_)), 0, w);
    if (left > right)
        std::swap(left, right);
}

// ---- Repaints

void VLTimelineEditWidget::repaintXSpan(int x1, int x2)
{
    if (x1 > x2)
        std::swap(x1, x2);
    // QRect built from two points includes both corners, so columns x1 and x2 are both repainted,
    // and height() - 1 is the last row.
    update(QRect(QPoint(x1, 0), QPoint(x2, height() - 1)));
}

void VLTimelineEditWidget::repaintTimeSpan(double t1, double t2)
{
    const int x1 = toColumn(timeToX(t1));
    const int x2 = toColumn(timeToX(t2));
    // Times that share a column cover nothing: selectionRectIn also yields no rectangle when both
    // edges fall in one column.
    if (x1 != x2)
        repaintXSpan(x1, x2);
}

// Compares columns, not times, so playback that advances by less than a pixel costs no repaint.
void VLTimelineEditWidget::refreshPlaybackCursor()
{
    const int x = toColumn(timeToX(playbackTime_));
    if (x == playbackCursorX_)
        return;
    if (repaintCursorColumnsOnly_ != 0) {
        // Called twice on purpose: updatePlaybackCursorColumn reads playbackCursorX_, so the old
        // column must be invalidated before the field changes and the new one after it. Leaving
        // out the first call would leave the old cursor line on screen.
        updatePlaybackCursorColumn();
        playbackCursorX_ = x;
        updatePlaybackCursorColumn();
    } else {
        playbackCursorX_ = x;
        update();
    }
}

void VLTimelineEditWidget::repaintCaret()
{
    update(QRect(toColumn(timeToX(selectionStartTime_)), 0, 1, height()));
}

void VLTimelineEditWidget::drawCaret(QPainter* painter)
{
    const int x = toColumn(timeToX(selectionStartTime_));
    int top = 0;
    int bottom = 0;
    valueAreaExtent(top, bottom);
    painter->setPen(palette().color(QPalette::Highlight));
    painter->drawLine(x, top, x, bottom);
}

// Must run before selectionStartTime_ changes, because repaintCaret finds the caret's column from
// that time. The setters and beginSelectionDrag call it first for this reason.
void VLTimelineEditWidget::hideCaret()
{
    if (caretPhase_) {
        caretPhase_ = false;
        repaintCaret();
    }
}

// ---- Selection

void VLTimelineEditWidget::setSelectionStartTime(double time)
{
    if (time == selectionStartTime_)
        return;
    hideCaret();
    // Only the strip between the old and the new edge changes its look, so that is all that is
    // repainted. The old time is needed here, hence the assignment comes last.
    if (selectionShown_)
        repaintTimeSpan(selectionStartTime_, time);
    selectionStartTime_ = time;
}

void VLTimelineEditWidget::setSelectionEndTime(double time)
{
    if (time == selectionEndTime_)
        return;
    hideCaret();
    if (selectionShown_)
        repaintTimeSpan(selectionEndTime_, time);
    selectionEndTime_ = time;
}

void VLTimelineEditWidget::showSelection(double start, double end)
{
    VL_ASSERT_MSG(isEnabled(), "isEnabled()");
    if (selectionShown_) {
        if (start == selectionStartTime_ && end == selectionEndTime_)
            return;
        // The old span is invalidated while the fields still hold it; the new one follows at the
        // end. The two may lie far apart, so a single repaint of either would not do.
        repaintTimeSpan(selectionStartTime_, selectionEndTime_);
    }
    selectionShown_ = true;
    selectionStartTime_ = start;
    selectionEndTime_ = end;
    repaintTimeSpan(start, end);
}

// Only the flag is cleared. The times stay, so the caret keeps its place and a later shift press
// can still extend from them.
void VLTimelineEditWidget::hideSelection()
{
    if (!selectionShown_)
        return;
    selectionShown_ = false;
    repaintTimeSpan(selectionStartTime_, selectionEndTime_);
}

// Accepts edges in either order and off the lane: columns are clamped to 0 to width() and then
// sorted. The vertical extent comes from valueAreaExtent, whose bottom is one past the last row.
void VLTimelineEditWidget::selectionPixelBounds(int& x1, int& x2, int& top, int& bottom) const
{
    const int w = width();
    x1 = std::clamp(toColumn(timeToX(selectionStartTime_)), 0, w);
    x2 = std::clamp(toColumn(timeToX(selectionEndTime_)), 0, w);
    if (x1 > x2)
        std::swap(x1, x2);
    valueAreaExtent(top, bottom);
}

// Trims the selection to r horizontally but keeps its full height. Callers must go by nonEmpty,
// not by the rectangle: one that misses r vertically is still returned as a valid rectangle with
// nonEmpty false.
QRect VLTimelineEditWidget::selectionRectIn(const QRect& r, bool& nonEmpty) const
{
    nonEmpty = false;
    if (!selectionShown_ || !isEnabled())
        return QRect();
    int x1 = 0;
    int x2 = 0;
    int top = 0;
    int bottom = 0;
    selectionPixelBounds(x1, x2, top, bottom);
    if (x1 == x2)
        return QRect();
    const int left = std::max(x1, r.left());
    const int right = std::min(x2, r.right());
    QRect result(QPoint(left, top), QPoint(right, bottom - 1));
    nonEmpty = left <= right && result.intersects(r);
    return result;
}

double VLTimelineEditWidget::selectionDragTime(int x) const
{
    // The inner clamp makes the snap start from an allowed time; the outer one is needed because
    // the nearest line may lie outside. With an active end of 110 and lines at 90 and 120, 110
    // snaps to 120 and is brought back to 110.
    return clampToActiveRange(snapTimeToGrid(clampToActiveRange(xToTime(x))));
}

// Returns the edge the drag now holds, 2 for the start and 3 for the end, the same codes the two
// drag methods return. Shift extends the selection: with 10 to 20 selected, a press at 5 moves the
// start to 5, while a press at 15 moves the end to 15. Without shift the selection collapses to
// the pressed time and the end is held.
int VLTimelineEditWidget::beginSelectionDrag(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    hideCaret();
    const double t = selectionDragTime(position.x());
    int edge = 3;
    if (modifiers & Qt::ShiftModifier) {
        if (t < selectionStartTime_) {
            if (selectionShown_)
                repaintTimeSpan(selectionStartTime_, t);
            selectionStartTime_ = t;
            edge = 2;
        } else {
            if (selectionShown_)
                repaintTimeSpan(selectionEndTime_, t);
            selectionEndTime_ = t;
        }
    } else {
        if (selectionShown_)
            repaintTimeSpan(selectionStartTime_, selectionEndTime_);
        selectionStartTime_ = t;
        selectionEndTime_ = t;
    }
    // Emitted after both times are set, so a slot that reads the selection sees the new one.
    emit selectionEditInitiated(modifiers, position);
    return edge;
}

// Keeps start at or before end by swapping roles when the pointer crosses over. Dragging the start
// of 10 to 20 to 25 leaves 20 to 25 and returns 3, telling the caller that the end is now held.
int VLTimelineEditWidget::dragSelectionStart(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    const double t = selectionDragTime(position.x());
    const double oldStart = selectionStartTime_;
    int edge = 2;
    if (t <= selectionEndTime_) {
        selectionStartTime_ = t;
    } else {
        selectionStartTime_ = selectionEndTime_;
        selectionEndTime_ = t;
        edge = 3;
    }
    if (selectionShown_)
        repaintTimeSpan(oldStart, t);
    emit selectionEditUpdated(modifiers, position);
    return edge;
}

// Mirror of dragSelectionStart: dragging the end of 10 to 20 to 5 leaves 5 to 10 and returns 2.
// The repaint from the old end, 20, to 5 covers both the part lost and the part gained.
int VLTimelineEditWidget::dragSelectionEnd(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    const double t = selectionDragTime(position.x());
    const double oldEnd = selectionEndTime_;
    int edge = 3;
    if (t >= selectionStartTime_) {
        selectionEndTime_ = t;
    } else {
        selectionEndTime_ = selectionStartTime_;
        selectionStartTime_ = t;
        edge = 2;
    }
    if (selectionShown_)
        repaintTimeSpan(oldEnd, t);
    emit selectionEditUpdated(modifiers, position);
    return edge;
}

// ---- Grid

void VLTimelineEditWidget::computeGridDrawingParameters(const TimeSignature& signature, double minimumSpacing,
                                                        DrawingParameters* drawingParameters) const
{
    // Picks one of two modes for the walk in computeGridMarkings. A cycleStride of 1 or more means
    // bar lines only, one per that many bars; 0 means a walk over basic pulses, with
    // lowestPulseLevelToDraw and gridLinesPerBasicPulse saying which lines appear.
    const PulseHierarchy& hierarchy = signature.pulseHierarchy();
    const double p = signature.basicPulseTicks();
    const double b = signature.barTicks();
    const double m = minimumSpacing;
    const double x0 = timeToX(0.0);
    auto widthOf = [&](double clocks) { return timeToX(clocks) - x0; };

    DrawingParameters& d = *drawingParameters;
    // Bars are too narrow for a line each, so the stride becomes 5 or a multiple of 10. With a
    // minimum of 12 pixels, bars of 3 pixels give 5 (15 pixels), and bars of 1 pixel give ceil(12
    // / 10) * 10 = 20.
    if (widthOf(b) < m) {
        if (widthOf(5.0 * b) >= m) {
            d.cycleStride = 5;
        } else {
            // A lane too narrow to show ten bars gets one line at most; the
            // stride stays an int and its span stays finite.
            const double tenBars = widthOf(10.0 * b);
            const double tens = tenBars > 0.0 ? std::ceil(m / tenBars) : 1.0e8;
            d.cycleStride = 10 * static_cast<int>(std::min(tens, 1.0e8));
        }
        VL_ASSERT_MSG(d.cycleStride > 0, "cycleStride > 0");
        d.spacingIncrementClocks = 0.0;
        d.gridLinesPerBasicPulse = 0;
        d.lowestPulseLevelToDraw = -1;
        return;
    }

    d.cycleStride = 1;
    d.spacingIncrementClocks = 0.0;
    d.gridLinesPerBasicPulse = 0;
    d.lowestPulseLevelToDraw = -1;
    // Basic pulses are too dense, so look upward for the lowest pulse level that has room. If the
    // first level with room is already as wide as a bar, cycleStride stays 1 and only bar lines
    // are drawn.
    if (widthOf(p) < m) {
        for (int level = 1; level < hierarchy.levelCount(); ++level) {
            const double spacing = hierarchy.minPulseSpacing(level) * p;
            if (widthOf(spacing) >= m) {
                if (spacing < b) {
                    d.spacingIncrementClocks = p;
                    d.gridLinesPerBasicPulse = 1;
                    d.lowestPulseLevelToDraw = level;
                    d.cycleStride = 0;
                }
                break;
            }
        }
    } else {
        d.spacingIncrementClocks = p;
        d.gridLinesPerBasicPulse = 1;
        d.lowestPulseLevelToDraw = 0;
        d.cycleStride = 0;
        int n = VL_HARDWIRED_BASIC_PULSE_SUBDIVISION;
        // Thins the subdivision by whole factors, threes before twos, so that the remaining lines
        // stay evenly spaced. A count of 12 would go through 4 and 2 to 1.
        while (widthOf(p / n) < m) {
            if (n % 3 == 0)
                n /= 3;
            else if (n % 2 == 0)
                n /= 2;
            else
                break;
        }
        // The loop can also stop on a count with no factor of 2 or 3 left that is still too dense.
        // The one line per pulse set above then stands.
        if (widthOf(p / n) >= m) {
            d.gridLinesPerBasicPulse = n;
            d.spacingIncrementClocks = p / n;
        }
    }
    if (d.cycleStride == 0) {
        VL_ASSERT_MSG(d.gridLinesPerBasicPulse > 0 &&
                          d.gridLinesPerBasicPulse <= VL_HARDWIRED_BASIC_PULSE_SUBDIVISION,
                      "drawingParameters->gridLinesPerBasicPulse > 0 && drawingParameters->gridLinesPerBasicPulse "
                      "<= VL_HARDWIRED_BASIC_PULSE_SUBDIVISION");
        VL_ASSERT_MSG(d.spacingIncrementClocks > 0.0, "drawingParameters->spacingIncrementClocks > 0");
        VL_ASSERT_MSG(d.lowestPulseLevelToDraw >= 0 && d.lowestPulseLevelToDraw < hierarchy.levelCount(),
                      "drawingParameters->lowestPulseLevelToDraw >= 0 && drawingParameters->lowestPulseLevelToDraw "
                      "< levelCount");
        // The pulse walk adds subdivisions after each pulse, whether or not that pulse gets a line
        // itself, so subdividing makes sense only when all pulse levels are drawn.
        VL_ASSERT_MSG(d.gridLinesPerBasicPulse == 1 || d.lowestPulseLevelToDraw == 0,
                      "drawingParameters->gridLinesPerBasicPulse == 1 || drawingParameters->lowestPulseLevelToDraw "
                      "== 0");
    }
}

// Fills gridMarkings with lines strictly increasing in x, one at most per column. Each time
// signature change opens a segment with its own density, and the lines restart from the segment's
// start. A sequence must be set; an empty one, or a lane without width, gives no lines.
void VLTimelineEditWidget::computeGridMarkings(const QRect& rect, std::vector<GridMarking>* gridMarkings,
                                               int margin) const
{
    VL_ASSERT_MSG(timeSignatureSequence() != nullptr, "timeSignatureSequence()");
    gridMarkings->clear();
    const TimeSignatureTimepoints& list = *timeSignatures_;
    if (list.isEmpty() || innerWidth() <= 0)
        return;

    // Lines just outside the rectangle are wanted too, since a wide line centred there still
    // reaches into it.
    const int l = rect.left() - margin;
    const int r = rect.right() + margin;
    // A spacing under a pixel would walk lines that all share columns.
    const double minimumSpacing = std::max(margin, 1);

    // A document may hold two changes at one time, or within one pixel: a
    // line that would not lie right of the last one is dropped, except that
    // the opening line of a later segment takes the place of one in its
    // column, so that the column shows the signature in force from there.
    auto add = [gridMarkings](const GridMarking& marking, bool opensSegment) {
        if (!gridMarkings->empty()) {
            GridMarking& last = gridMarkings->back();
            if (marking.x == last.x && opensSegment) {
                last = marking;
                return;
            }
            if (marking.x <= last.x)
                return;
        }
        gridMarkings->push_back(marking);
    };
    auto column = [this](double t) { return toColumn(timeToX(t)); };

    // Begins with the signature in force at the left edge. A negative index means that the first
    // change comes later, so the walk begins with that one.
    int index = list.indexOfLastPointAtOrBefore(clampToActiveRange(xToTime(l)));
    if (index < 0)
        index = 0;
    int segmentLeft = l;
    const int count = list.pointCount();
    for (; index < count; ++index) {
        const TimeSignatureTimepoint& point = list.point(index);
        const double segmentStart = point.time;
        bool last = index + 1 >= count;
        int segmentEnd = r;
        if (!last) {
            // The end column is exclusive: it belongs to the opening line of the next segment. A
            // next change at or past the right edge makes this segment the last.
            segmentEnd = column(list.point(index + 1).time);
            if (segmentEnd >= r) {
                segmentEnd = r;
                last = true;
            }
        }
        // A point without a value leaves its stretch without lines, but segmentLeft still moves on
        // to the next one.
        if (point.value) {
            const TimeSignature& signature = *point.value;
            const double p = signature.basicPulseTicks();
            const double b = signature.barTicks();
            const PulseHierarchy& hierarchy = signature.pulseHierarchy();
            DrawingParameters d;
            computeGridDrawingParameters(signature, minimumSpacing, &d);
            const double leftTime = clampToActiveRange(xToTime(segmentLeft));

            if (d.cycleStride >= 1) {
                const int topLevel = hierarchy.levelCount() - 1;
                if (d.cycleStride > 1) {
                    // A segment may start at or right of its end column:
                    // the list's first change right of the view, or two
                    // changes within a pixel. Neither opens a line, as the
                    // denser walk below does not either.
                    const int x = column(segmentStart);
                    // With a stride above 1 the counted bars miss the segment start, so its line
                    // is added separately.
                    if (x >= segmentLeft && x < segmentEnd)
                        add(GridMarking{segmentStart, x, true, topLevel, 9}, true);
                }
                // Bar times are counted from the segment start, not summed,
                // so that the bar at the start is the start's time exactly.
                const double stride = d.cycleStride * b;
                // Steps land on the bars whose number, counted from 1, is a multiple of the
                // stride. With bars of 96 and a stride of 5, step 1 is 480 - 96 = 384, the start
                // of bar 5, and step 2 is bar 10. With a stride of 1, step 1 is the segment start
                // itself.
                auto barTime = [&](double step) { return segmentStart + (step * stride - b); };
                // A step at or before the first bar in column x or right of
                // it: a whole stride spare covers the rounding of x to time.
                // Columns truncate toward zero, so column x <= 0 begins just
                // right of x - 1.
                auto stepBeforeColumn = [&](int x) {
                    const double from = x > 0 ? x : x - 1.0;
                    return std::floor((xToTime(from) - segmentStart + b) / stride) - 1.0;
                };
                // Step 1 is the first at or after the segment start. Starting
                // from the segment's left column bounds the walk when the
                // segment starts (or the active range ends) far left of it.
                double j = std::max({std::floor((leftTime - segmentStart) / stride), 1.0,
                                     stepBeforeColumn(segmentLeft)});
                // The estimate errs on the early side, so move forward to the first bar that is
                // inside both the segment's columns and its time.
                while (column(barTime(j)) < segmentLeft || barTime(j) < segmentStart)
                    j += 1.0;
                for (double t = barTime(j); column(t) < segmentEnd; t = barTime(j)) {
                    const int x = column(t);
                    add(GridMarking{t, x, true, topLevel, 9}, t == segmentStart);
                    // Bars closer than a pixel (the stride stops growing at
                    // a thousand million bars) share columns, and a column
                    // keeps its first line: go on from the next column.
                    j = std::max(j + 1.0, stepBeforeColumn(x + 1));
                }
            } else {
                const int n = d.gridLinesPerBasicPulse;
                const int format = n == 1 ? 11 : 15;
                const int pulses = hierarchy.basicPulseCount();
                // Counts whole pulses from the segment start to the left edge. It is negative when
                // the left edge comes before the segment, and the walk then begins at pulse 0.
                double k = std::floor((leftTime - segmentStart) / p);
                if (k < 0)
                    k = 0;
                // Position of pulse k within its bar: with 4 pulses to a bar, k = 10 gives 2. From
                // here on the counter is wrapped by hand in step with k.
                int pulse = static_cast<int>(std::fmod(k, static_cast<double>(pulses)));
                for (double t = segmentStart + k * p; column(t) < segmentEnd; k += 1.0, t = segmentStart + k * p) {
                    const int level = hierarchy.level(pulse);
                    if (level >= d.lowestPulseLevelToDraw)
                        add(GridMarking{t, column(t), pulse == 0, level, format}, t == segmentStart);
                    for (int i = 1; i < n; ++i) {
                        const double ts = t + i * d.spacingIncrementClocks;
                        const int x = column(ts);
                        if (x >= segmentEnd)
                            break;
                        // Level -1 marks a subdivision; drawGrid and the beat snapping recognise
                        // it by that value.
                        add(GridMarking{ts, x, false, -1, 0}, false);
                    }
                    pulse = pulse + 1 == pulses ? 0 : pulse + 1;
                }
            }
        }
        if (last)
            break;
        segmentLeft = segmentEnd;
    }
}

void VLTimelineEditWidget::drawGrid(const QColor& colour, QPainter* painter, const QRect& rect,
                                    bool skipSubdivisions) const
{
    if (!gridShown_)
        return;
    if (timeSignatures_ != nullptr) {
        std::vector<GridMarking> markings;
        // The wide margin doubles as the minimum line spacing, so the drawn lines match those used
        // for visible grid snapping.
        computeGridMarkings(rect, &markings, kDrawnGridMargin);
        const bool antialiasing = painter->testRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::Antialiasing, true);
        int top = 0;
        int bottom = 0;
        valueAreaExtent(top, bottom);
        QPen pen(colour);
        pen.setCapStyle(Qt::FlatCap);
        for (const GridMarking& marking : markings) {
            if (marking.level == -1) {
                if (skipSubdivisions)
                    continue;
                pen.setWidthF(0.0);
            } else {
                // Higher levels get heavier lines: level 0 is 1.5 wide, level 2 is 2.5.
                // Subdivisions use width 0, which Qt draws as a one pixel line.
                pen.setWidthF(marking.level * 0.5 + 1.5);
            }
            painter->setPen(pen);
            painter->drawLine(QPointF(marking.x + 0.5, top), QPointF(marking.x + 0.5, bottom));
        }
        painter->setRenderHint(QPainter::Antialiasing, antialiasing);
        return;
    }
    // Without width every time falls in the same column, and the loop below would never reach the
    // right edge.
    if (innerWidth() <= 0)
        return;
    const double s = plainGridSpacing();
    const double t0 = clampToActiveRange(xToTime(0));
    // First multiple of the spacing after t0: with a spacing of 12 and t0 at 30 it is 36.
    double t = (std::floor(t0 / s) + 1.0) * s;
    painter->setPen(colour);
    for (int x = toColumn(timeToX(t)); x < width(); t += s, x = toColumn(timeToX(t)))
        painter->drawLine(x, rect.top(), x, rect.bottom());
}

// Doubles from 3 until neighbouring lines are at least 15 columns apart. At one pixel per time
// unit it goes 3, 6, 12, 24 and stops at 24.
double VLTimelineEditWidget::plainGridSpacing() const
{
    double s = 3.0;
    const int x0 = toColumn(timeToX(0.0));
    // The bound keeps a lane without width from doubling for ever.
    while (toColumn(timeToX(s)) < x0 + 15 && s < VL_TIMELINE_MAXIMUM_TIME)
        s *= 2.0;
    return s;
}

// Grid kinds search the lines of the whole lane for the nearest one; other kinds leave the work to
// the quantizer. The grid kinds need a time signature sequence, which computeGridMarkings asserts.
// If no line qualifies, the time comes back unchanged.
double VLTimelineEditWidget::snapTimeToGrid(double time) const
{
    const int kind = quantizer_->kind();
    if (kind != VLTimelineQuantizer::VisibleGridKind && kind != VLTimelineQuantizer::BarsKind &&
        kind != VLTimelineQuantizer::BeatsKind)
        return quantizer_->quantize(time);
    if (kind == VLTimelineQuantizer::VisibleGridKind && !gridShown_)
        return time;
    std::vector<GridMarking> markings;
    computeGridMarkings(rect(), &markings,
                        kind == VLTimelineQuantizer::VisibleGridKind ? kDrawnGridMargin : kSnapMargin);
    double best = time;
    double bestDistance = VL_TIMELINE_MAXIMUM_TIME;
    for (const GridMarking& marking : markings) {
        if (kind == VLTimelineQuantizer::BarsKind && !marking.barStart)
            continue;
        if (kind == VLTimelineQuantizer::BeatsKind && marking.level == -1)
            continue;
        const double distance = std::abs(marking.time - time);
        // The strict comparison lets the earlier line win a tie: between lines at 96 and 192, time
        // 144 snaps to 96.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = marking.time;
        }
    }
    return best;
}

// ---- Texts, tool tips, watermark

QString VLTimelineEditWidget::timeToText(double time, int format) const
{
    if (timeSignatures_ == nullptr)
        return QString();
    return VLQtTimeToString(*timeSignatures_, time, format);
}

// Stores the request and shows it from the event loop. The slot reads the members when it runs, so
// of several requests made in one go the last one counts. With this as the timer's context,
// nothing fires once the widget is destroyed.
void VLTimelineEditWidget::requestToolTip(const QRect& itemRect, int labelWidth, const QString& text)
{
    toolTipLabelWidth_ = labelWidth;
    toolTipRect_ = QRect(mapToGlobal(itemRect.topLeft()), itemRect.size());
    toolTipText_ = text;
    QTimer::singleShot(0, this, &VLTimelineEditWidget::showToolTip);
}

// Keeps the label width of the last requestToolTip, which must therefore come first.
void VLTimelineEditWidget::requestToolTipUpdate(const QRect& itemRect, const QString& text)
{
    toolTipRect_ = QRect(mapToGlobal(itemRect.topLeft()), itemRect.size());
    toolTipText_ = text;
    QTimer::singleShot(0, this, &VLTimelineEditWidget::updateToolTip);
}

void VLTimelineEditWidget::clearToolTip()
{
    // Empty text is the signal by which updateToolTip hides the label instead of moving it.
    toolTipText_.clear();
    QTimer::singleShot(0, this, &VLTimelineEditWidget::updateToolTip);
}

void VLTimelineEditWidget::showToolTip()
{
    VLToolTipLabel::showText(toolTipText_, toolTipLabelWidth_, this, toolTipRect_, VLToolTipLabel::RightOf);
}

void VLTimelineEditWidget::updateToolTip()
{
    if (!toolTipText_.isEmpty()) {
        // An update follows the item; it does not bring back a label the
        // user sent away (a right press, another window).
        VLToolTipLabel* label = VLToolTipLabel::instance();
        if (label->isVisible())
            VLToolTipLabel::showText(toolTipText_, toolTipLabelWidth_, this, toolTipRect_, VLToolTipLabel::RightOf);
        else
            label->setText(toolTipText_);
    } else {
        VLToolTipLabel::hideTextLater();
        QToolTip::hideText();
    }
}

void VLTimelineEditWidget::drawTitleWatermark(QPainter* painter) const
{
    QFont font = painter->font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    font.setPointSize(18);
    font.setStyleStrategy(QFont::PreferAntialias);
    painter->save();
    painter->setFont(font);
    painter->setPen(appearanceColoursForWidget(this)->colour("SchematicBackgroundText"));
    // drawText takes the baseline as y, so one line spacing down keeps the title inside the top
    // edge.
    painter->drawText(5, QFontMetrics(font).lineSpacing(), windowTitle());
    painter->restore();
}

// ---- Lane hooks

void VLTimelineEditWidget::paintContents(QPaintEvent*, QPainter*) {}

void VLTimelineEditWidget::becameEnabled() {}

void VLTimelineEditWidget::becameDisabled() {}

void VLTimelineEditWidget::updatePlaybackCursorColumn()
{
    // The column of a cursor never placed is the largest int, where QRect's
    // right edge (left + width - 1) would overflow; a column off the lane
    // has nothing to repaint anyway.
    if (playbackCursorX_ < 0 || playbackCursorX_ >= width())
        return;
    update(QRect(playbackCursorX_, 0, 1, height()));
}

bool VLTimelineEditWidget::playbackCursorIntersects(const QRect& rect) const
{
    // One column of slack on the right: a cursor just past the rectangle still counts as touching
    // it.
    return rect.left() <= playbackCursorX_ && playbackCursorX_ <= rect.right() + 1;
}

void VLTimelineEditWidget::drawPlaybackCursor(QPainter* painter)
{
    painter->setPen(palette().color(QPalette::Text));
    painter->drawLine(playbackCursorX_, 0, playbackCursorX_, height());
}

void VLTimelineEditWidget::valueAreaExtent(int& top, int& bottom) const
{
    top = 0;
    // One past the last row, which is why selectionRectIn subtracts 1.
    bottom = height();
}

// Recomputes the column without asking for a repaint, for callers whose lane is redrawn anyway,
// such as resizeEvent.
void VLTimelineEditWidget::updatePlaybackCursorX()
{
    playbackCursorX_ = toColumn(timeToX(playbackTime_));
}

double VLTimelineEditWidget::furthestTimepoint() const
{
    return 0.0;
}

bool VLTimelineEditWidget::isCapturedManipulating() const
{
    return false;
}

void VLTimelineEditWidget::cancelManipulation() {}

// A manipulation must have ended before the items change, as the assertion demands; the whole lane
// is then repainted.
void VLTimelineEditWidget::itemsChanged()
{
    VL_ASSERT_MSG(!isCapturedManipulating(), "!isCapturedManipulating()");
    update();
}

void VLTimelineEditWidget::keyPressed(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        cancelManipulation();
}

void VLTimelineEditWidget::keyReleased(QKeyEvent*) {}

// ---- State

bool VLTimelineEditWidget::setVisibleRange(double start, double end)
{
    // Later times lie right of earlier ones everywhere the lanes walk the
    // grid; a span that is empty or reversed would never reach the edge.
    if (!std::isfinite(start) || !std::isfinite(end) || !(start < end))
        return false;
    // Only the mapping changes here. playbackCursorX_ keeps its column from the old range until
    // updatePlaybackCursorX or refreshPlaybackCursor runs, and no repaint is requested.
    visibleStart_ = start;
    visibleEnd_ = end;
    return true;
}

void VLTimelineEditWidget::setActiveRange(double start, double end)
{
    activeStart_ = start;
    activeEnd_ = end;
}

void VLTimelineEditWidget::setMargins(int left, int top, int right, int bottom)
{
    leftMargin_ = left;
    topMargin_ = top;
    rightMargin_ = right;
    bottomMargin_ = bottom;
}

void VLTimelineEditWidget::setQuantizer(VLTimelineQuantizer* quantizer)
{
    // Null is replaced by the null quantizer, as in the constructor, so snapTimeToGrid can use the
    // pointer without a test.
    quantizer_ = quantizer != nullptr ? quantizer : NullTimelineQuantizer::instance();
}

// ---- QWidget

void VLTimelineEditWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(rect(), appearanceColoursForWidget(this)->colour("SchematicBase"));
    paintContents(event, &painter);
    // paintContents may leave antialiasing on, which would blur the one column cursor and caret
    // lines into columns that their repaints do not cover.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (playbackCursorShown_ && playbackCursorIntersects(event->rect()))
        drawPlaybackCursor(&painter);
    if (isEnabled() && caretPhase_)
        drawCaret(&painter);
}

void VLTimelineEditWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePlaybackCursorX();
}

void VLTimelineEditWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // The selection and the caret are drawn only while the lane is enabled, so a change either
        // way alters the picture.
        update();
        if (isEnabled()) {
            becameEnabled();
        } else {
            becameDisabled();
            // Comes after becameDisabled, so listeners find the lane's own reaction already done.
            emit disabled();
        }
    }
}

/*
 * Draws the time ruler and turns mouse input on it into changes of the loop, the playback time,
 * the active range and the selection. Hovering maps the pointer through hitTest to an interaction
 * state, a press turns that hover state into a dragging one, moves act on it, and the release
 * returns to idle and hovers again. Loop, ghost and manipulation times are stored next to their
 * pixel columns, which updatePlaybackCursorX recomputes together. During a loop drag the ghost
 * follows the raw mouse time while the loop itself takes the snapped one.
 */
#include "Qt/Automation/VLTimelineRuler.h"

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"
#include "Qt/VLQtTimeToString.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using timelinecolumns::kColumnLimit;
using timelinecolumns::toColumn;

// The rows of the strips: the loop strip is the top 11, the scrub strip the
// bottom 10, the body starts below the loop bar.
constexpr int kLoopStripBottom = 10;
constexpr int kScrubStripHeight = 10;
constexpr int kBodyTop = 6;
constexpr int kHandleWidth = 8;
// The shortest active range a drag of its end leaves.
constexpr double kShortestActiveRange = 6.0;

// Counts digits without the sign: 0 gives 1 and 345 gives 3.
int decimalDigits(int n)
{
    int digits = 1;
    for (n = std::abs(n); n >= 10; n /= 10)
        ++digits;
    return digits;
}

struct ItemColours
{
    QColor line;
    QColor fill;
};

ItemColours itemColours(const AppearanceColours& colours, bool hovered, bool dragged)
{
    // Dragging wins over hovering when both are passed.
    if (dragged)
        return {colours.colour("ActivatedSchematicLine"), colours.colour("ActivatedSchematicFill")};
    if (hovered)
        return {colours.colour("HoveredSchematicLine"), colours.colour("HoveredSchematicFill")};
    return {colours.colour("SchematicLine"), colours.colour("SchematicFill")};
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

} // namespace

VLTimelineRuler::VLTimelineRuler(QWidget* parent) : VLTimelineEditWidget(parent)
{
    setMinimumHeight(30);
    // Without tracking, move events arrive only while a button is down, and hovering would not
    // update the state that a press relies on.
    setMouseTracking(true);
}

// ---- Owner's operations

void VLTimelineRuler::setLoopEnabled(bool enabled)
{
    if (enabled == loopEnabled_)
        return;
    loopEnabled_ = enabled;
    repaintLoopSpan();
}

void VLTimelineRuler::setActiveRangeEndDraggable(bool draggable)
{
    if (draggable == activeRangeEndDraggable_)
        return;
    activeRangeEndDraggable_ = draggable;
    update();
}

void VLTimelineRuler::setLoopStart(double time)
{
    setLoopRange(time, loopEnd_);
}

void VLTimelineRuler::setLoopEnd(double time)
{
    setLoopRange(loopStart_, time);
}

// The old span is repainted before the columns change and the new one after, so no trace of the
// old loop stays. start and end are stored as given; the drag code keeps them in order.
void VLTimelineRuler::setLoopRange(double start, double end)
{
    if (loopEnabled_)
        repaintLoopSpan();
    loopStart_ = start;
    loopEnd_ = end;
    loopStartX_ = toColumn(timeToX(start));
    loopEndX_ = toColumn(timeToX(end));
    if (loopEnabled_)
        repaintLoopSpan();
}

void VLTimelineRuler::setManipulationTime(double time)
{
    // Kept while hidden too, because setManipulationTimeVisible derives the column from it.
    manipulationTime_ = time;
    if (!manipulationTimeVisible_)
        return;
    // One repaint erases the line at its old column, the other draws it at the new one.
    repaintXSpan(manipulationTimeX_, manipulationTimeX_);
    manipulationTimeX_ = toColumn(timeToX(time));
    repaintXSpan(manipulationTimeX_, manipulationTimeX_);
}

void VLTimelineRuler::setManipulationTimeVisible(bool visible)
{
    if (visible) {
        const double x = timeToX(manipulationTime_);
        // A time too far off the view for an int column leaves the previous column in place.
        if (x > -kColumnLimit && x < kColumnLimit)
            manipulationTimeX_ = static_cast<int>(x);
    }
    manipulationTimeVisible_ = visible;
    // Needed for hiding as well as for showing, as the column changes its look either way.
    repaintXSpan(manipulationTimeX_, manipulationTimeX_);
}

// ---- Geometry

double VLTimelineRuler::computeLabelStep() const
{
    // A ruler narrower than one label gets the finest step rather than a
    // division by zero.
    const int labelsAcross = innerWidth() / 60;
    double m = 1.0;
    if (labelsAcross > 0)
        m = std::max(1.0, std::ceil((visibleEndTime() - visibleStartTime()) / labelsAcross / 6.0));
    // Small steps round up to a power of two, larger ones to a multiple of 32. At 600 pixels there
    // is room for 10 labels: a span of 600 gives 10, rounded to 16, and a step of 96, while a span
    // of 1200 gives 20, rounded to 32, and a step of 192.
    if (m <= 16.0) {
        double p = 1.0;
        while (p < m)
            p *= 2.0;
        m = p;
    } else {
        m = std::ceil(m / 32.0) * 32.0;
    }
    return 6.0 * m;
}

QRect VLTimelineRuler::playbackMarkerRect() const
{
    const int c = playbackCursorX();
    const int h = height();
    // QRect includes both corners, so this is 9 columns by 8 rows, exactly what the marker polygon
    // in drawPlaybackCursor covers.
    return QRect(QPoint(c - 4, h - 8), QPoint(c + 4, h - 1));
}

void VLTimelineRuler::repaintLoopSpan()
{
    // The margin of one handle on each side also covers a loop so short that its handles reach
    // past the opposite end.
    repaintXSpan(loopStartX_ - kHandleWidth, loopEndX_ + kHandleWidth);
}

void VLTimelineRuler::repaintGhostSpan()
{
    repaintXSpan(ghostStartX_ - kHandleWidth, ghostEndX_ + kHandleWidth);
}

void VLTimelineRuler::repaintHovered(InteractionState state)
{
    // States without a case have no hover or drag colours of their own, so a change to or from
    // them needs no repaint.
    switch (state) {
    case HoveringPlaybackMarker:
    case DraggingPlayback:
        update(playbackMarkerRect());
        break;
    case HoveringLoopStartHandle:
    case DraggingLoopStart:
        repaintXSpan(loopStartX_, loopStartX_ + kHandleWidth);
        break;
    case HoveringLoopEndHandle:
    case DraggingLoopEnd:
        repaintXSpan(loopEndX_ - kHandleWidth, loopEndX_);
        break;
    case HoveringLoopBar:
    case DraggingLoopBar:
        repaintLoopSpan();
        break;
    default:
        break;
    }
}

VLTimelineRuler::Part VLTimelineRuler::hitTest(const QPoint& position) const
{
    int x = position.x();
    const int y = position.y();
    const int h = contentsRect().height();
    // The strips are tested from the top down. When the loop is not editable, its rows fall
    // through to the tests below.
    if (y <= kLoopStripBottom && loopEditable_) {
        if (!loopEnabled_)
            return LoopStripPart;
        // On a short loop the handles overlap, and the start handle wins. With the loop from 100
        // to 104, x 102 is the start handle; below 18 columns no bar part is left between them.
        if (loopStartX_ <= x && x <= loopStartX_ + kHandleWidth)
            return LoopStartHandlePart;
        if (loopEndX_ - kHandleWidth <= x && x <= loopEndX_)
            return LoopEndHandlePart;
        if (loopStartX_ + kHandleWidth < x && x < loopEndX_ - kHandleWidth)
            return LoopBarPart;
        return LoopStripPart;
    }
    if (y >= h - kScrubStripHeight) {
        // A pointer in the side margins counts as being at the nearest inner edge, so a marker
        // there can still be grabbed. The inner max keeps the bounds in order for std::clamp on a
        // very narrow ruler.
        x = std::clamp(x, leftMargin(), std::max(leftMargin(), contentsRect().width() - rightMargin()));
        const int c = playbackCursorX();
        if (isPlaybackCursorShown() && c - 5 < x && x < c + 5)
            return PlaybackMarkerPart;
        return ScrubStripPart;
    }
    int a = 0;
    int b = 0;
    activeRangePixels(a, b);
    // These are the four columns right of the active range, the ones paintContents leaves in the
    // window colour.
    if (activeRangeEndDraggable_ && b < x && x < b + 5)
        return ActiveEndHandlePart;
    if (isSelectionAllowed())
        return SelectionBandPart;
    return NothingPart;
}

// ---- Mouse

double VLTimelineRuler::snappedByRule(double time, Qt::KeyboardModifiers modifiers) const
{
    // Alt inverts the snapping flag.
    if (isSnappingOn() != ((modifiers & Qt::AltModifier) != 0))
        return snapTimeToGrid(time);
    return time;
}

double VLTimelineRuler::loopDragTime(int x, Qt::KeyboardModifiers modifiers) const
{
    // Clamped first so that snapping starts from a time within the range, and again because the
    // nearest grid time may lie outside it.
    return clampToActiveRange(snappedByRule(clampToActiveRange(xToTime(x)), modifiers));
}

void VLTimelineRuler::showGhost()
{
    // A ghost already in use keeps its raw times; copying the loop again would replace them with
    // snapped ones.
    if (ghostVisible_)
        return;
    ghostStart_ = loopStart_;
    ghostEnd_ = loopEnd_;
    ghostStartX_ = loopStartX_;
    ghostEndX_ = loopEndX_;
    ghostVisible_ = true;
}

void VLTimelineRuler::setPlaybackTimeFromX(int x)
{
    // The playback time is limited to the active range but not snapped, whatever the modifiers.
    const double t = clampToActiveRange(xToTime(x));
    setPlaybackTime(t);
    if (isPlaybackCursorShown())
        refreshPlaybackCursor();
    emit userChangedPlaybackTime(t);
}

void VLTimelineRuler::startNewLoopAt(int x, Qt::KeyboardModifiers modifiers)
{
    const double t = loopDragTime(x, modifiers);
    // The loop starts with zero length; the press handler then drags its end, which opens it in
    // either direction.
    setLoopRange(t, t);
    emit userChangedLoop();
}

void VLTimelineRuler::hover(const QPoint& position)
{
    InteractionState state = Idle;
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool unset = false;
    switch (hitTest(position)) {
    case ScrubStripPart:
        state = HoveringScrubStrip;
        break;
    case PlaybackMarkerPart:
        state = HoveringPlaybackMarker;
        break;
    case LoopStripPart:
        state = HoveringLoopStrip;
        break;
    case LoopStartHandlePart:
        state = HoveringLoopStartHandle;
        break;
    case LoopEndHandlePart:
        state = HoveringLoopEndHandle;
        break;
    case LoopBarPart:
        state = HoveringLoopBar;
        break;
    case SelectionBandPart:
        state = HoveringSelectionBand;
        shape = Qt::IBeamCursor;
        break;
    case ActiveEndHandlePart:
        state = HoveringActiveEnd;
        shape = Qt::SizeHorCursor;
        break;
    case NothingPart:
        unset = true;
        break;
    }
    // Moving within one part changes neither colours nor cursor, so nothing is repainted.
    if (state == interactionState_)
        return;
    // Both parts need a repaint: the one left loses its hover colours and the one entered gains
    // them.
    repaintHovered(interactionState_);
    repaintHovered(state);
    if (unset)
        unsetCursor();
    else
        setCursor(shape);
    interactionState_ = state;
}

void VLTimelineRuler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Offsets from an earlier drag must not leak into one that sets none, such as a press on the
    // scrub strip.
    grabOffsetX_ = 0;
    grabOffsetTime_ = 0.0;
    const QPoint position = event->position().toPoint();
    const int x = position.x();
    // The press acts on the state left by the last hover, without a new hit test, which is why the
    // release handler ends by hovering again.
    switch (interactionState_) {
    case HoveringSelectionBand:
        // A result of 2 means the selection's start follows the mouse, any other its end.
        interactionState_ = beginSelectionDrag(position, event->modifiers()) == 2 ? EditingSelectionStart
                                                                                  : EditingSelectionEnd;
        break;
    case HoveringScrubStrip:
        if (!isPlaybackCursorShown())
            break;
        // The marker jumps to the pointer before the signal, so manipulationInitiated carries the
        // new time.
        setPlaybackTimeFromX(x);
        interactionState_ = DraggingPlayback;
        emit manipulationInitiated(playbackTime());
        break;
    case HoveringPlaybackMarker:
        if (!isPlaybackCursorShown())
            break;
        // Keeps the marker from jumping on the first move: a cursor at 100 grabbed at 103 gives
        // -3, so a pointer at 110 puts it at 107.
        grabOffsetX_ = playbackCursorX() - x;
        interactionState_ = DraggingPlayback;
        update(playbackMarkerRect());
        emit manipulationInitiated(playbackTime());
        break;
    case HoveringLoopStrip:
        if (!loopEnabled_)
            break;
        // The new loop must exist before showGhost copies it, or the ghost would show the old one.
        startNewLoopAt(x, event->modifiers());
        interactionState_ = DraggingLoopEnd;
        showGhost();
        emit manipulationInitiated(loopStart_);
        break;
    case HoveringLoopStartHandle:
        grabOffsetX_ = loopStartX_ - x;
        interactionState_ = DraggingLoopStart;
        repaintHovered(interactionState_);
        showGhost();
        emit manipulationInitiated(loopStart_);
        break;
    case HoveringLoopEndHandle:
        grabOffsetX_ = loopEndX_ - x;
        interactionState_ = DraggingLoopEnd;
        repaintHovered(interactionState_);
        showGhost();
        emit manipulationInitiated(loopEnd_);
        break;
    case HoveringLoopBar:
        // The bar moves by its start, so the distance is kept as time rather than pixels.
        grabOffsetTime_ = clampToActiveRange(xToTime(x)) - loopStart_;
        interactionState_ = DraggingLoopBar;
        repaintLoopSpan();
        showGhost();
        emit manipulationInitiated(loopStart_);
        break;
    case HoveringActiveEnd:
        interactionState_ = DraggingActiveEnd;
        emit manipulationInitiated(activeEndTime());
        break;
    default:
        break;
    }
}

void VLTimelineRuler::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const int x = position.x();
    switch (interactionState_) {
    case DraggingPlayback:
        setPlaybackTimeFromX(x + grabOffsetX_);
        break;
    case DraggingLoopStart: {
        const int xg = x + grabOffsetX_;
        // The ghost's span is repainted with its old columns here and with the new ones at the end
        // of the case.
        repaintGhostSpan();
        const double raw = clampToActiveRange(xToTime(xg));
        // The ghost is worked out before the loop changes, since it needs the end the loop had
        // before this move.
        if (raw > loopEnd_) {
            ghostStart_ = loopEnd_;
            ghostEnd_ = raw;
        } else {
            ghostStart_ = raw;
        }
        const double t = loopDragTime(xg, modifiers);
        // Dragged past the end, the old end becomes the start and the drag goes on with the end
        // handle: 10 to 20 with the start pulled to 26 becomes 20 to 26. This keeps start and end
        // in order.
        if (t > loopEnd_) {
            setLoopRange(loopEnd_, t);
            interactionState_ = DraggingLoopEnd;
        } else {
            setLoopRange(t, loopEnd_);
        }
        ghostStartX_ = toColumn(timeToX(ghostStart_));
        ghostEndX_ = toColumn(timeToX(ghostEnd_));
        repaintGhostSpan();
        emit userChangedLoop();
        break;
    }
    case DraggingLoopEnd: {
        const int xg = x + grabOffsetX_;
        repaintGhostSpan();
        const double raw = clampToActiveRange(xToTime(xg));
        // Mirrors the start drag: pulled before the start, the two ends swap roles in the ghost
        // and, once the snapped time crosses as well, in the loop.
        if (raw < loopStart_) {
            ghostStart_ = raw;
            ghostEnd_ = loopStart_;
        } else {
            ghostEnd_ = raw;
        }
        const double t = loopDragTime(xg, modifiers);
        if (t < loopStart_) {
            setLoopRange(t, loopStart_);
            interactionState_ = DraggingLoopStart;
        } else {
            setLoopRange(loopStart_, t);
        }
        ghostStartX_ = toColumn(timeToX(ghostStart_));
        ghostEndX_ = toColumn(timeToX(ghostEnd_));
        repaintGhostSpan();
        emit userChangedLoop();
        break;
    }
    case DraggingLoopBar: {
        // A loop from 24 to 72 grabbed at 30 has an offset of 6, so a pointer at 54 gives 48 and,
        // if snapping leaves that alone, a loop from 48 to 96.
        const double grabbed = clampToActiveRange(xToTime(x)) - grabOffsetTime_;
        const double t = std::max(0.0, clampToActiveRange(snappedByRule(grabbed, modifiers)));
        // The length is read before setLoopRange stores the new ends, so it stays the same
        // throughout the drag.
        setLoopRange(t, t + (loopEnd_ - loopStart_));
        repaintGhostSpan();
        // The ghost uses the unsnapped start and keeps its own length.
        const double u = std::max(0.0, grabbed);
        const double ghostLength = ghostEnd_ - ghostStart_;
        ghostStart_ = u;
        ghostEnd_ = u + ghostLength;
        ghostStartX_ = toColumn(timeToX(ghostStart_));
        ghostEndX_ = toColumn(timeToX(ghostEnd_));
        repaintGhostSpan();
        emit userChangedLoop();
        break;
    }
    case DraggingActiveEnd: {
        const double start = activeStartTime();
        const double t = xToTime(x);
        // This snaps regardless of the Alt key and the snapping flag tested in snappedByRule.
        double e = snapTimeToGrid(std::max(t, start + kShortestActiveRange));
        // Snapping may round back below the shortest range: with the start at 0, a time of 8 that
        // snaps to 0 is raised to 6.
        if (e < start + kShortestActiveRange)
            e = start + kShortestActiveRange;
        setActiveRange(start, e);
        update();
        emit userChangedActiveTimeRange(start, e);
        break;
    }
    case EditingSelectionStart:
        // When the dragged end crosses the other one, the result names the end that follows the
        // mouse from then on.
        interactionState_ =
            dragSelectionStart(position, modifiers) == 2 ? EditingSelectionStart : EditingSelectionEnd;
        break;
    case EditingSelectionEnd:
        interactionState_ =
            dragSelectionEnd(position, modifiers) == 2 ? EditingSelectionStart : EditingSelectionEnd;
        break;
    default:
        // Any state that is not a drag just tracks what is under the mouse.
        hover(position);
        break;
    }
}

void VLTimelineRuler::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    switch (interactionState_) {
    case EditingSelectionStart:
    case EditingSelectionEnd:
        emit selectionEditCompleted(event->modifiers(), event->position().toPoint());
        break;
    case DraggingPlayback:
        update(playbackMarkerRect());
        emit manipulationCompleted();
        break;
    case DraggingLoopStart:
    case DraggingLoopEnd:
    case DraggingLoopBar:
        // Must run while the state still names the dragged part, as the state selects the area to
        // repaint.
        repaintHovered(interactionState_);
        ghostVisible_ = false;
        // The ghost's columns are still valid after the flag is cleared, and this repaint removes
        // it.
        repaintGhostSpan();
        emit manipulationCompleted();
        break;
    case DraggingActiveEnd:
        emit manipulationCompleted();
        break;
    default:
        break;
    }
    // Has to precede the call below, which would otherwise continue the drag instead of hovering.
    interactionState_ = Idle;
    // The hover state must match what is under the mouse now.
    mouseMoveEvent(event);
}

void VLTimelineRuler::mouseDoubleClickEvent(QMouseEvent* event)
{
    // hitTest returns loop parts only while the loop is editable, so a double click cannot toggle
    // it otherwise.
    switch (hitTest(event->position().toPoint())) {
    case LoopStripPart:
    case LoopStartHandlePart:
    case LoopEndHandlePart:
    case LoopBarPart:
        // Toggled directly, and unlike setLoopEnabled this reports the change as the user's.
        loopEnabled_ = !loopEnabled_;
        repaintLoopSpan();
        emit userChangedLoop();
        break;
    default:
        break;
    }
}

void VLTimelineRuler::leaveEvent(QEvent* event)
{
    VLTimelineEditWidget::leaveEvent(event);
    // The part is repainted by its old state, so this comes before the reset to Idle.
    repaintHovered(interactionState_);
    interactionState_ = Idle;
    unsetCursor();
}

bool VLTimelineRuler::isCapturedManipulating() const
{
    // Only the states entered by a press count; hovering does not.
    switch (interactionState_) {
    case EditingSelectionStart:
    case EditingSelectionEnd:
    case DraggingPlayback:
    case DraggingLoopStart:
    case DraggingLoopEnd:
    case DraggingLoopBar:
    case DraggingActiveEnd:
        return true;
    default:
        return false;
    }
}

// ---- Playback marker

void VLTimelineRuler::updatePlaybackCursorColumn()
{
    update(playbackMarkerRect());
}

bool VLTimelineRuler::playbackCursorIntersects(const QRect& rect) const
{
    return rect.intersects(playbackMarkerRect());
}

void VLTimelineRuler::drawPlaybackCursor(QPainter* painter)
{
    const AppearanceColours& colours = *appearanceColoursForWidget(this);
    const ItemColours c = itemColours(colours, interactionState_ == HoveringPlaybackMarker,
                                      interactionState_ == DraggingPlayback);
    const int x = playbackCursorX();
    const int h = height();
    // The marker is a block of 9 columns with its tip pointing down at the cursor's column.
    const QPolygon marker{QPoint(x, h - 1), QPoint(x - 4, h - 5), QPoint(x - 4, h - 8), QPoint(x + 4, h - 8),
                          QPoint(x + 4, h - 5)};
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(c.line, 0));
    painter->setBrush(c.fill);
    painter->drawPolygon(marker);
    painter->restore();
}

void VLTimelineRuler::updatePlaybackCursorX()
{
    VLTimelineEditWidget::updatePlaybackCursorX();
    // Every cached column depends on the mapping from time to x, so all are derived anew from the
    // stored times.
    loopStartX_ = toColumn(timeToX(loopStart_));
    loopEndX_ = toColumn(timeToX(loopEnd_));
    // A hidden ghost can be skipped, since showGhost copies fresh columns when it appears.
    if (ghostVisible_) {
        ghostStartX_ = toColumn(timeToX(ghostStart_));
        ghostEndX_ = toColumn(timeToX(ghostEnd_));
    }
    manipulationTimeX_ = toColumn(timeToX(manipulationTime_));
    labelStep_ = computeLabelStep();
}

// ---- Paint

void VLTimelineRuler::drawLoop(QPainter* painter, int s, int e, int alpha) const
{
    const AppearanceColours& colours = *appearanceColoursForWidget(this);
    const int w = width();
    const QColor bar = withAlpha(
        itemColours(colours, interactionState_ == HoveringLoopBar, interactionState_ == DraggingLoopBar).line,
        alpha);
    // Both corners are included, so the bar covers the columns s to e - 1 and the rows 1 to 6. The
    // handles are painted over its ends.
    painter->fillRect(QRect(QPoint(s, 1), QPoint(e - 1, 6)), bar);
    auto handle = [&](const QPolygon& shape, bool hovered, bool dragged) {
        const ItemColours c = itemColours(colours, hovered, dragged);
        painter->setPen(QPen(withAlpha(c.line, alpha), 0));
        painter->setBrush(withAlpha(c.fill, alpha));
        painter->drawPolygon(shape);
    };
    if (s + 7 >= 0 && s <= w)
        handle(QPolygon{QPoint(s, 9), QPoint(s, 1), QPoint(s + 8, 1), QPoint(s + 8, 5), QPoint(s + 5, 5),
                        QPoint(s + 1, 9)},
               interactionState_ == HoveringLoopStartHandle, interactionState_ == DraggingLoopStart);
    if (e + 7 > 0 && e <= w)
        handle(QPolygon{QPoint(e, 9), QPoint(e, 1), QPoint(e - 8, 1), QPoint(e - 8, 5), QPoint(e - 5, 5),
                        QPoint(e - 1, 9)},
               interactionState_ == HoveringLoopEndHandle, interactionState_ == DraggingLoopEnd);
}

void VLTimelineRuler::paintContents(QPaintEvent* event, QPainter* painter)
{
    const AppearanceColours& colours = *appearanceColoursForWidget(this);
    const int w = width();
    const int h = contentsRect().height();
    const int cw = contentsRect().width();
    const int bodyBottom = h - 1 - bottomMargin();
    const QColor line = colours.colour("SchematicLine");
    painter->setRenderHint(QPainter::Antialiasing, false);

    // 1. Window, 2. body with the active range.
    painter->fillRect(rect(), palette().color(QPalette::Active, QPalette::Window));
    // The body area; every fill of it is intersected with this rectangle so that the margins keep
    // the window colour.
    const QRect inner(QPoint(leftMargin(), kBodyTop), QPoint(w - 1 - rightMargin(), bodyBottom));
    int a = 0;
    int b = 0;
    activeRangePixels(a, b);
    painter->fillRect(inner.intersected(QRect(QPoint(a, kBodyTop), QPoint(b, bodyBottom))),
                      colours.colour("SchematicBase"));
    const QColor nonActive = colours.colour("NonActiveSchematicBase");
    // The inactive fills stop at a - 5 and start at b + 5, which leaves four columns of window
    // colour on each side of the active range.
    if (0 < a && a < w)
        painter->fillRect(inner.intersected(QRect(QPoint(inner.left(), kBodyTop), QPoint(a - 5, bodyBottom))),
                          nonActive);
    if (b < w)
        painter->fillRect(
            inner.intersected(QRect(QPoint(b + 5, kBodyTop), QPoint(inner.right(), bodyBottom))), nonActive);

    // 3. Time selection.
    int s = 0;
    int e = 0;
    int top = 0;
    int bottom = 0;
    selectionPixelBounds(s, e, top, bottom);
    QRect selection;
    // If the ruler is disabled, or the selection is empty or out of view, the rectangle stays
    // null, and the tick code below tests for that.
    if (isEnabled() && s < e && s < cw && e > 0) {
        selection = QRect(QPoint(s, kBodyTop), QPoint(e, bodyBottom));
        painter->fillRect(selection, colours.colour("SchematicHighlight"));
    }

    painter->setPen(QPen(line, 0));
    if (TimeSignatureTimepoints* list = timeSignatureSequence()) {
        // 4. Ticks, then labels further apart.
        std::vector<GridMarking> markings;
        computeGridMarkings(event->rect(), &markings, 15);
        const QPen gridPen(colours.colour("SchematicGrid"), 0);
        const QPen linePen(line, 0);
        for (const GridMarking& m : markings) {
            if (m.barStart) {
                painter->setPen(gridPen);
                painter->drawLine(m.x, kBodyTop, m.x, bodyBottom);
                // The line pen is put back because the shorter ticks in the other branches do not
                // set one.
                painter->setPen(linePen);
                painter->drawLine(m.x, h - 5, m.x, h - 1);
            } else if (m.level >= 0) {
                painter->drawLine(m.x, h - 5, m.x, h - 2);
            } else {
                painter->drawLine(m.x, h - 5, m.x, h - 4);
            }
        }

        // Label room follows the largest pulse count of any time signature; points without a
        // signature are skipped.
        int mostPulses = 0;
        for (int i = 0; i < list->pointCount(); ++i)
            if (const TimeSignatureRef signature = list->point(i).value)
                mostPulses = std::max(mostPulses, signature->basicPulseCount());
        const int p = std::max(2, decimalDigits(mostPulses) + 2);
        const QFontMetrics metrics = painter->fontMetrics();
        const int barChars =
            static_cast<int>(timeToText(clampToActiveRange(xToTime(w)), VLQT_TIME_BARS).size());
        const int zeroWidth = metrics.horizontalAdvance(QLatin1Char('0'));
        // With a bar text of 3 characters and at most 4 pulses, p is 3 and the room is 10 digits
        // wide.
        const int labelWidth = zeroWidth * (barChars + p + 4);
        // Refills markings with a spacing wide enough for text, so the ticks above must already be
        // drawn.
        computeGridMarkings(event->rect(), &markings, std::max(1, labelWidth));
        const int baseline = metrics.ascent() + (h - bottomMargin() - 6) / 2;
        const int rightLimit = cw - rightMargin();
        for (std::size_t i = 0; i < markings.size(); ++i) {
            const GridMarking& m = markings[i];
            // A label may reach up to the next marking, or up to the right margin for the last
            // one.
            int limit = rightLimit;
            if (i + 1 < markings.size())
                limit = std::min(limit, markings[i + 1].x);
            const QString text = timeToText(m.time, m.labelFormat);
            int left = 0;
            if (m.barStart) {
                painter->drawLine(m.x, kBodyTop, m.x, bodyBottom);
                left = m.x + metrics.horizontalAdvance(QLatin1Char(' '));
            } else {
                // Away from a bar line, the first digit is centred on the marking.
                left = m.x - zeroWidth / 2;
            }
            // A label that does not fit is left out whole rather than cut off.
            if (left > leftMargin() && left + metrics.horizontalAdvance(text) < limit)
                painter->drawText(left, baseline, text);
        }
    } else {
        // 5. Plain ticks, highlighted again inside the selection.
        labelStep_ = computeLabelStep();
        const double start = visibleStartTime();
        const double span = visibleEndTime() - start;
        const int innerW = innerWidth();
        const int mid = (h - bottomMargin() - 6) / 2;
        const int right = cw - rightMargin();
        // A narrow ruler over a long span would walk many steps per pixel.
        double step = labelStep_;
        // Doubles until a step covers a pixel: 50 pixels over 9600 with a step of 6 goes up to
        // 192. Without the test for innerW the loop would never end at zero width.
        while (innerW > 0 && span > 0.0 && step * innerW / span < 1.0)
            step *= 2.0;
        auto ticks = [&]() {
            // Starts at the multiple of step at or before the view's start, so the ticks stay on
            // fixed times while scrolling.
            for (double t = std::floor(start / step) * step;; t += step) {
                const int x = toColumn((t - start) * innerW / span + leftMargin());
                if (x >= right)
                    break;
                painter->drawLine(x, h - 2, x, h - 5);
                // A second, higher tick marks the middle of each step.
                const int xh = toColumn((t + step / 2 - start) * innerW / span + leftMargin());
                painter->drawLine(xh, mid + 6, xh, mid + 4);
            }
        };
        // Returns before ticks is called, because it divides by span.
        if (span <= 0.0)
            return;
        ticks();
        if (!selection.isNull()) {
            painter->save();
            // The same ticks are drawn again, and the clip limits the highlight colour to the
            // selection; restore then brings back the clip and the pen.
            painter->setClipRect(selection);
            painter->setPen(QPen(colours.colour("HighlightedSchematicLine"), 0));
            ticks();
            painter->restore();
        }
    }

    // 6. The time of a manipulation in a lane.
    if (manipulationTimeVisible_) {
        painter->setPen(QPen(line, 0));
        painter->drawLine(manipulationTimeX_, kBodyTop, manipulationTimeX_, bodyBottom);
    }

    // 7. The loop, and behind it the unsnapped loop that follows the mouse.
    if (loopEnabled_) {
        // The ghost is drawn after the loop with a low alpha, and only if a column differs, so it
        // appears where snapping holds the loop away from the mouse.
        drawLoop(painter, loopStartX_, loopEndX_, 255);
        if (ghostVisible_ && (ghostStartX_ != loopStartX_ || ghostEndX_ != loopEndX_))
            drawLoop(painter, ghostStartX_, ghostEndX_, 64);
    }
}

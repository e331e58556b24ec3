/*
 * Draws and drives a horizontal bar with line buttons, a resizable thumb and, at the right, two
 * zoom buttons around a zoom handle. The widget size gives the layout; the layout, the value and
 * visibleRange_ give the thumb; and zoneAt maps a pointer x onto both. A press fixes pressedZone_,
 * which decides until release whether moves drag part of the bar or a timer repeats a step. Steps
 * and thumb drags change the value here and report it through valueEdited and scrolled, while
 * zooming is left to the receivers of zoomIn and zoomOut.
 */
#include "Qt/Widgets/VLZoomingScrollBar.h"

#include "Qt/BevelPainting.h"
#include "Qt/Widgets/VLWidgetClock.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSlider>

#include <algorithm>
#include <cmath>

VLZoomingScrollBar::VLZoomingScrollBar(QWidget* parent) : VLAbstractSingleValueWidget(parent)
{
    storeValue(minimum());
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Moves must arrive without a button held too, so that the resize cursor can show on hover.
    setMouseTracking(true);
    // Creates repeatTimer_, which presses and releases rely on.
    setClock(VLWidgetClock::system());
}

// The override cursor is application-wide, so a bar destroyed during a zoom drag has to take its
// own one back.
VLZoomingScrollBar::~VLZoomingScrollBar()
{
    if (overrideCursorSet_)
        QApplication::restoreOverrideCursor();
}

// A repetition in progress carries on with the new clock's timer, but waits a full repeatInterval_
// again. Assigning the new timer destroys the old one.
void VLZoomingScrollBar::setClock(VLWidgetClock& clock)
{
    const bool wasActive = repeatTimer_ && repeatTimer_->isActive();
    repeatTimer_ = clock.createTimer([this] { repeatZoneTimer(); });
    if (wasActive)
        repeatTimer_->start(repeatInterval_);
}

void VLZoomingScrollBar::setVisibleRange(double range)
{
    visibleRange_ = range;
    updateFromValue();
}

double VLZoomingScrollBar::singleScrollStep() const
{
    return valueFromNormalised(singleScrollStep_);
}

void VLZoomingScrollBar::setSingleScrollStep(double step)
{
    // Kept as a fraction of the scale, because stepBy adds it to the normalised value. The
    // conversion uses the scale in force at this call.
    singleScrollStep_ = normalisedFromValue(step);
}

double VLZoomingScrollBar::pageScrollStep() const
{
    return valueFromNormalised(pageScrollStep_);
}

void VLZoomingScrollBar::setPageScrollStep(double step)
{
    pageScrollStep_ = normalisedFromValue(step);
}

// Affects the wheel handling and the state passed to the style; the layout and the hit test run
// along x either way.
void VLZoomingScrollBar::setOrientation(Qt::Orientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    update();
}

QSize VLZoomingScrollBar::minimumSizeHint() const
{
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSize(extent, extent);
}

const VLZoomingScrollBar::Layout& VLZoomingScrollBar::layout()
{
    ensureLayout();
    return layout_;
}

const VLZoomingScrollBar::Thumb& VLZoomingScrollBar::thumb()
{
    ensureLayout();
    return thumb_;
}

void VLZoomingScrollBar::ensureLayout()
{
    // The cached size tells whether the layout is stale, so no resize handler is needed; code that
    // reads layout_ or thumb_ after a resize must come through here first.
    if (width() != layoutWidth_ || height() != layoutHeight_)
        computeLayout();
}

void VLZoomingScrollBar::computeLayout()
{
    layoutWidth_ = width();
    layoutHeight_ = height();
    const int W = layoutWidth_;
    const int H = layoutHeight_;
    // The zoom buttons are at least 16 pixels wide, while the line buttons are as wide as the bar
    // is high. The right-hand parts are placed from the right edge inwards: with W = 300, H = 16
    // and a handle of length L, zoom out starts at 284, the handle at 284 - L, zoom in at 268 - L,
    // and the track ends at 252 - L.
    const int b = std::max(H, 16);
    layout_.buttonSize = H;
    layout_.trackStart = H;
    layout_.zoomOutStart = W - b;
    layout_.zoomHandleStart = W - b - ZOOM_HANDLE_LENGTH;
    layout_.zoomInStart = W - 2 * b - ZOOM_HANDLE_LENGTH;
    layout_.trackEnd = layout_.zoomInStart - H;
    layout_.trackLength = layout_.trackEnd - H;
    computeThumb();
}

void VLZoomingScrollBar::computeThumb()
{
    const double range = maximum() - minimum();
    Thumb t;
    if (range <= 0 || range < visibleRange_) {
        // An empty thumb, start equal to end, means there is nothing to scroll: paintEvent leaves
        // it out, and zoneAt answers AddPageZone for the whole track.
        t.start = t.startHandleEnd = t.end = t.endHandleStart = layout_.trackStart;
        thumb_ = t;
        return;
    }
    if (range == visibleRange_) {
        t.length = layout_.trackLength;
        t.start = layout_.trackStart;
        t.end = layout_.trackEnd;
    } else {
        // The length grows linearly from MINIMUM_THUMB_LENGTH at the smallest visible range to the
        // full track at the whole range. For a range of 100, a minimum of 10 and 28 visible, share
        // is 18 / 90 = 0.2, so the thumb gets a fifth of the track beyond its minimum length.
        const double share =
            std::min(1.0, (visibleRange_ - minimumVisibleRange_) / (range - minimumVisibleRange_));
        t.length = static_cast<int>(
            std::floor(share * (layout_.trackLength - MINIMUM_THUMB_LENGTH) + MINIMUM_THUMB_LENGTH));
        // The start can only travel over the part of the range that is not visible: with a range
        // of 100, 28 visible and the value 18 above the minimum, f is 18 / 72 = 0.25, a quarter of
        // the free track. The clamp keeps the thumb on the track when the value lies beyond the
        // last full view.
        const double f = std::clamp((value() - minimum()) / (range - visibleRange_), 0.0, 1.0);
        t.start = layout_.trackStart + static_cast<int>(std::floor(f * (layout_.trackLength - t.length)));
        t.end = t.start + t.length;
    }
    t.startHandleEnd = t.start + THUMB_HANDLE_LENGTH;
    t.endHandleStart = t.end - THUMB_HANDLE_LENGTH;
    thumb_ = t;
}

void VLZoomingScrollBar::updateFromValue()
{
    if (layoutWidth_ < 0)
        return; // laid out at the first paint
    // Repaints only when the thumb moves by a whole pixel or changes length, so tiny value changes
    // cost no painting.
    const Thumb old = thumb_;
    computeThumb();
    if (thumb_.length != old.length || thumb_.start != old.start)
        update();
}

// The order of the tests matters: the fixed parts are ruled out from the right edge inwards, and
// what remains is track, which is then split from left to right. Each zone includes its first
// pixel and excludes the next zone's first. The y coordinate plays no part.
VLZoomingScrollBar::Zone VLZoomingScrollBar::zoneAt(int x)
{
    ensureLayout();
    if (x < 0 || x >= width())
        return NoZone;
    if (x < layout_.trackStart)
        return SubLineZone;
    if (x >= layout_.zoomOutStart)
        return ZoomOutZone;
    if (x >= layout_.zoomHandleStart)
        return ZoomHandleZone;
    if (x >= layout_.zoomInStart)
        return ZoomInZone;
    if (x >= layout_.trackEnd)
        return AddLineZone;
    if (x < thumb_.start)
        return SubPageZone;
    if (x < thumb_.startHandleEnd)
        return ThumbStartZone;
    if (x < thumb_.endHandleStart)
        return ThumbZone;
    if (x < thumb_.end)
        return ThumbEndZone;
    return AddPageZone;
}

// Must name the same zones that performZoneAction acts on, since mouseMoveEvent uses it to pause
// and resume their repetition.
bool VLZoomingScrollBar::isRepeatingZone(Zone zone) const
{
    switch (zone) {
    case SubLineZone:
    case SubPageZone:
    case AddPageZone:
    case AddLineZone:
    case ZoomInZone:
    case ZoomOutZone:
        return true;
    default:
        return false;
    }
}

// amount is a signed fraction of the scale. valueEdited is sent only if the value read back has
// changed, whereas scrolled is sent for each step, with true once the visible part reaches the
// maximum.
void VLZoomingScrollBar::stepBy(double amount, ScrollCode code)
{
    const double n = normalisedFromValue(value());
    const double before = value();
    setNormalisedValue(std::clamp(n + amount, 0.0, 1.0));
    if (value() != before)
        emit valueEdited(value());
    emit scrolled(code, value() + visibleRange_ >= maximum());
    update();
}

void VLZoomingScrollBar::performZoneAction(Zone zone)
{
    switch (zone) {
    case SubLineZone:
        stepBy(-singleScrollStep_, SingleStepBack);
        break;
    case SubPageZone:
        stepBy(-pageScrollStep_, PageStepBack);
        break;
    case AddPageZone:
        stepBy(pageScrollStep_, PageStepForward);
        break;
    case AddLineZone:
        stepBy(singleScrollStep_, SingleStepForward);
        break;
    case ZoomInZone:
        emit zoomIn();
        break;
    case ZoomOutZone:
        emit zoomOut();
        break;
    default:
        break;
    }
}

void VLZoomingScrollBar::startRepeat(int milliseconds)
{
    repeatTimer_->start(milliseconds);
}

void VLZoomingScrollBar::repeatZoneTimer()
{
    // A cleared zone turns a late timeout into nothing.
    if (repeatZone_ == NoZone)
        return;
    performZoneAction(repeatZone_);
    // The timer is single-shot, so each run has to arm the next one.
    startRepeat(repeatInterval_);
}

void VLZoomingScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint position = event->position().toPoint();
    lastMousePosition_ = position;
    setBeingPressed(true);
    const Zone zone = zoneAt(position.x());
    // Both are set to the same zone, so the pressed part is drawn sunken at once.
    hoverZone_ = pressedZone_ = zone;
    if (zone == NoZone)
        return;
    switch (zone) {
    case ThumbStartZone:
    case ThumbZone:
        // Remembers where the thumb was gripped, so that it does not jump to the pointer. The end
        // handle measures from the right edge instead, because that is the edge it moves.
        dragOffset_ = position.x() - thumb_.start;
        break;
    case ThumbEndZone:
        dragOffset_ = thumb_.end - position.x();
        break;
    case ZoomHandleZone:
        zoomSteps_ = 0;
        dragOffset_ = position.x();
        // The flag keeps one set matched by one restore, since Qt stacks override cursors.
        if (!overrideCursorSet_) {
            QApplication::setOverrideCursor(Qt::SizeHorCursor);
            overrideCursorSet_ = true;
        }
        break;
    default:
        // The first action runs at once, the second after REPEAT_DELAY and later ones at
        // REPEAT_INTERVAL. The timer starts before the action, so time spent in connected slots
        // counts towards the delay.
        repeatInterval_ = REPEAT_INTERVAL;
        repeatZone_ = zone;
        startRepeat(REPEAT_DELAY);
        performZoneAction(zone);
        break;
    }
    update();
}

void VLZoomingScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const Zone previousHover = hoverZone_;
    hoverZone_ = zoneAt(position.x());

    auto resizes = [](Zone zone) { return zone == ThumbStartZone || zone == ThumbEndZone || zone == ZoomHandleZone; };
    // During a press the pressed zone decides the cursor, so it stays steady when the pointer
    // strays off the handle.
    if (resizes(pressedZone_) || (pressedZone_ == NoZone && resizes(hoverZone_)))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();

    if (isRepeatingZone(pressedZone_)) {
        repeatInterval_ = REPEAT_INTERVAL;
        if (hoverZone_ == pressedZone_) {
            // Back on the pressed zone: repeat again at once. Moves within it
            // while it repeats leave the running repetition alone.
            if (repeatZone_ == NoZone) {
                repeatZone_ = pressedZone_;
                startRepeat(0);
            }
        } else {
            // Leaving the pressed part pauses the repetition; pressedZone_ stays set so that
            // coming back can resume it.
            repeatZone_ = NoZone;
            repeatTimer_->stop();
        }
    }

    if (beingPressed()) {
        // Buttons look sunken only while the pointer is over the pressed zone, so crossing a zone
        // border needs a repaint.
        if (hoverZone_ != previousHover)
            update();
        switch (pressedZone_) {
        case ThumbStartZone:
            dragThumbStart(position.x());
            break;
        case ThumbZone:
            dragThumb(position.x());
            break;
        case ThumbEndZone:
            dragThumbEnd(position.x());
            break;
        case ZoomHandleZone:
            dragZoomHandle(position.x());
            break;
        default:
            break;
        }
    }
    lastMousePosition_ = position;
}

void VLZoomingScrollBar::dragThumbStart(int x)
{
    // The inner max keeps the upper bound from falling below the lower one on a short track, which
    // std::clamp does not allow.
    const int newStart = std::clamp(x - dragOffset_, layout_.trackStart,
                                    std::max(layout_.trackStart, thumb_.end - MINIMUM_THUMB_LENGTH));
    // Without this return, a press that moves no pixel would round the exact value to the one its
    // pixel stands for.
    if (newStart == thumb_.start)
        return;
    const double range = maximum() - minimum();
    const int usable = layout_.trackLength - MINIMUM_THUMB_LENGTH;
    if (range <= 0 || usable <= 0)
        return;
    // Inverts computeThumb, whose length and start formulas combine to offset = (value - minimum)
    // * usable / (range - minimumVisibleRange_).
    const double s = std::clamp(static_cast<double>(newStart - layout_.trackStart) / usable, 0.0, 1.0) *
                     (range - minimumVisibleRange_) / range;
    const double v =
        std::clamp(minimum() + s * range, minimum(), std::max(minimum(), maximum() - minimumVisibleRange_));
    // The visible end stays put while the start moves, so it must be read before either quantity
    // changes. On a linear scale from 0 to 100 with a minimum of 10, value 40 and 30 visible, the
    // end is 70; dragging to half of usable gives s = 0.45 and v = 45, so 25 remain visible.
    const double end = value() + visibleRange_;
    setVisibleRange(std::clamp(end - v, minimumVisibleRange_, std::max(minimumVisibleRange_, range)));
    const double before = value();
    setNormalisedValue(s);
    if (value() != before)
        emit valueEdited(value());
    emit scrolled(ThumbDragged, false);
    update();
}

void VLZoomingScrollBar::dragThumb(int x)
{
    const int newStart = std::clamp(x - dragOffset_, layout_.trackStart,
                                    std::max(layout_.trackStart, layout_.trackEnd - thumb_.length));
    if (newStart == thumb_.start)
        return;
    const double range = maximum() - minimum();
    // Inverts the start formula of computeThumb for a fixed length. Halfway along the free track,
    // with 20 of 100 visible, n is 0.5 * 80 / 100 = 0.4. A thumb that fills the track has no
    // travel, so n stays 0, which also avoids dividing by zero.
    double n = 0;
    if (thumb_.length != layout_.trackLength && range > 0)
        n = static_cast<double>(newStart - layout_.trackStart) / (layout_.trackLength - thumb_.length) *
            (range - visibleRange_) / range;
    const double before = value();
    setNormalisedValue(std::clamp(n, 0.0, 1.0));
    if (value() != before)
        emit valueEdited(value());
    emit scrolled(ThumbDragged, false);
    update();
}

void VLZoomingScrollBar::dragThumbEnd(int x)
{
    // The minimum length is applied last, so it wins over the track end if the two conflict.
    const int newEnd = std::max(std::min(x + dragOffset_, layout_.trackEnd), thumb_.start + MINIMUM_THUMB_LENGTH);
    if (newEnd == thumb_.end)
        return;
    const int usable = layout_.trackLength - MINIMUM_THUMB_LENGTH;
    if (usable <= 0)
        return;
    const double range = maximum() - minimum();
    const int length = newEnd - thumb_.start;
    // Inverts the length formula: a quarter of usable beyond the minimum length, with a range of
    // 100 and a minimum of 10, gives 10 + 0.25 * 90 = 32.5.
    setVisibleRange(minimumVisibleRange_ +
                    static_cast<double>(length - MINIMUM_THUMB_LENGTH) / usable * (range - minimumVisibleRange_));
    // Sent although the value itself stays, because the visible range has changed.
    emit valueEdited(value());
    emit scrolled(ThumbDragged, false);
    update();
}

void VLZoomingScrollBar::dragZoomHandle(int x)
{
    // One zoom step per 6 pixels, rounded to the nearest; moving left zooms in. Adding 6000 and
    // taking off 1000 afterwards keeps the dividend positive, so the division rounds down on both
    // sides: 9 pixels left give 6012 / 6 - 1000 = 2, and 4 pixels right give 5999 / 6 - 1000 = -1.
    const int target = (dragOffset_ - x + 6003) / 6 - 1000;
    // zoomSteps_ holds the net steps sent since the press, so only the difference is sent and
    // dragging back undoes earlier steps.
    while (zoomSteps_ < target) {
        ++zoomSteps_;
        emit zoomIn();
    }
    while (zoomSteps_ > target) {
        --zoomSteps_;
        emit zoomOut();
    }
}

void VLZoomingScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setBeingPressed(false);
    // Kept aside because the pressed zone is cleared before the signal goes out, so slots already
    // see the drag as over.
    const Zone released = pressedZone_;
    pressedZone_ = NoZone;
    // Ends a thumb drag even if the thumb never moved, so receivers can finish whatever they hold
    // open.
    if (released == ThumbStartZone || released == ThumbZone || released == ThumbEndZone)
        emit scrolled(ThumbDragEnded, false);
    if (released == ZoomHandleZone && overrideCursorSet_) {
        QApplication::restoreOverrideCursor();
        overrideCursorSet_ = false;
    }
    repeatZone_ = NoZone;
    repeatInterval_ = REPEAT_INTERVAL;
    repeatTimer_->stop();
    update();
}

void VLZoomingScrollBar::wheelEvent(QWheelEvent* event)
{
    // Ignored until proven useful, so that an unused wheel event passes on to the parent.
    event->ignore();
    const QPoint angle = event->angleDelta();
    const bool horizontalWheel = angle.y() == 0 && angle.x() != 0;
    const int delta = horizontalWheel ? angle.x() : angle.y();
    if (delta == 0)
        return;
    const Qt::Orientation wheelOrientation = horizontalWheel ? Qt::Horizontal : Qt::Vertical;
    // A wheel along the bar's orientation works wherever the pointer is, while one across it
    // counts only over the bar.
    if (wheelOrientation != orientation_ && !rect().contains(event->position().toPoint()))
        return;
    // Qt reports eighths of a degree and a common wheel notch is 15 degrees: 120 gives one step
    // back, -360 gives three forward.
    const int steps = std::abs((delta / 8) / 15);
    for (int i = 0; i < steps; ++i) {
        if (delta > 0)
            stepBy(-singleScrollStep_, SingleStepBack);
        else
            stepBy(singleScrollStep_, SingleStepForward);
    }
    event->accept();
}

void VLZoomingScrollBar::paintEvent(QPaintEvent*)
{
    ensureLayout();
    QPainter painter(this);
    const QPalette& pal = palette();
    const int H = height();
    const int W = width();

    QStyleOptionSlider option;
    option.initFrom(this);
    option.state = QStyle::State_Enabled;
    if (orientation_ == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.palette = pal;
    option.orientation = Qt::Horizontal;
    // Fixed numbers, as each part gets its place from its own rectangle and not from these.
    option.minimum = 0;
    option.maximum = 1000;
    option.pageStep = 100;
    option.singleStep = 10;

    const bool pressedHere = pressedZone_ != NoZone && pressedZone_ == hoverZone_;
    auto part = [&](QStyle::ControlElement element, Zone zone, int from, int to) {
        QStyleOptionSlider partOption = option;
        // A QRect built from two corners includes both, hence the - 1 on the right edges passed
        // in.
        partOption.rect = QRect(QPoint(from, 0), QPoint(to, H - 1));
        partOption.state |= (pressedHere && pressedZone_ == zone) ? QStyle::State_Sunken : QStyle::State_Raised;
        if (element == QStyle::CE_ScrollBarSubLine || element == QStyle::CE_ScrollBarAddLine)
            partOption.activeSubControls = pressedHere && pressedZone_ == zone
                                               ? (element == QStyle::CE_ScrollBarSubLine ? QStyle::SC_ScrollBarSubLine
                                                                                         : QStyle::SC_ScrollBarAddLine)
                                               : QStyle::SC_None;
        style()->drawControl(element, &partOption, &painter, this);
    };

    // WA_OpaquePaintEvent stops Qt from clearing the background, so every pixel has to be covered
    // here.
    painter.fillRect(rect(), pal.window());
    part(QStyle::CE_ScrollBarSubLine, SubLineZone, 0, layout_.trackStart - 1);
    part(QStyle::CE_ScrollBarSubPage, SubPageZone, layout_.trackStart, thumb_.start - 1);
    part(QStyle::CE_ScrollBarAddPage, AddPageZone, thumb_.end, layout_.trackEnd - 1);
    part(QStyle::CE_ScrollBarAddLine, AddLineZone, layout_.trackEnd, layout_.zoomInStart - 1);

    // Draws a magnifier, an ellipse with a small handle, shifted by one pixel while pressed.
    // radius only chooses between two fixed drawings: 4 gives the larger one, other values the
    // smaller.
    auto glyph = [&](int left, int right, bool pressed, int radius) {
        const int p = pressed ? 1 : 0;
        const int cx = left + (right - left) / 2 + p;
        const int cy = H / 2 + p;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pal.buttonText().color());
        if (radius == 4) {
            painter.drawEllipse(cx - 4, cy - 4, 7, 7);
            painter.drawLine(cx + 3, cy + 2, cx + 4, cy + 4);
            painter.drawLine(cx + 4, cy + 4, cx + 1, cy + 3);
        } else {
            painter.drawEllipse(cx - 3, cy - 3, 5, 5);
            painter.drawLine(cx + 2, cy + 1, cx + 3, cy + 3);
            painter.drawLine(cx + 3, cy + 3, cx, cy + 2);
        }
        painter.restore();
    };

    const bool zoomInPressed = pressedHere && pressedZone_ == ZoomInZone;
    drawScrollBarButtonPanel(QRect(QPoint(layout_.zoomInStart, 0), QPoint(layout_.zoomHandleStart - 1, H - 1)),
                             zoomInPressed, painter, pal);
    glyph(layout_.zoomInStart, layout_.zoomHandleStart, zoomInPressed, 4);
    // Unlike the buttons, the handle stays sunken for the whole drag, wherever the pointer goes.
    drawScrollBarButtonPanel(QRect(QPoint(layout_.zoomHandleStart, 0), QPoint(layout_.zoomOutStart - 1, H - 1)),
                             pressedZone_ == ZoomHandleZone, painter, pal);
    const bool zoomOutPressed = pressedHere && pressedZone_ == ZoomOutZone;
    drawScrollBarButtonPanel(QRect(QPoint(layout_.zoomOutStart, 0), QPoint(W - 1, H - 1)), zoomOutPressed, painter,
                             pal);
    glyph(layout_.zoomOutStart, W, zoomOutPressed, 3);

    if (thumb_.start != thumb_.end) {
        const bool dragging =
            pressedZone_ == ThumbStartZone || pressedZone_ == ThumbZone || pressedZone_ == ThumbEndZone;
        QStyleOptionSlider thumbOption = option;
        thumbOption.rect = QRect(QPoint(thumb_.start, 0), QPoint(thumb_.end - 1, H - 1));
        thumbOption.state |= dragging ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_ScrollBarSlider, &thumbOption, &painter, this);
        // A dark line beside a light one makes a groove at the inner edge of each end handle,
        // showing where a drag resizes instead of moves.
        painter.setPen(pal.dark().color());
        painter.drawLine(thumb_.startHandleEnd - 2, 1, thumb_.startHandleEnd - 2, H - 3);
        painter.drawLine(thumb_.endHandleStart - 1, 1, thumb_.endHandleStart - 1, H - 3);
        painter.setPen(pal.light().color());
        painter.drawLine(thumb_.startHandleEnd - 1, 1, thumb_.startHandleEnd - 1, H - 3);
        painter.drawLine(thumb_.endHandleStart, 1, thumb_.endHandleStart, H - 3);
    }
}

/*
 * Draws a knob from shared, ready-made pictures and turns vertical drags into value changes. The
 * value selects a frame index from 0 to 399, and a change that keeps the index causes no repaint.
 * Resizes and palette changes only mark the pictures as stale; paintEvent then exchanges them
 * through the shared table, in which the knob holds one reference until it is destroyed.
 */
#include "Qt/Widgets/VLKnob.h"

#include "Qt/Widgets/VLKnobCachedPixmaps.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

VLKnob::VLKnob(QWidget* parent) : VLAbstractSingleValueWidget(parent)
{
    storeValue(minimum());
}

VLKnob::~VLKnob()
{
    // A knob that was never painted holds null here, which release ignores.
    VLKnobCachedPixmaps::table().release(cachedPixmaps_);
}

int VLKnob::positionIndex() const
{
    const double n = normalisedFromValue(value());
    // An empty range divides by zero, and converting a NaN or an infinity to int is undefined.
    if (!std::isfinite(n))
        return 0;
    // Rounds down, so 0.5 gives 199 and the last frame is kept for the very top of the range.
    return static_cast<int>(std::clamp(std::floor(n * 399.0), 0.0, 399.0));
}

QRect VLKnob::knobSquare() const
{
    const int side = std::min(width(), height());
    return QRect((width() - side) / 2, (height() - side) / 2, side, side);
}

void VLKnob::updateFromValue()
{
    // Before the first paint there is no valid index to compare with; paintEvent computes it when
    // it fetches the pictures.
    if (cachedPixmaps_) {
        const int index = positionIndex();
        if (index == frameIndex_)
            return;
        frameIndex_ = index;
    }
    update();
}

bool VLKnob::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        pixmapsDirty_ = true;
    return VLAbstractSingleValueWidget::event(event);
}

void VLKnob::resizeEvent(QResizeEvent* event)
{
    pixmapsDirty_ = true;
    VLAbstractSingleValueWidget::resizeEvent(event);
}

void VLKnob::paintEvent(QPaintEvent*)
{
    const QRect square = knobSquare();
    if (square.width() < 1)
        return;
    // A polarity change shows at once rather than at the next resize.
    if (cachedPixmaps_ && cachedPixmaps_->key().bipolar != centreDetentIsEnabled())
        pixmapsDirty_ = true;
    if (pixmapsDirty_) {
        // An unchanged key keeps the entry: widening a knob from 60 by 40 to 80 by 40 leaves the
        // square at 40.
        cachedPixmaps_ = VLKnobCachedPixmaps::table().keepOrReplace(
            cachedPixmaps_, VLKnobCachedPixmapsKey{square.width(), centreDetentIsEnabled(), palette()});
        pixmapsDirty_ = false;
        VL_ASSERT(cachedPixmaps_);
        // updateFromValue leaves the index alone while there are no pictures, so it is brought up
        // to date here.
        frameIndex_ = positionIndex();
    }
    VL_ASSERT(cachedPixmaps_);
    const VLKnobCachedPixmaps::Frame& frame = cachedPixmaps_->frame(frameIndex_);
    QPainter painter(this);
    painter.drawPixmap(square.topLeft(), *frame.keyFrame);
    // A frame is a key picture plus, unless it is null, a patch drawn over it at its own offset.
    if (!frame.delta.isNull())
        painter.drawPixmap(square.topLeft() + QPoint(frame.deltaX, frame.deltaY), frame.delta);
}

void VLKnob::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    lastMousePosition_ = event->position().toPoint();
    setBeingPressed(true);
}

void VLKnob::mouseMoveEvent(QMouseEvent* event)
{
    if (!beingPressed())
        return;
    const QPoint position = event->position().toPoint();
    const double step = (event->modifiers() & Qt::ControlModifier) ? 0.001 : 0.01;
    const double current = normalisedFromValue(value());
    // y grows downwards, so moving up raises the value: 10 pixels add 0.1, or 0.01 with Ctrl.
    double proposed = current + (lastMousePosition_.y() - position.y()) * step;
    if (minimum() < 0 && 0 < maximum()) {
        // A drag that crosses zero by less than one step stops on it. In -1 to 1, zero lies at
        // 0.5, so 0.495 plus one pixel gives 0.5 instead of 0.505. The next move starts on zero
        // and leaves it freely.
        const double zero = (0 - minimum()) / (maximum() - minimum());
        const bool upwardsAcross = current < zero && proposed > zero && proposed - zero < step;
        const bool downwardsAcross = current > zero && proposed < zero && zero - proposed < step;
        if (upwardsAcross || downwardsAcross)
            proposed = zero;
    }
    proposed = std::clamp(proposed, 0.0, 1.0);
    setNormalisedValue(proposed);
    // Updated even when the position was clamped, so turning back after dragging past an end takes
    // effect at once.
    lastMousePosition_ = position;
}

void VLKnob::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a left drag does not end the gesture.
    if (event->button() != Qt::LeftButton)
        return;
    setBeingPressed(false);
}

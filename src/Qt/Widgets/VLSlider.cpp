/*
 * Draws and drives a slider with one thumb. A drag turns pointer travel into a change of the
 * normalised value, which goes to the base class; updateFromValue places the thumb in whole pixels
 * plus eighths and repaints the strip it crossed. Setters, resizes and palette changes mark the
 * pictures stale, and paintEvent refreshes them before it draws slot, thumb and ticks. Thumb
 * pictures are rendered once per key and kept in a table shared between sliders.
 */
#include "Qt/Widgets/VLSlider.h"

#include "Qt/AppearanceColours.h"
#include "Qt/BevelPainting.h"
#include "Qt/Widgets/VLSliderSlotCachedPixmaps.h"

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

// In the initialisers the bare names in parentheses are the parameters, so paletteKey is computed
// from the argument and does not depend on the order of the members.
ThumbPixmapsKey::ThumbPixmapsKey(int length, int orientation, const QPalette& palette)
    : length(length), orientation(orientation), palette(palette), paletteKey(paletteContentKey(palette))
{
}

size_t qHash(const ThumbPixmapsKey& key, size_t seed)
{
    // The palette takes part through paletteKey, the key derived from its contents.
    return qHashMulti(seed, key.length, key.orientation, key.paletteKey);
}

CachedThumbPixmaps::CachedThumbPixmaps(const ThumbPixmapsKey& key)
    : VLCachedWidgetPixmapsBaseT<ThumbPixmapsKey>(key)
{
    const bool horizontal = key.orientation == Qt::Horizontal;
    // A widget lower than its two tick margins gives a negative length; at least 1 keeps the
    // images from being null.
    const int length = std::max(key.length, 1);
    const QPalette& palette = key.palette;
    const int W = horizontal ? VLSlider::THUMB_LENGTH : length;
    const int H = horizontal ? length : VLSlider::THUMB_LENGTH;
    // One pixel longer than the thumb, to make room for a shift of up to 7/8.
    const QSize imageSize =
        horizontal ? QSize(VLSlider::THUMB_LENGTH + 1, length) : QSize(length, VLSlider::THUMB_LENGTH + 1);

    QLinearGradient gradient = horizontal ? QLinearGradient(0, 0, VLSlider::THUMB_LENGTH, 0)
                                          : QLinearGradient(0, 0, 0, VLSlider::THUMB_LENGTH);
    setThumbGradientStops(0.13, palette, gradient);

    const QRectF bevel(1.5, 1.5, W - 3, H - 3);
    QPainterPath lightPath;
    addRoundedBevelLightPath(2, bevel, lightPath);
    QPainterPath shadowPath;
    addRoundedBevelShadowPath(2, bevel, shadowPath);

    const QLineF grip = horizontal ? QLineF(8.5, (H - 10) / 2, 8.5, H - (H - 10) / 2)
                                   : QLineF((W - 10) / 2, 8.5, W - (W - 10) / 2, 8.5);

    // One picture for each eighth of a pixel; thumbPhase_ is the index.
    for (int k = 0; k < PHASE_COUNT; ++k) {
        const double shift = k / 8.0;
        const QPointF offset = horizontal ? QPointF(shift, 0) : QPointF(0, shift);

        QImage normal(imageSize, QImage::Format_ARGB32_Premultiplied);
        normal.fill(Qt::transparent);
        {
            QPainter painter(&normal);
            painter.setRenderHint(QPainter::Antialiasing);
            // Translating the painter moves the outline, the gradient and the bevel together, so
            // the shading stays fixed to the thumb in every phase.
            painter.translate(offset);
            painter.setPen(palette.shadow().color());
            painter.setBrush(gradient);
            painter.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 3, 3);
            painter.strokePath(lightPath, QPen(palette.light().color()));
            painter.strokePath(shadowPath, QPen(palette.mid().color()));
        }
        // Not filled first, since the copy below overwrites all its bytes. The copy is made before
        // the grip is drawn, because the grip colour is the one difference between the two
        // pictures.
        QImage highlighted(imageSize, QImage::Format_ARGB32_Premultiplied);
        VL_ASSERT_MSG(highlighted.sizeInBytes() == normal.sizeInBytes(),
                      "highlightedThumbImage.byteCount() == normalThumbImage.byteCount()");
        std::memcpy(highlighted.bits(), normal.constBits(), static_cast<std::size_t>(normal.sizeInBytes()));

        auto drawGrip = [&](QImage& image, const QColor& colour) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(offset);
            painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(grip);
        };
        drawGrip(normal, palette.windowText().color());
        drawGrip(highlighted, palette.highlight().color());
        normalThumbPixmaps[static_cast<std::size_t>(k)] = QPixmap::fromImage(normal);
        highlightedThumbPixmaps[static_cast<std::size_t>(k)] = QPixmap::fromImage(highlighted);
    }
}

CachedThumbPixmaps::~CachedThumbPixmaps() = default;

VLCachedWidgetPixmapsTable<CachedThumbPixmaps, ThumbPixmapsKey>& CachedThumbPixmaps::table()
{
    // Created on the first call; refreshCaches and releaseCaches both go through this one table.
    static VLCachedWidgetPixmapsTable<CachedThumbPixmaps, ThumbPixmapsKey> thumbs;
    return thumbs;
}

VLSlider::VLSlider(QWidget* parent) : VLAbstractSingleValueWidget(parent)
{
    storeValue(minimum());
    // True as long as there are no ticks, because the slot then fills the widget; setTickStyle
    // keeps the attribute in step.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    computeThumbPosition();
}

VLSlider::~VLSlider()
{
    releaseCaches();
}

// Gives the shared entries back instead of deleting them. The pointers are cleared and the caches
// marked dirty, so a later paint would fetch entries again before using them.
void VLSlider::releaseCaches()
{
    VLSliderSlotCachedPixmaps::table().release(cachedSlotPixmaps_);
    cachedSlotPixmaps_ = nullptr;
    CachedThumbPixmaps::table().release(cachedThumbPixmaps_);
    cachedThumbPixmaps_ = nullptr;
    cachesDirty_ = true;
}

int VLSlider::tickMargin() const
{
    return tickSpec_.tickStyle_ != VLWidgetTickSpec::None ? 5 : 0;
}

int VLSlider::axisLength() const
{
    return orientation_ == Qt::Horizontal ? width() : height();
}

QRect VLSlider::grooveRect() const
{
    const int m = tickMargin();
    // The margins are taken off across the axis only, so ticks do not change how far the thumb can
    // travel.
    return orientation_ == Qt::Horizontal ? rect().adjusted(0, m, 0, -m) : rect().adjusted(m, 0, -m, 0);
}

QRect VLSlider::thumbRectAt(int pixel) const
{
    const QRect groove = grooveRect();
    // The corners are inclusive, so the rectangle is THUMB_LENGTH + 1 pixels long, the same as the
    // pictures with their room for the shift.
    if (orientation_ == Qt::Horizontal)
        return QRect(QPoint(pixel, groove.top()), QPoint(pixel + THUMB_LENGTH, groove.bottom()));
    return QRect(QPoint(groove.left(), pixel), QPoint(groove.right(), pixel + THUMB_LENGTH));
}

QRect VLSlider::thumbRect() const
{
    return thumbRectAt(thumbPixel_);
}

// Splits the thumb's place into a pixel and an eighth. A non-finite value counts as 0, the low
// end, since it could not be converted to an integer. In vertical sliders the low end is at the
// bottom, so the travel is subtracted.
void VLSlider::computeThumbPosition()
{
    double n = normalisedFromValue(value());
    if (!std::isfinite(n))
        n = 0;
    const int travel = axisLength() - THUMB_LENGTH;
    const QRect groove = grooveRect();
    const double position = orientation_ == Qt::Horizontal
                                ? groove.left() + n * travel
                                : (groove.bottom() + 1 - THUMB_LENGTH) - n * travel;
    // Half of an eighth is added so that truncation rounds to the nearest eighth: 12.7 becomes
    // 12.7625, pixel 12 with phase 6. The clamp covers the negative remainder of a position below
    // zero.
    const double placed = position + 1.0 / 16;
    thumbPixel_ = static_cast<int>(std::trunc(placed));
    thumbPhase_ = std::clamp(static_cast<int>(std::trunc((placed - thumbPixel_) * 8)), 0, 7);
}

void VLSlider::updateFromValue()
{
    // Saved before computeThumbPosition overwrites them. A change too small to alter pixel or
    // phase causes no repaint.
    const int oldPixel = thumbPixel_;
    const int oldPhase = thumbPhase_;
    computeThumbPosition();
    if (thumbPixel_ != oldPixel || thumbPhase_ != oldPhase)
        update(thumbRectAt(oldPixel).united(thumbRectAt(thumbPixel_)));
}

void VLSlider::setOrientation(Qt::Orientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    cachesDirty_ = true;
    computeThumbPosition();
    update();
}

void VLSlider::setTickStyle(VLWidgetTickSpec::TickStyle style)
{
    if (style == tickSpec_.tickStyle_)
        return;
    // The tick margins are not filled by paintEvent, so with ticks Qt must paint the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, style == VLWidgetTickSpec::None);
    tickSpec_.tickStyle_ = style;
    cachesDirty_ = true;
    computeThumbPosition();
    update();
}

void VLSlider::setTickInterval(double interval)
{
    tickSpec_.tickInterval_ = interval;
    // Just the Auto style uses the interval, so other styles need no repaint.
    if (tickSpec_.tickStyle_ == VLWidgetTickSpec::Auto)
        update();
}

void VLSlider::setEndTicks(bool enabled)
{
    if (enabled == tickSpec_.endTicks_)
        return;
    tickSpec_.endTicks_ = enabled;
    update();
}

void VLSlider::setManualTicks(const QList<double>& values)
{
    tickSpec_.manualTicks_ = values;
    if (tickSpec_.tickStyle_ == VLWidgetTickSpec::Manual)
        update();
}

bool VLSlider::event(QEvent* event)
{
    // The palette is part of the pixmap keys; the next paint fetches pictures in the new colours.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        cachesDirty_ = true;
    return VLAbstractSingleValueWidget::event(event);
}

void VLSlider::resizeEvent(QResizeEvent* event)
{
    cachesDirty_ = true;
    computeThumbPosition();
    VLAbstractSingleValueWidget::resizeEvent(event);
}

void VLSlider::refreshCaches()
{
    const int m = tickMargin();
    QSize slot = size();
    if (orientation_ == Qt::Vertical)
        slot.setWidth(slot.width() - 2 * m);
    else
        slot.setHeight(slot.height() - 2 * m);
    cachedSlotPixmaps_ = VLSliderSlotCachedPixmaps::table().keepOrReplace(
        cachedSlotPixmaps_, SlotPixmapsKey{slot.width(), slot.height(), orientation_, palette()});
    // Thumb pictures depend on the extent across the axis, not on the length of the slider.
    const int length = orientation_ == Qt::Vertical ? slot.width() : slot.height();
    cachedThumbPixmaps_ = CachedThumbPixmaps::table().keepOrReplace(
        cachedThumbPixmaps_, ThumbPixmapsKey{length, orientation_, palette()});
    cachesDirty_ = false;
}

void VLSlider::paintEvent(QPaintEvent*)
{
    if (width() < 1 || height() < 1)
        return;
    if (cachesDirty_)
        refreshCaches();
    VL_ASSERT(cachedSlotPixmaps_);
    VL_ASSERT(cachedThumbPixmaps_);

    QPainter painter(this);
    const bool horizontal = orientation_ == Qt::Horizontal;
    const int m = tickMargin();
    const QPoint offset = horizontal ? QPoint(0, m) : QPoint(m, 0);
    const QPixmap& background = cachedSlotPixmaps_->backgroundPixmap();
    const QPixmap& indicator = cachedSlotPixmaps_->valueIndicatorBackgroundPixmap();
    const int extent = (horizontal ? background.width() : background.height()) - 1;
    const int transverse = horizontal ? background.height() : background.width();

    // Copies the inclusive stretch from..to of a full-length picture to the same place in the
    // widget. A reversed stretch is skipped, which the centred case below relies on.
    auto drawPart = [&](const QPixmap& source, int from, int to) {
        if (to < from)
            return;
        const QRect part = horizontal ? QRect(from, 0, to - from + 1, transverse)
                                      : QRect(0, from, transverse, to - from + 1);
        painter.drawPixmap(part.translated(offset), source, part);
    };

    const int p = thumbPixel_;
    if (!centreDetentIsEnabled()) {
        if (horizontal) {
            // The indicator fills the slot from the low end to the thumb, the background the rest.
            // The pieces join beneath the thumb, where the seam is hidden.
            drawPart(indicator, 0, p + 4);
            drawPart(background, p + 4, extent);
        } else {
            drawPart(background, 0, p + 13);
            drawPart(indicator, p + 13, extent);
        }
    } else {
        // With a centre detent the indicator spans from the middle to the thumb. The same limits
        // serve both orientations, since they depend on which side of the middle the thumb is, not
        // on which end is low.
        const int c = extent / 2;
        if (p < c) {
            drawPart(background, 0, p + 14);
            // With extent 200, c is 100: a thumb at 40 gets the indicator from 53 to 100, and the
            // background follows from 99. A thumb at 95 gives 108 to 100, which is skipped, so no
            // indicator shows.
            drawPart(indicator, p + 13, c);
            drawPart(background, c - 1, extent);
        } else {
            drawPart(background, 0, c + 1);
            drawPart(indicator, c, p + 4);
            drawPart(background, p + 3, extent);
        }
    }

    const auto& thumbs = beingPressed() ? cachedThumbPixmaps_->highlightedThumbPixmaps
                                        : cachedThumbPixmaps_->normalThumbPixmaps;
    const QPoint thumbPosition = (horizontal ? QPoint(p, 0) : QPoint(0, p)) + offset;
    painter.drawPixmap(thumbPosition, thumbs[static_cast<std::size_t>(thumbPhase_)]);

    if (tickSpec_.tickStyle_ != VLWidgetTickSpec::None) {
        // Ticks start 8.5 pixels in, where the grip line of the thumb stands at the minimum, and
        // span the thumb's travel.
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRect groove = grooveRect();
        const int travel = axisLength() - THUMB_LENGTH;
        if (horizontal)
            paintTicks(painter, orientation_, groove.left() + 8.5, 0, travel, height(), tickSpec_, *this);
        else
            paintTicks(painter, orientation_, 0, groove.top() + 8.5, width(), travel, tickSpec_, *this);
    }
}

void VLSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press anywhere starts a drag but does not move the thumb; movement is relative to this
    // point. The repaint shows the highlighted picture.
    lastMousePosition_ = event->position().toPoint();
    setBeingPressed(true);
    update(thumbRect());
}

void VLSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!beingPressed())
        return;
    const QPoint position = event->position().toPoint();
    const int travel = axisLength() - THUMB_LENGTH;
    if (travel > 0) {
        const bool fine = event->modifiers() & Qt::ControlModifier;
        // The change per pixel of pointer travel; Ctrl makes it ten times finer. The check above
        // rules out a slider too short to have any travel.
        const double pixelStep = (fine ? 0.1 : 1.0) / travel;
        const int delta = orientation_ == Qt::Horizontal ? position.x() - lastMousePosition_.x()
                                                         : lastMousePosition_.y() - position.y();
        const double current = normalisedFromValue(value());
        double proposed = current + delta * pixelStep;
        if (minimum() < 0 && 0 < maximum()) {
            // A move that crosses zero by less than one pixel step stops exactly on it. For -1 to
            // 3, zero is at 0.25; with a travel of 100, going from 0.246 to 0.256 overshoots by
            // 0.006, less than 0.01, and gives 0.25. The next move starts on zero and leaves it
            // freely.
            const double zero = (0 - minimum()) / (maximum() - minimum());
            const bool upwardsAcross = current < zero && proposed > zero && proposed - zero < pixelStep;
            const bool downwardsAcross = current > zero && proposed < zero && zero - proposed < pixelStep;
            if (upwardsAcross || downwardsAcross)
                proposed = zero;
        }
        setNormalisedValue(std::clamp(proposed, 0.0, 1.0));
    }
    // Updated even when the value was clamped, so the thumb responds at once when the pointer
    // turns back from beyond an end.
    lastMousePosition_ = position;
}

void VLSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setBeingPressed(false);
    // Repaints the thumb with its normal picture, which paintEvent chooses once nothing is
    // pressed.
    update(thumbRect());
}

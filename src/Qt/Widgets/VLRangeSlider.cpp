/*
 * Turns mouse and modifier input into a pair of normalised values and draws them as two
 * half-thumbs on one slot. A press picks the drag target; a move converts the pointer's travel
 * into one delta per thumb, corrects both deltas and passes the result to the base class.
 * updateFromValues places the thumbs in whole pixels plus eighths and repaints what moved. Changes
 * of size, orientation, palette or tick style mark the pictures stale, and the next paintEvent
 * fetches them through refreshCaches before it draws. The pictures come from tables shared between
 * widgets, so the destructor gives them back.
 */
#include "Qt/Widgets/VLRangeSlider.h"

#include "Qt/AppearanceColours.h"
#include "Qt/BevelPainting.h"
#include "Qt/Widgets/VLSliderSlotCachedPixmaps.h"

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using PathFunction = void (*)(double, const QRectF&, QPainterPath&);

// How one thumb of one orientation is drawn.
struct ThumbDrawing
{
    // The three path builders take a corner radius, a rectangle and the path to append to. They
    // differ per half because just the outer corners are round, while the inner edge stays square
    // to meet the other half.
    PathFunction outline;
    PathFunction light;
    PathFunction shadow;
    // Gradient ends at phase 0, in the half's own coordinates. They reach past the 9 pixels of the
    // half, so that each half shows about one half of the shading of a whole thumb.
    QPointF gradientFrom, gradientTo;
    bool gripAtFar; // the grip line at 8.5 along the axis, else at 0.5
};

// Renders one half-thumb at eight shifts of k/8 pixel along the axis, so that paintEvent gets
// sub-pixel placement by choosing a picture instead of resampling one. The normal and the
// highlighted set differ in the colour of the grip line alone.
void renderThumbSet(const ThumbPixmapsKey& key, const ThumbDrawing& drawing, std::array<QPixmap, 8>& normal,
                    std::array<QPixmap, 8>& highlighted)
{
    const bool horizontal = key.orientation == Qt::Horizontal;
    // The transverse extent is the widget's less the tick margins and can drop to zero or below: 8
    // pixels less twice 5 gives -2. An image of that size would be null, hence the minimum of 1.
    const int B = std::max(key.length, 1);
    const QPalette& palette = key.palette;
    const QSize size = horizontal ? QSize(VLRangeSlider::THUMB_LENGTH, B) : QSize(B, VLRangeSlider::THUMB_LENGTH);
    // The outline runs from 0.5 to 8.5 along the axis, which fills 9 pixels with a one-pixel pen.
    // The tenth pixel of THUMB_LENGTH takes up the shift of at most 7/8.
    const QRectF outlineRect = horizontal ? QRectF(0.5, 0.5, 8, B - 1) : QRectF(0.5, 0.5, B - 1, 8);
    const QRectF bevelRect = horizontal ? QRectF(1.5, 1.5, 6, B - 3) : QRectF(1.5, 1.5, B - 3, 6);
    const double g = drawing.gripAtFar ? 8.5 : 0.5;
    // The grip is centred across the thumb by integer division: B = 20 gives 5 to 15, B = 21 gives
    // 5 to 16.
    const QLineF grip = horizontal ? QLineF(g, (B - 10) / 2, g, B - (B - 10) / 2)
                                   : QLineF((B - 10) / 2, g, B - (B - 10) / 2, g);
    // The grip pen is 3 wide and centred on the inner edge, so half of it would spill beyond the
    // half-thumb. Clipping to the 9 body pixels leaves each half its own part of the line.
    const QRectF clip = horizontal ? QRectF(0, 0, 9, B) : QRectF(0, 0, B, 9);

    for (int k = 0; k < CachedRangeThumbPixmaps::PHASE_COUNT; ++k) {
        const double shift = k / 8.0;
        const QPointF offset = horizontal ? QPointF(shift, 0) : QPointF(0, shift);

        QPainterPath outline;
        drawing.outline(3, outlineRect.translated(offset), outline);
        QPainterPath lightPath;
        drawing.light(2, bevelRect.translated(offset), lightPath);
        QPainterPath shadowPath;
        drawing.shadow(2, bevelRect.translated(offset), shadowPath);
        // The gradient moves with the outline; otherwise the shading would creep over the thumb
        // from phase to phase.
        QLinearGradient gradient(drawing.gradientFrom + offset, drawing.gradientTo + offset);
        setThumbGradientStops(0.13, palette, gradient);

        auto transparent = [&size] {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            return image;
        };
        // The inner blocks end each painter before its image is read. The body must be complete
        // here, and still without a grip, because it is copied below as the base of the
        // highlighted picture.
        QImage body = transparent();
        {
            QPainter painter(&body);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(palette.shadow().color());
            painter.setBrush(gradient);
            painter.drawPath(outline);
        }
        // The bevel has an image of its own because it goes on top of the grip, which is drawn
        // later and in a different colour for each variant.
        QImage bevel = transparent();
        {
            QPainter painter(&bevel);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.strokePath(lightPath, QPen(palette.light().color()));
            painter.strokePath(shadowPath, QPen(palette.mid().color()));
        }
        QImage highlightedBody = transparent();
        // Both images have the same size and format, so their bytes can be copied as one block.
        std::memcpy(highlightedBody.bits(), body.constBits(), static_cast<std::size_t>(body.sizeInBytes()));

        auto finish = [&](QImage& image, const QColor& gripColour) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(gripColour, 3, Qt::SolidLine, Qt::RoundCap));
            painter.setClipRect(clip.translated(offset));
            painter.drawLine(grip.translated(offset));
            // The clip is for the grip alone; the bevel is drawn over the whole image.
            painter.setClipping(false);
            painter.drawImage(0, 0, bevel);
        };
        finish(body, palette.windowText().color());
        finish(highlightedBody, palette.highlight().color());
        normal[static_cast<std::size_t>(k)] = QPixmap::fromImage(body);
        highlighted[static_cast<std::size_t>(k)] = QPixmap::fromImage(highlightedBody);
    }
}

} // namespace

// The lower half is the left one when horizontal and the bottom one when vertical, since values
// grow to the right and upwards. The grip sits on the inner edge, so it is at the far end for the
// left and top halves and at the near end for the right and bottom ones.
CachedRangeThumbPixmaps::CachedRangeThumbPixmaps(const ThumbPixmapsKey& key)
    : VLCachedWidgetPixmapsBaseT<ThumbPixmapsKey>(key)
{
    if (key.orientation == Qt::Horizontal) {
        renderThumbSet(key,
                       {addLeftRoundedRectPath, addLightPathFromSquareTopRight, addShadowPathToSquareBottomRight,
                        QPointF(0, 0), QPointF(17, 0), true},
                       lowerThumbPixmaps, highlightedLowerThumbPixmaps);
        renderThumbSet(key,
                       {addRightRoundedRectPath, addLightPathToSquareTopLeft, addShadowPathFromSquareBottomLeft,
                        QPointF(-9, 0), QPointF(9, 0), false},
                       upperThumbPixmaps, highlightedUpperThumbPixmaps);
    } else {
        renderThumbSet(key,
                       {addBottomRoundedRectPath, addLightPathFromSquareTopLeft, addShadowPathToSquareTopRight,
                        QPointF(0, -8), QPointF(0, 9), false},
                       lowerThumbPixmaps, highlightedLowerThumbPixmaps);
        renderThumbSet(key,
                       {addTopRoundedRectPath, addLightPathToSquareBottomLeft, addShadowPathFromSquareBottomRight,
                        QPointF(0, 0), QPointF(0, 18), true},
                       upperThumbPixmaps, highlightedUpperThumbPixmaps);
    }
}

CachedRangeThumbPixmaps::~CachedRangeThumbPixmaps() = default;

VLCachedWidgetPixmapsTable<CachedRangeThumbPixmaps, ThumbPixmapsKey>& CachedRangeThumbPixmaps::table()
{
    // Created on the first call and shared from then on. refreshCaches takes entries from this
    // table and the destructor of the slider returns them to it.
    static VLCachedWidgetPixmapsTable<CachedRangeThumbPixmaps, ThumbPixmapsKey> thumbs;
    return thumbs;
}

// Maps the grabbed part and the modifiers to a movement for each thumb. Alone, a grabbed thumb
// follows the pointer; Alt hands the drag to the other thumb, Shift moves both, and Shift with Alt
// mirrors the other thumb. With no thumb grabbed the plain drag moves both, Shift selects the
// upper thumb, Alt the lower, and the two together make the upper follow while the lower mirrors
// it.
VLRangeSlider::Moves VLRangeSlider::movesForModifiers(DragTarget grabbed, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    switch (grabbed) {
    case LowerThumb:
        if (shift)
            return alt ? Moves{WithPointer, Mirrored} : Moves{WithPointer, WithPointer};
        return alt ? Moves{Still, WithPointer} : Moves{WithPointer, Still};
    case UpperThumb:
        if (shift)
            return alt ? Moves{Mirrored, WithPointer} : Moves{WithPointer, WithPointer};
        return alt ? Moves{WithPointer, Still} : Moves{Still, WithPointer};
    case NoThumb:
    default:
        if (shift)
            return alt ? Moves{Mirrored, WithPointer} : Moves{Still, WithPointer};
        return alt ? Moves{WithPointer, Still} : Moves{WithPointer, WithPointer};
    }
}

VLRangeSlider::VLRangeSlider(QWidget* parent) : VLAbstractRangeValueWidget(parent)
{
    setValues(minimum(), minimum());
    // Key events go to the focused widget. Focus on a click lets keyPressEvent and keyReleaseEvent
    // see Shift and Alt during the drag that the click starts.
    setFocusPolicy(Qt::ClickFocus);
    // Without ticks the slot and the thumbs cover the whole widget, so Qt need not erase it first.
    // setTickStyle withdraws this when the tick margins appear.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    computeThumbPositions();
}

VLRangeSlider::~VLRangeSlider()
{
    VLSliderSlotCachedPixmaps::table().release(cachedSlotPixmaps_);
    CachedRangeThumbPixmaps::table().release(cachedThumbPixmaps_);
}

// Space kept free on both sides of the slot, across the axis, for the tick marks.
int VLRangeSlider::tickMargin() const
{
    return tickSpec_.tickStyle_ != VLWidgetTickSpec::None ? 5 : 0;
}

int VLRangeSlider::travel() const
{
    // The two halves side by side take 17 pixels, 9 each with one shared, and the rest is the
    // distance a thumb can move. It is zero or negative in a widget of 17 pixels or less, which
    // mouseMoveEvent checks before it divides.
    return (orientation_ == Qt::Horizontal ? width() : height()) - 17;
}

QRect VLRangeSlider::slotRect() const
{
    const int m = tickMargin();
    return orientation_ == Qt::Horizontal ? rect().adjusted(0, m, 0, -m) : rect().adjusted(m, 0, -m, 0);
}

QRect VLRangeSlider::thumbRectAt(int pixel) const
{
    const QRect slot = slotRect();
    if (orientation_ == Qt::Horizontal)
        return QRect(QPoint(pixel, slot.top()), QPoint(pixel + THUMB_LENGTH - 1, slot.bottom()));
    return QRect(QPoint(slot.left(), pixel), QPoint(slot.right(), pixel + THUMB_LENGTH - 1));
}

double VLRangeSlider::normalisedOf(double value) const
{
    // A non-finite result counts as the low end, because converting it to a pixel number in
    // computeThumbPositions would be undefined.
    const double n = normalisedFromValue(value);
    return std::isfinite(n) ? n : 0.0;
}

// Places the thumbs so that their inner edges mark the values: both edges lie at 8.5 + n * T from
// the low end, so equal values make the halves meet as one thumb. For a width of 117, T is 100,
// and values at 0.2 and 0.6 put the lower thumb at 20 and the upper at 68.
void VLRangeSlider::computeThumbPositions()
{
    const double nL = normalisedOf(lowerValue());
    const double nU = normalisedOf(upperValue());
    const int T = travel();
    const QRect slot = slotRect();
    double lower, upper;
    if (orientation_ == Qt::Horizontal) {
        lower = slot.left() + nL * T;
        upper = slot.left() + 8 + nU * T;
    } else {
        // Vertical pixels grow downwards while values grow upwards, so the travel is subtracted.
        // The lower half ends at the bottom edge for 0 and the upper half starts at pixel 0 for 1.
        lower = (slot.bottom() + 1 - 9) - nL * T;
        upper = (slot.bottom() + 1 - 17) - nU * T;
    }
    auto place = [](double position, int& pixel, int& phase) {
        // Adding half of an eighth before truncating rounds to the nearest eighth: 20.95 becomes
        // 21.0125, which is pixel 21 with phase 0, and 20.3 becomes pixel 20 with phase 2.
        const double placed = position + 1.0 / 16;
        pixel = static_cast<int>(std::trunc(placed));
        // Truncation goes towards zero, so a negative position, possible in a very short widget,
        // leaves a negative remainder. The clamp keeps the phase a valid index into the pixmap
        // arrays.
        phase = std::clamp(static_cast<int>(std::trunc((placed - pixel) * 8)), 0, 7);
    };
    place(lower, lowerThumbPixel_, lowerThumbPhase_);
    place(upper, upperThumbPixel_, upperThumbPhase_);
}

// The old places are saved first because computeThumbPositions overwrites them. The united
// rectangle spans everything between the old and the new place, so the slot uncovered by the thumb
// is repainted too.
void VLRangeSlider::updateFromValues()
{
    const int oldLower = lowerThumbPixel_, oldLowerPhase = lowerThumbPhase_;
    const int oldUpper = upperThumbPixel_, oldUpperPhase = upperThumbPhase_;
    computeThumbPositions();
    if (lowerThumbPixel_ != oldLower || lowerThumbPhase_ != oldLowerPhase)
        update(thumbRectAt(oldLower).united(thumbRectAt(lowerThumbPixel_)));
    if (upperThumbPixel_ != oldUpper || upperThumbPhase_ != oldUpperPhase)
        update(thumbRectAt(oldUpper).united(thumbRectAt(upperThumbPixel_)));
}

void VLRangeSlider::setOrientation(Qt::Orientation orientation)
{
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    cachesDirty_ = true;
    computeThumbPositions();
    update();
}

void VLRangeSlider::setTickStyle(VLWidgetTickSpec::TickStyle style)
{
    if (style == tickSpec_.tickStyle_)
        return;
    // With ticks, paintEvent leaves the margins unpainted between the marks, so Qt has to fill the
    // background there first.
    setAttribute(Qt::WA_OpaquePaintEvent, style == VLWidgetTickSpec::None);
    tickSpec_.tickStyle_ = style;
    cachesDirty_ = true;
    computeThumbPositions();
    update();
}

void VLRangeSlider::setTickInterval(double interval)
{
    // The interval is stored in every style but repainted only in Auto.
    tickSpec_.tickInterval_ = interval;
    if (tickSpec_.tickStyle_ == VLWidgetTickSpec::Auto)
        update();
}

void VLRangeSlider::setEndTicks(bool enabled)
{
    if (enabled == tickSpec_.endTicks_)
        return;
    tickSpec_.endTicks_ = enabled;
    update();
}

void VLRangeSlider::setManualTicks(const QList<double>& values)
{
    tickSpec_.manualTicks_ = values;
    if (tickSpec_.tickStyle_ == VLWidgetTickSpec::Manual)
        update();
}

void VLRangeSlider::resizeEvent(QResizeEvent* event)
{
    cachesDirty_ = true;
    computeThumbPositions();
    VLAbstractRangeValueWidget::resizeEvent(event);
}

bool VLRangeSlider::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        // The palette is part of both pixmap keys, so the entries in use no longer match. The
        // event still goes on to the base class.
        cachesDirty_ = true;
        break;
    case QEvent::ShortcutOverride:
        // Alt during a drag changes what moves; it must not reach the menu bar.
        if (beingPressed() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return VLAbstractRangeValueWidget::event(event);
}

namespace {

// The modifiers once the event's key is down or up. Whether a modifier key's
// own flag is already right depends on who made the event (QKeyEvent flips
// it, to undo X11's state from before the key; events made with the state
// after it come out wrong), so the key's own flag is set from the event type.
Qt::KeyboardModifiers modifiersAfter(const QKeyEvent& event, bool pressed)
{
    // Both callers pass Shift or Alt events only, so a key other than Shift is Alt here.
    const Qt::KeyboardModifier own = event.key() == Qt::Key_Shift ? Qt::ShiftModifier : Qt::AltModifier;
    Qt::KeyboardModifiers modifiers = event.modifiers();
    modifiers.setFlag(own, pressed);
    return modifiers;
}

} // namespace

// Shift and Alt update the highlights at once, even while the pointer rests; the values change
// with the next mouse move, which reads the modifiers again. Outside a drag the call just clears
// the highlights.
void VLRangeSlider::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt)
        highlightFromModifiers(modifiersAfter(*event, true));
    else
        VLAbstractRangeValueWidget::keyPressEvent(event);
}

void VLRangeSlider::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt)
        highlightFromModifiers(modifiersAfter(*event, false));
    else
        VLAbstractRangeValueWidget::keyReleaseEvent(event);
}

void VLRangeSlider::setHighlights(bool lower, bool upper)
{
    if (lower != lowerThumbHighlighted_) {
        lowerThumbHighlighted_ = lower;
        update(thumbRectAt(lowerThumbPixel_));
    }
    if (upper != upperThumbHighlighted_) {
        upperThumbHighlighted_ = upper;
        update(thumbRectAt(upperThumbPixel_));
    }
}

void VLRangeSlider::highlightFromModifiers(Qt::KeyboardModifiers modifiers)
{
    if (!beingPressed()) {
        setHighlights(false, false);
        return;
    }
    // The highlights come from the same table as the drag, so they show which thumbs the next move
    // will shift. A mirrored thumb counts as moving.
    const Moves moves = movesForModifiers(dragTarget_, modifiers);
    setHighlights(moves.lower != Still, moves.upper != Still);
}

void VLRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint position = event->position().toPoint();
    lastMousePosition_ = position;
    // Distance from the low end, so that one set of comparisons serves both orientations.
    const double c = orientation_ == Qt::Horizontal ? position.x() : height() - position.y();
    const int T = travel();
    const double nL = normalisedOf(lowerValue());
    const double nU = normalisedOf(upperValue());
    // The lower thumb is hit from nL * T to 10 beyond it, the upper from 9 to 18 beyond nU * T.
    // Where the two touch, the upper is tested first and wins. With T = 100 and values 0.2 and
    // 0.6, a press at 25 takes the lower thumb and one at 70 the upper; a press at 50, or outside
    // both, takes neither and drags the range.
    if (nU * T + 9 <= c && c <= nU * T + 18)
        dragTarget_ = UpperThumb;
    else if (nL * T <= c && c <= nL * T + 10)
        dragTarget_ = LowerThumb;
    else
        dragTarget_ = NoThumb;
    setBeingPressed(true);
    highlightFromModifiers(event->modifiers());
}

void VLRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!beingPressed())
        return;
    const QPoint position = event->position().toPoint();
    const int T = travel();
    if (T > 0) {
        // One pixel is 1/T of the range, or a tenth of that with Ctrl. The modifiers are read on
        // each move, so the speed and the moving thumbs can change in mid-drag.
        const double step = ((event->modifiers() & Qt::ControlModifier) ? 0.1 : 1.0) / T;
        const int pixels = orientation_ == Qt::Horizontal ? position.x() - lastMousePosition_.x()
                                                          : lastMousePosition_.y() - position.y();
        const double d = pixels * step;
        const Moves moves = movesForModifiers(dragTarget_, event->modifiers());
        auto deltaFor = [d](Movement movement) { return movement == WithPointer ? d : movement == Mirrored ? -d : 0.0; };
        double dL = deltaFor(moves.lower);
        double dU = deltaFor(moves.upper);
        const double nL = normalisedOf(lowerValue());
        const double nU = normalisedOf(upperValue());

        // Thumbs moving together (or mirrored) stop once at zero.
        if (minimum() < 0 && 0 < maximum() && d != 0) {
            const double z = (0 - minimum()) / (maximum() - minimum());
            // Tells whether this move carries a thumb across zero by less than one step. With a
            // range of -10 to 10, z is 0.5; at T = 100 a move from 0.495 to 0.505 overshoots by
            // 0.005, less than 0.01, and lands on zero. The next move starts at z itself and is
            // not held. A fast move that overshoots by a step or more passes straight through.
            auto lands = [z, step](double n, double dn) {
                const double to = n + dn;
                return (n < z && to > z && to - z < step) || (n > z && to < z && z - to < step);
            };
            // A thumb that moves alone has one zero delta and fits neither case, so it does not
            // stop at zero.
            const bool equal = dU == dL;
            const bool opposite = dU == -dL;
            if (equal || opposite) {
                if (lands(nL, dL)) {
                    dL = z - nL;
                    // The other thumb gets the same shortened delta, which keeps the width of the
                    // range, or its centre when mirrored.
                    dU = equal ? dL : -dL;
                } else if (lands(nU, dU)) {
                    dU = z - nU;
                    dL = equal ? dU : -dU;
                }
            }
        }
        // The ends.
        if (nL + dL < 0) {
            dL = -nL;
            if (dU < 0)
                dU = -nL;
            else if (dU > 0)
                dU = nL;
        }
        if (nU + dU > 1) {
            dU = 1 - nU;
            if (dL > 0)
                dL = 1 - nU;
            else if (dL < 0)
                dL = -(1 - nU);
        }
        // Passing.
        const double proposedLower = nL + dL;
        const double proposedUpper = nU + dU;
        // The thumbs may meet but not cross. A thumb that moves alone stops at the resting one.
        // Mirrored thumbs meet halfway: 0.40 and 0.44 moved by 0.03 towards each other would give
        // 0.43 and 0.41, so both go to 0.42.
        if (proposedUpper < proposedLower) {
            if (dL == 0) {
                dU = nL - nU;
            } else if (dU == 0) {
                dL = nU - nL;
            } else {
                const double mean = (proposedLower + proposedUpper) / 2;
                dL = mean - nL;
                dU = mean - nU;
            }
        }
        setNormalisedValues(nL + dL, nU + dU);
    }
    // Stored even when the move was cut short, so travel beyond an end is not saved up: the thumb
    // follows as soon as the pointer turns back.
    lastMousePosition_ = position;
    highlightFromModifiers(event->modifiers());
}

void VLRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setBeingPressed(false);
    // dragTarget_ keeps its last value; highlightFromModifiers ignores it while nothing is
    // pressed.
    setHighlights(false, false);
}

// Brings both shared entries in line with the current size, orientation and palette. The slot is
// keyed by its whole size, the thumbs by their transverse extent alone, so sliders of different
// lengths can share thumb pictures.
void VLRangeSlider::refreshCaches()
{
    const int m = tickMargin();
    QSize slot = size();
    if (orientation_ == Qt::Vertical)
        slot.setWidth(slot.width() - 2 * m);
    else
        slot.setHeight(slot.height() - 2 * m);
    cachedSlotPixmaps_ = VLSliderSlotCachedPixmaps::table().keepOrReplace(
        cachedSlotPixmaps_, SlotPixmapsKey{slot.width(), slot.height(), orientation_, palette()});
    const int length = orientation_ == Qt::Vertical ? slot.width() : slot.height();
    cachedThumbPixmaps_ = CachedRangeThumbPixmaps::table().keepOrReplace(
        cachedThumbPixmaps_, ThumbPixmapsKey{length, orientation_, palette()});
    cachesDirty_ = false;
}

void VLRangeSlider::paintEvent(QPaintEvent*)
{
    if (width() < 1 || height() < 1)
        return;
    if (cachesDirty_)
        refreshCaches();
    VL_ASSERT_MSG(cachedSlotPixmaps_, "cachedSlotPixmaps_");
    VL_ASSERT_MSG(cachedThumbPixmaps_, "cachedThumbPixmaps_");

    QPainter painter(this);
    const bool horizontal = orientation_ == Qt::Horizontal;
    const int m = tickMargin();
    const QPoint offset = horizontal ? QPoint(0, m) : QPoint(m, 0);
    const QPixmap& background = cachedSlotPixmaps_->backgroundPixmap();
    const QPixmap& indicator = cachedSlotPixmaps_->valueIndicatorBackgroundPixmap();
    const int extent = (horizontal ? background.width() : background.height()) - 1;
    const int transverse = horizontal ? background.height() : background.width();

    // Copies a stretch of a full-length slot picture to the same place in the widget. The limits
    // are inclusive; they are cut to the picture, and an empty stretch is skipped.
    auto drawPart = [&](const QPixmap& source, int from, int to) {
        to = std::min(to, extent);
        from = std::max(from, 0);
        if (to < from)
            return;
        const QRect part = horizontal ? QRect(from, 0, to - from + 1, transverse)
                                      : QRect(0, from, transverse, to - from + 1);
        painter.drawPixmap(part.translated(offset), source, part);
    };

    const int lp = lowerThumbPixel_;
    const int up = upperThumbPixel_;
    // The background runs a few pixels under the rounded outer corners and the indicator under the
    // inner edges, where the shifted pictures are partly transparent. The pixels left out lie
    // beneath the bodies of the thumbs.
    if (horizontal) {
        drawPart(background, 0, lp + 3);
        drawPart(background, up + 4, extent);
        drawPart(indicator, lp + 8, up + 1);
    } else {
        drawPart(background, 0, up + 3);
        drawPart(background, lp + 5, extent);
        drawPart(indicator, up + 7, lp + 1);
    }

    auto at = [&](int pixel) { return (horizontal ? QPoint(pixel, 0) : QPoint(0, pixel)) + offset; };
    const auto lowerPhase = static_cast<std::size_t>(lowerThumbPhase_);
    const auto upperPhase = static_cast<std::size_t>(upperThumbPhase_);
    const auto& upperSet =
        upperThumbHighlighted_ ? cachedThumbPixmaps_->highlightedUpperThumbPixmaps : cachedThumbPixmaps_->upperThumbPixmaps;
    // The halves overlap by a pixel or so when they meet, so the order shows: a highlighted lower
    // thumb is drawn last, otherwise the upper one is on top.
    if (lowerThumbHighlighted_) {
        painter.drawPixmap(at(up), upperSet[upperPhase]);
        painter.drawPixmap(at(lp), cachedThumbPixmaps_->highlightedLowerThumbPixmaps[lowerPhase]);
    } else {
        painter.drawPixmap(at(lp), cachedThumbPixmaps_->lowerThumbPixmaps[lowerPhase]);
        painter.drawPixmap(at(up), upperSet[upperPhase]);
    }

    // The ticks start at 8.5, where the inner edges of the thumbs stand for the minimum, and span
    // the same travel, so a tick lines up with the edge that marks its value.
    if (tickSpec_.tickStyle_ != VLWidgetTickSpec::None) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRect slot = slotRect();
        const int T = travel();
        if (horizontal)
            paintTicks(painter, orientation_, slot.left() + 8.5, 0, T, height(), tickSpec_, *this);
        else
            paintTicks(painter, orientation_, 0, slot.top() + 8.5, width(), T, tickSpec_, *this);
    }
}

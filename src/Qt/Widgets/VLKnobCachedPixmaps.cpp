/*
 * Draws the pictures a knob shows and keeps them as pixmaps. Building an entry makes a Renderer,
 * which prepares the unchanging layers once, and starts a timer. A position is drawn in full into
 * a scratch image, compared with its key frame and stored as the cropped pixels that differ.
 * Positions are filled in by the timer, or earlier through frame(), both by way of renderFrame().
 * The renderer holds the images needed for drawing and is dropped after the last position; from
 * then on frame() just reads.
 */
#include "Qt/Widgets/VLKnobCachedPixmaps.h"

#include "Qt/AppearanceColours.h"
#include "Qt/BevelPainting.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QConicalGradient>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

VLKnobCachedPixmapsKey::VLKnobCachedPixmapsKey(int size, bool bipolar, const QPalette& palette)
    : size(size), bipolar(bipolar), palette(palette), paletteKey(paletteContentKey(palette))
{
}

// Hashes the same three fields that operator== compares, so equal keys hash alike; the palette
// object itself takes part in neither.
size_t qHash(const VLKnobCachedPixmapsKey& key, size_t seed)
{
    return qHashMulti(seed, key.size, key.bipolar, key.paletteKey);
}

namespace {

QColor meanColour(const QColor& a, const QColor& b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2,
                  (a.alpha() + b.alpha()) / 2);
}

QImage transparentImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents and the layers are blended onto it, so it must be
    // cleared first.
    image.fill(Qt::transparent);
    return image;
}

// The smallest rectangle holding every pixel whose alpha is not zero; null
// when there is none.
QRect opaqueBounds(const QImage& image)
{
    // The bounds start inside out, so the first visible pixel sets all four, and right stays -1
    // when there is none. QRect counts both corners: columns 3 to 5 give a width of 3.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

// Draws the knob's pieces while positions remain to be rendered.
class VLKnobCachedPixmaps::Renderer
{
public:
    Renderer(int size, const QPalette& palette);

    // Renders the knob at travel position t (0 to 1) into image.
    void render(QImage& image, bool pointer, bool bipolar, double t) const;

    QBrush arcBrush;
    QPen pointerPen;
    QImage outerCircleImage;
    QImage capImage;
    QImage highlightImage;
    QPoint highlightOffset;
    // Target reused for one position after another; renderFrame() copies the result out before the
    // next use.
    QImage scratchImage;
    // Readable copies of the key frames for the pixel comparison, null until drawn and again once
    // the timer has passed them.
    std::array<QImage, KEY_FRAME_COUNT> keyFrameImages;
    // The first position the timer has not reached; drawing on demand does not move it.
    int nextFrame = 0;

private:
    int size_;
    double d_;
    // The centre, half of the size: for size 41, d_ is 40, c_ is 20.5 and circle_ runs from 0.5 to
    // 40.5.
    double c_;
    QRectF circle_;
};

VLKnobCachedPixmaps::Renderer::Renderer(int size, const QPalette& palette)
    : size_(size), d_(size - 1), c_((size - 1) / 2.0 + 0.5), circle_(0.5, 0.5, size - 1, size - 1)
{
    const AppearanceColours* colours = appearanceColoursForPalette(palette);

    // Gradient positions count counterclockwise from -45 degrees, while the unipolar arc grows
    // clockwise from 225 degrees (position 0.75) to -45 degrees (position 0). That is why the
    // maximum has the smaller position.
    QConicalGradient arc(c_, c_, -45);
    arc.setColorAt(0.875, colours->colour("ValueIndicatorMinimum"));
    arc.setColorAt(0.125, colours->colour("ValueIndicatorMaximum"));
    arcBrush = QBrush(arc);

    pointerPen = QPen(palette.windowText().color(), 3, Qt::SolidLine, Qt::RoundCap);

    const QColor light = palette.light().color();
    const QColor dark = palette.dark().color();
    const QColor shadow = palette.shadow().color();

    outerCircleImage = transparentImage(size);
    {
        QPainter painter(&outerCircleImage);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient ring(0.5, 0.5, 0.5, 0.5 + d_);
        ring.setColorAt(0, dark);
        ring.setColorAt(0.87, meanColour(light, dark));
        ring.setColorAt(1, light);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ring);
        painter.drawEllipse(circle_);
    }

    capImage = transparentImage(size);
    {
        QPainter painter(&capImage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(light, 2, Qt::SolidLine, Qt::FlatCap));
        // The horizontal and vertical part of a 45 degree line of length (d_ - 2) / 2. The two
        // lines point at the ends of the travel, lower left and lower right; the cap painted
        // afterwards covers their inner part, leaving short marks near the rim.
        const double k = std::sin(std::numbers::pi / 4) * (d_ - 2) / 2;
        painter.drawLine(QPointF(c_, c_), QPointF(c_ - k, c_ + k));
        painter.drawLine(QPointF(c_, c_), QPointF(c_ + k, c_ + k));
        QPen outline(shadow, 0);
        outline.setCosmetic(true);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle_);
        const QRectF cap = circle_.adjusted(3.5, 3.5, -3.5, -3.5);
        QLinearGradient capGradient(cap.topLeft(), cap.bottomLeft());
        setThumbGradientStops(0.27, palette, capGradient);
        painter.setBrush(capGradient);
        painter.drawEllipse(cap);
    }

    QImage highlight = transparentImage(size);
    {
        QPainter painter(&highlight);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF rim = circle_.adjusted(4.5, 4.5, -4.5, -4.5);
        painter.setPen(QPen(light));
        // Angles are in sixteenths of a degree: the light arc covers the upper left half from 45
        // to 225 degrees, the mid one the lower right half and one degree more, which closes the
        // seam.
        painter.drawArc(rim, 45 * 16, 180 * 16);
        painter.setPen(QPen(palette.mid().color()));
        painter.drawArc(rim, 225 * 16, 181 * 16);
    }
    const QRect bounds = opaqueBounds(highlight);
    // copy() with a null rectangle would return the whole image, so an empty highlight is kept as
    // a null image, which render() skips.
    highlightImage = bounds.isNull() ? QImage() : highlight.copy(bounds);
    highlightOffset = bounds.isNull() ? QPoint() : bounds.topLeft();

    scratchImage = transparentImage(size);
}

void VLKnobCachedPixmaps::Renderer::render(QImage& image, bool pointer, bool bipolar, double t) const
{
    // The copy below replaces every pixel, so image may hold an earlier picture, but it must have
    // the same byte size as the ring layer.
    VL_ASSERT_MSG(image.sizeInBytes() == outerCircleImage.sizeInBytes(),
                  "result->byteCount() == outerCircleImage.byteCount()");
    std::memcpy(image.bits(), outerCircleImage.constBits(), static_cast<std::size_t>(image.sizeInBytes()));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(arcBrush);
    // Qt counts angles counterclockwise from three o'clock. A bipolar arc starts at the top: t = 0
    // gives +135 degrees, 0.5 nothing, 0.75 gives -67.5. A unipolar one starts at the lower left,
    // and t = 0.5 gives -135, which ends at the top.
    double start, span;
    if (bipolar) {
        start = 90;
        span = t <= 0.5 ? (1 - 2 * t) * 135 : -(2 * t - 1) * 135;
    } else {
        start = 225;
        span = -270 * t;
    }
    painter.drawPie(circle_, static_cast<int>(start * 16), static_cast<int>(span * 16));

    // The pie reaches the centre; the cap goes over it so that the arc shows as a band at the rim.
    painter.drawImage(0, 0, capImage);

    if (pointer) {
        const double r = (d_ - 11) / 2;
        // Here y grows downwards, so the angle runs clockwise: t = 0 gives 135 degrees (lower
        // left), 0.5 gives 270 (up) and 1 gives 405 (lower right), in step with the arc.
        const double theta = t * 1.5 * std::numbers::pi + 0.75 * std::numbers::pi;
        const QPointF direction(std::cos(theta), std::sin(theta));
        const QPointF centre(c_, c_);
        painter.setPen(pointerPen);
        painter.drawLine(centre + (r / 2) * direction, centre + r * direction);
    }

    if (!highlightImage.isNull())
        painter.drawImage(highlightOffset, highlightImage);
}

// The size is raised to at least 1 here and in renderKeyFrame() alike: a zero size would give null
// images, and the two must agree for the copy in render().
VLKnobCachedPixmaps::VLKnobCachedPixmaps(const VLKnobCachedPixmapsKey& key)
    : VLCachedWidgetPixmapsBaseT<VLKnobCachedPixmapsKey>(key),
      renderer_(std::make_unique<Renderer>(std::max(key.size, 1), key.palette))
{
    timer_.start(0, this);
}

// Defined here because destroying renderer_ needs the complete Renderer, which the header only
// declares.
VLKnobCachedPixmaps::~VLKnobCachedPixmaps() = default;

VLCachedWidgetPixmapsTable<VLKnobCachedPixmaps, VLKnobCachedPixmapsKey>& VLKnobCachedPixmaps::table()
{
    static VLCachedWidgetPixmapsTable<VLKnobCachedPixmaps, VLKnobCachedPixmapsKey> knobs;
    return knobs;
}

int VLKnobCachedPixmaps::keyIndex(int i)
{
    VL_ASSERT_MSG(i >= 0, "deltaFrameIndex >= 0");
    VL_ASSERT_MSG(i < TOTAL_FRAME_COUNT, "deltaFrameIndex < TOTAL_FRAME_COUNT");
    // Position 33 gives 0.99 and key frame 0, position 34 gives 1.02 and key frame 1. Position 399
    // gives exactly 12, which the minimum brings back to 11.
    return std::min(static_cast<int>(std::floor(i / 399.0 * KEY_FRAME_COUNT)), KEY_FRAME_COUNT - 1);
}

const VLKnobCachedPixmaps::Frame& VLKnobCachedPixmaps::frame(int i)
{
    // at() throws for an index outside the array. The reference stays good as long as the entry
    // lives, since the records are in a member array.
    Frame& record = frames_.at(static_cast<std::size_t>(i));
    if (!record.rendered)
        renderFrame(i);
    return record;
}

void VLKnobCachedPixmaps::renderKeyFrame(int k)
{
    QImage image = transparentImage(std::max(key().size, 1));
    // Drawn without the pointer: a delta can add pixels over the key frame but cannot erase any,
    // so a pointer in the key frame would show at all its positions.
    renderer_->render(image, false, key().bipolar, static_cast<double>(k) / KEY_FRAME_COUNT);
    keyFramePixmaps_[static_cast<std::size_t>(k)] = QPixmap::fromImage(image);
    renderer_->keyFrameImages[static_cast<std::size_t>(k)] = image;
}

void VLKnobCachedPixmaps::renderFrame(int i)
{
    // Drawing needs the renderer, which goes away when the timer finishes; by then each position
    // is marked rendered, so frame() no longer comes here.
    VL_ASSERT(renderer_);
    const int k = keyIndex(i);
    if (keyFramePixmaps_[static_cast<std::size_t>(k)].isNull() ||
        renderer_->keyFrameImages[static_cast<std::size_t>(k)].isNull())
        renderKeyFrame(k);

    QImage& target = renderer_->scratchImage;
    // Position 200 is t = 0.5, where a bipolar arc is empty and the pointer is upright.
    renderer_->render(target, true, key().bipolar, static_cast<double>(i) / TOTAL_FRAME_COUNT);
    const QImage& keyFrame = renderer_->keyFrameImages[static_cast<std::size_t>(k)];
    VL_ASSERT_MSG(keyFrame.size() == target.size(), "keyFrame.size() == targetFrame.size()");
    VL_ASSERT_MSG(keyFrame.format() == target.format(), "keyFrame.format() == targetFrame.format()");
    VL_ASSERT_MSG(keyFrame.format() == QImage::Format_ARGB32_Premultiplied,
                  "keyFrame.format() == QImage::Format_ARGB32_Premultiplied");

    // Keep the opaque pixels that differ from the key frame; clear the rest.
    for (int y = 0; y < target.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(target.scanLine(y));
        const QRgb* keyLine = reinterpret_cast<const QRgb*>(keyFrame.constScanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const QRgb pixel = line[x];
            const QRgb keyPixel = keyLine[x];
            // A difference of 1 in blue or green counts as equal, but red must match exactly: 120
            // against 121 is ignored in blue and kept in red.
            const bool differs = std::abs(qBlue(pixel) - qBlue(keyPixel)) > 1 ||
                                 std::abs(qGreen(pixel) - qGreen(keyPixel)) > 1 ||
                                 qRed(pixel) != qRed(keyPixel);
            // A kept pixel has to replace the one beneath it. With a low alpha it would blend with
            // the key frame instead, so pixels below 200 are dropped.
            if (qAlpha(pixel) < 200 || !differs)
                line[x] = 0;
        }
    }

    Frame& record = frames_[static_cast<std::size_t>(i)];
    record.keyFrame = &keyFramePixmaps_[static_cast<std::size_t>(k)];
    const QRect bounds = opaqueBounds(target);
    // Nothing differs from the key frame, so the delta stays null; the record still counts as
    // rendered.
    if (bounds.isNull()) {
        record.delta = QPixmap();
        record.deltaX = 0;
        record.deltaY = 0;
    } else {
        record.delta = QPixmap::fromImage(target.copy(bounds));
        record.deltaX = bounds.left();
        record.deltaY = bounds.top();
    }
    record.rendered = true;
}

void VLKnobCachedPixmaps::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId() || !renderer_) {
        QObject::timerEvent(event);
        return;
    }
    // The steps end at 33, 66 and so on up to 396 and then 400, which makes 13 turns of the event
    // loop.
    const int end = std::min(renderer_->nextFrame + FRAMES_PER_BACKGROUND_STEP, TOTAL_FRAME_COUNT);
    for (int i = renderer_->nextFrame; i < end; ++i) {
        if (!frames_[static_cast<std::size_t>(i)].rendered)
            renderFrame(i);
    }
    renderer_->nextFrame = end;
    if (end == TOTAL_FRAME_COUNT) {
        // Frees the layers, the scratch image and the remaining key-frame images in one go.
        renderer_.reset();
        timer_.stop();
        return;
    }
    // Key-frame images behind the rendering are no longer needed; the
    // pixmaps stay.
    for (int k = keyIndex(end) - 1; k >= 0; --k) {
        // With end at 66 the next position uses key frame 1, so image 0 is released. The walk goes
        // down and stops at the first image already gone.
        QImage& image = renderer_->keyFrameImages[static_cast<std::size_t>(k)];
        if (image.isNull())
            break;
        image = QImage();
    }
}

/*
 * Renders the two pictures of a slider slot, the empty one and the one filled with the value
 * gradient, and serves them through one table keyed by size, orientation and palette. The
 * constructor does all the drawing at once from layers: a button-coloured plate, the gradient for
 * the filled picture, and the groove on top. After that the accessors only give out const
 * references.
 */
#include "Qt/Widgets/VLSliderSlotCachedPixmaps.h"

#include "Qt/AppearanceColours.h"
#include "Qt/BevelPainting.h"

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstring>

SlotPixmapsKey::SlotPixmapsKey(int width, int height, int orientation, const QPalette& palette)
    : width(width), height(height), orientation(orientation), palette(palette),
      paletteKey(paletteContentKey(palette))
{
}

size_t qHash(const SlotPixmapsKey& key, size_t seed)
{
    // Hashes just the fields operator== compares, so equal keys hash alike; the palette counts
    // through paletteKey.
    return qHashMulti(seed, key.width, key.height, key.orientation, key.paletteKey);
}

VLSliderSlotCachedPixmaps::VLSliderSlotCachedPixmaps(const SlotPixmapsKey& key)
    : VLCachedWidgetPixmapsBaseT<SlotPixmapsKey>(key)
{
    // A null image cannot be painted on, so a size of zero still gives a 1 × 1 picture.
    const int width = std::max(key.width, 1);
    const int height = std::max(key.height, 1);
    const QPalette& palette = key.palette;
    const bool vertical = key.orientation == Qt::Vertical;
    const QRectF rect(0, 0, width, height);
    // The slot is 10 pixels thick with 7 free at both ends: a horizontal 100 × 21 gives x 7 to 93
    // and y 5 to 15, the integer division keeping it on whole pixels.
    const QRectF slot = vertical ? QRectF((width - 10) / 2, 7, 10, height - 14)
                                 : QRectF(7, (height - 10) / 2, width - 14, 10);

    auto transparentImage = [width, height] {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };

    QImage background = transparentImage();
    {
        QPainter painter(&background);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.button());
        painter.drawRoundedRect(rect, 3, 3);
    }

    QImage groove = transparentImage();
    {
        QPainter painter(&groove);
        painter.setRenderHint(QPainter::Antialiasing);
        drawSlotGroove(painter, slot, palette);
    }

    QImage indicator = transparentImage();
    VL_ASSERT_MSG(indicator.sizeInBytes() == background.sizeInBytes(),
                  "valueIndicatorBackgroundImage.byteCount() == backgroundImage.byteCount()");
    // Copied before the groove goes onto background, so that the gradient can lie between plate
    // and groove.
    std::memcpy(indicator.bits(), background.constBits(), static_cast<std::size_t>(background.sizeInBytes()));
    {
        const AppearanceColours* colours = appearanceColoursForPalette(palette);
        // Position 0 is the maximum end: the top of a vertical slot, the right of a horizontal
        // one.
        QLinearGradient gradient = vertical
                                       ? QLinearGradient(slot.left(), slot.top(), slot.left(), slot.bottom())
                                       : QLinearGradient(slot.right(), slot.top(), slot.left(), slot.top());
        gradient.setColorAt(0, colours->colour("ValueIndicatorMaximum"));
        gradient.setColorAt(1, colours->colour("ValueIndicatorMinimum"));
        QPainter painter(&indicator);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(slot.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.drawImage(0, 0, groove);
    }
    {
        QPainter painter(&background);
        painter.drawImage(0, 0, groove);
    }
    backgroundPixmap_ = QPixmap::fromImage(background);
    valueIndicatorBackgroundPixmap_ = QPixmap::fromImage(indicator);
}

VLSliderSlotCachedPixmaps::~VLSliderSlotCachedPixmaps() = default;

VLCachedWidgetPixmapsTable<VLSliderSlotCachedPixmaps, SlotPixmapsKey>& VLSliderSlotCachedPixmaps::table()
{
    static VLCachedWidgetPixmapsTable<VLSliderSlotCachedPixmaps, SlotPixmapsKey> slotEntries;
    return slotEntries;
}

#pragma once

#include "Qt/Widgets/VLCachedWidgetPixmaps.h"

#include <QtGui/QPalette>
#include <QtGui/QPixmap>

// What a slider's slot pictures depend on: the slot's size, the slider's
// orientation and its palette (by content, paletteContentKey).
struct SlotPixmapsKey
{
    SlotPixmapsKey(int width, int height, int orientation, const QPalette& palette);

    int width = 0;
    int height = 0;
    int orientation = 0;
    QPalette palette;
    qint64 paletteKey = 0;

    bool operator==(const SlotPixmapsKey& other) const
    {
        return width == other.width && height == other.height && orientation == other.orientation &&
               paletteKey == other.paletteKey;
    }
};

size_t qHash(const SlotPixmapsKey& key, size_t seed = 0);

// The slot of the sliders and range sliders, shared by every slider of one
// key: the bevelled slot alone, and the same with the slot filled by the
// value-indicator gradient (maximum colour at the maximum end). Both are
// width × height. GUI thread.
class VLSliderSlotCachedPixmaps : public VLCachedWidgetPixmapsBaseT<SlotPixmapsKey>
{
public:
    explicit VLSliderSlotCachedPixmaps(const SlotPixmapsKey& key);
    ~VLSliderSlotCachedPixmaps() override;

    // The shared table of slot entries (sliders and range sliders).
    static VLCachedWidgetPixmapsTable<VLSliderSlotCachedPixmaps, SlotPixmapsKey>& table();

    const QPixmap& backgroundPixmap() const { return backgroundPixmap_; }
    const QPixmap& valueIndicatorBackgroundPixmap() const { return valueIndicatorBackgroundPixmap_; }

private:
    QPixmap backgroundPixmap_;
    QPixmap valueIndicatorBackgroundPixmap_;
};

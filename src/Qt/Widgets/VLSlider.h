#pragma once

#include "Qt/Widgets/VLAbstractSingleValueWidget.h"
#include "Qt/Widgets/VLCachedWidgetPixmaps.h"
#include "Qt/Widgets/VLWidgetTickSpec.h"

#include <QtGui/QPalette>
#include <QtGui/QPixmap>

#include <array>

class VLSliderSlotCachedPixmaps;

// What a slider's thumb pictures depend on: the thumb's extent transverse to
// the slider, the orientation and the palette (by content,
// paletteContentKey).
struct ThumbPixmapsKey
{
    ThumbPixmapsKey(int length, int orientation, const QPalette& palette);

    int length = 0;
    int orientation = 0;
    QPalette palette;
    qint64 paletteKey = 0;

    bool operator==(const ThumbPixmapsKey& other) const
    {
        return length == other.length && orientation == other.orientation && paletteKey == other.paletteKey;
    }
};

size_t qHash(const ThumbPixmapsKey& key, size_t seed = 0);

// The slider's thumb at eight sub-pixel phases, normal and highlighted
// (while pressed), shared by every slider of one key. GUI thread.
class CachedThumbPixmaps : public VLCachedWidgetPixmapsBaseT<ThumbPixmapsKey>
{
public:
    static constexpr int PHASE_COUNT = 8;

    explicit CachedThumbPixmaps(const ThumbPixmapsKey& key);
    ~CachedThumbPixmaps() override;

    static VLCachedWidgetPixmapsTable<CachedThumbPixmaps, ThumbPixmapsKey>& table();

    std::array<QPixmap, PHASE_COUNT> normalThumbPixmaps;
    std::array<QPixmap, PHASE_COUNT> highlightedThumbPixmaps;
};

// The program's linear slider: a bevelled slot with a value indicator, a
// thumb placed to an eighth of a pixel, and optional tick marks along both
// long edges. Dragged along its axis (one pixel per pixel of travel, a tenth
// with Ctrl; a drag across the position of zero stops there once); the thumb
// does not jump to a click. Its slot and thumb pictures are shared by every
// slider of the same size, orientation and palette. No keyboard or wheel
// handling. GUI thread.
class VLSlider : public VLAbstractSingleValueWidget
{
    Q_OBJECT
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(VLWidgetTickSpec::TickStyle tickStyle READ tickStyle WRITE setTickStyle)
    Q_PROPERTY(double tickInterval READ tickInterval WRITE setTickInterval)
    Q_PROPERTY(bool endTicks READ endTicks WRITE setEndTicks)

public:
    static constexpr int THUMB_LENGTH = 17;

    explicit VLSlider(QWidget* parent = nullptr);
    ~VLSlider() override;

    Qt::Orientation orientation() const { return orientation_; }
    void setOrientation(Qt::Orientation orientation);
    VLWidgetTickSpec::TickStyle tickStyle() const { return tickSpec_.tickStyle_; }
    void setTickStyle(VLWidgetTickSpec::TickStyle style);
    double tickInterval() const { return tickSpec_.tickInterval_; }
    // A positive interval; repaints only while the style is Auto.
    void setTickInterval(double interval);
    bool endTicks() const { return tickSpec_.endTicks_; }
    void setEndTicks(bool enabled);
    // The manual tick values (style Manual), in drawing order.
    void setManualTicks(const QList<double>& values);
    const QList<double>& manualTicks() const { return tickSpec_.manualTicks_; }

    int thumbPixel() const { return thumbPixel_; }
    int thumbPhase() const { return thumbPhase_; }
    // The thumb's rectangle in the widget at the current position.
    QRect thumbRect() const;

    // The shared entries in use (null before the first paint); for tests.
    const VLSliderSlotCachedPixmaps* cachedSlotPixmaps() const { return cachedSlotPixmaps_; }
    const CachedThumbPixmaps* cachedThumbPixmaps() const { return cachedThumbPixmaps_; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateFromValue() override;

private:
    int tickMargin() const;
    int axisLength() const;
    QRect grooveRect() const;
    QRect thumbRectAt(int pixel) const;
    void computeThumbPosition();
    void refreshCaches();
    void releaseCaches();

    Qt::Orientation orientation_ = Qt::Horizontal;
    VLWidgetTickSpec tickSpec_;
    int thumbPixel_ = 0;
    int thumbPhase_ = 0;
    QPoint lastMousePosition_;
    bool cachesDirty_ = true;
    VLSliderSlotCachedPixmaps* cachedSlotPixmaps_ = nullptr;
    CachedThumbPixmaps* cachedThumbPixmaps_ = nullptr;
};

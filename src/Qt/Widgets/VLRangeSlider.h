#pragma once

#include "Qt/Widgets/VLAbstractRangeValueWidget.h"
#include "Qt/Widgets/VLCachedWidgetPixmaps.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLWidgetTickSpec.h"

#include <QtGui/QPixmap>

#include <array>

class VLSliderSlotCachedPixmaps;

// The two halves of a range slider's thumb at eight sub-pixel phases, normal
// and highlighted (while a drag moves them), shared by every range slider of
// one key (ThumbPixmapsKey: the thumbs' transverse extent, the orientation
// and the palette) in a table of their own. GUI thread.
class CachedRangeThumbPixmaps : public VLCachedWidgetPixmapsBaseT<ThumbPixmapsKey>
{
public:
    static constexpr int PHASE_COUNT = 8;

    explicit CachedRangeThumbPixmaps(const ThumbPixmapsKey& key);
    ~CachedRangeThumbPixmaps() override;

    static VLCachedWidgetPixmapsTable<CachedRangeThumbPixmaps, ThumbPixmapsKey>& table();

    std::array<QPixmap, PHASE_COUNT> lowerThumbPixmaps;
    std::array<QPixmap, PHASE_COUNT> highlightedLowerThumbPixmaps;
    std::array<QPixmap, PHASE_COUNT> upperThumbPixmaps;
    std::array<QPixmap, PHASE_COUNT> highlightedUpperThumbPixmaps;
};

// Edits a range (a lower and an upper value) on one slot with two thumbs
// that together look like one slider thumb split in two; the slot between
// them shows the value indicator. A drag moves the grabbed thumb, or with a
// press between the thumbs the whole range; Shift, Alt and both change what
// moves (see the table in movesForModifiers), at once when pressed or
// released mid-drag. Ctrl gives fine steps. The slot pictures are those of
// the sliders. GUI thread.
class VLRangeSlider : public VLAbstractRangeValueWidget
{
    Q_OBJECT
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(VLWidgetTickSpec::TickStyle tickStyle READ tickStyle WRITE setTickStyle)
    Q_PROPERTY(double tickInterval READ tickInterval WRITE setTickInterval)
    Q_PROPERTY(bool endTicks READ endTicks WRITE setEndTicks)

public:
    static constexpr int THUMB_LENGTH = 10;

    enum DragTarget
    {
        NoThumb = 0,
        LowerThumb = 1,
        UpperThumb = 2,
    };

    // How a drag moves one thumb.
    enum Movement
    {
        Still = 0,
        WithPointer = 1,
        Mirrored = 2,
    };
    struct Moves
    {
        Movement lower;
        Movement upper;
    };
    static Moves movesForModifiers(DragTarget grabbed, Qt::KeyboardModifiers modifiers);

    explicit VLRangeSlider(QWidget* parent = nullptr);
    ~VLRangeSlider() override;

    Qt::Orientation orientation() const { return orientation_; }
    void setOrientation(Qt::Orientation orientation);
    VLWidgetTickSpec::TickStyle tickStyle() const { return tickSpec_.tickStyle_; }
    void setTickStyle(VLWidgetTickSpec::TickStyle style);
    double tickInterval() const { return tickSpec_.tickInterval_; }
    void setTickInterval(double interval);
    bool endTicks() const { return tickSpec_.endTicks_; }
    void setEndTicks(bool enabled);
    // The values the Manual tick style draws; repainted only in that style.
    void setManualTicks(const QList<double>& values);
    const QList<double>& manualTicks() const { return tickSpec_.manualTicks_; }

    int lowerThumbPixel() const { return lowerThumbPixel_; }
    int upperThumbPixel() const { return upperThumbPixel_; }
    int lowerThumbPhase() const { return lowerThumbPhase_; }
    int upperThumbPhase() const { return upperThumbPhase_; }
    bool lowerThumbHighlighted() const { return lowerThumbHighlighted_; }
    bool upperThumbHighlighted() const { return upperThumbHighlighted_; }
    DragTarget dragTarget() const { return dragTarget_; }
    QRect thumbRectAt(int pixel) const;

    // The shared entries in use (null before the first paint); for tests.
    const VLSliderSlotCachedPixmaps* cachedSlotPixmaps() const { return cachedSlotPixmaps_; }
    const CachedRangeThumbPixmaps* cachedThumbPixmaps() const { return cachedThumbPixmaps_; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateFromValues() override;

private:
    int tickMargin() const;
    int travel() const;
    QRect slotRect() const;
    double normalisedOf(double value) const;
    void computeThumbPositions();
    void setHighlights(bool lower, bool upper);
    void highlightFromModifiers(Qt::KeyboardModifiers modifiers);
    void refreshCaches();

    Qt::Orientation orientation_ = Qt::Horizontal;
    VLWidgetTickSpec tickSpec_;
    int lowerThumbPixel_ = 0;
    int upperThumbPixel_ = 0;
    int lowerThumbPhase_ = 0;
    int upperThumbPhase_ = 0;
    QPoint lastMousePosition_;
    bool lowerThumbHighlighted_ = false;
    bool upperThumbHighlighted_ = false;
    DragTarget dragTarget_ = NoThumb;
    bool cachesDirty_ = true;
    VLSliderSlotCachedPixmaps* cachedSlotPixmaps_ = nullptr;
    CachedRangeThumbPixmaps* cachedThumbPixmaps_ = nullptr;
};

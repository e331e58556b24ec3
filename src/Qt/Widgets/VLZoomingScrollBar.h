#pragma once

#include "Qt/Widgets/VLAbstractSingleValueWidget.h"

#include <memory>

class VLWidgetClock;
class VLWidgetTimer;

// A horizontal scroll bar over a window onto a longer range (the visible part
// of a timeline) that also zooms. Its value is the window's start, its
// minimum and maximum the whole range, visibleRange the window's length.
// Besides arrows, page areas and the thumb, the thumb's two 5-pixel ends drag
// the window's start or end, and at the right end a zoom-in button, a zoom
// handle (6 pixels to the left per zoomIn()) and a zoom-out button ask the
// owner to zoom. Arrows, page areas and zoom buttons act once at a press,
// then after 500 ms every 50 ms while the pointer stays on them; the timer
// runs on an injectable clock. Steps and drags act on the normalised
// position whatever the scale. GUI thread.
class VLZoomingScrollBar : public VLAbstractSingleValueWidget
{
    Q_OBJECT
    Q_PROPERTY(double minimumVisibleRange READ minimumVisibleRange WRITE setMinimumVisibleRange)
    Q_PROPERTY(double visibleRange READ visibleRange WRITE setVisibleRange)
    Q_PROPERTY(double singleScrollStep READ singleScrollStep WRITE setSingleScrollStep)
    Q_PROPERTY(double pageScrollStep READ pageScrollStep WRITE setPageScrollStep)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)

public:
    enum Zone
    {
        NoZone = 0,
        SubLineZone = 1,
        SubPageZone = 2,
        ThumbStartZone = 3,
        ThumbZone = 4,
        ThumbEndZone = 5,
        AddPageZone = 6,
        AddLineZone = 7,
        ZoomInZone = 8,
        ZoomHandleZone = 9,
        ZoomOutZone = 10,
    };

    enum ScrollCode
    {
        SingleStepBack = 0,
        SingleStepForward = 1,
        PageStepBack = 2,
        PageStepForward = 3,
        ThumbDragEnded = 4,
        ThumbDragged = 5,
    };

    struct Layout
    {
        int buttonSize = 0;
        int trackStart = 0;
        int zoomOutStart = 0;
        int zoomHandleStart = 0;
        int zoomInStart = 0;
        int trackEnd = 0;
        int trackLength = 0;
    };

    struct Thumb
    {
        int length = 0;
        int start = 0;
        int startHandleEnd = 0;
        int end = 0;
        int endHandleStart = 0;
    };

    static constexpr int MINIMUM_THUMB_LENGTH = 20;
    static constexpr int THUMB_HANDLE_LENGTH = 5;
    static constexpr int ZOOM_HANDLE_LENGTH = 6;
    static constexpr int REPEAT_DELAY = 500;
    static constexpr int REPEAT_INTERVAL = 50;

    explicit VLZoomingScrollBar(QWidget* parent = nullptr);
    ~VLZoomingScrollBar() override;

    double minimumVisibleRange() const { return minimumVisibleRange_; }
    void setMinimumVisibleRange(double range) { minimumVisibleRange_ = range; }
    double visibleRange() const { return visibleRange_; }
    void setVisibleRange(double range);
    // In values; kept as amounts of the normalised position.
    double singleScrollStep() const;
    void setSingleScrollStep(double step);
    double pageScrollStep() const;
    void setPageScrollStep(double step);
    Qt::Orientation orientation() const { return orientation_; }
    void setOrientation(Qt::Orientation orientation);

    // The repeat timer comes from clock (the system clock by default).
    void setClock(VLWidgetClock& clock);

    // For the size the widget has now.
    const Layout& layout();
    const Thumb& thumb();
    Zone zoneAt(int x);
    Zone pressedZone() const { return pressedZone_; }
    Zone hoverZone() const { return hoverZone_; }

    QSize minimumSizeHint() const override;

signals:
    void zoomIn();
    void zoomOut();
    void scrolled(int scrollCode, bool atEnd);

public slots:
    void repeatZoneTimer();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateFromValue() override;

private:
    void ensureLayout();
    void computeLayout();
    void computeThumb();
    void performZoneAction(Zone zone);
    void stepBy(double amount, ScrollCode code);
    bool isRepeatingZone(Zone zone) const;
    void startRepeat(int milliseconds);
    void dragThumbStart(int x);
    void dragThumb(int x);
    void dragThumbEnd(int x);
    void dragZoomHandle(int x);

    double minimumVisibleRange_ = 0.01;
    double visibleRange_ = 0.5;
    Qt::Orientation orientation_ = Qt::Horizontal;
    QPoint lastMousePosition_;
    int layoutWidth_ = -1;
    int layoutHeight_ = -1;
    Zone hoverZone_ = NoZone;
    Zone pressedZone_ = NoZone;
    int dragOffset_ = 0;
    int zoomSteps_ = 0;
    Layout layout_;
    Thumb thumb_;
    Zone repeatZone_ = NoZone;
    int repeatInterval_ = REPEAT_INTERVAL;
    double singleScrollStep_ = 0.01;
    double pageScrollStep_ = 0.1;
    bool overrideCursorSet_ = false;
    std::unique_ptr<VLWidgetTimer> repeatTimer_;
};

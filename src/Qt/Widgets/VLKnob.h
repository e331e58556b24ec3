#pragma once

#include "Qt/Widgets/VLAbstractSingleValueWidget.h"

class VLKnobCachedPixmaps;

// The rotary control of the editor forms: a value arc over a bevelled ring,
// a cap and a pointer, dragged vertically (0.01 of the travel per pixel,
// 0.001 with Ctrl; a drag across the position of zero stops there once).
// Its pictures come from the entry shared by every knob of the same
// diameter, polarity and palette, so a paint is two pixmap blits. It has no
// keyboard, wheel or double-click handling. A change of polarity
// (centreDetentIsEnabled) shows at the next paint. GUI thread.
class VLKnob : public VLAbstractSingleValueWidget
{
    Q_OBJECT

public:
    explicit VLKnob(QWidget* parent = nullptr);
    ~VLKnob() override;

    // The position (0 to 399) shown, -1 before the first paint.
    int frameIndex() const { return frameIndex_; }
    // The shared entry in use (null before the first paint); for tests.
    const VLKnobCachedPixmaps* cachedPixmaps() const { return cachedPixmaps_; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateFromValue() override;

private:
    int positionIndex() const;
    QRect knobSquare() const;

    QPoint lastMousePosition_;
    bool pixmapsDirty_ = true;
    VLKnobCachedPixmaps* cachedPixmaps_ = nullptr;
    int frameIndex_ = -1;
};

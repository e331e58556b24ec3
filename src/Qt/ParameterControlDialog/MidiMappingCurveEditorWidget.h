#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtWidgets/QFrame>

#include <cstdint>

class MidiMappingCurve;
class MidiParameterControlDialogFacade;

// Shows and edits a scalar MIDI mapping's curve: output (0..1) runs left to
// right, the 14-bit input bottom (0) to top (16383) in a 128 x 128 plot
// centred in the frame. The left button drags points (the ends only along
// the output; inner ones between their neighbours), a press on a segment
// inserts a point and drags it, and an inner point released outside the
// widget is erased. Every change is made between the facade's lock and
// unlock, since the audio thread maps through the curve, and marks the
// document modified. The point under the mouse is reported for read-outs.
//
// Thread: the GUI thread, the curve's only writer.
class MidiMappingCurveEditorWidget : public QFrame
{
    Q_OBJECT

public:
    enum ManipulationState
    {
        MANIPULATION_STATE_IDLE = 0,
        MANIPULATION_STATE_HOVERING_POINT = 1,
        MANIPULATION_STATE_HOVERING_SEGMENT = 2,
        MANIPULATION_STATE_DRAGGING = 3,
        MANIPULATION_STATE_DRAGGING_OUT_OF_BOUNDS = 4,
    };

    explicit MidiMappingCurveEditorWidget(QWidget* parent = nullptr);
    ~MidiMappingCurveEditorWidget() override;

    void setDialogFacade(MidiParameterControlDialogFacade* facade) { dialogFacade_ = facade; }
    MidiParameterControlDialogFacade* dialogFacade() const { return dialogFacade_; }
    // Repaints when the curve changed.
    void setMappingCurve(MidiMappingCurve* curve);
    MidiMappingCurve* mappingCurve() const { return mappingCurve_; }

    ManipulationState manipulationState() const { return manipulationState_; }
    int trackedIndex() const { return trackedIndex_; }
    // The plot's top-left pixel.
    QPoint plotOrigin() const;
    // The integer pixel of a curve point.
    QPoint pixelOfPoint(int32_t in, double out) const;

signals:
    void trackingPointMoved(QPoint pos, int in, double out);
    void trackingPointCompleted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Value
    {
        int32_t in = 0;
        double out = 0.0;
    };

    int left() const;
    int top() const;
    QPointF centreOf(int index) const;
    QPoint pixelOf(int index) const;
    Value valueAt(double mx, double my, double ox, double oy) const;
    static Value clampPoint(Value v);
    Value clampPointToDragRange(Value v) const;
    int hitPoint(int mx, int my) const;
    int hitSegment(int mx, int my) const;
    QRect pointRect(int index) const;
    QRect pointRectAt(QPoint pixel) const;
    QRect segmentRect(int first) const;
    QRect draggedPointRect() const;
    void repaintHover(ManipulationState state, int index);
    void replaceTrackedPoint(Value v);

    MidiParameterControlDialogFacade* dialogFacade_ = nullptr;
    MidiMappingCurve* mappingCurve_ = nullptr;
    ManipulationState manipulationState_ = MANIPULATION_STATE_IDLE;
    int trackedIndex_ = -1;
    QPointF dragOffset_;
    int32_t dragInputMinimum_ = 0;
    int32_t dragInputMaximum_ = 0;
};

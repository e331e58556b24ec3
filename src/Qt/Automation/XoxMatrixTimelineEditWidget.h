#pragma once

#include "Qt/Automation/VLStepMatrixTimelineEditWidget.h"
// The note row lived beside this one; its includers find it here still.
#include "Qt/Automation/MidiNoteMatrixTimelineEditWidget.h"

class XOXPatternModel;

// A row of on/off steps of a step pattern, painted by pressing and dragging:
// the press chooses the inverse of the pressed step, and the drag writes it
// into every step it passes. GUI thread.
class XOXMatrixTimelineEditWidget : public VLStepMatrixTimelineEditWidget
{
    Q_OBJECT

public:
    enum MouseState
    {
        IDLE = 0,
        HOVERING = 1,
        PAINTING = 2,
        PAINTING_OFF = 3,
    };

    explicit XOXMatrixTimelineEditWidget(QWidget* parent = nullptr);
    ~XOXMatrixTimelineEditWidget() override;

    // Not owned; set by the owner.
    void setModel(XOXPatternModel* model) { model_ = model; }
    XOXPatternModel* model() const { return model_; }
    int mouseState() const { return state_; }

    void paintContents(QPaintEvent* event, QPainter* painter) override;
    double furthestTimepoint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintStep(int step);
    // Writes the paint value into the steps from first to last.
    void paintSteps(int first, int last);
    // What a release at point does: painting ends.
    void endPainting(const QPoint& point);

    XOXPatternModel* model_ = nullptr;
    int state_ = IDLE;
    bool paintValue_ = false;
};

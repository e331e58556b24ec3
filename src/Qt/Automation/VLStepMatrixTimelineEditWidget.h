#pragma once

#include "Qt/Automation/VLTimelineEditWidget.h"

#include <QtCore/QRect>
#include <QtCore/QRectF>

// What the two step rows of the pattern editors share: steps of stepLength
// clocks from time 0, each drawn as a cell, and the hovered step. Steps at
// or beyond the active range's end (the pattern's length) are drawn on the
// inactive colour yet edited as any other: a pattern shortened keeps its
// steps past the new end, and the user may still set them for when it is
// lengthened again. Writing a step past the model's last one grows the row
// up to it, so how far a row can grow is what the container lets the user
// scroll to. GUI thread.
class VLStepMatrixTimelineEditWidget : public VLTimelineEditWidget
{
    Q_OBJECT

public:
    static constexpr int STEP_PART = 1;

    explicit VLStepMatrixTimelineEditWidget(QWidget* parent = nullptr);
    ~VLStepMatrixTimelineEditWidget() override;

    double stepLength() const { return stepLength_; }
    void setStepLength(double length) { stepLength_ = length; }

    int hoveredPart() const { return hoveredPart_; }
    int hoveredStep() const { return hoveredStep_; }

    // The step under a point, -1 when none.
    int stepAt(const QPoint& point) const;
    double stepX(int step) const { return timeToX(step * stepLength_); }
    QRect stepRepaintRect(int step) const;
    QRectF stepCell(int step) const;
    // Whether the step starts inside the active range (drawn as active).
    bool isStepActive(int step) const { return step * stepLength_ < activeEndTime(); }
    void repaintStep(int step);

protected:
    // The background right of the active end, the selection and the grid;
    // the first and the step past the last step to draw.
    void paintBackground(QPaintEvent* event, QPainter* painter);
    int firstStepToDraw(const QRect& exposed) const;
    // The step drawn after step: the next one, or, while steps are narrower
    // than a pixel, the first one that starts a pixel further right, so that
    // a paint visits at most one step per column however short steps are.
    int nextStepToDraw(int step) const;
    // Hover tracking of a move while idle or hovering: true when the
    // hovered step changed.
    bool trackHover(const QPoint& point);
    void clearHover();

    double stepLength_ = 6.0;
    int hoveredPart_ = NO_PART;
    int hoveredStep_ = -1;
};

#pragma once

#include "Qt/Automation/VLTimelineEditWidget.h"

#include <QtCore/QRect>
#include <QtCore/QRectF>

class MidiNotePatternModel;
class XOXPatternModel;

// What the two step rows of the pattern editors share: steps of stepLength
// clocks from time 0, each drawn as a cell, and the hovered step. Steps at
// or beyond the active range's end (the pattern's length) are shown but
// never written: the step models fill every step up to the one written, so
// one click far right would otherwise grow the pattern without bound. GUI
// thread.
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
    // Whether the step starts inside the active range, and may be written.
    bool isStepActive(int step) const { return step * stepLength_ < activeEndTime(); }
    void repaintStep(int step);

protected:
    // The background right of the active end, the selection and the grid;
    // the first and the step past the last step to draw.
    void paintBackground(QPaintEvent* event, QPainter* painter);
    int firstStepToDraw(const QRect& exposed) const;
    // Hover tracking of a move while idle or hovering: true when the
    // hovered step changed.
    bool trackHover(const QPoint& point);
    void clearHover();

    double stepLength_ = 6.0;
    int hoveredPart_ = NO_PART;
    int hoveredStep_ = -1;
};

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

    XOXPatternModel* model_ = nullptr;
    int state_ = IDLE;
    bool paintValue_ = false;
};

// A row of note steps of a step pattern, each showing its note name; a
// press opens the pitch selection popup for the step. GUI thread.
class MidiNoteMatrixTimelineEditWidget : public VLStepMatrixTimelineEditWidget
{
    Q_OBJECT

public:
    enum MouseState
    {
        IDLE = 0,
        HOVERING = 1,
    };

    explicit MidiNoteMatrixTimelineEditWidget(QWidget* parent = nullptr);
    ~MidiNoteMatrixTimelineEditWidget() override;

    void setModel(MidiNotePatternModel* model) { model_ = model; }
    MidiNotePatternModel* model() const { return model_; }
    int mouseState() const { return state_; }

    // A note's name with the sharp sign.
    static QString noteText(int note);
    // Whether a note name fits in a cell of the width.
    bool nameFits(double cellWidth) const;

    void paintContents(QPaintEvent* event, QPainter* painter) override;
    double furthestTimepoint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MidiNotePatternModel* model_ = nullptr;
    int state_ = IDLE;
};

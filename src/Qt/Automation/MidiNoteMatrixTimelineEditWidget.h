#pragma once

#include "Qt/Automation/VLStepMatrixTimelineEditWidget.h"

#include <QtCore/QString>

class MidiNotePatternModel;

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

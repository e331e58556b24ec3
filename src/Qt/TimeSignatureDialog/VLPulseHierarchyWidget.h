#pragma once

#include "Portable/MusicalTime/PulseHierarchy.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollArea>

#include <memory>

// Shows a pulse hierarchy as one column per basic pulse and one row per
// level, the dots of a pulse hanging from the top row down to its level,
// and lets the user set a pulse's level by clicking or dragging in its
// column. The first pulse always carries the top level, so its column is
// not editable. GUI thread.
class VLPulseHierarchyEditorWidget : public QFrame
{
    Q_OBJECT

public:
    enum InteractionState
    {
        IDLE = 0,
        HOVERING = 1,
        DRAGGING = 2,
    };

    explicit VLPulseHierarchyEditorWidget(QWidget* parent = nullptr);
    ~VLPulseHierarchyEditorWidget() override;

    // Takes the hierarchy over, freeing the one held before.
    void setPulseHierarchy(std::unique_ptr<PulseHierarchy> hierarchy);
    PulseHierarchy& pulseHierarchy() { return *hierarchy_; }
    // The owner changed the hierarchy: fit the size to it and repaint.
    void modelChanged();

    QSize sizeForHierarchy() const;
    int headerHeight() const { return headerHeight_; }
    int columnWidth() const { return columnWidth_; }
    int rowHeight() const { return rowHeight_; }
    int interactionState() const { return state_; }
    int hoveredPulse() const { return hoveredPulse_; }
    int hoveredLevel() const { return hoveredLevel_; }
    // The centre of the cell of a pulse and a level row, in widget pixels.
    QPoint cellCentre(int pulse, int row) const;

signals:
    void modelEdited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The cell under a point; false when it cannot be edited.
    bool hitTest(const QPoint& point, int& pulse, int& level) const;
    void handleMove(const QPoint& point);

    std::unique_ptr<PulseHierarchy> hierarchy_;
    int state_ = IDLE;
    int hoveredPulse_ = -1;
    int hoveredLevel_ = -1;
    int pulseAtPress_ = -1;
    int levelAtPress_ = -1;
    int headerHeight_ = 0;
    int columnWidth_ = 0;
    int rowHeight_ = 0;
};

// The scroll area that holds the editor, which keeps its own size.
class VLPulseHierarchyWidget : public QScrollArea
{
    Q_OBJECT

public:
    explicit VLPulseHierarchyWidget(QWidget* parent = nullptr);

    VLPulseHierarchyEditorWidget* editor() const { return editor_; }

signals:
    void modelEdited();

private:
    VLPulseHierarchyEditorWidget* editor_ = nullptr;
};

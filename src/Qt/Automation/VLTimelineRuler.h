#pragma once

#include "Qt/Automation/VLTimelineEditWidget.h"

class QMouseEvent;

// The strip above the lanes: bars and beats, the active range, the time
// selection, the loop and the playback marker. It edits only its own copies
// and announces every user change by a signal; the owner passes them on.
// GUI thread.
class VLTimelineRuler : public VLTimelineEditWidget
{
    Q_OBJECT

public:
    // What the mouse is over or doing.
    enum InteractionState
    {
        Idle,
        HoveringSelectionBand,
        EditingSelectionStart,
        EditingSelectionEnd,
        HoveringScrubStrip,
        HoveringPlaybackMarker,
        DraggingPlayback,
        HoveringLoopStrip,
        HoveringLoopStartHandle,
        DraggingLoopStart,
        HoveringLoopEndHandle,
        DraggingLoopEnd,
        HoveringLoopBar,
        DraggingLoopBar,
        HoveringActiveEnd,
        DraggingActiveEnd,
    };

    // What lies under a point.
    enum Part
    {
        NothingPart,
        SelectionBandPart,
        ScrubStripPart,
        PlaybackMarkerPart,
        LoopStripPart,
        LoopStartHandlePart,
        LoopEndHandlePart,
        LoopBarPart,
        ActiveEndHandlePart,
    };

    explicit VLTimelineRuler(QWidget* parent = nullptr);

    void setLoopEnabled(bool enabled);
    bool isLoopEnabled() const { return loopEnabled_; }
    void setLoopEditable(bool editable) { loopEditable_ = editable; }
    bool isLoopEditable() const { return loopEditable_; }
    void setActiveRangeEndDraggable(bool draggable);
    bool isActiveRangeEndDraggable() const { return activeRangeEndDraggable_; }
    void setLoopStart(double time);
    void setLoopEnd(double time);
    void setLoopRange(double start, double end);
    double loopStart() const { return loopStart_; }
    double loopEnd() const { return loopEnd_; }
    int loopStartX() const { return loopStartX_; }
    int loopEndX() const { return loopEndX_; }
    bool isGhostVisible() const { return ghostVisible_; }
    double ghostStart() const { return ghostStart_; }
    double ghostEnd() const { return ghostEnd_; }
    void setManipulationTime(double time);
    void setManipulationTimeVisible(bool visible);
    bool isManipulationTimeVisible() const { return manipulationTimeVisible_; }
    double manipulationTime() const { return manipulationTime_; }
    int manipulationTimeX() const { return manipulationTimeX_; }
    InteractionState interactionState() const { return interactionState_; }
    // Clocks between the labels drawn without a time-signature list; 0 until
    // first computed.
    double labelStep() const { return labelStep_; }

    Part hitTest(const QPoint& position) const;

    // VLTimelineEditWidget
    void paintContents(QPaintEvent* event, QPainter* painter) override;
    void updatePlaybackCursorColumn() override;
    bool playbackCursorIntersects(const QRect& rect) const override;
    void drawPlaybackCursor(QPainter* painter) override;
    void updatePlaybackCursorX() override;
    bool isCapturedManipulating() const override;

signals:
    void userChangedLoop();
    void userChangedPlaybackTime(double time);
    void userChangedActiveTimeRange(double start, double end);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double computeLabelStep() const;
    QRect playbackMarkerRect() const;
    void repaintLoopSpan();
    void repaintGhostSpan();
    void repaintHovered(InteractionState state);
    void showGhost();
    void setPlaybackTimeFromX(int x);
    void startNewLoopAt(int x, Qt::KeyboardModifiers modifiers);
    // The time snapped when the snapping flag, inverted by Alt, asks for it.
    double snappedByRule(double time, Qt::KeyboardModifiers modifiers) const;
    // The clamped time at x, snapped by that rule, and clamped again.
    double loopDragTime(int x, Qt::KeyboardModifiers modifiers) const;
    void hover(const QPoint& position);
    void drawLoop(QPainter* painter, int s, int e, int alpha) const;

    bool activeRangeEndDraggable_ = false;
    bool loopEditable_ = false;
    bool loopEnabled_ = false;
    double loopStart_ = 0.0;
    double loopEnd_ = 0.0;
    int loopStartX_ = 0;
    int loopEndX_ = 0;
    int grabOffsetX_ = 0;
    double grabOffsetTime_ = 0.0;
    bool ghostVisible_ = false;
    double ghostStart_ = 0.0;
    double ghostEnd_ = 0.0;
    int ghostStartX_ = 0;
    int ghostEndX_ = 0;
    bool manipulationTimeVisible_ = false;
    double manipulationTime_ = 0.0;
    int manipulationTimeX_ = 0;
    InteractionState interactionState_ = Idle;
    double labelStep_ = 0.0;
};

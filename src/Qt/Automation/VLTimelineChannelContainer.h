#pragma once

#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Qt/Automation/VLTimelineMultipleChannelSelectionInteractionCoordinator.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QTableWidget;
class TimeSignatureTimepoints;
class UndoHistory;
class VLExtendedBreakpointsServices;
class VLTimeSignatureSequenceEdit;
class VLTimelineChannelContainer;
class VLTimelineChannelPanel;
class VLTimelineEditWidget;
class VLTimelineQuantizer;
class VLTimelineRuler;
class VLToolButton;
class VLZoomingScrollBar;

// Keeps the global lane and the ruler in step with a time-signature list.
// Muted while the global lane edits the list itself.
class VLAutomationTimeSignatureTimepointsListNotificationSink
{
public:
    VLAutomationTimeSignatureTimepointsListNotificationSink(VLTimelineChannelContainer* container,
                                                            VLTimeSignatureSequenceEdit* globalLane);
    ~VLAutomationTimeSignatureTimepointsListNotificationSink();

    void attach(TimeSignatureTimepoints* timepoints);
    void detach();
    bool isAttached() const { return timepoints_ != nullptr; }
    void setMuted(bool muted) { muted_ = muted; }
    bool isMuted() const { return muted_; }

private:
    void created(const AbstractTimepointList::PointCreated&) { react(true); }
    void changed(const AbstractTimepointList::PointChangedNotification&) { react(true); }
    void reordered(const AbstractTimepointList::PointChangedAndReordered&) { react(true); }
    // A removal cannot move the furthest point out.
    void removed(const AbstractTimepointList::PointChangedNotification&) { react(false); }
    void inserted(const AbstractTimepointList::RangeInserted&) { react(true); }
    void deleted(const AbstractTimepointList::RangeDeleted&) { react(true); }
    void shifted(const AbstractTimepointList::RangeShifted&) { react(true); }
    void react(bool recalculate);
    void listen(bool on);

    VLTimelineChannelContainer* container_;
    VLTimeSignatureSequenceEdit* globalLane_;
    TimeSignatureTimepoints* timepoints_ = nullptr;
    bool muted_ = false;
};

// The channels of one container as the selection rules see them.
class VLTimelineMultipleChannelSelectionAdapter final : public VLTimelineMultipleChannelSelectionInterface
{
public:
    explicit VLTimelineMultipleChannelSelectionAdapter(VLTimelineChannelContainer* container)
        : container_(container)
    {
    }
    bool isSelectionEmpty() const override;
    void setSelectionTimeRange(double start, double end) override;
    void selectionTimeRange(double& start, double& end) const override;
    int channelCount() const override;
    VLTimelineEditWidget* channelEditWidget(int channel) const override;
    void applySelectionTimeRange(double start, double end) override;

private:
    VLTimelineChannelContainer* container_;
};

// The reusable timeline: the global time-signature lane and the ruler above
// a table of channel panels, one lane each, and a zooming scroll bar below.
// It gives every lane the same ranges, grid, signatures and cursor, routes
// their manipulations, makes selections that span lanes, lets the user resize
// and reorder panels, and scrolls, zooms and follows playback. GUI thread;
// the playback time comes from the owner on the GUI thread only.
class VLTimelineChannelContainer : public QWidget
{
    Q_OBJECT

public:
    explicit VLTimelineChannelContainer(QWidget* parent = nullptr);
    ~VLTimelineChannelContainer() override;

    // ---- Panels.
    void insertChannelPanel(VLTimelineChannelPanel* panel, int index = -1);
    void removeChannelPanel(int index);
    void moveChannelPanel(int fromIndex, int toIndex);
    int countChannelPanels() const;
    VLTimelineChannelPanel* channelPanel(int index) const;

    // ---- What every lane shares.
    // The list (not owned) with the services that lock it for the global
    // lane; null services: the lane edits a list no other thread reads.
    void setTimeSignatures(TimeSignatureTimepoints* timepoints,
                           VLExtendedBreakpointsServices* services = nullptr);
    void setQuantizer(VLTimelineQuantizer* quantizer);
    void setActiveTimeRange(double start, double end);
    void setGridVisible(bool visible);
    bool isGridVisible() const { return gridShown_; }
    void showPlaybackCursor();
    void hidePlaybackCursor();
    bool isPlaybackCursorShown() const { return playbackCursorShown_; }
    void setSelectionTimeRange(double start, double end);
    void setLanesSelectionTimeRange(double start, double end);
    void setLabelColumnWidth(int width);
    int labelColumnWidth() const;
    void fitTableHeightToPanels();
    void repaintLanes();
    // A manipulation of the global lane becomes one "Automation Edit" verb of
    // this history; null: not recorded.
    void setRecordGlobalLaneEdits(UndoHistory* history) { globalLaneHistory_ = history; }
    void setPanelReorderingAllowed(bool allowed) { panelReorderingAllowed_ = allowed; }

    // ---- Navigation.
    void setPlaybackTime(double time);
    double playbackTime() const { return playbackTime_; }
    void setVisibleTimeRange(double start, double end);
    double visibleStartTime() const;
    double visibleSpan() const;
    double timelineExtent() const;
    double furthestTimepoint() const { return furthestTimepoint_; }
    bool isFollowingPlayback() const;
    void setFollowingPlayback(bool follow);
    void startAutoScroll(int mode, QWidget* target);
    void stopAutoScroll();
    void autoScrollStep();
    QWidget* autoScrollTarget() const { return autoScrollTarget_; }
    bool isAutoScrolling() const { return autoScrollTimer_ != 0; }
    void startCaretBlinking();
    void stopCaretBlinking();
    void showCarets();
    void hideCarets();
    bool isCaretBlinking() const { return caretTimer_ != 0; }
    void updateScrollBarCorner();

    // The channel under a global position: 0 the global lane, 1 + row a
    // panel's, -1 none.
    int channelIndexAtGlobalPos(const QPoint& position) const;

    // ---- Parts, for the owner and tests.
    VLTimelineRuler* ruler() const { return ruler_; }
    VLTimeSignatureSequenceEdit* globalLane() const { return globalLane_; }
    QTableWidget* table() const { return table_; }
    VLZoomingScrollBar* zoomingScrollBar() const { return scrollBar_; }
    VLToolButton* followButton() const { return followButton_; }
    // The cell left of the ruler, where the follow button stands.
    QWidget* topLeftCornerWidget() const { return leftHeader_; }
    // The cell left of the scroll bar, free for the owner's widgets.
    QWidget* bottomLeftCornerWidget() const { return bottomHeader_; }
    bool isPanelReorderingAllowed() const { return panelReorderingAllowed_; }
    bool isUserManipulating() const { return userManipulating_; }

signals:
    void userChangedScrollToFollowPlaybackPosition(bool follow);
    void channelPanelReordered(int fromIndex, int toIndex);
    void selectionChanged();
    void userChangedPlaybackTime(double time);
    void userChangedLoop();
    void userChangedVisibleTimeRange(double start, double end);
    void userChangedActiveTimeRange(double minimum, double maximum);

public slots:
    void recalculateFurthestTimepoint();
    void updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();

protected slots:
    void globalChannelEditorManipulationInitiated(double time);
    void globalChannelEditorManipulationUpdated(double time);
    void globalChannelEditorManipulationSuspended();
    void globalChannelEditorManipulationResumed(double time);
    void globalChannelEditorManipulationCompleted();
    void globalChannelEditorManipulationCancelled();
    void laneSelectionEditInitiated(Qt::KeyboardModifiers modifiers, QPoint position);
    void laneSelectionEditUpdated(Qt::KeyboardModifiers modifiers, QPoint position);
    void laneSelectionEditEnded();
    void rulerManipulationInitiated(double time);
    void rulerManipulationCompleted();
    void rulerSelectionEditInitiated(Qt::KeyboardModifiers modifiers, QPoint position);
    void rulerSelectionEditUpdated(Qt::KeyboardModifiers modifiers, QPoint position);
    void rulerSelectionEditEnded();
    void rulerUserChangedPlaybackTime(double time);
    void rulerUserChangedActiveTimeRange(double start, double end);
    void channelEditWidgetDisabled();
    void channelEditWidgetManipulationInitiated(double time);
    void channelEditWidgetManipulationUpdated(double time);
    void channelEditWidgetManipulationSuspended();
    void channelEditWidgetManipulationResumed(double time);
    void channelEditWidgetManipulationCompleted();
    void channelEditWidgetManipulationCancelled();
    void horizontalScrollBarPressed();
    void horizontalScrollBarReleased();
    void horizontalScrollBarScrolled(int code, bool atEnd);
    void horizontalScrollBarZoomIn();
    void horizontalScrollBarZoomOut();

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum PanelDragMode
    {
        NoPanelDrag,
        ResizingPanel,
        MovingPanel,
    };

    // Every lane: the global lane, then the panels' edit widgets.
    void forEachLane(const std::function<void(VLTimelineEditWidget*)>& f) const;
    int channelOf(const QObject* lane) const;
    VLTimelineChannelPanel* panelOfSender() const;
    // The panel whose resize handle is at the viewport point, else null.
    VLTimelineChannelPanel* resizeHandleAt(const QPoint& viewportPoint) const;
    VLTimelineChannelPanel* panelAt(const QPoint& viewportPoint) const;
    bool viewportMouseEvent(QMouseEvent* event);
    // Takes the panel out of its cell without letting the table delete it.
    VLTimelineChannelPanel* takePanelOutOfCell(int row);
    // The row whose cell is exactly a panel of this height.
    int rowHeightForPanel(int panelHeight) const;
    void putPanelIntoCell(VLTimelineChannelPanel* panel, int row, int rowHeight);
    void checkIndices() const;
    void showManipulationTime(double time);
    void beginUserManipulation(int autoScrollMode, QWidget* target);
    void endUserManipulation();
    void updateScrollRange();
    void setVisibleStart(double start);
    void updateScrollSteps();
    void uncheckFollow();
    int rulerInnerWidth() const;

    VLToolButton* followButton_ = nullptr;
    VLTimeSignatureSequenceEdit* globalLane_ = nullptr;
    VLTimelineRuler* ruler_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* leftHeader_ = nullptr;
    QWidget* bottomHeader_ = nullptr;
    QWidget* laneFiller_ = nullptr;
    QWidget* scrollBarFiller_ = nullptr;
    VLZoomingScrollBar* scrollBar_ = nullptr;
    QWidget* dropIndicator_ = nullptr;
    QLabel* dragLabel_ = nullptr;
    std::unique_ptr<VLAutomationTimeSignatureTimepointsListNotificationSink> sink_;
    std::unique_ptr<VLTimelineMultipleChannelSelectionAdapter> adapter_;
    std::unique_ptr<VLTimelineMultipleChannelSelectionInteractionCoordinator> coordinator_;
    UndoHistory* globalLaneHistory_ = nullptr;
    bool panelReorderingAllowed_ = true;
    PanelDragMode panelDragMode_ = NoPanelDrag;
    VLTimelineChannelPanel* draggedPanel_ = nullptr;
    VLTimelineChannelPanel* dropTarget_ = nullptr;
    int grabY_ = 0;
    bool removingPanel_ = false;
    bool insertingPanel_ = false;
    bool gridShown_ = false;
    bool playbackCursorShown_ = false;
    double playbackTime_ = 0.0;
    double furthestTimepoint_ = 0.0;
    bool userManipulating_ = false;
    int caretTimer_ = 0;
    bool caretsShown_ = false;
    int autoScrollTimer_ = 0;
    int autoScrollMode_ = 0;
    QWidget* autoScrollTarget_ = nullptr;
    bool inWheel_ = false;
};

#pragma once

#include "Qt/Automation/VLTimelineChannelPanel.h"

#include <QtCore/QPoint>

#include <memory>

class AutomationChannelView;
class AutomationController;
class QAction;
class QMenu;
class UndoHistory;
class VLAutomationChannelPanelNotificationSink;
class VLTimelineEditWidget;
class VLTimelineEditWidgetStdManipBase;
class VLToolButton;

// One lane of the automation timeline: a header with mute and record-enable
// buttons, and the edit widget of one parameter's automation. Each
// manipulation of the lane is one undo verb in the document's history. The
// panel follows its controller (mode, mute, record), the contraption's name
// and the timepoint list. The view outlives the panel; the history is the
// document's. GUI thread.
class VLAutomationChannelPanel : public VLTimelineChannelPanel
{
    Q_OBJECT

public:
    VLAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history, QWidget* parent = nullptr);
    ~VLAutomationChannelPanel() override;

    AutomationChannelView& view() const { return *view_; }
    AutomationController& controller() const;
    UndoHistory& undoHistory() const { return *history_; }

    VLToolButton* muteButton() const { return muteButton_; }
    VLToolButton* recordButton() const { return recordButton_; }
    QAction* setValueAction() const { return setValueAction_; }
    QMenu* setValueMenu() const { return setValueMenu_; }
    QAction* snapAction() const { return snapAction_; }
    QAction* unautomateAction() const { return unautomateAction_; }
    QMenu* laneMenu() const { return laneMenu_; }

    // The lane's title: "<contraption>.<property>" or "<contraption>.Preset".
    QString title() const;

    // The shared icons, for those that show the buttons' states.
    static QIcon recordIcon();
    static QIcon muteIcon();
    static QIcon blankIcon();

    // ---- VLTimelineChannelPanel
    bool isHeightResizable() const override;
    void setHeaderWidth(int width) override;
    void manipulationInitiated(double time) override;
    void manipulationUpdated(double time) override;
    void manipulationSuspended() override;
    void manipulationResumed(double time) override;
    void manipulationCompleted() override;
    void manipulationCancelled() override;

    virtual void updateTitle();
    virtual void controllerChanged();
    // Whether the lane edits points (the placeholder lanes do not).
    virtual bool isLaneEditable() const;

    // The list changed. List notifications may come while the automation
    // lock is held (an undo, a commit), and refreshing the lane or the
    // container's furthest time takes that lock again: the refresh is
    // posted, and requests that come before it runs are folded into one.
    void timepointsChanged();

    // The view left the document: the panel lets go of the view, the
    // controller and the list, and waits to be removed.
    virtual void viewRemoved();
    bool isViewRemoved() const { return viewGone_; }

public slots:
    void editWidgetCustomContextMenuRequested(QPoint position) override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    // Called by each subclass's constructor once its edit widget exists.
    void setEditWidget(VLTimelineEditWidget* editWidget);
    void popupSetValueMenu(const QPoint& globalPosition, const char* slot);
    void popupLaneMenu(const QPoint& globalPosition);
    // A right-click on a lane of points: over a point, remembers it in
    // setValueIndex and offers Set Value (enabled only when that kind of
    // dialog is installed), calling the subclass's setValueTriggered();
    // elsewhere, the lane menu.
    void popupPointLaneMenu(VLTimelineEditWidgetStdManipBase* edit, QPoint position, bool setValueEnabled,
                            int& setValueIndex);

protected slots:
    void muteButtonClicked(bool checked);
    void recordButtonClicked(bool checked);
    void snapActionTriggered(bool checked);
    void unautomateActionTriggered();
    void unautomate();

private:
    void refreshTimepoints();

    AutomationChannelView* view_;
    UndoHistory* history_;
    VLToolButton* muteButton_ = nullptr;
    VLToolButton* recordButton_ = nullptr;
    QAction* setValueAction_ = nullptr;
    QMenu* setValueMenu_ = nullptr;
    QAction* snapAction_ = nullptr;
    QAction* unautomateAction_ = nullptr;
    QMenu* laneMenu_ = nullptr;
    std::unique_ptr<VLAutomationChannelPanelNotificationSink> sink_;
    bool refreshPending_ = false;
    bool verbOpen_ = false;
    bool viewGone_ = false;
};

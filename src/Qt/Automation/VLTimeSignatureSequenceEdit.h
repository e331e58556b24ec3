#pragma once

#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Qt/Automation/VLBreakpointDragInfo.h"
#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"

#include <QtGui/QFont>

#include <memory>
#include <span>

class QAction;
class QMenu;
class VLTimeSignatureSequenceEdit;

// Where a change of signature may stand for a wanted time x: on the basic
// pulse, nearest x, of one of the other changes, at least one pulse after it
// and strictly before the change that follows it. leaveOut is the index of
// the change being dragged (-1 for a new one); on equal distance the later
// change's pulse wins.
double allowedTimeSignatureChangeTime(std::span<const TimeSignatureTimepoint> points, double x, int leaveOut);

// The drag of one change: the mouse time moved to the allowed position.
class TimeSignatureDragInfo final
    : public AutomationBreakpointDragInfo<VLTimeSignatureSequenceEdit,
                                          TimeSignatureTimepoints::TimepointModifier, TimeSignatureDragInfo,
                                          PIN_FIRST_ITEM | ITEMS_MAY_PASS | NO_UPPER_TIME_LIMIT>
{
public:
    using Base =
        AutomationBreakpointDragInfo<VLTimeSignatureSequenceEdit, TimeSignatureTimepoints::TimepointModifier,
                                     TimeSignatureDragInfo,
                                     PIN_FIRST_ITEM | ITEMS_MAY_PASS | NO_UPPER_TIME_LIMIT>;
    using Base::Base;

    void update(QPoint& point, QMouseEvent* event) override;
};

// The global lane of a timeline: the list of time-signature changes, each a
// line with its signature as a stacked fraction and bar lines up to the next
// change. Changes are dragged by their line, inserted by a press on the
// middle line, and given another signature from a menu on their label. GUI
// thread; every access to the list holds the services' lock.
class VLTimeSignatureSequenceEdit : public VLTimelineEditWidgetStdManipBase
{
    Q_OBJECT

public:
    // The label of a change, beside its line.
    static constexpr int LABEL_PART = HANDLE_INNER_BOX_PART + 1;

    explicit VLTimeSignatureSequenceEdit(QWidget* parent = nullptr);
    ~VLTimeSignatureSequenceEdit() override;

    // Not owned; the list knows its signature pool.
    void setTimepoints(TimeSignatureTimepoints* list);
    TimeSignatureTimepoints* timeSignatureTimepoints() const { return list_; }

    // The y of the middle line, on which changes stand.
    int middleLine() const;
    // The font of the labels.
    QFont labelFont() const;
    QMenu* popupMenu() const { return popupMenu_; }
    int popupItemIndex() const { return popupItemIndex_; }
    double dragPreviewX() const { return dragPreviewX_; }
    void setDragPreviewX(double x) { dragPreviewX_ = x; }
    void repaintPreview();

    // ---- VLTimelineEditWidget
    void paintContents(QPaintEvent* event, QPainter* painter) override;
    void drawPlaybackCursor(QPainter* painter) override;
    void valueAreaExtent(int& top, int& bottom) const override;

    // ---- VLTimelineEditWidgetStdManipBase
    QPoint itemPosition(int index) const override;
    QRect itemRect(int index) const override;
    int itemRightExtent(int index) const override;
    void hitTest(int& part, int& item, const QPoint& point, Qt::KeyboardModifiers modifiers) const override;
    VLWidgetInteractionDelegate* createDelegateForPart(int part, int item) override;
    AbstractTimepointList* timepoints() const override { return list_; }
    void completeManipulation(int index) override;
    void hitTestItemHandle(int& part, int& item, const QPoint& point,
                           Qt::KeyboardModifiers modifiers) const override;
    VLBreakpointDragInfo* createItemDragInfo(int part, int item, const QPoint& point,
                                             Qt::KeyboardModifiers modifiers) override;
    VLBreakpointDragInfo* createNewItemDragInfo(int& dragPart, int part, int lineItem, const QPoint& point,
                                                Qt::KeyboardModifiers modifiers) override;

    // ---- The signature menu of a change.
    // Opens the menu of change item and returns the delegate that is current
    // while it shows.
    VLWidgetInteractionDelegate* openPopup(int item);
    // Closes the menu and puts the change back as it was.
    void abandonPopupWithRevert();
    // Forgets the menu's change after the list changed underneath.
    void dropPopup();

protected slots:
    void timeSignaturesPopupMenuAboutToHide();
    void timeSignaturesPopupMenuTriggered(QAction* action);

protected:
    // Keys reach the lane through its container, or directly when alone.
    void keyPressEvent(QKeyEvent* event) override { keyPressed(event); }
    void keyReleaseEvent(QKeyEvent* event) override { keyReleased(event); }

private:
    int labelWidth(const TimeSignature& signature) const;
    double pointTime(int index) const;

    TimeSignatureTimepoints* list_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    int popupItemIndex_ = -1;
    std::unique_ptr<TimeSignatureTimepoints::TimepointModifier> popupModifier_;
    double dragPreviewX_ = 0.0;
};

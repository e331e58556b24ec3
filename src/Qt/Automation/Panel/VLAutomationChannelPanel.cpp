/*
 * Surrounds an automation lane's edit widget with mute and record buttons, menus, undo steps and
 * refreshes. setEditWidget() completes the panel by creating the buttons and the notification
 * sink; before it, those pointers are null. Controller and list notifications arrive through the
 * sink, and list changes end in a queued refreshTimepoints(). A drag opens an undo verb and
 * suspends the sink until it completes or is cancelled. Once the view is removed, viewGone_ makes
 * the button, menu and resize handlers leave view_ alone.
 */
#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Qt/Automation/VLTimelineEditWidget.h"
#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtGui/QResizeEvent>
#include <QtGui/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>

namespace {

// The three lane icons, shared by every panel: made by the first, deleted
// with the last, and made again when the application's palette changed.
struct SharedIcons
{
    QIcon record;
    QIcon mute;
    QIcon blank;
    // Cache key of the palette the icons were loaded under; event() compares it with the current
    // one to decide whether to load again.
    qint64 paletteKey = 0;
    int users = 0;

    void load()
    {
        record = themedIcon(":/images/automation_channel_record.png", nullptr, false);
        mute = themedIcon(":/images/automation_channel_mute.png", nullptr, true);
        blank = themedIcon(":/images/automation_channel_blank.png", nullptr, true);
        paletteKey = QGuiApplication::palette().cacheKey();
    }
};

// Returns a reference to the pointer so that acquireIcons() and releaseIcons() can replace it.
// Being a plain pointer, it leaves no QIcon to be destroyed during static destruction, after the
// application object has gone.
SharedIcons*& sharedIcons()
{
    static SharedIcons* icons = nullptr;
    return icons;
}

void acquireIcons()
{
    SharedIcons*& icons = sharedIcons();
    if (icons == nullptr) {
        icons = new SharedIcons;
        icons->load();
    }
    ++icons->users;
}

// Pairs with the acquireIcons() call in the panel's constructor. With three panels the count falls
// 3, 2, 1, 0; at 0 the icons are deleted, and a later panel loads them afresh.
void releaseIcons()
{
    SharedIcons*& icons = sharedIcons();
    if (icons != nullptr && --icons->users == 0) {
        delete icons;
        icons = nullptr;
    }
}

} // namespace

// What the panel hears from its controller, its contraption and its list.
// While the lane's own manipulation runs it is suspended: the lane repaints
// itself, and must not be told that its list changed under its drag.
class VLAutomationChannelPanelNotificationSink
{
public:
    // Every listener added here needs its match in detach(), or a notifier would keep calling a
    // deleted sink. The list is reached through the panel's controller, so the view must be alive
    // at this point.
    explicit VLAutomationChannelPanelNotificationSink(VLAutomationChannelPanel& panel) : panel_(panel)
    {
        panel.view().removedNotifier_.addListener(this, &Sink::viewRemoved);
        AutomationController& controller = panel.controller();
        AbstractTimepointList& list = controller.timepoints();
        controller.modeChangedNotifier_.addListener(this, &Sink::controllerChanged);
        panel.view().contraption().nameChangedNotifier().addListener(this, &Sink::nameChanged);
        list.pointCreatedNotifier_.addListener(this, &Sink::created);
        list.pointChangedNotifier_.addListener(this, &Sink::changed);
        list.pointChangedAndReorderedNotifier_.addListener(this, &Sink::reordered);
        list.rangeInsertedNotifier_.addListener(this, &Sink::inserted);
        list.rangeDeletedNotifier_.addListener(this, &Sink::deleted);
        list.rangeShiftedNotifier_.addListener(this, &Sink::shifted);
        list.pointRemovedNotifier_.addListener(this, &Sink::removed);
    }

    ~VLAutomationChannelPanelNotificationSink() { detach(); }

    // Stops listening; the view, the controller and the list are then left
    // alone, since the view may be gone.
    void detach()
    {
        // Runs a second time from the destructor when viewRemoved() has already detached. It must
        // return before touching panel_.view(), which may no longer exist by then.
        if (detached_)
            return;
        detached_ = true;
        panel_.view().removedNotifier_.removeListener(this, &Sink::viewRemoved);
        AutomationController& controller = panel_.controller();
        AbstractTimepointList& list = controller.timepoints();
        controller.modeChangedNotifier_.removeListener(this, &Sink::controllerChanged);
        panel_.view().contraption().nameChangedNotifier().removeListener(this, &Sink::nameChanged);
        list.pointCreatedNotifier_.removeListener(this, &Sink::created);
        list.pointChangedNotifier_.removeListener(this, &Sink::changed);
        list.pointChangedAndReorderedNotifier_.removeListener(this, &Sink::reordered);
        list.rangeInsertedNotifier_.removeListener(this, &Sink::inserted);
        list.rangeDeletedNotifier_.removeListener(this, &Sink::deleted);
        list.rangeShiftedNotifier_.removeListener(this, &Sink::shifted);
        list.pointRemovedNotifier_.removeListener(this, &Sink::removed);
    }

    // Set by the panel for the length of a drag. It silences list changes only; mode, name and
    // view removal notifications still get through.
    bool suspended = false;

private:
    void viewRemoved(const Notification<AutomationChannelView>&)
    {
        // The controller and its list go right after the view: let go of
        // them now, before the owner of the panel removes it.
        detach();
        panel_.viewRemoved();
    }

    using Sink = VLAutomationChannelPanelNotificationSink;

    void controllerChanged(const Notification<AutomationController>&) { panel_.controllerChanged(); }
    void nameChanged(const SignalProcessor::NameChangeNotification&) { panel_.updateTitle(); }
    // Common end of the seven list notifications. What changed is not passed on, because the panel
    // rereads the whole lane anyway.
    void listChanged()
    {
        if (!suspended)
            panel_.timepointsChanged();
    }
    void created(const AbstractTimepointList::PointCreated&) { listChanged(); }
    void changed(const AbstractTimepointList::PointChangedNotification&) { listChanged(); }
    void reordered(const AbstractTimepointList::PointChangedAndReordered&) { listChanged(); }
    void inserted(const AbstractTimepointList::RangeInserted&) { listChanged(); }
    void deleted(const AbstractTimepointList::RangeDeleted&) { listChanged(); }
    void shifted(const AbstractTimepointList::RangeShifted&) { listChanged(); }
    void removed(const AbstractTimepointList::PointChangedNotification&) { listChanged(); }

    VLAutomationChannelPanel& panel_;
    bool detached_ = false;
};

// Creates only the actions and menus. setValueAction_ stays unconnected here, since
// popupSetValueMenu() attaches the slot anew at each popup.
VLAutomationChannelPanel::VLAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                                   QWidget* parent)
    : VLTimelineChannelPanel(parent), view_(&view), history_(&history)
{
    setValueAction_ = new QAction(tr("Set Value..."), this);
    setValueMenu_ = new QMenu(this);
    setValueMenu_->addAction(setValueAction_);
    setValueMenu_->setDefaultAction(setValueAction_);

    snapAction_ = new QAction(tr("Snap"), this);
    snapAction_->setCheckable(true);
    unautomateAction_ = new QAction(tr("Unautomate"), this);
    laneMenu_ = new QMenu(this);
    laneMenu_->addAction(snapAction_);
    laneMenu_->addSeparator();
    laneMenu_->addAction(unautomateAction_);
    // triggered() is not emitted by setChecked(), so popupLaneMenu() can update the check mark
    // without running snapActionTriggered().
    connect(snapAction_, &QAction::triggered, this, &VLAutomationChannelPanel::snapActionTriggered);
    connect(unautomateAction_, &QAction::triggered, this, &VLAutomationChannelPanel::unautomateActionTriggered);

    setContextMenuPolicy(Qt::DefaultContextMenu);
    acquireIcons();
}

VLAutomationChannelPanel::~VLAutomationChannelPanel()
{
    // Goes first so that list notifications sent while the verb below is cancelled no longer reach
    // a panel that is being destroyed.
    sink_.reset();
    // A verb the lane opened and could not end (the panel goes while its
    // lane is dragged) must not stay open in the document's history.
    if (verbOpen_ && history_->isVerbOpen())
        history_->cancelVerb();
    releaseIcons();
}

AutomationController& VLAutomationChannelPanel::controller() const
{
    return view_->controller();
}

// Empty when no panel exists, because the shared icons live only as long as their users.
QIcon VLAutomationChannelPanel::recordIcon()
{
    return sharedIcons() != nullptr ? sharedIcons()->record : QIcon();
}

QIcon VLAutomationChannelPanel::muteIcon()
{
    return sharedIcons() != nullptr ? sharedIcons()->mute : QIcon();
}

QIcon VLAutomationChannelPanel::blankIcon()
{
    return sharedIcons() != nullptr ? sharedIcons()->blank : QIcon();
}

// Contraption name, a dot, then the parameter. A contraption "Synth" gives "Synth.Preset" for a
// preset lane and "Synth.Cutoff" for a property of that name; a controller that is not a property
// controller leaves the part after the dot empty.
QString VLAutomationChannelPanel::title() const
{
    const QString contraption = QString::fromStdString(view_->contraption().name());
    if (view_->isPresetLane())
        return contraption + QStringLiteral(".Preset");
    auto* property = dynamic_cast<PropertyAutomationController*>(&controller());
    const QString name = property != nullptr ? QString::fromUtf8(property->property().name()) : QString();
    return contraption + QLatin1Char('.') + name;
}

// Takes one call per panel, since it creates the buttons and installs the panel's layout, of which
// a widget can have just one. The sink follows the buttons, and controllerChanged() comes last to
// bring buttons and lane to the controller's present state.
void VLAutomationChannelPanel::setEditWidget(VLTimelineEditWidget* editWidget)
{
    editWidget->setWindowTitle(title());
    editWidget->update();
    VLTimelineChannelPanel::setEditWidget(editWidget);
    // Right-clicks on the lane arrive as a signal with a position in the lane's own coordinates;
    // those on the rest of the panel go to contextMenuEvent().
    editWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editWidget, &QWidget::customContextMenuRequested, this,
            &VLAutomationChannelPanel::editWidgetCustomContextMenuRequested);
    editWidget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addSpacing(5);
    const auto makeButton = [this, header](const QString& tip, const QIcon& icon, bool checked) {
        auto* button = new VLToolButton(this);
        button->setAutoRaise(true);
        button->setToolTip(tip);
        button->setCheckable(true);
        button->setIcon(icon);
        button->setCursor(Qt::ArrowCursor);
        button->setMinimumWidth(10);
        button->setMaximumWidth(10);
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        button->setChecked(checked);
        header->addWidget(button);
        return button;
    };
    muteButton_ = makeButton(tr("Mute"), muteIcon(), controller().mute());
    // clicked() reports user clicks only. With toggled(), the setChecked() calls in
    // controllerChanged() would come back as new edits.
    connect(muteButton_, &QAbstractButton::clicked, this, &VLAutomationChannelPanel::muteButtonClicked);
    recordButton_ = makeButton(tr("Record Enable"), recordIcon(), controller().record());
    connect(recordButton_, &QAbstractButton::clicked, this, &VLAutomationChannelPanel::recordButtonClicked);
    header->addStretch();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(header);
    row->addWidget(editWidget);

    sink_ = std::make_unique<VLAutomationChannelPanelNotificationSink>(*this);

    // Takes over the height kept in the view; resizeEvent() writes later heights back there.
    resize(width(), view_->height());
    editWidget->setSnappingOn(view_->snapTo());
    controllerChanged();
}

bool VLAutomationChannelPanel::isHeightResizable() const
{
    return true;
}

// Makes the buttons square: a width of 16 gives 16 by 16, replacing the fixed width of 10 from
// setEditWidget(). Does nothing before the buttons exist.
void VLAutomationChannelPanel::setHeaderWidth(int width)
{
    for (VLToolButton* button : {muteButton_, recordButton_}) {
        if (button == nullptr)
            continue;
        button->setMinimumSize(width, width);
        button->setMaximumSize(width, width);
    }
}

// The sink is suspended before the verb opens, so that no list change of the drag queues a
// refresh. verbOpen_ records that the verb is this panel's, and later calls end or cancel it only
// then.
void VLAutomationChannelPanel::manipulationInitiated(double)
{
    if (sink_)
        sink_->suspended = true;
    history_->beginVerb("Automation Edit");
    verbOpen_ = true;
}

void VLAutomationChannelPanel::manipulationUpdated(double)
{
    view_->notifyChanged();
}

void VLAutomationChannelPanel::manipulationSuspended() {}

void VLAutomationChannelPanel::manipulationResumed(double) {}

// Ends the verb, so the whole drag becomes one undo step. The sink is resumed before the refresh
// is queued, as refreshTimepoints() leaves the lane alone while the sink is suspended.
void VLAutomationChannelPanel::manipulationCompleted()
{
    if (verbOpen_ && history_->isVerbOpen())
        history_->endVerb();
    verbOpen_ = false;
    if (sink_)
        sink_->suspended = false;
    // The container learns of the new extent as it would from the list.
    timepointsChanged();
}

// The verb is cancelled while the sink is still suspended, so list notifications sent during that
// call queue no refresh.
void VLAutomationChannelPanel::manipulationCancelled()
{
    if (verbOpen_ && history_->isVerbOpen())
        history_->cancelVerb();
    verbOpen_ = false;
    if (sink_)
        sink_->suspended = false;
}

// A child widget has no title bar of its own, so the lane is asked to repaint after its title
// changes.
void VLAutomationChannelPanel::updateTitle()
{
    if (VLTimelineEditWidget* lane = editWidget()) {
        lane->setWindowTitle(title());
        lane->update();
    }
}

// Copies the controller's state to the buttons and the lane. Setting the icon also replaces a
// blank picture left by the record button's blinking. While recording, the lane is disabled so
// that the user cannot edit the list being written; leaving that mode queues a full reread.
void VLAutomationChannelPanel::controllerChanged()
{
    if (recordButton_ != nullptr) {
        recordButton_->setIcon(recordIcon());
        recordButton_->setChecked(controller().record());
    }
    if (muteButton_ != nullptr)
        muteButton_->setChecked(controller().mute());
    VLTimelineEditWidget* lane = editWidget();
    if (lane == nullptr)
        return;
    const bool recording = controller().mode() == AutomationController::recordingMode;
    lane->setEnabled(!recording && isLaneEditable());
    // A recording lane repaints whole as the cursor moves, so that the
    // recorded points appear.
    lane->setRepaintCursorColumnsOnly(!recording);
    if (!recording)
        timepointsChanged();
}

// One of two conditions for an enabled lane in controllerChanged(); the other is that the
// controller is not recording.
bool VLAutomationChannelPanel::isLaneEditable() const
{
    return true;
}

// Called by the sink after it has detached. view_ keeps its old value, so from here on viewGone_
// has to be tested before view_ or controller() is used.
void VLAutomationChannelPanel::viewRemoved()
{
    viewGone_ = true;
    if (VLTimelineEditWidget* lane = editWidget())
        lane->setEnabled(false);
    for (VLToolButton* button : {muteButton_, recordButton_}) {
        if (button != nullptr)
            button->setEnabled(false);
    }
}

// Merges bursts: ten list changes within one pass of the event loop post one call, and the other
// nine return at the flag. Qt drops the queued call if the panel is destroyed first.
void VLAutomationChannelPanel::timepointsChanged()
{
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &VLAutomationChannelPanel::refreshTimepoints, Qt::QueuedConnection);
}

void VLAutomationChannelPanel::refreshTimepoints()
{
    // Cleared before the lane is updated, so that a change arriving during the update queues
    // another refresh instead of being lost.
    refreshPending_ = false;
    VLTimelineEditWidget* lane = editWidget();
    // The lane's own drag began since: it repaints itself, and its drag
    // checks the list's revision at every step.
    if (lane != nullptr && !(sink_ && sink_->suspended) && !lane->isCapturedManipulating())
        lane->itemsChanged();
    // Emitted even when the lane was skipped, since the extent may have changed either way.
    emit furthestTimepointMayHaveChanged();
}

void VLAutomationChannelPanel::editWidgetCustomContextMenuRequested(QPoint position)
{
    VLTimelineEditWidget* lane = editWidget();
    if (lane == nullptr || lane->isCapturedManipulating())
        return;
    popupLaneMenu(lane->mapToGlobal(position));
}

void VLAutomationChannelPanel::popupLaneMenu(const QPoint& globalPosition)
{
    if (viewGone_)
        return;
    // The view holds the setting, so the check mark is read from it at each popup.
    snapAction_->setChecked(view_->snapTo());
    laneMenu_->popup(globalPosition);
}

// slot is a SLOT() string, looked up by name on the panel's actual class. The previous connection
// is removed first; otherwise each popup would add one, and a single choice would run the slot
// several times.
void VLAutomationChannelPanel::popupSetValueMenu(const QPoint& globalPosition, const char* slot)
{
    disconnect(setValueAction_, SIGNAL(triggered()), nullptr, nullptr);
    connect(setValueAction_, SIGNAL(triggered()), this, slot);
    setValueMenu_->popup(globalPosition);
}

// Shows the Set Value menu over a point and the lane menu elsewhere. popup() returns at once, so
// the index is stored through setValueIndex for the slot that runs later: a click on item 3 leaves
// 3 there, while a click on empty space leaves the old value.
void VLAutomationChannelPanel::popupPointLaneMenu(VLTimelineEditWidgetStdManipBase* edit, QPoint position,
                                                  bool setValueEnabled, int& setValueIndex)
{
    if (edit == nullptr || edit->isCapturedManipulating() || isViewRemoved())
        return;
    const int item = edit->itemIndexAt(position);
    if (item == INVALID_ITEM_INDEX) {
        popupLaneMenu(edit->mapToGlobal(position));
        return;
    }
    setValueIndex = item;
    setValueAction_->setEnabled(setValueEnabled);
    popupSetValueMenu(edit->mapToGlobal(position), SLOT(setValueTriggered()));
}

// Every panel gets the palette event, but only the first one to find a different key reloads the
// shared icons; the others find the keys equal and just set the new icons on their buttons.
bool VLAutomationChannelPanel::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        SharedIcons* icons = sharedIcons();
        if (icons != nullptr && icons->paletteKey != QGuiApplication::palette().cacheKey())
            icons->load();
        if (muteButton_ != nullptr)
            muteButton_->setIcon(muteIcon());
        if (recordButton_ != nullptr)
            recordButton_->setIcon(recordIcon());
    }
    return VLTimelineChannelPanel::event(event);
}

void VLAutomationChannelPanel::resizeEvent(QResizeEvent* event)
{
    // The height is stored in the view, so a panel built over it later opens at the same size.
    if (!viewGone_)
        view_->setHeight(event->size().height());
    VLTimelineChannelPanel::resizeEvent(event);
}

void VLAutomationChannelPanel::contextMenuEvent(QContextMenuEvent* event)
{
    popupLaneMenu(event->globalPos());
}

void VLAutomationChannelPanel::muteButtonClicked(bool checked)
{
    if (viewGone_)
        return;
    // The flag is written before updateMode() so that the call sees the new value. A mode change
    // comes back through the sink to controllerChanged().
    controller().setMute(checked);
    controller().updateMode();
    view_->notifyChanged();
}

void VLAutomationChannelPanel::recordButtonClicked(bool checked)
{
    if (viewGone_)
        return;
    controller().setRecord(checked);
    controller().updateMode();
    view_->notifyChanged();
}

void VLAutomationChannelPanel::snapActionTriggered(bool checked)
{
    if (viewGone_)
        return;
    // The lane needs the setting for its drags now; the view keeps it for the menu's check mark
    // and for setEditWidget().
    if (VLTimelineEditWidget* lane = editWidget())
        lane->setSnappingOn(checked);
    view_->setSnapTo(checked);
}

void VLAutomationChannelPanel::unautomateActionTriggered()
{
    // Unautomating deletes this panel: not from inside its own menu.
    QTimer::singleShot(0, this, &VLAutomationChannelPanel::unautomate);
}

void VLAutomationChannelPanel::unautomate()
{
    // Tested again because the view may have gone between the menu choice and the timer.
    if (viewGone_)
        return;
    ParameterControlSources& sources = view_->contraption().parameterControlSources();
    ParameterControlSources::TargetSources& target =
        view_->isPresetLane() ? sources.presetTarget() : sources.propertyTarget(view_->propertyIndex());
    // Held in a local because the panel, and history_ with it, no longer exists when endVerb() is
    // called. Nothing after disableAutomation() may use a member.
    UndoHistory& history = *history_;
    history.beginVerb("Unautomate");
    target.disableAutomation(); // deletes the view, and with it this panel
    history.endVerb();
}

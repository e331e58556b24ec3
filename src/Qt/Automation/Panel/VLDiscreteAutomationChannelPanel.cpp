/*
 * Sets up lanes whose points hold a trigger, a bool or a preset number. Each concrete constructor
 * creates its edit widget as a child of the panel, gives it the controller's timepoint list, then
 * calls installLane, which adds the services and registers the widget with the base panel. When
 * the view goes, viewRemoved takes this apart: manipulation, list, services, then the base's own
 * links. The preset lane also listens to the contraption's bank and fills in the text, menu and
 * flags that its editor asks for through signals.
 */
#include "Qt/Automation/Panel/VLDiscreteAutomationChannelPanel.h"

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/BoolTimepoints.h"
#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PresetBank.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLBoolBreakpointEdit.h"
#include "Qt/Automation/VLDiscreteBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLPresetBreakpointEdit.h"
#include "Qt/Automation/VLTriggerBreakpointEdit.h"
#include "Qt/VLQtElision.h"

#include <QtCore/QBitArray>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <algorithm>
#include <new>

VLDiscreteAutomationChannelPanel::VLDiscreteAutomationChannelPanel(AutomationChannelView& view,
                                                                   UndoHistory& history, QWidget* parent)
    : VLAutomationChannelPanel(view, history, parent)
{
}

VLDiscreteAutomationChannelPanel::~VLDiscreteAutomationChannelPanel()
{
    // The lane is a Qt child, deleted only in QWidget's destructor, after services_ has been
    // destroyed. It has to be switched to the null services here, while both still exist.
    releaseServices();
}

void VLDiscreteAutomationChannelPanel::installLane(VLDiscreteBreakpointEditBase* lane)
{
    lane_ = lane;
    // A failed allocation gives null here instead of throwing, and the lane then runs on the
    // shared null services.
    services_.reset(new (std::nothrow) AutomationControllerExtendedBreakpointsServices(view().controller()));
    lane_->setExtendedBreakpointsServices(services_ ? services_.get()
                                                    : VLExtendedBreakpointsServices::nullServices());
    lane_->update();
    setEditWidget(lane_);
}

// Runs from viewRemoved and again from the destructor; the second run finds services_ already
// empty and changes nothing.
void VLDiscreteAutomationChannelPanel::releaseServices()
{
    // The lane may still paint or be torn down after this: it must not
    // reach services that are gone.
    if (lane_ != nullptr)
        lane_->setExtendedBreakpointsServices(VLExtendedBreakpointsServices::nullServices());
    services_.reset();
}

void VLDiscreteAutomationChannelPanel::viewRemoved()
{
    if (lane_ != nullptr) {
        // The cancel comes first, while the lane still has its list and services and the panel its
        // view; detachList then takes the list away.
        lane_->cancelManipulation();
        detachList();
    }
    releaseServices();
    // Comes last because the base lets go of the view and controller that the steps above may
    // still need.
    VLAutomationChannelPanel::viewRemoved();
}

// ---- Triggers

VLTriggerAutomationChannelPanel::VLTriggerAutomationChannelPanel(AutomationChannelView& view,
                                                                 UndoHistory& history, QWidget* parent)
    : VLDiscreteAutomationChannelPanel(view, history, parent)
{
    edit_ = new VLTriggerBreakpointEdit(this);
    // The cast gives null when the list is of another type, and the lane then has no list, just as
    // after detachList.
    edit_->setTimepoints(dynamic_cast<TriggerTimepoints*>(&view.controller().timepoints()));
    installLane(edit_);
}

VLTriggerAutomationChannelPanel::~VLTriggerAutomationChannelPanel() = default;

void VLTriggerAutomationChannelPanel::detachList()
{
    edit_->setTimepoints(nullptr);
}

// ---- Bools

VLBoolAutomationChannelPanel::VLBoolAutomationChannelPanel(AutomationChannelView& view, UndoHistory& history,
                                                           QWidget* parent)
    : VLDiscreteAutomationChannelPanel(view, history, parent)
{
    edit_ = new VLBoolBreakpointEdit(this);
    edit_->setTimepoints(dynamic_cast<BoolTimepoints*>(&view.controller().timepoints()));
    installLane(edit_);
}

VLBoolAutomationChannelPanel::~VLBoolAutomationChannelPanel() = default;

void VLBoolAutomationChannelPanel::detachList()
{
    edit_->setTimepoints(nullptr);
}

// ---- Presets

VLPresetAutomationChannelPanel::VLPresetAutomationChannelPanel(AutomationChannelView& view,
                                                               UndoHistory& history, QWidget* parent)
    : VLDiscreteAutomationChannelPanel(view, history, parent)
{
    edit_ = new VLPresetBreakpointEdit(this);
    edit_->setTimepoints(dynamic_cast<PresetTimepoints*>(&view.controller().timepoints()));
    // These three signals pass pointers for the slots to fill. The connections must stay direct,
    // as they are by default within one thread: a queued slot would write after the editor had
    // moved on.
    connect(edit_, &VLPresetBreakpointEdit::updatePresetItemText, this,
            &VLPresetAutomationChannelPanel::editorUpdatePresetItemText);
    connect(edit_, &VLPresetBreakpointEdit::updatePresetMenuActions, this,
            &VLPresetAutomationChannelPanel::editorUpdatePresetMenuActions);
    connect(edit_, &VLPresetBreakpointEdit::updatePresetAvailableStates, this,
            &VLPresetAutomationChannelPanel::editorUpdatePresetAvailableStates);
    installLane(edit_);
    bank_ = &view.contraption().presetBank();
    // The bank now holds a pointer to this panel, so each way out has to remove it: detachList
    // when the view goes first, otherwise the destructor.
    bank_->changedNotifier().addListener(this, &VLPresetAutomationChannelPanel::bankChanged);
}

VLPresetAutomationChannelPanel::~VLPresetAutomationChannelPanel()
{
    // Null means detachList has already removed the listener, and the bank may no longer exist.
    if (bank_ != nullptr)
        bank_->changedNotifier().removeListener(this, &VLPresetAutomationChannelPanel::bankChanged);
}

void VLPresetAutomationChannelPanel::detachList()
{
    // The contraption may go with the view: its bank is not asked again.
    if (bank_ != nullptr)
        bank_->changedNotifier().removeListener(this, &VLPresetAutomationChannelPanel::bankChanged);
    // From here on the editor's slots give their answers for no bank: empty names, disabled menu
    // entries and no flags.
    bank_ = nullptr;
    edit_->setTimepoints(nullptr);
}

void VLPresetAutomationChannelPanel::bankChanged(PresetBank*)
{
    // Only schedules a paint, so several bank changes in a row can end in one repaint.
    edit_->update();
}

// Slot 3 stored as "Lead" gives "3 Lead", and stored without a name "3 (Untitled)". An unused slot
// 3 gives "3 (Empty)", and so does any number when there is no bank.
void VLPresetAutomationChannelPanel::editorUpdatePresetItemText(QString* itemText, int number)
{
    // Numbers read from documents may be anything: only a stored slot has a
    // name.
    if (bank_ != nullptr && number >= 1 && bank_->indexHasPreset(number)) {
        // The number is filled in before the name, so a percent sign in a preset's name is not
        // taken for a placeholder.
        const QString name = QString::fromStdString(bank_->presetName(number));
        *itemText = name.isEmpty() ? QStringLiteral("%1 (Untitled)").arg(number)
                                   : QStringLiteral("%1 %2").arg(number).arg(name);
        return;
    }
    *itemText = QStringLiteral("%1 (Empty)").arg(number);
}

void VLPresetAutomationChannelPanel::editorUpdatePresetMenuActions(QMenu* menu)
{
    // The menu has at least 20 entries: a count of 8 gives 20, a count of 32 gives 32, and no bank
    // gives 20 disabled ones.
    const int count = std::max(bank_ != nullptr ? bank_->presetCount() : 0, 20);
    for (int n = 1; n <= count; ++n) {
        QString text;
        editorUpdatePresetItemText(&text, n);
        // A menu takes an ampersand as the mark of a shortcut letter: one in
        // a preset's name is doubled, so that it shows as itself.
        QAction* action = menu->addAction(escapeAmpersands(text));
        // The data carries the plain 1-based number, apart from the escaped label.
        action->setData(n);
        action->setEnabled(bank_ != nullptr && bank_->indexHasPreset(n));
    }
}

// Bits count from 0 and presets from 1. With a count of 3 and presets 1 and 3 stored, bits 0 and 2
// are set and bit 1 is clear. Without a bank the array becomes empty. Unlike the menu, the size
// has no minimum of 20.
void VLPresetAutomationChannelPanel::editorUpdatePresetAvailableStates(QBitArray* flags)
{
    const int count = bank_ != nullptr ? bank_->presetCount() : 0;
    flags->resize(count);
    for (int i = 0; i < count; ++i)
        flags->setBit(i, bank_->indexHasPreset(i + 1));
}

/*
 * Shares one set of actions among all parameter menus and sends the chosen command to the
 * parameter targeted last. setTarget stores the widget and the parameter and adjusts the actions;
 * the slot of a triggered action then reads that stored target. As the actions are shared, a call
 * to setTarget alters every menu built from them, so it must come right before the menu opens, and
 * resetTarget only after the slot has run.
 */
#include "Qt/SharedUI/VLParameterContextMenuFactory.h"

#include "Portable/Application/ParameterDialogs/AutomationParameterControlDialogFacade.h"
#include "Portable/Foundation/Assert.h"
#include "Qt/SharedUI/VLDialogSeam.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace {

// Automatable, and not automated already.
bool canBeAutomatedNow(const ControllableParameterSpec& spec)
{
    // Other types are turned away before a facade is made from their contraption and index.
    if (spec.type() != ControllableParameterSpec::PROPERTY &&
        spec.type() != ControllableParameterSpec::PRESET_NUMBER)
        return false;
    // A parameter that already has an automation controller gives false, which greys "Automate"
    // for it.
    const AutomationParameterControlDialogFacade facade(spec.contraption(), spec.index());
    return facade.isAutomatable() && facade.target().automationController() == nullptr;
}

} // namespace

VLParameterContextMenuFactory& VLParameterContextMenuFactory::instance()
{
    // Never destroyed: menus of windows that outlive main's objects still
    // hold the actions.
    static VLParameterContextMenuFactory* factory = new VLParameterContextMenuFactory;
    return *factory;
}

// The actions are children of the factory and not of the menus, so deleting a menu leaves them
// usable in the others.
VLParameterContextMenuFactory::VLParameterContextMenuFactory()
    : setValueAction_(new QAction(QStringLiteral("Set Value..."), this)),
      separator1_(new QAction(this)),
      parameterControlAction_(new QAction(QStringLiteral("Parameter Control"), this)),
      separator2_(new QAction(this)),
      quickMapAction_(new QAction(QStringLiteral("Quick-Map MIDI Control..."), this)),
      automateAction_(new QAction(QStringLiteral("Automate"), this))
{
    separator1_->setSeparator(true);
    separator2_->setSeparator(true);
    // Connected once, here; connecting in createMenu would run a slot once for each menu built so
    // far.
    connect(setValueAction_, &QAction::triggered, this, &VLParameterContextMenuFactory::setValueActionTriggered);
    connect(parameterControlAction_, &QAction::triggered, this,
            &VLParameterContextMenuFactory::parameterControlActionTriggered);
    connect(quickMapAction_, &QAction::triggered, this,
            &VLParameterContextMenuFactory::quickMapMidiControlActionTriggered);
    connect(automateAction_, &QAction::triggered, this, &VLParameterContextMenuFactory::automateActionTriggered);
}

QMenu* VLParameterContextMenuFactory::createMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction(setValueAction_);
    menu->addAction(separator1_);
    menu->addAction(parameterControlAction_);
    menu->addAction(separator2_);
    menu->addAction(quickMapAction_);
    menu->addAction(automateAction_);
    menu->setDefaultAction(setValueAction_);
    return menu;
}

QMenu* VLParameterContextMenuFactory::createSubMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The same action object as in the full menu, so its enabled state carries over from one menu
    // to the other.
    menu->addAction(parameterControlAction_);
    return menu;
}

void VLParameterContextMenuFactory::setTarget(QWidget* targetWidget, const ControllableParameterSpec& spec,
                                              bool canSetValue, bool canShowInParameterControl,
                                              bool canQuickMap)
{
    targetWidget_ = targetWidget;
    targetParameterSpec_ = spec;

    // Returns before canBeAutomatedNow, so no facade is built for an index that names no single
    // parameter.
    if (spec.index() == ControllableParameterSpec::kContraptionIndex) {
        setValueAction_->setVisible(false);
        separator1_->setVisible(false);
        parameterControlAction_->setVisible(true);
        separator2_->setVisible(false);
        quickMapAction_->setVisible(false);
        automateAction_->setVisible(false);
        return;
    }

    // Hidden and not just greyed when no value can be set; the separator goes with it, so the menu
    // does not open with a bare line.
    setValueAction_->setVisible(canSetValue);
    setValueAction_->setEnabled(canSetValue);
    separator1_->setVisible(canSetValue);
    parameterControlAction_->setVisible(true);
    parameterControlAction_->setEnabled(canShowInParameterControl);
    // Needed on each call, because an earlier target that was a whole contraption leaves these
    // items hidden.
    separator2_->setVisible(true);
    quickMapAction_->setVisible(true);
    quickMapAction_->setEnabled(canQuickMap);
    automateAction_->setVisible(true);
    // Worked out afresh for each target, so the item shows the state at the time of setTarget and
    // does not follow later changes.
    automateAction_->setEnabled(canBeAutomatedNow(spec));
}

void VLParameterContextMenuFactory::resetTarget()
{
    // Only the target is dropped; the actions keep the visibility and enabled state of the last
    // setTarget.
    targetWidget_ = nullptr;
    targetParameterSpec_ = ControllableParameterSpec();
}

void VLParameterContextMenuFactory::assertTargetDefined() const
{
    // Catches a command triggered before setTarget or after resetTarget, when the stored parameter
    // is undefined.
    VL_ASSERT_MSG(targetParameterSpec_.type() != ControllableParameterSpec::UNDEFINED,
                  "targetParameterSpec_.type() != ControllableParameterSpec::UNDEFINED");
}

void VLParameterContextMenuFactory::setValueActionTriggered()
{
    assertTargetDefined();
    execSetValueDialog(targetWidget_, targetParameterSpec_);
}

void VLParameterContextMenuFactory::parameterControlActionTriggered()
{
    assertTargetDefined();
    // Without a Parameter Control window the command does nothing; it does not create one.
    if (parameterControlWindowExists())
        showParameterControlDialog(targetParameterSpec_);
}

void VLParameterContextMenuFactory::quickMapMidiControlActionTriggered()
{
    assertTargetDefined();
    execQuickMapMidiDialog(targetWidget_, targetParameterSpec_);
}

void VLParameterContextMenuFactory::automateActionTriggered()
{
    assertTargetDefined();
    // Acts at once through a temporary facade, with no dialog. Whether the parameter can be
    // automated was tested in setTarget and is not tested again.
    AutomationParameterControlDialogFacade(targetParameterSpec_.contraption(), targetParameterSpec_.index())
        .automate();
}

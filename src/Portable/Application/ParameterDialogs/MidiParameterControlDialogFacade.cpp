/*
 * Edits the MIDI mapping of one parameter on behalf of a dialog. Loading caches the target's
 * controller, keeps its message specs twice, as loaded and as edited, and writes the controller to
 * an XML memento. Setters act on the live controller at once, so going back takes
 * restoreLoadedMapping, which reapplies the loaded specs or rebuilds a deleted controller from the
 * memento. Getters fall back to a default when no controller of the fitting type exists, whereas
 * the setters for type-specific settings assert that there is one.
 */
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterControlTarget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Midi/BoolMidiController.h"
#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/ParameterControl/Midi/PresetMidiController.h"
#include "Portable/ParameterControl/Midi/RangeMidiController.h"
#include "Portable/ParameterControl/Midi/ScalarMidiController.h"
#include "Portable/ParameterControl/Midi/SnapshotNumberMidiController.h"
#include "Portable/ParameterControl/Midi/TriggerMidiController.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/XML/XmlMemento.h"

namespace {

// Returned by the two threshold getters while no fitting controller exists; nothing here writes it
// to a controller. It lies within the 0 to 0x3FFF that the setters accept.
constexpr int32_t kDefaultThreshold = 8064;

} // namespace

MidiParameterControlDialogFacade::MidiParameterControlDialogFacade(SignalProcessor* contraption,
                                                                   int32_t propertyIndex)
    : ParameterDialogFacade(contraption, propertyIndex), target_(parameterControlTargetOf(contraption, propertyIndex))
{
    loadFromController();
}

MidiParameterControlDialogFacade::~MidiParameterControlDialogFacade() = default;

// Takes a new baseline from the target. Calling it again after construction makes the controller's
// present state the one that restoreLoadedMapping returns to, and forgets an earlier deletion.
void MidiParameterControlDialogFacade::loadFromController()
{
    midiController_ = target_->midiController();
    // Null for a controller of another type, and also when there is no controller, since a
    // dynamic_cast of null gives null.
    rangeController_ = dynamic_cast<RangeMidiController*>(midiController_);
    loadedController_.reset();
    loadedControllerDeleted_ = false;
    // No memento is made in this case. A later restore then passes two empty specs to
    // setMessageSpecs, which removes a controller made in the meantime.
    if (midiController_ == nullptr) {
        loadedPrimarySpec_ = editedPrimarySpec_ = MidiMessageSpec();
        loadedSecondarySpec_ = editedSecondarySpec_ = MidiMessageSpec();
        loadedRangeMode_ = editedRangeMode_ = 0;
        return;
    }
    loadedPrimarySpec_ = editedPrimarySpec_ = midiController_->messageSpec();
    if (rangeController_ != nullptr) {
        loadedSecondarySpec_ = editedSecondarySpec_ = rangeController_->secondaryMessageSpec();
        loadedRangeMode_ = editedRangeMode_ = rangeController_->rangeMode();
    }
    // Written while the controller still exists, because disabling MIDI control later takes its
    // settings away and the specs kept above do not cover them all.
    loadedController_ = std::make_unique<XmlMemento>();
    midiController_->writeXml(loadedController_->beginWrite());
    loadedController_->endWrite();
}

// Holds the lock of the dispatcher that the current controller belongs to. Both lock and unlock
// reach it through midiController_, so the controller must not be removed or replaced between the
// two calls.
void MidiParameterControlDialogFacade::lock()
{
    VL_ASSERT_MSG(midiIsEnabled() == true, "midiIsEnabled() == true");
    midiController_->dispatcher().controllerLock().lock();
}

void MidiParameterControlDialogFacade::unlock()
{
    VL_ASSERT_MSG(midiIsEnabled() == true, "midiIsEnabled() == true");
    midiController_->dispatcher().controllerLock().unlock();
}

// Keeps a controller with these specs, making one if needed, or removes it when no usable spec is
// left. The secondary spec counts for range parameters alone: for a bool parameter, an empty
// primary with a filled secondary still removes the controller. Note that the secondary spec comes
// first in the argument list.
void MidiParameterControlDialogFacade::setMessageSpecs(MidiMessageSpec secondary, MidiMessageSpec primary,
                                                       int32_t rangeMode)
{
    const bool range = isRangeParameter();
    if (primary.hasKind() || (range && secondary.hasKind())) {
        if (midiController_ == nullptr) {
            target_->enableMidiControl();
            // The cached pointers were null until now and have to be fetched again from the
            // target, or the specs below would have nowhere to go.
            midiController_ = target_->midiController();
            rangeController_ = dynamic_cast<RangeMidiController*>(midiController_);
            // A target for which no controller can be made (outside a patch).
            if (midiController_ == nullptr)
                return;
        }
        midiController_->setMessageSpec(primary);
        if (range && rangeController_ != nullptr) {
            rangeController_->setRangeMode(static_cast<RangeMidiController::RangeMode>(rangeMode));
            rangeController_->setSecondaryMessageSpec(secondary);
        }
        return;
    }
    // Asks the target and not the cached pointer, so a controller that the target has gained by
    // another route is removed too.
    if (target_->midiController() != nullptr) {
        target_->disableMidiControl();
        // Without a memento the controller was first made after loading, so there is nothing to
        // rebuild and restoring just means having no controller.
        if (loadedController_)
            loadedControllerDeleted_ = true;
    }
    // Cleared so that the getters return their defaults from here on instead of reaching through a
    // pointer to a removed controller.
    midiController_ = nullptr;
    rangeController_ = nullptr;
}

// Goes back to the state of the last loadFromController. If the loaded controller was never
// deleted, reapplying its specs and range mode is enough. Otherwise it is rebuilt from XML, even
// if another controller has been made since, because the flag stays set until this method or a new
// load clears it.
void MidiParameterControlDialogFacade::restoreLoadedMapping()
{
    if (!loadedControllerDeleted_) {
        setMessageSpecs(loadedSecondarySpec_, loadedPrimarySpec_, loadedRangeMode_);
        return;
    }
    // A controller made since the deletion has only default settings.
    if (target_->midiController() != nullptr)
        target_->disableMidiControl();
    // The memento exists here: the deletion flag is set only when there is one, and
    // loadFromController resets both together.
    target_->enableMidiControlFromXml(loadedController_->element());
    midiController_ = target_->midiController();
    rangeController_ = dynamic_cast<RangeMidiController*>(midiController_);
    loadedControllerDeleted_ = false;
}

void MidiParameterControlDialogFacade::setSecondaryMessageSpec(MidiMessageSpec spec)
{
    VL_ASSERT_MSG(isRangeParameter(), "isRangeParameter()");
    editedSecondarySpec_ = spec;
    // The primary spec goes along unchanged, so emptying the secondary keeps the controller as
    // long as the primary has a kind. With both empty the controller is removed.
    setMessageSpecs(editedSecondarySpec_, editedPrimarySpec_, editedRangeMode_);
    modified_ = true;
}

int32_t MidiParameterControlDialogFacade::rangeMode() const
{
    VL_ASSERT_MSG(isRangeParameter(), "isRangeParameter()");
    return editedRangeMode_;
}

void MidiParameterControlDialogFacade::setRangeMode(int32_t mode)
{
    VL_ASSERT_MSG(isRangeParameter(), "isRangeParameter()");
    // Remembered even without a controller. The next setSecondaryMessageSpec passes it on to the
    // controller that it makes.
    editedRangeMode_ = mode;
    if (rangeController_ != nullptr)
        rangeController_->setRangeMode(static_cast<RangeMidiController::RangeMode>(mode));
    modified_ = true;
}

// Null both without a controller and with one of another type; the getters treat the two cases
// alike.
ScalarMidiController* MidiParameterControlDialogFacade::scalarController() const
{
    return dynamic_cast<ScalarMidiController*>(midiController_);
}

BoolMidiController* MidiParameterControlDialogFacade::boolController() const
{
    return dynamic_cast<BoolMidiController*>(midiController_);
}

// Common entry of the scalar setters: checks the parameter's type first, then that a controller
// exists, so a mapping must have been made before its settings can be changed.
ScalarMidiController& MidiParameterControlDialogFacade::scalarControllerForSetting() const
{
    VL_ASSERT_MSG(isScalarParameter(), "isScalarParameter()");
    ScalarMidiController* scalarController = this->scalarController();
    VL_ASSERT_MSG(scalarController != nullptr, "scalarController != NULL");
    return *scalarController;
}

TriggerMidiController& MidiParameterControlDialogFacade::triggerControllerForSetting() const
{
    VL_ASSERT_MSG(isTriggerParameter(), "isTriggerParameter()");
    auto* triggerController = dynamic_cast<TriggerMidiController*>(midiController_);
    VL_ASSERT_MSG(triggerController != nullptr, "triggerController != NULL");
    return *triggerController;
}

BoolMidiController& MidiParameterControlDialogFacade::boolControllerForSetting() const
{
    VL_ASSERT_MSG(isBoolParameter(), "isBoolParameter()");
    BoolMidiController* boolController = this->boolController();
    VL_ASSERT_MSG(boolController != nullptr, "boolController != NULL");
    return *boolController;
}

double MidiParameterControlDialogFacade::smoothingTime() const
{
    VL_ASSERT_MSG(isScalarParameter(), "isScalarParameter()");
    const ScalarMidiController* controller = scalarController();
    return controller != nullptr ? controller->smoothingTime() : 0.0;
}

void MidiParameterControlDialogFacade::setSmoothingTime(double seconds)
{
    // The controller stores the time and recomputes its coefficients under
    // the dispatcher's lock.
    scalarControllerForSetting().setSmoothingTime(static_cast<float>(seconds));
    modified_ = true;
}

// Limits are held by the controller in its own units and converted on the way out; setLowerLimit
// converts back. Without a controller the full display range is reported, here its lower end.
double MidiParameterControlDialogFacade::displayLowerLimit() const
{
    VL_ASSERT_MSG(isScalarParameter(), "isScalarParameter()");
    const ScalarMidiController* controller = scalarController();
    return controller != nullptr ? toDisplayValue(controller->lowerLimit()) : displayMinimum();
}

void MidiParameterControlDialogFacade::setLowerLimit(double displayValue)
{
    scalarControllerForSetting().setLowerLimit(fromDisplayValue(displayValue));
    modified_ = true;
}

double MidiParameterControlDialogFacade::displayUpperLimit() const
{
    VL_ASSERT_MSG(isScalarParameter(), "isScalarParameter()");
    const ScalarMidiController* controller = scalarController();
    return controller != nullptr ? toDisplayValue(controller->upperLimit()) : displayMaximum();
}

void MidiParameterControlDialogFacade::setUpperLimit(double displayValue)
{
    scalarControllerForSetting().setUpperLimit(fromDisplayValue(displayValue));
    modified_ = true;
}

bool MidiParameterControlDialogFacade::nonLinearScaleAvailable() const
{
    VL_ASSERT_MSG(isScalarParameter(), "isScalarParameter()");
    const ScalarMidiController* controller = scalarController();
    return controller != nullptr && controller->nonLinearScaleIsAvailable();
}

bool MidiParameterControlDialogFacade::usesNonLinearScale() const
{
    VL_ASSERT_MSG(isScalarParameter(), "isScalarParameter()");
    const ScalarMidiController* controller = scalarController();
    return controller != nullptr && controller->usesNonLinearScale();
}

void MidiParameterControlDialogFacade::setUseNonLinearScale(bool useNonLinearScale)
{
    scalarControllerForSetting().setUseNonLinearScale(useNonLinearScale);
    modified_ = true;
}

// The curve is reached through the current controller, so fetch it again after a call that may
// remove or replace that controller.
MidiMappingCurve* MidiParameterControlDialogFacade::mappingCurve() const
{
    VL_ASSERT_MSG(isScalarParameter(), "isScalarParameter()");
    ScalarMidiController* controller = scalarController();
    return controller != nullptr ? &controller->mappingCurve() : nullptr;
}

int32_t MidiParameterControlDialogFacade::triggerThreshold() const
{
    VL_ASSERT_MSG(isTriggerParameter(), "isTriggerParameter()");
    const auto* controller = dynamic_cast<const TriggerMidiController*>(midiController_);
    return controller != nullptr ? controller->threshold() : kDefaultThreshold;
}

void MidiParameterControlDialogFacade::setTriggerThreshold(int32_t threshold)
{
    TriggerMidiController& controller = triggerControllerForSetting();
    // Must come before the cast to uint16_t, which would wrap a larger value silently: 65536 would
    // arrive as 0.
    VL_ASSERT_MSG(threshold >= 0 && threshold <= 0x3FFF, "threshold <= 0x3FFF");
    controller.setThreshold(static_cast<uint16_t>(threshold));
    modified_ = true;
}

int32_t MidiParameterControlDialogFacade::boolThreshold() const
{
    VL_ASSERT_MSG(isBoolParameter(), "isBoolParameter()");
    const BoolMidiController* controller = boolController();
    return controller != nullptr ? controller->threshold() : kDefaultThreshold;
}

void MidiParameterControlDialogFacade::setBoolThreshold(int32_t threshold)
{
    BoolMidiController& controller = boolControllerForSetting();
    VL_ASSERT_MSG(threshold >= 0 && threshold <= 0x3FFF, "threshold <= 0x3FFF");
    controller.setThreshold(static_cast<uint16_t>(threshold));
    modified_ = true;
}

bool MidiParameterControlDialogFacade::boolToggle() const
{
    VL_ASSERT_MSG(isBoolParameter(), "isBoolParameter()");
    const BoolMidiController* controller = boolController();
    return controller != nullptr && controller->toggle();
}

void MidiParameterControlDialogFacade::setBoolToggle(bool toggle)
{
    boolControllerForSetting().setToggle(toggle);
    modified_ = true;
}

bool MidiParameterControlDialogFacade::boolInverted() const
{
    VL_ASSERT_MSG(isBoolParameter(), "isBoolParameter()");
    const BoolMidiController* controller = boolController();
    return controller != nullptr && controller->invert();
}

void MidiParameterControlDialogFacade::setBoolInverted(bool inverted)
{
    boolControllerForSetting().setInvert(inverted);
    modified_ = true;
}

// Both kinds of number parameter share this offset, but their controllers are of different
// classes, so the parameter's type picks the cast. For a parameter of another type the call itself
// is an error and asserts.
int32_t MidiParameterControlDialogFacade::presetOrSnapshotOffset() const
{
    if (isPresetNumber()) {
        const auto* controller = dynamic_cast<const PresetMidiController*>(midiController_);
        return controller != nullptr ? controller->offset() : 0;
    }
    if (isSnapshotNumberParameter()) {
        const auto* controller = dynamic_cast<const SnapshotNumberMidiController*>(midiController_);
        return controller != nullptr ? controller->offset() : 0;
    }
    VL_ASSERT_MSG(false, "false");
    return 0;
}

void MidiParameterControlDialogFacade::setPresetOrSnapshotOffset(int32_t offset)
{
    if (isPresetNumber()) {
        auto* presetController = dynamic_cast<PresetMidiController*>(midiController_);
        VL_ASSERT_MSG(presetController != nullptr, "presetController != NULL");
        presetController->setOffset(offset);
    } else {
        // A parameter that is neither a preset number nor a snapshot number fails here, before the
        // cast.
        VL_ASSERT_MSG(isSnapshotNumberParameter(), "false");
        auto* snapshotNumberController = dynamic_cast<SnapshotNumberMidiController*>(midiController_);
        VL_ASSERT_MSG(snapshotNumberController != nullptr, "snapshotNumberController != NULL");
        snapshotNumberController->setOffset(offset);
    }
    modified_ = true;
}

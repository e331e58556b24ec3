#pragma once

#include "Portable/Application/ParameterDialogs/ParameterDialogFacade.h"
#include "Portable/ParameterControl/Midi/MidiMessageSpec.h"
#include "Portable/ParameterControl/ParameterControlSources.h"

#include <cstdint>
#include <memory>

class BoolMidiController;
class MidiController;
class MidiMappingCurve;
class RangeMidiController;
class ScalarMidiController;
class TriggerMidiController;
class XmlMemento;

// The MIDI page of the Parameter Control dialog and the engine of the Quick
// Map MIDI dialog: shows and edits the MIDI mapping of one parameter target.
// Assigning a message creates the target's MIDI controller; clearing the last
// one deletes it, settings and all.
//
// MIDI control is on while the target has a controller. The getters answer
// neutral values while it is off; the setters need the matching controller
// (a programming error otherwise) and record that the mapping was modified.
// Every setter that the audio thread could see half done goes through the
// controller, which takes the dispatcher's controller lock; the curve editor
// brackets its point edits with lock and unlock. Operations for another kind
// of parameter are programming errors.
//
// Thread: the GUI thread.
class MidiParameterControlDialogFacade : public ParameterDialogFacade
{
public:
    // The contraption's property targets are made when a property is
    // addressed; then loadFromController.
    MidiParameterControlDialogFacade(SignalProcessor* contraption, int32_t propertyIndex);
    ~MidiParameterControlDialogFacade() override;

    bool isModified() const { return modified_; }
    void setModified() { modified_ = true; }

    ParameterControlSources::TargetSources& target() const { return *target_; }
    MidiController* midiController() const { return midiController_; }
    bool midiIsEnabled() const { return midiController_ != nullptr; }

    // Takes the target's controller with its MIDI message descriptions and
    // range mode, or, with none, clears the pointers, the descriptions and
    // the modes.
    void loadFromController();

    // The dispatcher's controller lock, around the curve editor's edits. MIDI
    // control must be on. Virtual so that tests can watch the editors bracket
    // their edits.
    virtual void lock();
    virtual void unlock();

    MidiMessageSpec loadedPrimarySpec() const { return loadedPrimarySpec_; }
    MidiMessageSpec loadedSecondarySpec() const { return loadedSecondarySpec_; }
    int32_t loadedRangeMode() const { return loadedRangeMode_; }
    MidiMessageSpec editedPrimarySpec() const { return editedPrimarySpec_; }
    MidiMessageSpec editedSecondarySpec() const { return editedSecondarySpec_; }
    // Stores the primary MIDI message the dialog shows; setMessageSpecs
    // applies it.
    void setEditedPrimarySpec(MidiMessageSpec spec) { editedPrimarySpec_ = spec; }

    // A message description with a kind (for a range parameter, either of
    // the two) turns MIDI control on if needed and applies the descriptions
    // (and, for a range, the mode); otherwise MIDI control is turned off and
    // the controller goes.
    void setMessageSpecs(MidiMessageSpec secondary, MidiMessageSpec primary, int32_t rangeMode);
    // Puts the mapping back as loadFromController found it. When the
    // controller found then was deleted meanwhile, it comes back with all
    // its settings (curve, limits, smoothing, thresholds), not only its
    // message descriptions.
    void restoreLoadedMapping();

    // Range parameters.
    void setSecondaryMessageSpec(MidiMessageSpec spec);
    int32_t rangeMode() const;
    void setRangeMode(int32_t mode);

    // Scalar parameters. Seconds; 0 while MIDI control is off.
    double smoothingTime() const;
    void setSmoothingTime(double seconds);
    // The controller's limits in display units, or the property's display
    // bounds while MIDI control is off.
    double displayLowerLimit() const;
    void setLowerLimit(double displayValue);
    double displayUpperLimit() const;
    void setUpperLimit(double displayValue);
    bool nonLinearScaleAvailable() const;
    bool usesNonLinearScale() const;
    void setUseNonLinearScale(bool useNonLinearScale);
    // The controller's curve (edit it between lock and unlock); null while
    // MIDI control is off.
    MidiMappingCurve* mappingCurve() const;

    // Trigger parameters; 8064 while MIDI control is off. At most 0x3FFF.
    int32_t triggerThreshold() const;
    void setTriggerThreshold(int32_t threshold);

    // Bool parameters; 8064 and false while MIDI control is off.
    int32_t boolThreshold() const;
    void setBoolThreshold(int32_t threshold);
    bool boolToggle() const;
    void setBoolToggle(bool toggle);
    bool boolInverted() const;
    void setBoolInverted(bool inverted);

    // The preset number's or a snapshot number's offset; 0 while MIDI control
    // is off.
    int32_t presetOrSnapshotOffset() const;
    void setPresetOrSnapshotOffset(int32_t offset);

private:
    ScalarMidiController& scalarControllerForSetting() const;
    TriggerMidiController& triggerControllerForSetting() const;
    BoolMidiController& boolControllerForSetting() const;
    ScalarMidiController* scalarController() const;
    BoolMidiController* boolController() const;

    bool modified_ = false;
    ParameterControlSources::TargetSources* target_;
    MidiController* midiController_ = nullptr;
    RangeMidiController* rangeController_ = nullptr;
    MidiMessageSpec loadedPrimarySpec_;
    MidiMessageSpec loadedSecondarySpec_;
    MidiMessageSpec editedPrimarySpec_;
    MidiMessageSpec editedSecondarySpec_;
    int32_t loadedRangeMode_ = 0;
    int32_t editedRangeMode_ = 0;
    // The controller loadFromController found, as saved; null when there was
    // none.
    std::unique_ptr<XmlMemento> loadedController_;
    bool loadedControllerDeleted_ = false;
};

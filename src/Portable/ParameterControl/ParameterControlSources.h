#pragma once

#include "Portable/ParameterControl/ParameterControlNotifiers.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <vector>

class AutomationController;
class AutomationControllerDispatcher;
class MidiController;
class MidiControllerDispatcher;
class PresetBank;
class Property;
class PropertyTable;
class SignalProcessor;
class XmlWriter;

// What the control sources of one contraption reach of it. Given by the
// contraption's constructor; everything pointed at outlives the sources.
struct ControlledContraption
{
    // The contraption itself, for the controllers that bind to it.
    SignalProcessor* contraption_ = nullptr;
    PropertyTable* propertyTable_ = nullptr;
    // The contraption's notifiers, which the targets' notifiers chain to.
    AutomationControllerNotifiers* automationNotifiers_ = nullptr;
    MidiControllerNotifiers* midiControllerNotifiers_ = nullptr;
    // The contraption's presets, which the preset number's controllers
    // recall; null leaves the preset number without controllers.
    PresetBank* presetBank_ = nullptr;
    // The dispatchers of the patch the contraption belongs to; null outside a
    // patch, where no controller of that kind can be made (saved ones are
    // then passed over when read).
    AutomationControllerDispatcher* automationDispatcher_ = nullptr;
    MidiControllerDispatcher* midiControllerDispatcher_ = nullptr;
};

// Everything that drives one contraption's parameters from outside its own
// editor: per parameter target (a property of its table, or its preset number)
// an optional automation controller and an optional MIDI controller. Every
// contraption owns one, created empty with it. The sources are connected to
// the patch's dispatchers only while active, that is while the contraption
// takes part in the running patch. Persisted as the "modulation-sources"
// element of the contraption.
//
// Thread: the GUI thread only. Registering and activating controllers take the
// dispatchers' locks inside the controllers; the audio thread sees a
// controller only between its registration (or activation) and its
// unregistration (or deactivation).
class ParameterControlSources
{
public:
    // The sources of one parameter target.
    class TargetSources
    {
    public:
        // propertyIndex: the index in the contraption's property table, or -1
        // for the preset number. The notifiers are chained to the
        // contraption's at once.
        TargetSources(const ControlledContraption& contraption, int32_t propertyIndex);
        ~TargetSources();

        TargetSources(const TargetSources&) = delete;
        TargetSources& operator=(const TargetSources&) = delete;

        int32_t propertyIndex() const { return propertyIndex_; }
        bool isActive() const { return active_; }

        // The target's property: the property at the index, or the shared
        // null property for the preset number. Not owned.
        Property* property() const;

        // Parents of the notifiers of the target's controllers.
        AutomationControllerNotifiers& automationNotifiers() { return automationNotifiers_; }
        MidiControllerNotifiers& midiControllerNotifiers() { return midiControllerNotifiers_; }

        // The target's controllers (owned by the target), or null.
        AutomationController* automationController() const { return automationController_.get(); }
        MidiController* midiController() const { return midiController_.get(); }

        // The operations below need a live target (assertion "active_").

        // Creates the target's automation controller and registers it,
        // announcing the new automation; nothing when it has one, or when
        // none can be made for the target (a property type that cannot be
        // automated, or no patch).
        void enableAutomation();
        // As enableAutomation, but the new controller first reads its saved
        // state from an "automation-controller" element. Undo of removing
        // automation uses it.
        void enableAutomationFromXml(const InstancePtr<DOM::Element>& automationControllerElement);
        // Unregisters the automation controller, announcing its removal, and
        // deletes it together with its lane; nothing without one.
        void disableAutomation();
        // Creates the MIDI controller and activates it; nothing when the
        // target has one or none can be made for it.
        void enableMidiControl();
        // As enableMidiControl, but the new controller first reads its saved
        // settings from a "midi-controller" element.
        void enableMidiControlFromXml(const InstancePtr<DOM::Element>& midiControllerElement);
        // Deactivates the MIDI controller and deletes it; nothing without one.
        void disableMidiControl();

    private:
        friend class ParameterControlSources;

        // Make the controller when there is none; false when none can be made
        // for the target. Neither registers nor activates it.
        bool createAutomationController();
        bool createMidiController();

        void activate();
        void deactivate();
        void removeControllers();
        // The target must be inactive (assertion "!active_").
        void readXml(const InstancePtr<DOM::Element>& element);
        void writeXml(XmlWriter& writer);

        // Declared before the controllers, which chain their notifiers to
        // these: the MIDI controller goes first, then the automation
        // controller, then the notifiers.
        AutomationControllerNotifiers automationNotifiers_;
        MidiControllerNotifiers midiControllerNotifiers_;
        const ControlledContraption& contraption_;
        int32_t propertyIndex_;
        std::unique_ptr<AutomationController> automationController_;
        std::unique_ptr<MidiController> midiController_;
        bool active_ = false;
    };

    static const char* tagName() { return "modulation-sources"; }

    // The contraption's parts must outlive the sources.
    explicit ParameterControlSources(const ControlledContraption& contraption);
    // The sources must be inactive (assertion "active_ == false").
    ~ParameterControlSources();

    ParameterControlSources(const ParameterControlSources&) = delete;
    ParameterControlSources& operator=(const ParameterControlSources&) = delete;

    bool isActive() const { return active_; }

    TargetSources& presetTarget() { return presetTarget_; }

    // Whether the property targets exist, and how many there are (0 until
    // they exist).
    bool hasPropertyTargets() const { return propertyTargetsExist_; }
    int32_t propertyTargetCount() const { return static_cast<int32_t>(propertyTargets_.size()); }
    // index in [0, propertyTargetCount()).
    TargetSources& propertyTarget(int32_t index);

    // Creates one target per property of the contraption's table (counted
    // now), unless they exist; new targets are activated at once when the
    // sources are active. Called before a property target is addressed.
    void ensurePropertyTargets();

    // Joins the running patch: the preset target, then the property targets
    // in index order. Must be inactive (assertion "active_ == false").
    void activate();
    // Leaves it: the property targets in reverse order, then the preset
    // target; controllers are kept. Must be active (assertion "active_ == true").
    void deactivate();
    // Disables MIDI control and automation of every target: the property
    // targets in index order, then the preset target. Must be active.
    void removeAllControllers();

    // Reads a "modulation-sources" element; the sources must be inactive.
    // Elements that address no target are skipped without a message.
    void readXml(const InstancePtr<DOM::Element>& modulationSourcesElement);
    // Writes the "modulation-sources" element, also when no target has a
    // controller.
    void writeXml(XmlWriter& writer);

    // The index of the property a "property-sources" element addresses:
    // "property-index" when it is a valid index and "property-name" is empty
    // or names that property; else the property named by "property-name";
    // else a valid "property-index"; else -1 (the element is ignored).
    int32_t propertyIndexAddressedBy(const InstancePtr<DOM::Element>& propertySourcesElement) const;

private:
    ControlledContraption contraption_;
    bool active_ = false;
    TargetSources presetTarget_;
    bool propertyTargetsExist_ = false;
    std::vector<std::unique_ptr<TargetSources>> propertyTargets_;
};

/*
 * Makes, connects, saves and restores the automation and MIDI controllers of one contraption, held
 * in one target for its preset number and one for each property counted. Enabling a controller on
 * an active target makes it and joins it to its dispatcher in one step. Reading XML needs inactive
 * sources and just builds the controllers; the next activate() joins them. Deactivating takes them
 * out of the dispatchers but keeps them, while disabling also deletes them. The property targets
 * are made on first need, and the targets all refer to the one ControlledContraption copy that
 * ParameterControlSources holds.
 */
#include "Portable/ParameterControl/ParameterControlSources.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/Automation/PresetAutomationController.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/PresetMidiController.h"
#include "Portable/ParameterControl/Midi/PropertyMidiController.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <string>
#include <utility>

namespace {

// The property index of the preset number's target.
constexpr int32_t kPresetTargetIndex = -1;

// Used for both writing and reading. The reader skips element names it does not know, so changing
// a tag silently drops the mappings in existing documents.
const char* const presetSourcesTag = "preset-sources";
const char* const propertySourcesTag = "property-sources";

} // namespace

// ---- TargetSources ----------------------------------------------------------------

ParameterControlSources::TargetSources::TargetSources(const ControlledContraption& contraption,
                                                      int32_t propertyIndex)
    : contraption_(contraption), propertyIndex_(propertyIndex)
{
    // The two notifier sets belong to the target and not to its controllers, so a listener
    // attached here stays attached while controllers are made and deleted. A null parent leaves
    // the set unchained.
    automationNotifiers_.chainTo(contraption.automationNotifiers_);
    midiControllerNotifiers_.chainTo(contraption.midiControllerNotifiers_);
}

// The members go in reverse order: the MIDI controller, the automation
// controller, then the notifiers they chain to.
ParameterControlSources::TargetSources::~TargetSources() = default;

Property* ParameterControlSources::TargetSources::property() const
{
    // The preset number has no property of its own. The create methods therefore branch on the
    // index before they call property(), or they would bind a controller to the shared null
    // property.
    if (propertyIndex_ < 0)
        return &nullProperty();
    return contraption_.propertyTable_->rep().property(propertyIndex_);
}

bool ParameterControlSources::TargetSources::createAutomationController()
{
    // An existing controller counts as success. readXml relies on this to read new settings into a
    // controller kept from an earlier activation.
    if (automationController_)
        return true;
    AutomationControllerDispatcher* dispatcher = contraption_.automationDispatcher_;
    if (dispatcher == nullptr)
        return false;
    if (propertyIndex_ < 0) {
        if (contraption_.presetBank_ == nullptr)
            return false;
        automationController_ =
            createPresetAutomationController(&automationNotifiers_, *dispatcher, *contraption_.presetBank_);
    } else {
        automationController_ =
            createPropertyAutomationController(*dispatcher, *property(), &automationNotifiers_);
    }
    // A property type that cannot be automated yields no controller. The pointer is then still
    // null and the target is unchanged, so callers must test the result before using it.
    return automationController_ != nullptr;
}

bool ParameterControlSources::TargetSources::createMidiController()
{
    if (midiController_)
        return true;
    MidiControllerDispatcher* dispatcher = contraption_.midiControllerDispatcher_;
    if (dispatcher == nullptr)
        return false;
    // The same split as for automation: the preset number needs a preset bank, while a property
    // goes to the factory, whose result may be null.
    if (propertyIndex_ < 0) {
        if (contraption_.presetBank_ == nullptr)
            return false;
        midiController_ = std::make_unique<PresetMidiController>(*dispatcher, *contraption_.presetBank_,
                                                                 &midiControllerNotifiers_);
    } else {
        midiController_ = createPropertyMidiController(*dispatcher, *property(), &midiControllerNotifiers_);
    }
    return midiController_ != nullptr;
}

void ParameterControlSources::TargetSources::enableAutomation()
{
    VL_ASSERT_MSG(active_, "active_");
    if (automationController_)
        return;
    // True announces a newly created automation; activate() passes false because it merely rejoins
    // one that already exists.
    if (createAutomationController())
        automationController_->registerWithDispatcher(true);
}

void ParameterControlSources::TargetSources::enableAutomationFromXml(
    const InstancePtr<DOM::Element>& automationControllerElement)
{
    VL_ASSERT_MSG(active_, "active_");
    // An existing controller wins: the element is then not read, and the current settings stay as
    // they are.
    if (automationController_)
        return;
    if (!createAutomationController())
        return;
    // Read before registering, so that the audio thread never plays the lane
    // half restored.
    automationController_->readXml(automationControllerElement);
    automationController_->registerWithDispatcher(true);
}

void ParameterControlSources::TargetSources::disableAutomation()
{
    VL_ASSERT_MSG(active_, "active_");
    if (!automationController_)
        return;
    // The pointer is cleared first, so that listeners of the removal no
    // longer find the controller on the target.
    std::unique_ptr<AutomationController> controller = std::move(automationController_);
    // The local pointer keeps the controller alive during the call and deletes it on return. True
    // announces that the automation is removed, unlike the false in deactivate(), after which the
    // controller is kept.
    controller->unregisterFromDispatcher(true);
}

void ParameterControlSources::TargetSources::enableMidiControl()
{
    VL_ASSERT_MSG(active_, "active_");
    if (midiController_)
        return;
    if (createMidiController())
        midiController_->activate();
}

void ParameterControlSources::TargetSources::enableMidiControlFromXml(
    const InstancePtr<DOM::Element>& midiControllerElement)
{
    VL_ASSERT_MSG(active_, "active_");
    if (midiController_)
        return;
    if (!createMidiController())
        return;
    // Read before activating, so that no incoming message meets the
    // controller half restored.
    midiController_->readXml(midiControllerElement);
    midiController_->activate();
}

void ParameterControlSources::TargetSources::disableMidiControl()
{
    VL_ASSERT_MSG(active_, "active_");
    if (!midiController_)
        return;
    // Moved out first, as in disableAutomation(): midiController() already returns null while
    // deactivate() runs, and the controller is deleted on return.
    std::unique_ptr<MidiController> controller = std::move(midiController_);
    controller->deactivate();
}

void ParameterControlSources::TargetSources::activate()
{
    if (automationController_)
        automationController_->registerWithDispatcher(false);
    if (midiController_)
        midiController_->activate();
    // Set last here and cleared first in deactivate(), so isActive() is false while controllers
    // join or leave. The enable and disable operations assert if they are called in between.
    active_ = true;
}

void ParameterControlSources::TargetSources::deactivate()
{
    active_ = false;
    // Both controllers are kept, settings and all, for the next activation.
    if (automationController_)
        automationController_->unregisterFromDispatcher(false);
    if (midiController_)
        midiController_->deactivate();
}

void ParameterControlSources::TargetSources::removeControllers()
{
    // Both calls assert that the target is active and do nothing for a controller that does not
    // exist, so this also suits a target that has just one or none.
    disableMidiControl();
    disableAutomation();
}

void ParameterControlSources::TargetSources::readXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(!active_, "!active_");
    VL_ASSERT(element);

    // These flags record what this element supplied. The pointers cannot tell, since they may hold
    // controllers from before the read.
    bool automationRead = false;
    bool midiAccepted = false;
    const InstancePtr<DOM::NodeList> children = element->getChildNodes();
    const int32_t length = children->getLength();
    for (int32_t i = 0; i < length; ++i) {
        const InstancePtr<DOM::Node> child = children->item(i);
        if (!child || child->getNodeType() != DOM::Node::ELEMENT_NODE)
            continue;
        const InstancePtr<DOM::Element> controllerElement = child.castToElement();
        const std::string name = controllerElement->getNodeName();
        if (name == AutomationController::elementName) {
            // The first automation element read wins and later ones are ignored.
            if (!automationRead && createAutomationController()) {
                automationController_->readXml(controllerElement);
                automationRead = true;
            }
        } else if (name == MidiController::elementName) {
            if (!midiAccepted && createMidiController()) {
                midiController_->readXml(controllerElement);
                // A MIDI element without a message does not count, so a later one is read into the
                // same controller. Of two elements, the first without a message and the second
                // with one, the second decides the mapping.
                midiAccepted = midiController_->hasMessageSpec();
            }
        }
    }
    // The element is the whole saved state of the target: what it does not
    // hold goes, and a mapping without a message kind is never kept.
    if (!automationRead)
        automationController_.reset();
    if (!midiAccepted)
        midiController_.reset();
}

void ParameterControlSources::TargetSources::writeXml(XmlWriter& writer)
{
    // A target without controllers leaves no trace in the document, which keeps the element small
    // for contraptions with many unmapped properties.
    if (!automationController_ && !midiController_)
        return;
    if (propertyIndex_ < 0) {
        writer.beginElement(presetSourcesTag);
    } else {
        writer.beginElement(propertySourcesTag);
        // The name finds the property again after properties have been
        // reordered between versions; the index serves when it was renamed.
        writer.stringAttribute("property-name", property()->name());
        writer.longAttribute("property-index", propertyIndex_);
    }
    writer.closeStartTag();
    if (automationController_)
        automationController_->writeXml(writer);
    if (midiController_)
        midiController_->writeXml(writer);
    writer.endElement();
}

// ---- ParameterControlSources ------------------------------------------------------

ParameterControlSources::ParameterControlSources(const ControlledContraption& contraption)
    : contraption_(contraption), presetTarget_(contraption_, kPresetTargetIndex)
{
    // The table is used later without a null test. The preset target is built from the member and
    // not from the argument because targets keep a reference; contraption_ must therefore stay
    // declared before presetTarget_.
    VL_ASSERT(contraption_.propertyTable_ != nullptr);
}

ParameterControlSources::~ParameterControlSources()
{
    // This destructor unregisters nothing itself; deactivate() must already have taken the
    // controllers out of the dispatchers.
    VL_ASSERT_MSG(active_ == false, "active_ == false");
    // The property targets go first, then the preset target (a member).
    propertyTargets_.clear();
}

ParameterControlSources::TargetSources& ParameterControlSources::propertyTarget(int32_t index)
{
    VL_ASSERT(index >= 0 && index < propertyTargetCount());
    return *propertyTargets_[static_cast<std::size_t>(index)];
}

void ParameterControlSources::ensurePropertyTargets()
{
    // A flag and not an empty vector marks the work as done, because a table without properties
    // also leaves the vector empty.
    if (propertyTargetsExist_)
        return;
    const int32_t count = contraption_.propertyTable_->rep().propertyCount();
    propertyTargets_.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Targets can be neither copied nor moved, so the vector holds pointers.
        propertyTargets_.push_back(std::make_unique<TargetSources>(contraption_, i));
        // A new target has no controllers yet; this just sets its active flag, without which
        // enabling one would assert.
        if (active_)
            propertyTargets_.back()->activate();
    }
    propertyTargetsExist_ = true;
}

void ParameterControlSources::activate()
{
    VL_ASSERT_MSG(active_ == false, "active_ == false");
    presetTarget_.activate();
    for (auto& target : propertyTargets_)
        target->activate();
    active_ = true;
}

void ParameterControlSources::deactivate()
{
    VL_ASSERT_MSG(active_ == true, "active_ == true");
    for (auto target = propertyTargets_.rbegin(); target != propertyTargets_.rend(); ++target)
        (*target)->deactivate();
    presetTarget_.deactivate();
    active_ = false;
}

void ParameterControlSources::removeAllControllers()
{
    VL_ASSERT_MSG(active_, "active_");
    // The targets themselves remain and stay active, so controllers can be enabled on them again.
    for (auto& target : propertyTargets_)
        target->removeControllers();
    presetTarget_.removeControllers();
}

int32_t ParameterControlSources::propertyIndexAddressedBy(const InstancePtr<DOM::Element>& element) const
{
    // Both attributes come from documents: anything may be in them.
    const int32_t index = attributeAsLong(element, "property-index", -1);
    const std::string name = attributeAsString(element, "property-name");
    PropertyTableRep& rep = contraption_.propertyTable_->rep();
    const int32_t count = rep.propertyCount();
    // Take five properties and an element with index 2 and name "gain". If "gain" is now at 4, the
    // result is 4; if no property has that name, it is 2. With index 9 and an unknown name it is
    // -1.
    const bool indexIsValid = index >= 0 && index < count;

    if (indexIsValid && (name.empty() || name == rep.property(index)->name()))
        return index;
    if (!name.empty()) {
        // Properties may have been reordered since the document was written;
        // the name then finds the property that moved.
        const Property* named = rep.findProperty(name);
        // Both a null pointer and the shared null property mean that the name was not found.
        if (named != nullptr && named != &nullProperty()) {
            const int32_t namedIndex = named->index();
            // Looking the index up again proves that it leads back to the same property before the
            // caller uses it to pick a target.
            if (namedIndex >= 0 && namedIndex < count && rep.property(namedIndex) == named)
                return namedIndex;
        }
    }
    return indexIsValid ? index : -1;
}

void ParameterControlSources::readXml(const InstancePtr<DOM::Element>& modulationSourcesElement)
{
    VL_ASSERT_MSG(!active_, "!active_");
    VL_ASSERT_MSG(modulationSourcesElement && modulationSourcesElement->getNodeName().compare(tagName()) == 0,
                  "modulationSourcesElement->getNodeName().compare( tagName() ) == 0");

    // Targets that no element addresses keep the controllers they have. When two elements address
    // the same target, the later one replaces the result of the earlier.
    const InstancePtr<DOM::NodeList> children = modulationSourcesElement->getChildNodes();
    const int32_t length = children->getLength();
    for (int32_t i = 0; i < length; ++i) {
        const InstancePtr<DOM::Node> child = children->item(i);
        if (!child || child->getNodeType() != DOM::Node::ELEMENT_NODE)
            continue;
        const InstancePtr<DOM::Element> element = child.castToElement();
        const std::string name = element->getNodeName();
        if (name == presetSourcesTag) {
            presetTarget_.readXml(element);
        } else if (name == propertySourcesTag) {
            const int32_t index = propertyIndexAddressedBy(element);
            if (index < 0)
                continue;
            // Made after the index test, so a document whose elements address no property creates
            // no property targets.
            ensurePropertyTargets();
            // Targets made earlier for a table that has grown since do not
            // reach the newer properties.
            if (index < propertyTargetCount())
                propertyTarget(index).readXml(element);
        }
    }
}

void ParameterControlSources::writeXml(XmlWriter& writer)
{
    writer.beginElement(tagName());
    writer.closeStartTag();
    presetTarget_.writeXml(writer);
    // Before ensurePropertyTargets() has run this loop is empty, and writing does not create the
    // targets.
    for (auto& target : propertyTargets_)
        target->writeXml(writer);
    writer.endElement();
}

#include "Portable/ParameterControl/ParameterControlSources.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <string>

namespace {

const char* const presetSourcesTag = "preset-sources";
const char* const propertySourcesTag = "property-sources";

} // namespace

// ---- TargetSources ----------------------------------------------------------------

ParameterControlSources::TargetSources::TargetSources(const ControlledContraption& contraption,
                                                      int32_t propertyIndex)
    : contraption_(contraption), propertyIndex_(propertyIndex)
{
    automationNotifiers_.chainTo(contraption.automationNotifiers_);
    midiControllerNotifiers_.chainTo(contraption.midiControllerNotifiers_);
}

// Controllers: the MIDI controller is deleted here, then the automation
// controller, before the notifiers they chain to.
ParameterControlSources::TargetSources::~TargetSources() = default;

Property* ParameterControlSources::TargetSources::property() const
{
    if (propertyIndex_ < 0)
        return &nullProperty();
    return contraption_.propertyTable_->rep().property(propertyIndex_);
}

void ParameterControlSources::TargetSources::activate()
{
    // Controllers: the automation controller registers with its dispatcher
    // here without announcement, and the MIDI controller is activated.
    active_ = true;
}

void ParameterControlSources::TargetSources::deactivate()
{
    active_ = false;
    // Controllers: the automation controller unregisters from its dispatcher
    // here without announcement, and the MIDI controller is deactivated. Both
    // are kept for the next activation.
}

void ParameterControlSources::TargetSources::removeControllers()
{
    // Disabling MIDI control and automation is only allowed on a live target.
    VL_ASSERT_MSG(active_, "active_");
    // Controllers: disableMidiControl, then disableAutomation, go here.
}

void ParameterControlSources::TargetSources::readXml(const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT_MSG(!active_, "!active_");
    VL_ASSERT(element);
    // Controllers: the "automation-controller" and "midi-controller" children
    // are read here, and controllers the element does not provide are deleted.
    // Until those controller kinds exist the children are passed over, so a
    // document that carries automation or MIDI mappings loads without them.
}

void ParameterControlSources::TargetSources::writeXml(XmlWriter&)
{
    // Controllers: a target that holds a controller writes "preset-sources"
    // or "property-sources" here ("property-name", then "property-index")
    // with the automation controller's element, then the MIDI controller's. A
    // target without controllers, which is every target until those
    // controller kinds exist, writes nothing.
}

// ---- ParameterControlSources ------------------------------------------------------

ParameterControlSources::ParameterControlSources(const ControlledContraption& contraption)
    : contraption_(contraption), presetTarget_(contraption_, -1)
{
    VL_ASSERT(contraption_.propertyTable_ != nullptr);
}

ParameterControlSources::~ParameterControlSources()
{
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
    if (propertyTargetsExist_)
        return;
    const int32_t count = contraption_.propertyTable_->rep().propertyCount();
    propertyTargets_.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        propertyTargets_.push_back(std::make_unique<TargetSources>(contraption_, i));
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
    const bool indexIsValid = index >= 0 && index < count;

    if (indexIsValid && (name.empty() || name == rep.property(index)->name()))
        return index;
    if (!name.empty()) {
        // Properties may have been reordered since the document was written;
        // the name then finds the property that moved.
        const Property* named = rep.findProperty(name);
        if (named != nullptr && named != &nullProperty()) {
            const int32_t namedIndex = named->index();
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
    for (auto& target : propertyTargets_)
        target->writeXml(writer);
    writer.endElement();
}

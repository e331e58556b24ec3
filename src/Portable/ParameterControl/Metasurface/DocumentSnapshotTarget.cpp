/*
 * Keeps, for the contraptions of a document, which of their properties a snapshot covers, and
 * reads and writes those flags as XML. A document target owns one contraption target per joined
 * contraption, and that one holds an entry with an enable flag for each property that qualifies.
 * Contraption targets report flag edits through the document target's about-to-change and changed
 * notifiers, so listeners need to register in one place. Entries are numbered separately from
 * properties, and the XML uses property indices.
 */
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/Document.h"
#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>

namespace {

// The three elements nest in this order, and reading and writing share the names, so changing one
// makes masks in existing documents unreadable.
const char* const documentMaskTag = "document-snapshot-restore-mask";
const char* const contraptionMaskTag = "contraption-snapshot-restore-mask";
const char* const propertyMaskTag = "property-snapshot-restore-mask";

} // namespace

// ---- ContraptionSnapshotTarget ----------------------------------------------------------

bool ContraptionSnapshotTarget::isSnapshottable(const Property& property)
{
    // Controllable properties of the four listed types qualify; any other type is left out even
    // when it is controllable.
    if (!property.isControllable())
        return false;
    switch (property.typeCode()) {
    case boolPropertyType:
    case intPropertyType:
    case doublePropertyType:
    case rangePropertyType:
        return true;
    default:
        return false;
    }
}

// Collects the qualifying properties once, in table order and enabled at first. The entries point
// at the contraption's own properties, so the contraption has to outlive this target.
ContraptionSnapshotTarget::ContraptionSnapshotTarget(SignalProcessor& contraption,
                                                     DocumentSnapshotTarget& parent)
    : target_(parent), contraption_(contraption)
{
    PropertyTableRep& rep = contraption.propertyTable().rep();
    const int32_t count = rep.propertyCount();
    for (int32_t i = 0; i < count; ++i) {
        Property* property = rep.property(i);
        if (isSnapshottable(*property))
            properties_.push_back({true, property});
    }
    // Links the notifiers to the parent's, so that a listener on the document target hears of
    // additions and removals of its contraptions.
    addedNotifier_.parent_ = &parent.contraptionTargetAddedNotifier();
    aboutToBeRemovedNotifier_.parent_ = &parent.contraptionTargetRemovedNotifier();
}

ContraptionSnapshotTarget::~ContraptionSnapshotTarget() = default;

std::string ContraptionSnapshotTarget::contraptionName() const
{
    return contraption_.name();
}

// Takes an entry number, not a property index. If property 1 of three does not qualify, property 2
// is entry 1.
const SnapshottableProperty& ContraptionSnapshotTarget::entry(int32_t entry) const
{
    VL_ASSERT(entry >= 0 && entry < snapshottablePropertiesCount());
    return properties_[static_cast<std::size_t>(entry)];
}

// Turns a property index into an entry number by a linear search. A property without an entry
// gives -2, so callers should test for a negative result and not for -1.
int32_t ContraptionSnapshotTarget::indexOfProperty(int32_t propertyIndex) const
{
    for (std::size_t i = 0; i < properties_.size(); ++i)
        if (properties_[i].property->index() == propertyIndex)
            return static_cast<int32_t>(i);
    return -2;
}

bool ContraptionSnapshotTarget::allPropertiesEnabled() const
{
    return std::all_of(properties_.begin(), properties_.end(), [](const auto& p) { return p.enabled; });
}

// Not the opposite of allPropertiesEnabled: with mixed flags both are false, and with no entries
// both are true.
bool ContraptionSnapshotTarget::allPropertiesDisabled() const
{
    return std::none_of(properties_.begin(), properties_.end(), [](const auto& p) { return p.enabled; });
}

// Sends its notification pair even when no flag changes, and unlike setPropertyEnabled does not
// mark the document modified.
void ContraptionSnapshotTarget::setAllPropertiesEnabled(bool enabled)
{
    target_.aboutToChangeNotifier().notify(Notification<DocumentSnapshotTarget>(&target_));
    for (SnapshottableProperty& p : properties_)
        p.enabled = enabled;
    target_.changedNotifier().notify(Notification<DocumentSnapshotTarget>(&target_));
}

void ContraptionSnapshotTarget::setPropertyEnabled(int32_t entry, bool enabled)
{
    VL_ASSERT(entry >= 0 && entry < snapshottablePropertiesCount());
    // Sent before the write so that listeners can still read the old flag.
    target_.aboutToChangeNotifier().notify(Notification<DocumentSnapshotTarget>(&target_));
    properties_[static_cast<std::size_t>(entry)].enabled = enabled;
    target_.changedNotifier().notify(Notification<DocumentSnapshotTarget>(&target_));
    target_.markDocumentModified();
}

// Entries that the element does not mention keep their flags. The index in the file goes through
// the table's mapping first, and one that maps to nothing, or to a property without an entry, is
// skipped. A missing "restore" counts as true. Nothing is sent.
void ContraptionSnapshotTarget::readRestoreMaskXml(const InstancePtr<DOM::Element>& element)
{
    PropertyTableRep& rep = contraption_.propertyTable().rep();
    for (ChildElementIterator i(element, propertyMaskTag); i.current(); i.next()) {
        const int32_t fileIndex = attributeAsLong(i.current(), "property-index", -1);
        const int32_t propertyIndex = rep.mapDocumentFilePropertyIndex(fileIndex);
        if (propertyIndex < 0)
            continue;
        const int32_t found = indexOfProperty(propertyIndex);
        if (found < 0)
            continue;
        properties_[static_cast<std::size_t>(found)].enabled = attributeAsBool(i.current(), "restore", true);
    }
}

// Writes disabled and enabled entries alike, under the property's index and not the entry number,
// as readRestoreMaskXml expects.
void ContraptionSnapshotTarget::writeRestoreMaskXml(XmlWriter& writer) const
{
    writer.beginElement(contraptionMaskTag);
    writer.stringAttribute("contraption-name", contraptionName());
    for (const SnapshottableProperty& p : properties_) {
        writer.beginEmptyElement(propertyMaskTag);
        writer.longAttribute("property-index", p.property->index());
        writer.boolAttribute("restore", p.enabled);
        writer.endElement();
    }
    writer.endElement();
}

// ---- DocumentSnapshotTarget -------------------------------------------------------------

DocumentSnapshotTarget::DocumentSnapshotTarget(Document* document) : document_(document) {}

DocumentSnapshotTarget::~DocumentSnapshotTarget() = default;

void DocumentSnapshotTarget::markDocumentModified()
{
    if (document_ != nullptr)
        document_->setModified();
}

ContraptionSnapshotTarget* DocumentSnapshotTarget::contraptionTargetAt(int32_t index) const
{
    VL_ASSERT(index >= 0 && index < count());
    return contraptionTargets_[static_cast<std::size_t>(index)].get();
}

int32_t DocumentSnapshotTarget::indexOfContraptionTarget(const ContraptionSnapshotTarget* target) const
{
    for (std::size_t i = 0; i < contraptionTargets_.size(); ++i)
        if (contraptionTargets_[i].get() == target)
            return static_cast<int32_t>(i);
    return -1;
}

// Compares addresses, so two contraptions of the same name are told apart here, unlike in
// findByContraptionName.
int32_t DocumentSnapshotTarget::indexOfContraption(const SignalProcessor* contraption) const
{
    for (std::size_t i = 0; i < contraptionTargets_.size(); ++i)
        if (&contraptionTargets_[i]->contraption() == contraption)
            return static_cast<int32_t>(i);
    return -1;
}

ContraptionSnapshotTarget* DocumentSnapshotTarget::findByContraptionName(const std::string& name) const
{
    for (const auto& target : contraptionTargets_)
        if (target->contraption().name() == name)
            return target.get();
    return nullptr;
}

// Does not check whether the contraption already has a target. Listeners are told after the
// append, so they can look up its index. The returned pointer stays valid while the vector grows,
// because the vector holds pointers.
ContraptionSnapshotTarget* DocumentSnapshotTarget::addContraption(SignalProcessor& contraption)
{
    contraptionTargets_.push_back(std::make_unique<ContraptionSnapshotTarget>(contraption, *this));
    ContraptionSnapshotTarget* target = contraptionTargets_.back().get();
    target->addedNotifier().notify(Notification<ContraptionSnapshotTarget>(target));
    return target;
}

int32_t DocumentSnapshotTarget::removeContraption(SignalProcessor& contraption)
{
    const int32_t index = indexOfContraption(&contraption);
    if (index < 0) {
        VL_ASSERT_MSG(false, "false");
        return 0;
    }
    ContraptionSnapshotTarget* target = contraptionTargets_[static_cast<std::size_t>(index)].get();
    // Sent while the target is still in the vector, so its index can be looked up. The erase then
    // moves later targets down: removing index 1 of four turns 2 and 3 into 1 and 2.
    target->aboutToBeRemovedNotifier().notify(Notification<ContraptionSnapshotTarget>(target));
    contraptionTargets_.erase(contraptionTargets_.begin() + index);
    return index;
}

// Every contraption target also sends its own pair through the same notifiers, nested in this one.
// With two targets listeners get about-to-change three times and changed three times, and the last
// changed comes when the whole edit is done.
void DocumentSnapshotTarget::setAllPropertiesEnabled(bool enabled)
{
    aboutToChangeNotifier_.notify(Notification<DocumentSnapshotTarget>(this));
    for (const auto& target : contraptionTargets_)
        target->setAllPropertiesEnabled(enabled);
    changedNotifier_.notify(Notification<DocumentSnapshotTarget>(this));
}

void DocumentSnapshotTarget::readRestoreMaskXml(const InstancePtr<DOM::Element>& element)
{
    const InstancePtr<DOM::Element> mask = findDescendantElement(element, documentMaskTag);
    if (!mask)
        return;
    // Matching is by name, so the order of the masks in the file need not be that of the targets.
    // Targets without a mask keep their flags.
    for (ChildElementIterator i(mask, contraptionMaskTag); i.current(); i.next())
        if (ContraptionSnapshotTarget* target =
                findByContraptionName(attributeAsString(i.current(), "contraption-name")))
            target->readRestoreMaskXml(i.current());
}

void DocumentSnapshotTarget::writeRestoreMaskXml(XmlWriter& writer) const
{
    writer.beginElement(documentMaskTag);
    for (const auto& target : contraptionTargets_)
        target->writeRestoreMaskXml(writer);
    writer.endElement();
}

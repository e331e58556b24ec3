/*
 * Stores parameter values per contraption and moves them between live properties, memory and XML.
 * A document snapshot keeps one pointer per contraption target, at the same index as in the
 * target, and each contraption snapshot keeps one value pair per entry; a null pointer means
 * nothing is stored. capture fills both levels from the properties, while readXml captures first
 * and then overwrites what the element names. Adding or removing a contraption target must be
 * matched by appendNullContraptionSnapshot or removeContraptionSnapshot, or the indices no longer
 * pair up. The setters and capture notify first and then mark the document modified; readXml does
 * neither.
 */
#include "Portable/ParameterControl/Metasurface/DocumentSnapshot.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Metasurface/ContraptionSnapshot.h"
#include "Portable/ParameterControl/Metasurface/ContraptionSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotTarget.h"
#include "Portable/ParameterControl/Metasurface/SnapshotColourRandom.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/PropertyValueXml.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

namespace {

const char* const contraptionSnapshotTag = "contraption-snapshot";
const char* const propertySnapshotTag = "property-snapshot";

// Selects by type code and then casts to the typed property to read it. True becomes {1, 0}, the
// int 7 becomes {7, 0} and a range from 0.25 to 0.5 becomes {0.25, 0.5}. A type not listed or a
// failed cast gives {0, 0}. An int32_t fits into a double exactly, so nothing is lost.
PropertySnapshot currentValue(const Property& property)
{
    switch (property.typeCode()) {
    case boolPropertyType:
        if (const auto* p = dynamic_cast<const BoolProperty*>(&property))
            return {p->value() ? 1.0 : 0.0, 0.0};
        break;
    case intPropertyType:
        if (const auto* p = dynamic_cast<const IntProperty*>(&property))
            return {static_cast<double>(p->value()), 0.0};
        break;
    case doublePropertyType:
        if (const auto* p = dynamic_cast<const DoubleProperty*>(&property))
            return {p->value(), 0.0};
        break;
    case rangePropertyType:
        if (const auto* p = dynamic_cast<const RangeProperty*>(&property)) {
            const Range range = p->value();
            return {static_cast<double>(range.low), static_cast<double>(range.high)};
        }
        break;
    default:
        break;
    }
    return {};
}

// Reads the typed value below a "property-snapshot" element into the value of
// an entry; numbers come from a document and are clamped into the
// property's range.
void readPropertySnapshot(const InstancePtr<DOM::Element>& element, const Property& property,
                          PropertySnapshot& snapshot)
{
    // The bounds for clamping come from here; the bool case needs none. Without them, or when the
    // element cannot be read, the snapshot keeps what it held, so the caller must have filled it
    // beforehand.
    const auto* scalar = dynamic_cast<const ScalarProperty*>(&property);
    switch (property.typeCode()) {
    case boolPropertyType: {
        bool value = false;
        if (readBoolValueXml(element, &value))
            snapshot = {value ? 1.0 : 0.0, 0.0};
        break;
    }
    case intPropertyType: {
        int32_t value = 0;
        if (scalar != nullptr && readIntValueXml(element, &value))
            snapshot = {
                static_cast<double>(clampToPropertyRange(value, scalar->minimum(), scalar->maximum())), 0.0};
        break;
    }
    case doublePropertyType: {
        double value = 0.0;
        if (scalar != nullptr && readDoubleValueXml(element, &value))
            snapshot = {clampToPropertyRange(value, scalar->minimum(), scalar->maximum()), 0.0};
        break;
    }
    case rangePropertyType: {
        Range value;
        if (scalar != nullptr && readRangeValueXml(element, &value)) {
            const Range clamped = clampToPropertyRange(value, scalar->minimum(), scalar->maximum());
            snapshot = {static_cast<double>(clamped.low), static_cast<double>(clamped.high)};
        }
        break;
    }
    default:
        break;
    }
}

// Identifies the value by the property's table index, not by its entry position, because that is
// what readXml maps back to an entry.
void writePropertySnapshot(XmlWriter& writer, const Property& property, const PropertySnapshot& snapshot)
{
    writer.beginElement(propertySnapshotTag);
    writer.longAttribute("property-index", property.index());
    switch (property.typeCode()) {
    case boolPropertyType:
        PropertyValueXml<PropertyType<boolPropertyType, bool>>::write(writer, snapshot.first >= 0.5);
        break;
    case intPropertyType:
        PropertyValueXml<PropertyType<intPropertyType, int32_t>>::write(writer,
                                                                        static_cast<int32_t>(snapshot.first));
        break;
    case doublePropertyType:
        writeDoubleElement(writer, snapshot.first);
        break;
    case rangePropertyType:
        writeRangeValueXml(writer,
                           Range{static_cast<float>(snapshot.first), static_cast<float>(snapshot.second)});
        break;
    default:
        break;
    }
    writer.endElement();
}

} // namespace

// ---- Colours ----------------------------------------------------------------------

int32_t SnapshotColourRandom::next()
{
    // One linear congruential step. The result drops the low 16 bits, which repeat after short
    // periods in such a generator, and keeps the next 15, so it lies in 0 to 32767. From state 1
    // the new state is 1103527590 and the result 16838.
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int32_t>((state_ / 65536u) % 32768u);
}

// The local static is built once, on the first call, even if threads meet there. next() takes no
// lock, however, so two threads must not draw from it at the same time.
SnapshotColourRandom& SnapshotColourRandom::shared()
{
    static SnapshotColourRandom random;
    return random;
}

// A draw of 0 gives a component of 0.6 and a draw equal to maximum gives 1, so the colours are
// light. Separate statements fix the order of the draws as red, green, blue; as arguments of one
// call their order would be unspecified.
Colour randomSnapshotColour(SnapshotColourRandom& random)
{
    const auto component = [&random] {
        const float unit =
            static_cast<float>(static_cast<double>(random.next()) / SnapshotColourRandom::maximum);
        return static_cast<float>(unit * 0.4 + 0.6);
    };
    Colour colour;
    colour.red = component();
    colour.green = component();
    colour.blue = component();
    return colour;
}

// ---- ContraptionSnapshot ------------------------------------------------------------

ContraptionSnapshot::ContraptionSnapshot(const ContraptionSnapshotTarget& target)
    : propertySnapshots_(static_cast<std::size_t>(target.snapshottablePropertiesCount()))
{
    VL_ASSERT_MSG(size() == target.snapshottablePropertiesCount(),
                  "(int)propertySnapshots_.size() == target.snapshottablePropertiesCount()");
}

void ContraptionSnapshot::capture(const ContraptionSnapshotTarget& target)
{
    VL_ASSERT_MSG(
        size() == target.snapshottablePropertiesCount(),
        "(int)propertySnapshots_.size() == contraptionSnapshotTarget.snapshottablePropertiesCount()");
    // Disabled entries are read as well, so that enabling one later finds a value already stored.
    for (int32_t i = 0; i < size(); ++i)
        propertySnapshots_[static_cast<std::size_t>(i)] = currentValue(*target.entry(i).property);
}

const PropertySnapshot& ContraptionSnapshot::at(int32_t entry) const
{
    VL_ASSERT(entry >= 0 && entry < size());
    return propertySnapshots_[static_cast<std::size_t>(entry)];
}

PropertySnapshot& ContraptionSnapshot::at(int32_t entry)
{
    VL_ASSERT(entry >= 0 && entry < size());
    return propertySnapshots_[static_cast<std::size_t>(entry)];
}

// ---- DocumentSnapshot ---------------------------------------------------------------

DocumentSnapshot::DocumentSnapshot(DocumentSnapshotCollection& collection, DocumentSnapshotTarget& target,
                                   std::string name, int32_t index, int32_t id)
    : target_(target), contraptionSnapshots_(static_cast<std::size_t>(target.count())),
      name_(std::move(name)), colour_(randomSnapshotColour()), index_(index), id_(id)
{
    createdNotifier_.parent_ = &collection.createdNotifier_;
    aboutToBeDeletedNotifier_.parent_ = &collection.aboutToBeDeletedNotifier_;
    nameChangedNotifier_.parent_ = &collection.nameChangedNotifier_;
    colourChangedNotifier_.parent_ = &collection.colourChangedNotifier_;
    valuesChangedNotifier_.parent_ = &collection.valuesChangedNotifier_;
}

DocumentSnapshot::~DocumentSnapshot() = default;

// Equal counts are needed for index i to mean the same contraption in both lists. The check cannot
// notice a wrong order.
void DocumentSnapshot::assertSizeInvariant() const
{
    VL_ASSERT_MSG(contraptionSnapshotCount() == target_.count(),
                  "(int)contraptionSnapshots_.size() == target_->count()");
}

void DocumentSnapshot::setName(const std::string& name)
{
    // Setting the same name again neither notifies nor marks the document modified.
    if (name == name_)
        return;
    name_ = name;
    nameChangedNotifier_.notify(Notification<DocumentSnapshot>(this));
    target_.markDocumentModified();
}

void DocumentSnapshot::setColour(const Colour& colour)
{
    if (colour.red == colour_.red && colour.green == colour_.green && colour.blue == colour_.blue)
        return;
    colour_ = colour;
    colourChangedNotifier_.notify(Notification<DocumentSnapshot>(this));
    target_.markDocumentModified();
}

void DocumentSnapshot::capture()
{
    assertSizeInvariant();
    for (int32_t i = 0; i < target_.count(); ++i) {
        const ContraptionSnapshotTarget& contraptionTarget = *target_.contraptionTargetAt(i);
        auto& slot = contraptionSnapshots_[static_cast<std::size_t>(i)];
        // Null slots, such as those of contraptions added since the last capture, get their
        // storage here. Existing objects are overwritten in place, so pointers handed out by
        // contraptionSnapshotAt stay valid.
        if (!slot)
            slot = std::make_unique<ContraptionSnapshot>(contraptionTarget);
        slot->capture(contraptionTarget);
    }
    assertSizeInvariant();
    // Sent once, after the last contraption has been read, so that listeners find a complete set
    // of values.
    valuesChangedNotifier_.notify(Notification<DocumentSnapshot>(this));
    target_.markDocumentModified();
}

const ContraptionSnapshot* DocumentSnapshot::contraptionSnapshotAt(int32_t index) const
{
    VL_ASSERT_MSG(index < contraptionSnapshotCount(), "index < (int)contraptionSnapshots_.size()");
    VL_ASSERT(index >= 0);
    // Null when nothing is stored for that contraption, so callers have to test it. The snapshot
    // keeps ownership.
    return contraptionSnapshots_[static_cast<std::size_t>(index)].get();
}

void DocumentSnapshot::appendNullContraptionSnapshot()
{
    // Null rather than zeros: recalls then leave the new contraption alone, and writeXml skips it
    // until capture fills the slot.
    contraptionSnapshots_.emplace_back();
}

void DocumentSnapshot::removeContraptionSnapshot(int32_t index)
{
    VL_ASSERT(index >= 0 && index < contraptionSnapshotCount());
    // Later slots move down by one, so the target has to lose the same index: with A, B and C,
    // removing 1 leaves C at 1.
    contraptionSnapshots_.erase(contraptionSnapshots_.begin() + index);
}

// Matches elements to contraptions by name, so the target must already hold the contraptions under
// their names; an element with an empty or unknown name is skipped. The index and name attributes
// that writeXml writes are not read here.
void DocumentSnapshot::readXml(const InstancePtr<DOM::Element>& element)
{
    hexTextToColour(attributeAsString(element, "colour"), colour_);
    for (ChildElementIterator c(element, contraptionSnapshotTag); c.current(); c.next()) {
        const std::string name = attributeAsString(c.current(), "contraption-name");
        if (name.empty())
            continue;
        const ContraptionSnapshotTarget* contraptionTarget = target_.findByContraptionName(name);
        if (contraptionTarget == nullptr)
            continue;
        auto& slot = contraptionSnapshots_[static_cast<std::size_t>(
            target_.indexOfContraptionTarget(contraptionTarget))];
        // A second element for the same contraption is ignored.
        if (slot)
            continue;
        // What the document does not name keeps its value at load time.
        slot = std::make_unique<ContraptionSnapshot>(*contraptionTarget);
        slot->capture(*contraptionTarget);
        PropertyTableRep& rep = contraptionTarget->contraption().propertyTable().rep();
        for (ChildElementIterator p(c.current(), propertySnapshotTag); p.current(); p.next()) {
            // The document's index is translated twice, first to a current table index and then to
            // an entry of the target. Either step can fail with a negative result, and the value
            // captured above then stays.
            const int32_t propertyIndex =
                rep.mapDocumentFilePropertyIndex(attributeAsLong(p.current(), "property-index", -1));
            if (propertyIndex < 0)
                continue;
            const int32_t entry = contraptionTarget->indexOfProperty(propertyIndex);
            if (entry < 0)
                continue;
            readPropertySnapshot(p.current(), *contraptionTarget->entry(entry).property, slot->at(entry));
        }
    }
}

void DocumentSnapshot::writeXml(XmlWriter& writer, int32_t index) const
{
    writer.beginElement("document-snapshot");
    writer.longAttribute("index", index);
    writer.stringAttribute("name", name_);
    writer.stringAttribute("colour", colourToHexText(colour_));
    for (int32_t i = 0; i < contraptionSnapshotCount(); ++i) {
        const ContraptionSnapshot* snapshot = contraptionSnapshots_[static_cast<std::size_t>(i)].get();
        // Left out rather than written as zeros, so that reading the document back leaves the slot
        // null again.
        if (snapshot == nullptr)
            continue;
        const ContraptionSnapshotTarget& contraptionTarget = *target_.contraptionTargetAt(i);
        writer.beginElement(contraptionSnapshotTag);
        // Asked for at the time of writing, so a renamed contraption is saved under its present
        // name, the one readXml will look up.
        writer.stringAttribute("contraption-name", contraptionTarget.contraptionName());
        for (int32_t e = 0; e < snapshot->size(); ++e)
            writePropertySnapshot(writer, *contraptionTarget.entry(e).property, snapshot->at(e));
        writer.endElement();
    }
    writer.endElement();
}

/*
 * Connects one object's properties to its class's shared table and carries their values into and
 * out of mementos and XML. install comes first: it gives each property its descriptor and
 * registers this representation with the owner; before that the empty table answers. Mementos hold
 * one entry per presettable property in index order, and create and restore both walk that order.
 * Reading XML also records which index each named property had in the document, and
 * mapDocumentFilePropertyIndex uses that record to translate stored indices until releaseCache
 * drops it.
 */
#include "Portable/Property/StaticPropertyTableRep.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/HasProperties.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <string>

namespace {

// The presettable values of one object, in index order. It refers to the
// class table rather than to the object, so it stays valid when the object
// that made it is gone (a preset copied to the clipboard, an undo record).
class StaticPropertyTableRepMemento : public PropertyTable::Memento
{
public:
    // Reserves room only; the entries arrive through append, in index order, and readXml and
    // writeXml need all of them present.
    explicit StaticPropertyTableRepMemento(const StaticPropertyTable& table) : table_(table)
    {
        entries_.reserve(static_cast<std::size_t>(table.presettableCount()));
    }

    const StaticPropertyTable& table() const { return table_; }
    const Property::Memento& entry(std::size_t k) const { return *entries_[k]; }
    void append(std::unique_ptr<Property::Memento> entry) { entries_.push_back(std::move(entry)); }

    std::unique_ptr<PropertyTable::Memento> clone() const override
    {
        auto copy = std::make_unique<StaticPropertyTableRepMemento>(table_);
        for (const auto& entry : entries_)
            copy->append(entry->clone());
        return copy;
    }

    void readXml(const InstancePtr<DOM::Element>& element) override
    {
        for (ChildElementIterator it(element, "property"); it.current(); it.next()) {
            const InstancePtr<DOM::Element> propertyElement = it.current();
            const std::string name = attributeAsString(propertyElement, "name");
            if (name.empty())
                continue;
            const int32_t index = table_.indexOf(name);
            // The rank is an entry position for presettable properties only: any other property
            // shares the rank of the next presettable one, whose entry would be overwritten
            // without this test.
            if (index < 0 || !table_.traits(index).isPresettable())
                continue;
            entries_[static_cast<std::size_t>(table_.presettableRank(index))]->readXml(propertyElement);
        }
    }

    void writeXml(XmlWriter& writer) const override
    {
        // k counts presettable properties while i counts all, so k is the entry's position and i
        // the index written to the document.
        std::size_t k = 0;
        for (int32_t i = 0; i < table_.propertyCount(); ++i) {
            const PropertyTraits& traits = table_.traits(i);
            if (!traits.isPresettable())
                continue;
            writer.beginElement("property");
            // Index and name are written here because a property memento such as SampleProperty's
            // writes its value element alone.
            writer.unsignedLongAttribute("index", static_cast<uint32_t>(i));
            writer.stringAttribute("name", traits.name());
            writer.closeStartTag();
            entries_[k++]->writeXml(writer);
            writer.endElement();
        }
    }

private:
    const StaticPropertyTable& table_;
    std::vector<std::unique_ptr<Property::Memento>> entries_;
};

} // namespace

StaticPropertyTableRep::StaticPropertyTableRep() : table_(&StaticPropertyTable::empty()) {}

StaticPropertyTableRep::~StaticPropertyTableRep() = default;

void StaticPropertyTableRep::install(HasProperties& owner, const StaticPropertyTable& table)
{
    // Owner and table are kept by address, so both must stay alive while this representation is
    // used.
    owner_ = &owner;
    table_ = &table;
    for (int32_t i = 0; i < table.propertyCount(); ++i) {
        Property* property = table.property(owner, i);
        VL_ASSERT(property != nullptr);
        const PropertyTraits* traits = &table.traits(i);
        VL_ASSERT_MSG(dynamic_cast<const ScalarProperty*>(property) == nullptr ||
                          dynamic_cast<const ScalarPropertyTraits*>(traits) != nullptr,
                      "a numeric property needs a ScalarPropertyTraits");
        property->setTraits(traits);
    }
    owner.propertyTable().setRep(this);
}

int32_t StaticPropertyTableRep::propertyCount()
{
    return table_->propertyCount();
}

Property* StaticPropertyTableRep::findProperty(std::string_view name)
{
    const int32_t index = table_->indexOf(name);
    // An unknown name yields the address of the null property rather than a null pointer.
    if (index < 0)
        return &nullProperty();
    return property(index);
}

Property* StaticPropertyTableRep::property(int32_t index)
{
    VL_ASSERT(owner_ != nullptr);
    return table_->property(*owner_, index);
}

PropertyTableRep::MementoAndSum StaticPropertyTableRep::createMemento()
{
    auto memento = std::make_unique<StaticPropertyTableRepMemento>(*table_);
    // Counters wrap: summed unsigned, so the sum wraps too instead of
    // overflowing.
    uint32_t sum = 0;
    for (int32_t i = 0; i < propertyCount(); ++i) {
        Property* p = property(i);
        if (!p->isPresettable())
            continue;
        memento->append(p->createMemento());
        sum += static_cast<uint32_t>(p->changeCounter());
    }
    return {std::move(memento), static_cast<int32_t>(sum)};
}

std::unique_ptr<PropertyTable::Memento>
StaticPropertyTableRep::createMementoFromXml(const InstancePtr<DOM::Element>& element)
{
    // Starting from the current values means a property the element does not mention keeps its
    // present value in the memento; the object itself is not changed.
    std::unique_ptr<PropertyTable::Memento> memento = createMemento().first;
    memento->readXml(element);
    return memento;
}

int32_t StaticPropertyTableRep::restoreMemento(const PropertyTable::Memento& memento)
{
    // Entries are matched by position, so a memento of another table would put values into the
    // wrong properties.
    const auto* typed = dynamic_cast<const StaticPropertyTableRepMemento*>(&memento);
    VL_ASSERT_MSG(typed != nullptr && &typed->table() == table_,
                  "the memento belongs to this property table's class");
    uint32_t sum = 0;
    std::size_t k = 0;
    for (int32_t i = 0; i < propertyCount(); ++i) {
        Property* p = property(i);
        if (!p->isPresettable())
            continue;
        p->restoreMemento(typed->entry(k++));
        // Read after the restore, so the sum includes the steps the restore itself made;
        // SampleProperty, for one, advances its counter even for an equal sample.
        sum += static_cast<uint32_t>(p->changeCounter());
    }
    return static_cast<int32_t>(sum);
}

int32_t StaticPropertyTableRep::presettableRevisionSum()
{
    // Adds the same counters in the same way as createMemento and restoreMemento, so the result
    // can be compared with theirs.
    uint32_t sum = 0;
    for (int32_t i = 0; i < propertyCount(); ++i) {
        Property* p = property(i);
        if (p->isPresettable())
            sum += static_cast<uint32_t>(p->changeCounter());
    }
    return static_cast<int32_t>(sum);
}

void StaticPropertyTableRep::readXml(const InstancePtr<DOM::Element>& propertiesElement)
{
    VL_ASSERT_MSG(propertiesElement &&
                      propertiesElement->getNodeName().compare(PropertyTable::tagName()) == 0,
                  "propertiesElement->getNodeName().compare( PropertyTable::tagName() ) == 0");
    for (ChildElementIterator it(propertiesElement, "property"); it.current(); it.next()) {
        const InstancePtr<DOM::Element> element = it.current();
        const std::string name = attributeAsString(element, "name");
        if (name.empty())
            continue;
        const int32_t index = table_->indexOf(name);
        Property* p = index >= 0 ? property(index) : &nullProperty();
        p->readXml(element);
        // A missing index reads as -2 and fails the test below, so such a property is read but not
        // recorded. A name the table does not know is recorded as removed, which later keeps its
        // old index from being derived from neighbours.
        const int32_t fileIndex = attributeAsLong(element, "index", -2);
        if (fileIndex >= 0)
            recordDocumentIndex(fileIndex, index >= 0 ? index : removedEntry);
    }
}

void StaticPropertyTableRep::writeXml(XmlWriter& writer)
{
    writer.beginElement(PropertyTable::tagName());
    for (int32_t i = 0; i < propertyCount(); ++i) {
        Property* p = property(i);
        if (!p->isPresettable())
            continue;
        writer.beginElement("property");
        p->writeXml(writer);
        writer.endElement();
    }
    writer.endElement();
}

void StaticPropertyTableRep::releaseCache()
{
    // Without the map, mapDocumentFilePropertyIndex passes non-negative document indices through
    // unchanged.
    documentIndexMap_.reset();
}

void StaticPropertyTableRep::recordDocumentIndex(int32_t fileIndex, int32_t currentIndex)
{
    // An index this large names no property of any class; allocating a map
    // for it would only let a damaged document exhaust memory.
    if (fileIndex > maximumDocumentFileIndex)
        return;
    if (!documentIndexMap_) {
        documentIndexMap_ =
            std::make_unique<std::vector<int32_t>>(static_cast<std::size_t>(propertyCount()), unmappedEntry);
    }
    std::vector<int32_t>& map = *documentIndexMap_;
    if (map.size() < static_cast<std::size_t>(fileIndex) + 1)
        map.resize(static_cast<std::size_t>(fileIndex) + 1, unmappedEntry);
    map[static_cast<std::size_t>(fileIndex)] = currentIndex;
}

int32_t StaticPropertyTableRep::mapDocumentFilePropertyIndex(int32_t documentFilePropertyIndex)
{
    // Indices come from documents: a negative one maps to nothing.
    const int32_t f = documentFilePropertyIndex;
    if (f < 0)
        return noProperty;
    if (!documentIndexMap_)
        return f;

    const std::vector<int32_t>& map = *documentIndexMap_;
    const int32_t n = static_cast<int32_t>(map.size());
    const auto isMapped = [&](int32_t i) {
        // Removed entries carry no current index, so the neighbour search passes over them like
        // unmapped ones.
        const int32_t entry = map[static_cast<std::size_t>(i)];
        return entry != unmappedEntry && entry != removedEntry;
    };

    // A removed property must end here; the search below would otherwise derive an index from a
    // neighbour and so point at another property.
    if (f < n && map[static_cast<std::size_t>(f)] == removedEntry)
        return noProperty;

    // Wide enough for a far index plus its neighbour's offset.
    int64_t result = noProperty;
    if (f < n && isMapped(f)) {
        result = map[static_cast<std::size_t>(f)];
    } else {
        // The nearest mapped neighbour decides, the one below first; its
        // distance carries over to the current indices.
        int32_t below = f < n ? f - 1 : n - 1;
        int32_t above = f < n ? f + 1 : n;
        bool found = false;
        while (!found && (below >= 0 || above < n)) {
            if (below >= 0) {
                if (isMapped(below)) {
                    // With entry 2 mapped to 5 and entry 3 unmapped, index 3 gives 5 + (3 - 2) =
                    // 6.
                    result = int64_t{map[static_cast<std::size_t>(below)]} + (f - below);
                    found = true;
                    continue;
                }
                --below;
            }
            if (above < n) {
                if (isMapped(above)) {
                    // With entry 0 unmapped and entry 1 mapped to 4, index 0 gives 4 - (1 - 0) =
                    // 3.
                    result = int64_t{map[static_cast<std::size_t>(above)]} - (above - f);
                    found = true;
                    continue;
                }
                ++above;
            }
        }
        if (!found)
            return noProperty;
    }
    // The carried distance can leave the table on either side: entry 1 mapped to 0 sends an
    // unmapped index 0 to -1.
    if (result < 0 || result >= propertyCount())
        return noProperty;
    return static_cast<int32_t>(result);
}

#pragma once

#include "Portable/Property/PropertyTable.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

class Property;
class XmlWriter;

// A property table's representation: the per-class way of reaching an
// object's properties. Built-in contraptions use StaticPropertyTableRep,
// plug-ins their own; objects without properties share the null one.
class PropertyTableRep
{
public:
    using MementoAndSum = std::pair<std::unique_ptr<PropertyTable::Memento>, int32_t>;

    PropertyTableRep() = default;
    virtual ~PropertyTableRep();

    PropertyTableRep(const PropertyTableRep&) = delete;
    PropertyTableRep& operator=(const PropertyTableRep&) = delete;

    virtual int32_t propertyCount() = 0;
    // Never null for a table with properties: an unknown name gives the
    // shared null property.
    virtual Property* findProperty(std::string_view name) = 0;
    // index must lie in [0, propertyCount()).
    virtual Property* property(int32_t index) = 0;
    // The current presettable values (owned by the caller) and their
    // revision sum.
    virtual MementoAndSum createMemento() = 0;
    // The current values overlaid with what the element holds.
    virtual std::unique_ptr<PropertyTable::Memento>
    createMementoFromXml(const InstancePtr<DOM::Element>& element) = 0;
    // Restores a memento made by this representation's class; returns the
    // new revision sum. Allocates nothing (audio thread).
    virtual int32_t restoreMemento(const PropertyTable::Memento& memento) = 0;
    // The sum of the change counters of the presettable properties: it
    // changes whenever one of them is written. Any thread.
    virtual int32_t presettableRevisionSum() = 0;
    // Reads the "properties" element of a document.
    virtual void readXml(const InstancePtr<DOM::Element>& propertiesElement);
    // Writes the "properties" element.
    virtual void writeXml(XmlWriter& writer);
    // Drops what was cached while a document was read (its index map).
    virtual void releaseCache();
    // The current index of a property index found in a document written by
    // an older version; negative when it maps to no property.
    virtual int32_t mapDocumentFilePropertyIndex(int32_t documentFilePropertyIndex);
    // Plug-ins take their parameter values over from the plug-in here;
    // nothing in other representations.
    virtual void readValuesFromPlugin();
};

// The representation of objects without properties; one shared instance.
class NullPropertyTableRep : public PropertyTableRep
{
public:
    static NullPropertyTableRep& instance();

    int32_t propertyCount() override;
    Property* findProperty(std::string_view name) override;
    Property* property(int32_t index) override;
    MementoAndSum createMemento() override;
    std::unique_ptr<PropertyTable::Memento>
    createMementoFromXml(const InstancePtr<DOM::Element>& element) override;
    int32_t restoreMemento(const PropertyTable::Memento& memento) override;
    int32_t presettableRevisionSum() override;
};

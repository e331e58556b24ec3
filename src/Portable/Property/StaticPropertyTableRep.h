#pragma once

#include "Portable/Property/PropertyTableRep.h"

#include <cstdint>
#include <memory>
#include <vector>

class HasProperties;
class StaticPropertyTable;

// The representation of a built-in contraption: a data member of each object
// that finds the object's properties through its class's StaticPropertyTable.
// It also keeps, while a document is read, the map from the property indices
// written in the document to the current ones.
class StaticPropertyTableRep : public PropertyTableRep
{
public:
    // The document index map has no entry for what the document did not name.
    static constexpr int32_t unmappedEntry = -1234;
    // Result for an index that maps to no property.
    static constexpr int32_t noProperty = -2;
    // Bounds the index map: indices in documents are outside input.
    static constexpr int32_t maximumDocumentFileIndex = 65535;

    StaticPropertyTableRep();
    ~StaticPropertyTableRep() override;

    // From the owner's initPropertyTable, once table is bound: points each of
    // the owner's properties at its descriptor and installs this
    // representation in the owner's property table.
    void install(HasProperties& owner, const StaticPropertyTable& table);

    const StaticPropertyTable& classTable() const { return *table_; }

    int32_t propertyCount() override;
    Property* findProperty(std::string_view name) override;
    Property* property(int32_t index) override;
    MementoAndSum createMemento() override;
    std::unique_ptr<PropertyTable::Memento>
    createMementoFromXml(const InstancePtr<DOM::Element>& element) override;
    int32_t restoreMemento(const PropertyTable::Memento& memento) override;
    int32_t presettableRevisionSum() override;
    void readXml(const InstancePtr<DOM::Element>& propertiesElement) override;
    void writeXml(XmlWriter& writer) override;
    void releaseCache() override;
    int32_t mapDocumentFilePropertyIndex(int32_t documentFilePropertyIndex) override;

private:
    // A document named a property that the class no longer has.
    static constexpr int32_t removedEntry = -1235;

    void recordDocumentIndex(int32_t fileIndex, int32_t currentIndex);

    const StaticPropertyTable* table_;
    HasProperties* owner_ = nullptr;
    std::unique_ptr<std::vector<int32_t>> documentIndexMap_;
};

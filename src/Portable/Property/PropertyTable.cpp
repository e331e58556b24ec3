/*
 * Builds an object's property table on first use and supplies the fallback for objects without
 * properties. A new table points at a trampoline; the first query sent through it makes the
 * owner's initPropertyTable swap in another representation, and the query is then passed on to
 * that one. HasProperties sets itself as owner in its constructor, which has to happen before the
 * first query. Its own initPropertyTable installs the shared null representation, which counts 0
 * properties and finds none.
 */
#include "Portable/Property/PropertyTable.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/HasProperties.h"
#include "Portable/Property/PropertyTableRep.h"

// The representation every table starts with. Its first table query has the
// owner install the real representation and then forwards the query. It stays
// alive as long as its table, so a reference to it taken before the first use
// keeps working and simply forwards.
class InitTrampolinePropertyTableRep : public PropertyTableRep
{
public:
    explicit InitTrampolinePropertyTableRep(PropertyTable& table) : table_(table) {}

    int32_t propertyCount() override { return initialised().propertyCount(); }
    Property* findProperty(std::string_view name) override { return initialised().findProperty(name); }
    Property* property(int32_t index) override { return initialised().property(index); }
    MementoAndSum createMemento() override { return initialised().createMemento(); }
    std::unique_ptr<PropertyTable::Memento>
    createMementoFromXml(const InstancePtr<DOM::Element>& element) override
    {
        return initialised().createMementoFromXml(element);
    }
    int32_t restoreMemento(const PropertyTable::Memento& memento) override
    {
        return initialised().restoreMemento(memento);
    }
    int32_t presettableRevisionSum() override { return initialised().presettableRevisionSum(); }
    void readXml(const InstancePtr<DOM::Element>& propertiesElement) override
    {
        initialised().readXml(propertiesElement);
    }
    void writeXml(XmlWriter& writer) override { initialised().writeXml(writer); }

private:
    // Once setRep has replaced the trampoline, calls through an old reference skip the set-up and
    // go straight to table_.rep(). If the trampoline were still installed at the return, the
    // forwarded query would call itself without end; the second assertion guards against that.
    PropertyTableRep& initialised()
    {
        if (table_.isInitialising()) {
            VL_ASSERT(table_.owner() != nullptr);
            table_.owner()->initPropertyTable();
            VL_ASSERT_MSG(!table_.isInitialising(), "initPropertyTable installs a representation");
        }
        return table_.rep();
    }

    PropertyTable& table_;
};

// ---- PropertyTable ----------------------------------------------------------------

void PropertyTable::Memento::dropReference()
{
    VL_ASSERT(referenceCount_ > 0);
    // With two references the first drop leaves 1 and the second deletes. The memento must
    // therefore be on the heap with no unique_ptr still owning it, and must not be touched after
    // the last drop.
    if (--referenceCount_ == 0)
        delete this;
}

PropertyTable::Memento::~Memento() = default;

PropertyTable::PropertyTable() : trampoline_(std::make_unique<InitTrampolinePropertyTableRep>(*this))
{
    rep_ = trampoline_.get();
}

// Defined here because unique_ptr needs the complete trampoline type to delete it, and the header
// only declares that type.
PropertyTable::~PropertyTable() = default;

void PropertyTable::setOwner(HasProperties* owner)
{
    VL_ASSERT_MSG(owner_ == nullptr, "owner_ == 0");
    owner_ = owner;
}

bool PropertyTable::isInitialising() const
{
    return rep_ == trampoline_.get();
}

void PropertyTable::setRep(PropertyTableRep* rep)
{
    VL_ASSERT(rep != nullptr);
    // The trampoline must not be freed here: on first use this runs inside its own initialised(),
    // which still reads table_ afterwards.
    rep_ = rep;
}

// ---- PropertyTableRep -----------------------------------------------------------

PropertyTableRep::~PropertyTableRep() = default;

void PropertyTableRep::readXml(const InstancePtr<DOM::Element>&) {}

void PropertyTableRep::writeXml(XmlWriter&) {}

void PropertyTableRep::releaseCache() {}

int32_t PropertyTableRep::mapDocumentFilePropertyIndex(int32_t documentFilePropertyIndex)
{
    return documentFilePropertyIndex;
}

void PropertyTableRep::readValuesFromPlugin() {}

// ---- NullPropertyTableRep -------------------------------------------------------

NullPropertyTableRep& NullPropertyTableRep::instance()
{
    static NullPropertyTableRep shared;
    return shared;
}

int32_t NullPropertyTableRep::propertyCount()
{
    return 0;
}

Property* NullPropertyTableRep::findProperty(std::string_view)
{
    // Null here, unlike a table with properties, so callers must check.
    return nullptr;
}

Property* NullPropertyTableRep::property(int32_t)
{
    return nullptr;
}

PropertyTableRep::MementoAndSum NullPropertyTableRep::createMemento()
{
    // The memento is null, so it must be tested before it is dereferenced for restoreMemento.
    return {nullptr, 0};
}

std::unique_ptr<PropertyTable::Memento>
NullPropertyTableRep::createMementoFromXml(const InstancePtr<DOM::Element>&)
{
    return nullptr;
}

int32_t NullPropertyTableRep::restoreMemento(const PropertyTable::Memento&)
{
    return 0;
}

int32_t NullPropertyTableRep::presettableRevisionSum()
{
    return 0;
}

// ---- HasProperties ----------------------------------------------------------------

HasProperties::HasProperties()
{
    propertyTable_.setOwner(this);
}

HasProperties::~HasProperties() = default;

void HasProperties::initPropertyTable()
{
    propertyTable_.setRep(&NullPropertyTableRep::instance());
}

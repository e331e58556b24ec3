/*
 * Holds the non-template part of the property classes: the names of type codes, the descriptor
 * queries, the opening of the XML form and the shared null property. Queries forward to the
 * PropertyTraits behind the property, so one descriptor must be attached before they are called.
 * Scalar queries view that same pointer as a ScalarPropertyTraits. Writes signal through atomic
 * counters, which is why the value types are checked at compile time for lock-free access.
 */
#include "Portable/Property/Property.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/XML/XmlWriter.h"

const char* propertyTypeName(int32_t typeCode)
{
    switch (typeCode) {
    case nullPropertyType:
        return "null";
    case boolPropertyType:
        return "bool";
    case triggerPropertyType:
        return "trigger";
    case intPropertyType:
        return "int";
    case enumPropertyType:
        return "enum";
    case doublePropertyType:
        return "double";
    case rangePropertyType:
        return "range";
    case stringPropertyType:
        return "string";
    case soundfilePropertyType:
        return "soundfile";
    case samplePropertyType:
        return "sample";
    case rhythmicUnitPropertyType:
        return "rhythmic-unit";
    case timeSignaturePropertyType:
        return "time-signature";
    case patternPropertyType:
        return "pattern";
    case snapshotNumberPropertyType:
        return "snapshot-number";
    default:
        break;
    }
    // Reached only for a code without a case above; the literal after it keeps the result a valid
    // string if the assertion lets execution go on.
    VL_ASSERT_MSG(false, "false");
    return "null";
}

// ---- Property -----------------------------------------------------------------

Property::Memento::~Memento() = default;

Property::~Property() = default;

void Property::markWrite() const
{
    // Unlike the queries below, this accepts a missing descriptor: a write made before setTraits
    // moves just the property's own counter.
    if (traits_ != nullptr && traits_->hasMarkedWrites())
        markedWrites_.fetch_add(1, std::memory_order_release);
}

const char* Property::name() const
{
    VL_ASSERT(traits_ != nullptr);
    return traits_->name();
}

int32_t Property::index() const
{
    VL_ASSERT(traits_ != nullptr);
    return traits_->index();
}

bool Property::isPresettable() const
{
    VL_ASSERT(traits_ != nullptr);
    return traits_->isPresettable();
}

bool Property::isReadOnly() const
{
    VL_ASSERT(traits_ != nullptr);
    return traits_->isReadOnly();
}

bool Property::isControllable() const
{
    VL_ASSERT(traits_ != nullptr);
    return traits_->isControllable();
}

bool Property::isAutomatable() const
{
    VL_ASSERT(traits_ != nullptr);
    return traits_->isAutomatable();
}

void Property::writeXml(XmlWriter& writer) const
{
    writer.unsignedLongAttribute("index", static_cast<uint32_t>(index()));
    writer.stringAttribute("name", name());
    // Attributes can no longer be added after this, so an override calls this base version first
    // and then writes its value element.
    writer.closeStartTag();
}

// ---- Scalar properties ---------------------------------------------------------

double ScalarProperty::minimum() const
{
    // The assertion catches a missing descriptor but not one of the wrong class: scalarTraits uses
    // an unchecked static_cast, so a scalar property must be given a ScalarPropertyTraits.
    VL_ASSERT(traits() != nullptr);
    return scalarTraits()->minimum();
}

double ScalarProperty::maximum() const
{
    VL_ASSERT(traits() != nullptr);
    return scalarTraits()->maximum();
}

// The default for scalar properties; ScalarIntegerProperty overrides it to answer true.
bool ScalarProperty::isInteger() const
{
    return false;
}

const PropertyUnit* ScalarProperty::unit() const
{
    VL_ASSERT(traits() != nullptr);
    return scalarTraits()->unit();
}

const PropertyScale* ScalarProperty::scale() const
{
    VL_ASSERT(traits() != nullptr);
    return scalarTraits()->scale();
}

bool ScalarIntegerProperty::isInteger() const
{
    return true;
}

// The audio thread reads and writes these without a lock; a lock-based atomic
// could block it behind the GUI thread.
static_assert(std::atomic<double>::is_always_lock_free);
// Both bounds travel in one atomic, so a reader cannot pair the lower bound of one write with the
// upper bound of another. Enlarging Range past what the platform handles lock-free stops the build
// here.
static_assert(std::atomic<Range>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<RhythmicUnitRef>::is_always_lock_free);
static_assert(std::atomic<TimeSignatureRef>::is_always_lock_free);

// ---- The null property ------------------------------------------------------------

namespace {
// The read-only flag makes PropertyRef::set assert on the null property.
constinit const PropertyTraits nullPropertyTraits("", PropertyTraits::readOnly);
} // namespace

// Constant-initialised, so it exists before any static initialiser can look
// a property up, and outlives every owner.
class NullPropertyHolder
{
public:
    static NullProperty property;
};

// The descriptor is passed at construction, so the queries work here without a call to setTraits.
constinit NullProperty NullPropertyHolder::property{&nullPropertyTraits};

// Every caller receives the same object, so its change and seen counters are shared too.
NullProperty& nullProperty()
{
    return NullPropertyHolder::property;
}

#pragma once

#include "Portable/Property/PropertyTraits.h"
#include "Portable/XML/Dom.h"

#include <atomic>
#include <cstdint>
#include <memory>

class XmlWriter;

// Value type codes; propertyTypeName gives their XML names.
enum PropertyTypeCode : int32_t
{
    nullPropertyType = 0,
    boolPropertyType = 1,
    triggerPropertyType = 2,
    intPropertyType = 3,
    enumPropertyType = 4,
    doublePropertyType = 5,
    rangePropertyType = 6,
    stringPropertyType = 7,
    soundfilePropertyType = 8,
    samplePropertyType = 9,
    rhythmicUnitPropertyType = 10,
    timeSignaturePropertyType = 11,
    patternPropertyType = 12,
    snapshotNumberPropertyType = 13,
};

// The XML name of a type code ("null", "bool", ..., "snapshot-number"), which
// is also the tag of its value element. Any other code is a programming error.
const char* propertyTypeName(int32_t typeCode);

// One parameter of a contraption: a typed value living inside its owner,
// with a pointer to a static descriptor (PropertyTraits).
//
// Two counters carry the only change signal between editors and the engine.
// Every write of the value increments the change counter; the consumer of the
// value (normally the owner's control-rate update on the audio thread) keeps
// the seen counter and treats the property as changed while the two differ.
// Values and counters are written without a lock by the GUI and the audio
// thread: a write stores the value first and then increments the change
// counter with release ordering, and a reader that loads the counter (acquire)
// and then the value sees at least the value that moved the counter.
class Property
{
public:
    // A copy of one property value, independent of the property.
    class Memento
    {
    public:
        Memento() = default;
        virtual ~Memento();
        Memento(const Memento&) = delete;
        Memento& operator=(const Memento&) = delete;

        virtual std::unique_ptr<Memento> clone() const = 0;
        // Reads the value element below a "property" element into the
        // memento; no counter moves. The value is kept when the element is
        // missing, empty or unusable.
        virtual void readXml(const InstancePtr<DOM::Element>& propertyElement) = 0;
        // Writes the value element alone.
        virtual void writeXml(XmlWriter& writer) const = 0;
    };

    constexpr Property() = default;
    virtual ~Property();

    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    virtual int32_t typeCode() const = 0;

    // The queries below read the descriptor, which the owner's table
    // initialiser sets; they must not be called before that.
    const char* name() const;
    int32_t index() const;
    bool isPresettable() const;
    bool isReadOnly() const;
    bool isControllable() const;
    bool isAutomatable() const;

    const PropertyTraits* traits() const { return traits_; }
    // Owner's table initialiser: points the property at its descriptor.
    void setTraits(const PropertyTraits* traits) { traits_ = traits; }

    // A new memento holding a copy of the current value, owned by the caller.
    virtual std::unique_ptr<Memento> createMemento() const = 0;
    // The memento must come from a property of the same class (a programming
    // error otherwise). Sets the value and moves the change counter, also
    // when the value is unchanged. Allocates nothing.
    virtual void restoreMemento(const Memento& memento) = 0;
    // Reads the value from the value element below the "property" element
    // and moves the change counter, also when nothing was read. Values from
    // documents are outside input: numbers are clamped to the descriptor's
    // range, and non-finite ones are refused.
    virtual void readXml(const InstancePtr<DOM::Element>& propertyElement) = 0;
    // Writes the "index" and "name" attributes and closes the start tag of
    // the "property" element that the caller opened; instances then add their
    // value element.
    virtual void writeXml(XmlWriter& writer) const;

    // ---- Counters (any thread, no lock) ----

    int32_t changeCounter() const { return changeCounter_.load(std::memory_order_acquire); }
    // Publishes a write whose value was stored before the call. Returns the
    // counter as this increment left it. A property whose descriptor marks
    // writes then also moves markedWrites, after its own counter: a reader
    // that loads markedWrites (acquire) and then the property's counter sees
    // every write that moved the value it loaded.
    int32_t incrementChangeCounter()
    {
        const int32_t counter = changeCounter_.fetch_add(1, std::memory_order_release) + 1;
        markWrite();
        return counter;
    }

    // How many writes of properties that mark their writes there have been,
    // in the whole process (it wraps). Any thread, no lock; the evaluation
    // schedule compares it between control periods.
    static uint32_t markedWrites() { return markedWrites_.load(std::memory_order_acquire); }

    // The consumer's copy. Setting it to changeCounter() - 1 forces the next
    // update to see a change; setting it equal makes the next one see none.
    int32_t seenCounter() const { return seenCounter_.load(std::memory_order_relaxed); }
    void setSeenCounter(int32_t value) { seenCounter_.store(value, std::memory_order_relaxed); }

    // The consumer's test: true when the change counter moved since the last
    // call, which then records it as seen.
    bool takeChange()
    {
        const int32_t current = changeCounter();
        if (current == seenCounter())
            return false;
        setSeenCounter(current);
        return true;
    }

protected:
    // For a property whose descriptor is known when it is built (the shared
    // null property).
    constexpr explicit Property(const PropertyTraits* traits) : traits_(traits) {}

private:
    // Moves markedWrites when the descriptor marks writes. Out of line: a
    // write is control-rate work, and inlined the test grows every caller.
    [[gnu::noinline]] void markWrite() const;

    static inline constinit std::atomic<uint32_t> markedWrites_{0};

    std::atomic<int32_t> changeCounter_{1};
    std::atomic<int32_t> seenCounter_{0};
    const PropertyTraits* traits_ = nullptr;
};

class PropertyUnit;
class PropertyScale;

// A numeric property: its descriptor is a ScalarPropertyTraits.
class ScalarProperty : public Property
{
public:
    constexpr ScalarProperty() = default;

    double minimum() const;
    double maximum() const;
    virtual bool isInteger() const;
    const PropertyUnit* unit() const;
    const PropertyScale* scale() const;

    const ScalarPropertyTraits* scalarTraits() const
    {
        return static_cast<const ScalarPropertyTraits*>(traits());
    }
};

class ScalarIntegerProperty : public ScalarProperty
{
public:
    constexpr ScalarIntegerProperty() = default;
    bool isInteger() const override;
};

// Names a value type: its code and the C++ type of its value.
template <int32_t Code, class T>
struct PropertyType
{
    static constexpr int32_t code = Code;
    using ValueType = T;
};

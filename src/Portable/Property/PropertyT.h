#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyValueXml.h"
#include "Portable/Property/Range.h"
#include "Portable/Property/SharedString.h"
#include "Portable/Property/Trigger.h"
#include "Portable/XML/XmlWriter.h"

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

// Where a property keeps its value. Values that fit a machine word (bool,
// integers, double, a range's two floats) are atomics, so the GUI and the
// audio thread may write and read them without a lock. A text is an
// immutable shared string behind an atomic pointer (below); other values are
// plain and belong to the GUI thread.
template <class T, bool Atomic = std::is_trivially_copyable_v<T>>
class PropertyValueCell
{
public:
    constexpr PropertyValueCell() = default;
    T load() const { return value_.load(std::memory_order_relaxed); }
    void store(const T& value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_{};
};

template <class T>
class PropertyValueCell<T, false>
{
public:
    PropertyValueCell() = default;
    T load() const { return value_; }
    void store(const T& value) { value_ = value; }

private:
    T value_{};
};

// A text: the GUI thread reads and writes it; the audio thread only
// publishes a memento's text when it restores one (a preset recall), which
// allocates and frees nothing. See AtomicSharedString.
template <>
class PropertyValueCell<std::string, false>
{
public:
    PropertyValueCell() = default;
    // GUI thread.
    std::string load() const { return current_.load().str(); }
    // GUI thread. Also releases the texts that earlier writes displaced.
    void store(const std::string& value)
    {
        current_.store(SharedString(value));
        AtomicSharedString::releaseRetired();
    }
    // GUI thread: a holder of the current text, for a memento.
    SharedString shared() const { return current_.load(); }
    // Any thread, the audio thread included.
    void publish(const SharedString& text) noexcept { current_.store(text); }
    // Any thread, the audio thread included: read gets a view of the current
    // text for the call only (see AtomicSharedString::read).
    template <class Read>
    void read(Read&& read) const
    {
        current_.read(std::forward<Read>(read));
    }

private:
    AtomicSharedString current_;
};

// How a memento keeps a value: as the value itself, or for a text as a holder
// of the immutable text, so that restoring it copies nothing.
template <class T>
struct PropertyMementoValue
{
    using Held = T;
    static const T& get(const T& held) { return held; }
    static T hold(const T& value) { return value; }
};
template <>
struct PropertyMementoValue<std::string>
{
    using Held = SharedString;
    static const std::string& get(const SharedString& held) { return held.str(); }
    static SharedString hold(const std::string& value) { return SharedString(value); }
};

// The typed property: one instance per value type. Base is Property,
// ScalarProperty or ScalarIntegerProperty. Numeric instances clamp what they
// read from documents and mementos to their descriptor's range.
template <class Type, class Base>
class PropertyT : public Base
{
    static_assert(std::is_base_of_v<Property, Base>);

public:
    using ValueType = typename Type::ValueType;
    static constexpr int32_t code = Type::code;
    static constexpr bool isScalar = std::is_base_of_v<ScalarProperty, Base>;
    static constexpr bool isText = std::is_same_v<ValueType, std::string>;

    using MementoValue = PropertyMementoValue<ValueType>;

    // A copy of one value, with the descriptor of the property that made it
    // so that values read into it from outside are clamped the same way.
    // Made, read and destroyed off the audio thread.
    class MementoT : public Property::Memento
    {
    public:
        MementoT(typename MementoValue::Held value, const PropertyTraits* traits)
            : value_(std::move(value)), traits_(traits)
        {
        }

        const ValueType& value() const { return MementoValue::get(value_); }
        const typename MementoValue::Held& held() const { return value_; }

        std::unique_ptr<Property::Memento> clone() const override
        {
            return std::make_unique<MementoT>(value_, traits_);
        }

        void readXml(const InstancePtr<DOM::Element>& propertyElement) override
        {
            ValueType value = this->value();
            if (readValue(propertyElement, &value, traits_))
                value_ = MementoValue::hold(sanitized(value, traits_));
        }

        void writeXml(XmlWriter& writer) const override { writeValue(writer, value(), traits_); }

    private:
        typename MementoValue::Held value_;
        const PropertyTraits* traits_;
    };

    constexpr PropertyT() = default;

    int32_t typeCode() const override { return Type::code; }

    // Any thread; a text only on the GUI thread.
    ValueType value() const { return value_.load(); }

    // Text properties only. Any thread, the audio thread included: read is
    // called with a std::string_view of the current text, valid during the
    // call; nothing is copied, allocated or freed.
    template <class Read>
    void readText(Read&& read) const
        requires isText
    {
        value_.read(std::forward<Read>(read));
    }

    // Where the value lives, for readers with needs of their own (the audio
    // thread's uncounted look at a shared value under the patch lock).
    const PropertyValueCell<ValueType>& valueCell() const { return value_; }

    // For the owner's constructor: sets the initial value without counting.
    void initValue(const ValueType& value) { value_.store(value); }

    // Stores the value, then publishes it by incrementing the change
    // counter; returns the counter as this write left it. Any thread; callers
    // outside the owner go through PropertyRef, which checks writability.
    int32_t setValue(const ValueType& value)
    {
        value_.store(value);
        return this->incrementChangeCounter();
    }

    std::unique_ptr<Property::Memento> createMemento() const override
    {
        if constexpr (isText)
            return std::make_unique<MementoT>(value_.shared(), this->traits());
        else
            return std::make_unique<MementoT>(value(), this->traits());
    }

    // Any thread, the audio thread included: a text is published, not copied.
    void restoreMemento(const Property::Memento& memento) override
    {
        const auto* typed = dynamic_cast<const MementoT*>(&memento);
        VL_ASSERT_MSG(typed != nullptr, "dynamic_cast<const MementoT*>( memento )");
        if constexpr (isText) {
            value_.publish(typed->held());
            this->incrementChangeCounter();
        } else {
            setValue(typed->value());
        }
    }

    void readXml(const InstancePtr<DOM::Element>& propertyElement) override
    {
        ValueType value = this->value();
        if (readValue(propertyElement, &value, this->traits()))
            value_.store(sanitized(value, this->traits()));
        this->incrementChangeCounter();
    }

    void writeXml(XmlWriter& writer) const override
    {
        Property::writeXml(writer);
        writeValue(writer, value(), this->traits());
    }

private:
    friend class NullPropertyHolder;

    constexpr explicit PropertyT(const PropertyTraits* traits) requires std::is_same_v<Base, Property>
        : Base(traits)
    {
    }

    static bool holdsUnsigned(const PropertyTraits* traits)
    {
        if constexpr (Type::code == intPropertyType) {
            if (traits != nullptr) {
                const auto* scalar = static_cast<const ScalarPropertyTraits*>(traits);
                return holdsUnsigned32(scalar->minimum(), scalar->maximum());
            }
        }
        return false;
    }

    static bool readValue(const InstancePtr<DOM::Element>& propertyElement, ValueType* value,
                          const PropertyTraits* traits)
    {
        if constexpr (Type::code == intPropertyType) {
            if (holdsUnsigned(traits))
                return readUnsignedIntValueXml(propertyElement, value);
        }
        return PropertyValueXml<Type>::read(propertyElement, value);
    }

    static void writeValue(XmlWriter& writer, const ValueType& value, const PropertyTraits* traits)
    {
        if constexpr (Type::code == intPropertyType) {
            if (holdsUnsigned(traits)) {
                writeUnsignedIntValueXml(writer, value);
                return;
            }
        }
        PropertyValueXml<Type>::write(writer, value);
    }

    static ValueType sanitized(const ValueType& value, const PropertyTraits* traits)
    {
        if constexpr (isScalar) {
            if (traits != nullptr) {
                const auto* scalar = static_cast<const ScalarPropertyTraits*>(traits);
                if constexpr (Type::code == intPropertyType) {
                    if (holdsUnsigned(traits))
                        return clampUnsignedToPropertyRange(value, scalar->minimum(), scalar->maximum());
                }
                return clampToPropertyRange(value, scalar->minimum(), scalar->maximum());
            }
        }
        return value;
    }

    PropertyValueCell<ValueType> value_;
};

// Numeric instances share the template; the scalar queries come from Base.
template <class Type, class Base>
using ScalarPropertyT = PropertyT<Type, Base>;

using NullProperty = PropertyT<PropertyType<nullPropertyType, int32_t>, Property>;
using BoolProperty = PropertyT<PropertyType<boolPropertyType, bool>, Property>;
using TriggerProperty = PropertyT<PropertyType<triggerPropertyType, Trigger>, Property>;
using IntProperty = ScalarPropertyT<PropertyType<intPropertyType, int32_t>, ScalarIntegerProperty>;
using EnumProperty = ScalarPropertyT<PropertyType<enumPropertyType, int32_t>, ScalarIntegerProperty>;
using DoubleProperty = ScalarPropertyT<PropertyType<doublePropertyType, double>, ScalarProperty>;
using RangeProperty = ScalarPropertyT<PropertyType<rangePropertyType, Range>, ScalarProperty>;
using StringProperty = PropertyT<PropertyType<stringPropertyType, std::string>, Property>;
// Uncounted references into the patch's pools; atomic cells, since the
// audio thread reads them (a unit's ticks, a signature's bar length).
using RhythmicUnitProperty = PropertyT<PropertyType<rhythmicUnitPropertyType, RhythmicUnitRef>, Property>;
using TimeSignatureProperty = PropertyT<PropertyType<timeSignaturePropertyType, TimeSignatureRef>, Property>;
using SnapshotNumberProperty =
    ScalarPropertyT<PropertyType<snapshotNumberPropertyType, int32_t>, ScalarIntegerProperty>;

// The shared null property: type code 0, name "", index 0, read-only. Lookups
// by name that find nothing answer it, so callers always get a usable object;
// reading XML into it only moves its change counter.
NullProperty& nullProperty();

#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyValueXml.h"
#include "Portable/Property/Range.h"
#include "Portable/Property/Trigger.h"
#include "Portable/XML/XmlWriter.h"

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

// Where a property keeps its value. Values that fit a machine word (bool,
// integers, double, a range's two floats) are atomics, so the GUI and the
// audio thread may write and read them without a lock. Other values (a
// string) are plain and belong to the GUI thread.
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

    // A copy of one value, with the descriptor of the property that made it
    // so that values read into it from outside are clamped the same way.
    class MementoT : public Property::Memento
    {
    public:
        MementoT(const ValueType& value, const PropertyTraits* traits) : value_(value), traits_(traits) {}

        const ValueType& value() const { return value_; }

        std::unique_ptr<Property::Memento> clone() const override
        {
            return std::make_unique<MementoT>(value_, traits_);
        }

        void readXml(const InstancePtr<DOM::Element>& propertyElement) override
        {
            ValueType value = value_;
            if (PropertyValueXml<Type>::read(propertyElement, &value))
                value_ = sanitized(value, traits_);
        }

        void writeXml(XmlWriter& writer) const override { PropertyValueXml<Type>::write(writer, value_); }

    private:
        ValueType value_;
        const PropertyTraits* traits_;
    };

    constexpr PropertyT() = default;

    int32_t typeCode() const override { return Type::code; }

    // Any thread.
    ValueType value() const { return value_.load(); }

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
        return std::make_unique<MementoT>(value(), this->traits());
    }

    void restoreMemento(const Property::Memento& memento) override
    {
        const auto* typed = dynamic_cast<const MementoT*>(&memento);
        VL_ASSERT_MSG(typed != nullptr, "dynamic_cast<const MementoT*>( memento )");
        setValue(typed->value());
    }

    void readXml(const InstancePtr<DOM::Element>& propertyElement) override
    {
        ValueType value = this->value();
        if (PropertyValueXml<Type>::read(propertyElement, &value))
            value_.store(sanitized(value, this->traits()));
        this->incrementChangeCounter();
    }

    void writeXml(XmlWriter& writer) const override
    {
        Property::writeXml(writer);
        PropertyValueXml<Type>::write(writer, value());
    }

private:
    friend class NullPropertyHolder;

    constexpr explicit PropertyT(const PropertyTraits* traits) requires std::is_same_v<Base, Property>
        : Base(traits)
    {
    }

    static ValueType sanitized(const ValueType& value, const PropertyTraits* traits)
    {
        if constexpr (isScalar) {
            if (traits != nullptr) {
                const auto* scalar = static_cast<const ScalarPropertyTraits*>(traits);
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

#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/PropertyT.h"

#include <cstdint>
#include <string>
#include <type_traits>

// The property class a reference of type T views: a value type names its
// property class; a property class (EnumProperty, ScalarProperty, ...) names
// itself.
template <class T, bool = std::is_base_of_v<Property, T>>
struct PropertyRefClass
{
    using type = T;
};
template <>
struct PropertyRefClass<bool, false>
{
    using type = BoolProperty;
};
template <>
struct PropertyRefClass<Trigger, false>
{
    using type = TriggerProperty;
};
template <>
struct PropertyRefClass<int32_t, false>
{
    using type = IntProperty;
};
template <>
struct PropertyRefClass<double, false>
{
    using type = DoubleProperty;
};
template <>
struct PropertyRefClass<Range, false>
{
    using type = RangeProperty;
};
template <>
struct PropertyRefClass<std::string, false>
{
    using type = StringProperty;
};
template <>
struct PropertyRefClass<RhythmicUnitRef, false>
{
    using type = RhythmicUnitProperty;
};
template <>
struct PropertyRefClass<TimeSignatureRef, false>
{
    using type = TimeSignatureProperty;
};

// Whether a reference to properties of the class remembers the change
// counter as its last write left it: the double and range references (the
// value widgets), and references to shared values whose writers must tell
// their own writes from others' (patterns) by specialising this.
template <class PropertyClass>
struct PropertyRefRemembersWrites : std::bool_constant<std::is_same_v<PropertyClass, DoubleProperty> ||
                                                       std::is_same_v<PropertyClass, RangeProperty>>
{
};

// A typed reference to a property reached through its table as a plain
// Property: PropertyRef<double>, PropertyRef<Range>, PropertyRef<bool>,
// PropertyRef<int32_t>, PropertyRef<Trigger>, PropertyRef<EnumProperty>,
// PropertyRef<RhythmicUnitRef>, PropertyRef<TimeSignatureRef>,
// PropertyRef<SnapshotNumberProperty>, and PropertyRef<ScalarProperty> for the
// numeric queries of any scalar property.
//
// The property's class is checked once, when the reference is made;
// writability on every write. A write stores the value and then moves the
// change counter, so the owner sees it at its next update. No lock is taken:
// writes may come from the GUI and the audio thread. The double and range
// references also remember the change counter as their last write left it,
// which tells whether anyone else has written since.
template <class T>
class PropertyRef
{
public:
    using PropertyClass = typename PropertyRefClass<T>::type;

    // property must be of the referenced class (a programming error
    // otherwise); test its type code first when unsure.
    explicit PropertyRef(Property* property) : prop_(dynamic_cast<PropertyClass*>(property))
    {
        VL_ASSERT_MSG(prop_ != nullptr, "prop_ != 0");
        if constexpr (remembersWrites)
            lastWriteChangeCounter_ = prop_->changeCounter();
    }

    PropertyClass* operator->() const { return prop_; }
    PropertyClass& property() const { return *prop_; }

    auto value() const requires requires { typename PropertyClass::ValueType; }
    {
        return prop_->value();
    }

    // The property must not be read-only. A range's two bounds are stored
    // together, with one increment.
    template <class V>
    requires requires(PropertyClass& p, const V& v) { p.setValue(v); }
    void set(const V& value)
    {
        VL_ASSERT_MSG(!prop_->isReadOnly(), "!isReadOnly()");
        const int32_t counter = prop_->setValue(value);
        if constexpr (remembersWrites)
            lastWriteChangeCounter_ = counter;
    }

    template <class V>
    requires requires(PropertyClass& p, const V& v) { p.setValue(v); }
    PropertyRef& operator=(const V& value)
    {
        set(value);
        return *this;
    }

    // The change counter as this reference's last write left it (at first,
    // as it stood when the reference was made).
    int32_t lastWriteChangeCounter() const requires(PropertyRefRemembersWrites<PropertyClass>::value)
    {
        return lastWriteChangeCounter_;
    }

private:
    struct NoCounter
    {
    };
    static constexpr bool remembersWrites = PropertyRefRemembersWrites<PropertyClass>::value;

    PropertyClass* prop_;
    [[no_unique_address]] std::conditional_t<remembersWrites, int32_t, NoCounter> lastWriteChangeCounter_{};
};

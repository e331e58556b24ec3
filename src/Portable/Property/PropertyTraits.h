#pragma once

#include <cstdint>

class PropertyUnit;
class PropertyScale;

// The static descriptor of one property: its name, its index in the class's
// property table and its behaviour flags. Each contraption class builds its
// descriptors once, when its property table is first bound, and they live
// until the process exits, after every property that points at them.
class PropertyTraits
{
public:
    // Flag bits.
    static constexpr uint32_t notPresettable = 1;
    // A status value shown to the user; implies not presettable, not
    // controllable and not automatable.
    static constexpr uint32_t readOnly = 2;
    // Implies not automatable.
    static constexpr uint32_t notControllable = 4;
    static constexpr uint32_t notAutomatable = 8;
    // Every write of the property also moves Property::markedWrites: the
    // properties of a contraption whose parameter update reacts to nothing
    // but their writes, so that the schedule may skip the update while none
    // of them was written.
    static constexpr uint32_t marksWrites = 16;

    // name is kept by pointer: a static text, or one owned by the class that
    // builds descriptors at run time for as long as the descriptor lives.
    constexpr explicit PropertyTraits(const char* name, uint32_t flags = 0) : name_(name), flags_(flags) {}
    virtual ~PropertyTraits() = default;

    PropertyTraits(const PropertyTraits&) = delete;
    PropertyTraits& operator=(const PropertyTraits&) = delete;

    const char* name() const { return name_; }
    // The position in the class table; 0 until the descriptor is bound.
    int32_t index() const { return index_; }
    // For descriptors a class builds at run time without a static table (a
    // plug-in's parameters): their position in that class's table, which
    // control sources and snapshots address them by.
    void setRunTimeIndex(int32_t index) { index_ = index; }
    uint32_t flags() const { return flags_; }

    bool isPresettable() const { return (flags_ & (notPresettable | readOnly)) == 0; }
    bool isReadOnly() const { return (flags_ & readOnly) != 0; }
    bool isControllable() const { return (flags_ & (notControllable | readOnly)) == 0; }
    bool isAutomatable() const { return (flags_ & (notControllable | readOnly | notAutomatable)) == 0; }
    bool hasMarkedWrites() const { return (flags_ & marksWrites) != 0; }

private:
    friend class StaticPropertyTable;

    const char* name_;
    int32_t index_ = 0;
    uint32_t flags_;
};

// The descriptor of a numeric property: adds its range, the unit it is shown
// in and the scale its controls move along. unit and scale point at shared or
// class-owned objects that outlive the descriptor.
class ScalarPropertyTraits : public PropertyTraits
{
public:
    constexpr ScalarPropertyTraits(const char* name, uint32_t flags, double minimum, double maximum,
                                   const PropertyUnit* unit, const PropertyScale* scale)
        : PropertyTraits(name, flags), minimum_(minimum), maximum_(maximum), unit_(unit), scale_(scale)
    {
    }

    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    const PropertyUnit* unit() const { return unit_; }
    const PropertyScale* scale() const { return scale_; }

private:
    double minimum_;
    double maximum_;
    const PropertyUnit* unit_;
    const PropertyScale* scale_;
};

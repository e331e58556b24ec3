#pragma once

#include "Portable/Property/HasProperties.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTraits.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Finds one property of an owner object. element selects an entry of an
// array member and is 0 for a plain member.
using PropertyAccessor = Property* (*)(HasProperties& owner, int32_t element);

// The property layout of one contraption class (sibling classes may share
// one): for each property in index order its descriptor and how to reach it
// in an object, plus a name index. It is bound once per process, when the
// first object of the class answers a table query, and then serves every
// object of the class. A class keeps it as a static object:
//
//     void GainSP::initPropertyTable()
//     {
//         static ScalarPropertyTraits gainTraits("Gain", 0, 0.0, 4.0, &gainUnit, &linearScale);
//         static StaticPropertyTable table;
//         table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&GainSP::gain_>(gainTraits); });
//         propertyRep_.install(*this, table);
//     }
//
// Members are reached through accessors rather than byte offsets, which are
// not portable in polymorphic classes.
class StaticPropertyTable
{
public:
    StaticPropertyTable() = default;
    ~StaticPropertyTable();

    StaticPropertyTable(const StaticPropertyTable&) = delete;
    StaticPropertyTable& operator=(const StaticPropertyTable&) = delete;

    // Runs bind exactly once in the process, however many objects or threads
    // ask; later callers wait for the first to finish.
    template <class Bind>
    void bindOnce(Bind&& bind)
    {
        std::call_once(once_, [&] { bind(*this); });
    }

    // Appends a property: the descriptor receives the next index, its name
    // enters the name index (a name bound twice keeps its first index), and
    // it counts as presettable unless its flags say otherwise. Only inside
    // bindOnce.
    void bindProperty(PropertyTraits& traits, PropertyAccessor accessor, int32_t element = 0);

    // bindProperty for a property data member, given as a pointer to member.
    template <auto Member, class Traits>
    void bindMember(Traits& traits)
    {
        using Info = MemberInfo<decltype(Member)>;
        checkTraits<typename Info::MemberType, Traits>();
        bindProperty(
            traits,
            [](HasProperties& owner, int32_t) -> Property* {
                return &(static_cast<typename Info::Owner&>(owner).*Member);
            },
            0);
    }

    // bindProperty for one entry of an array of properties.
    template <auto Member, class Traits>
    void bindElement(Traits& traits, int32_t element)
    {
        using Info = MemberInfo<decltype(Member)>;
        checkTraits<std::remove_extent_t<typename Info::MemberType>, Traits>();
        bindProperty(
            traits,
            [](HasProperties& owner, int32_t i) -> Property* {
                return &(static_cast<typename Info::Owner&>(owner).*Member)[i];
            },
            element);
    }

    // The index of the property of that name, or -1.
    int32_t indexOf(std::string_view name) const;
    int32_t propertyCount() const { return static_cast<int32_t>(entries_.size()); }
    int32_t presettableCount() const { return presettableCount_; }
    // How many presettable properties have an index below the given one.
    int32_t presettableRank(int32_t index) const;
    const PropertyTraits& traits(int32_t index) const;
    // The property of the given index in an object of the class.
    Property* property(HasProperties& owner, int32_t index) const;

    // The table of every representation whose class has not bound yet.
    static const StaticPropertyTable& empty();

private:
    template <class T>
    struct MemberInfo;
    template <class C, class M>
    struct MemberInfo<M C::*>
    {
        using Owner = C;
        using MemberType = M;
    };

    template <class P, class Traits>
    static constexpr void checkTraits()
    {
        static_assert(std::is_base_of_v<Property, P>, "the member must be a property");
        static_assert(std::is_base_of_v<PropertyTraits, Traits>);
        static_assert(!std::is_base_of_v<ScalarProperty, P> ||
                          std::is_base_of_v<ScalarPropertyTraits, Traits>,
                      "a numeric property needs a ScalarPropertyTraits");
    }

    struct Entry
    {
        const PropertyTraits* traits;
        PropertyAccessor accessor;
        int32_t element;
        int32_t presettableRank;
    };

    std::once_flag once_;
    std::vector<Entry> entries_;
    std::map<std::string, int32_t, std::less<>> nameIndex_;
    int32_t presettableCount_ = 0;
};

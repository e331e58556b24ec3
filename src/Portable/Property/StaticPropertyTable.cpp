/*
 * Lays out a class's properties by index and answers lookups by name, index and presettable rank.
 * bindProperty fills the entries and the name index together; afterwards the lookups only read,
 * and property() passes the stored element to the accessor to reach the member in a given owner.
 */
#include "Portable/Property/StaticPropertyTable.h"

#include "Portable/Foundation/Assert.h"

StaticPropertyTable::~StaticPropertyTable() = default;

void StaticPropertyTable::bindProperty(PropertyTraits& traits, PropertyAccessor accessor, int32_t element)
{
    VL_ASSERT(accessor != nullptr);
    VL_ASSERT(traits.name() != nullptr);
    const int32_t index = propertyCount();
    traits.index_ = index;
    nameIndex_.emplace(traits.name(), index);
    // The rank is taken before the count moves: presettable, not, presettable gives ranks 0, 1, 1.
    // The entry keeps the descriptor's address, so the descriptor must outlive the table.
    entries_.push_back(Entry{&traits, accessor, element, presettableCount_});
    if (traits.isPresettable())
        ++presettableCount_;
}

int32_t StaticPropertyTable::indexOf(std::string_view name) const
{
    const auto found = nameIndex_.find(name);
    return found == nameIndex_.end() ? -1 : found->second;
}

int32_t StaticPropertyTable::presettableRank(int32_t index) const
{
    VL_ASSERT(index >= 0 && index < propertyCount());
    return entries_[static_cast<std::size_t>(index)].presettableRank;
}

const PropertyTraits& StaticPropertyTable::traits(int32_t index) const
{
    VL_ASSERT(index >= 0 && index < propertyCount());
    return *entries_[static_cast<std::size_t>(index)].traits;
}

Property* StaticPropertyTable::property(HasProperties& owner, int32_t index) const
{
    VL_ASSERT(index >= 0 && index < propertyCount());
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    return entry.accessor(owner, entry.element);
}

const StaticPropertyTable& StaticPropertyTable::empty()
{
    static const StaticPropertyTable table;
    return table;
}

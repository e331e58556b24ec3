#pragma once

#include "Portable/Foundation/Assert.h"

#include <cstddef>
#include <new>
#include <type_traits>

// Holds at most one object derived from Base, constructed in place in storage
// of a fixed size, so that a polymorphic value can be replaced without a heap
// allocation. Not copyable: the object is copied in explicitly through
// emplaceCopy. Not thread-safe.
template <class Base, std::size_t Size>
class PolymorphicInPlaceContainer
{
public:
    static constexpr std::size_t STORAGE_SIZE = Size;

    PolymorphicInPlaceContainer() = default;
    ~PolymorphicInPlaceContainer() { clear(); }

    PolymorphicInPlaceContainer(const PolymorphicInPlaceContainer&) = delete;
    PolymorphicInPlaceContainer& operator=(const PolymorphicInPlaceContainer&) = delete;

    // Destroys the object held (if any), then copy-constructs source in place.
    // Copying the object that is already held leaves it as it is, since
    // destroying it first would copy from a dead object.
    template <class Derived>
    void emplaceCopy(const Derived& source)
    {
        static_assert(std::is_base_of_v<Base, Derived>);
        static_assert(sizeof(Derived) <= Size, "the object does not fit the storage");
        static_assert(alignof(Derived) <= alignof(std::max_align_t));
        if (object_ == static_cast<const Base*>(&source))
            return;
        clear();
        object_ = ::new (static_cast<void*>(storage_)) Derived(source);
    }

    // Destroys the object held, if any.
    void clear()
    {
        if (object_ != nullptr) {
            Base* object = object_;
            object_ = nullptr;
            object->~Base();
        }
    }

    bool allocated() const { return object_ != nullptr; }

    // The object held; requires one.
    Base& get()
    {
        VL_ASSERT_MSG(object_ != nullptr, "allocated_");
        return *object_;
    }
    const Base& get() const
    {
        VL_ASSERT_MSG(object_ != nullptr, "allocated_");
        return *object_;
    }

private:
    alignas(std::max_align_t) unsigned char storage_[Size];
    Base* object_ = nullptr;
};

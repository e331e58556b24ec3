#pragma once

#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// A property a looper form shows outside the bindings, with the change count
// it last showed. The count starts one behind, so the first refresh shows
// everything; the form's own writes store the new count, so they never come
// back as changes.
template <class T>
class WatchedPropertyRef
{
public:
    // property must exist and be of the referenced class (asserted).
    explicit WatchedPropertyRef(Property* property) : ref_(property), shown_(ref_->changeCounter() - 1) {}

    // Whether the property changed since it was last shown; the new count
    // counts as shown from now on.
    bool changed()
    {
        const int32_t current = ref_->changeCounter();
        if (current == shown_)
            return false;
        shown_ = current;
        return true;
    }

    // Takes the current count as shown without showing anything.
    void show() { shown_ = ref_->changeCounter(); }

    template <class V>
    void write(const V& value)
    {
        ref_.set(value);
        shown_ = ref_->changeCounter();
    }

    auto value() const { return ref_.value(); }
    const PropertyRef<T>& ref() const { return ref_; }
    int32_t shownCount() const { return shown_; }

private:
    PropertyRef<T> ref_;
    int32_t shown_;
};

#pragma once

#include "Portable/Property/PropertyRef.h"

#include <cstdint>

// A property an effect form follows outside the bindings, with the change
// count it last acted on. The count starts one behind, so the first refresh
// applies everything; the form's own writes record the new count, so they
// never come back as changes.
template <class T>
class EffectWatchedProperty
{
public:
    // property must exist and be of the referenced class (asserted).
    explicit EffectWatchedProperty(Property* property) : ref_(property), actedOn_(ref_->changeCounter() - 1)
    {
    }

    // Whether the property changed since the form last acted on it; the
    // current count counts as acted on from now on.
    bool changed()
    {
        const int32_t current = ref_->changeCounter();
        if (current == actedOn_)
            return false;
        actedOn_ = current;
        return true;
    }

    // The next changed() answers true.
    void invalidate() { actedOn_ = ref_->changeCounter() - 1; }

    template <class V>
    void write(const V& value)
    {
        ref_.set(value);
        actedOn_ = ref_->changeCounter();
    }

    auto value() const { return ref_.value(); }
    PropertyRef<T>& ref() { return ref_; }
    int32_t actedOnCount() const { return actedOn_; }

private:
    PropertyRef<T> ref_;
    int32_t actedOn_;
};

#include "Portable/Property/RetirableValue.h"

namespace {
std::atomic<RetirableValue*> retiredValues{nullptr};
} // namespace

void RetirableValue::retire() noexcept
{
    // Only the first retired count puts the value on the list: its link is
    // then free, since a drain reads it before it takes the counts.
    if (retiredCounts_.fetch_add(1, std::memory_order_acq_rel) != 0)
        return;
    RetirableValue* head = retiredValues.load(std::memory_order_relaxed);
    do {
        retiredNext_ = head;
    } while (!retiredValues.compare_exchange_weak(head, this, std::memory_order_release,
                                                  std::memory_order_relaxed));
}

void RetirableValue::releaseRetired() noexcept
{
    RetirableValue* value = retiredValues.exchange(nullptr, std::memory_order_acquire);
    while (value != nullptr) {
        // Once its counts are taken the value may be retired again, which
        // rewrites its link, or destroyed: read the link first. A value that
        // is retired again still holds the count that the new retirement
        // hands over, so dropping these cannot destroy it.
        RetirableValue* next = value->retiredNext_;
        const int32_t count = value->retiredCounts_.exchange(0, std::memory_order_acq_rel);
        if (count > 0)
            value->dropRetiredCounts(count);
        value = next;
    }
}

#pragma once

#include <atomic>
#include <cstdint>

// The base of counted values that a property holds through an atomic pointer
// and that the audio thread may displace (a preset recall restores a memento
// holding another value). The thread that displaces a value must not drop
// the property's count, which could be the last one: it retires the count
// instead, onto a process-wide list, without allocating or locking, and the
// GUI thread drops every retired count later (releaseRetired: the preset
// banks' service, the pattern operations and the cells' destructors do).
//
// A value may be retired again before the list is drained; its counts then
// add up and it stays on the list once.
class RetirableValue
{
public:
    // Any thread, the audio thread included: hands over one count of this
    // value to the retired list.
    void retire() noexcept;

    // GUI thread: drops every count retired so far, which may destroy values.
    static void releaseRetired() noexcept;

protected:
    RetirableValue() = default;
    ~RetirableValue() = default;

    RetirableValue(const RetirableValue&) = delete;
    RetirableValue& operator=(const RetirableValue&) = delete;

    // GUI thread: drops count references (at least 1), which may destroy
    // the value.
    virtual void dropRetiredCounts(int32_t count) noexcept = 0;

private:
    RetirableValue* retiredNext_ = nullptr;
    std::atomic<int32_t> retiredCounts_{0};
};

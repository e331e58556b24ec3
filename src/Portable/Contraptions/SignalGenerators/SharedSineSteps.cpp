#include "Portable/Contraptions/SignalGenerators/SharedSineSteps.h"

#include <atomic>

namespace sharedsinesteps {

namespace {

struct Table
{
    RotatingSineSteps steps;
    // The step the turns are for, while anyone holds them.
    double k1 = 0.0;
    double k2 = 0.0;
    // How many hold the table. Raised, and a free table prepared, only by
    // the thread that holds `choosing`; lowered by any holder at any time
    // (the turns stay as they are until a later acquire finds the table
    // free).
    std::atomic<int32_t> holders{0};
};

constexpr int32_t count = 32;

Table tables[count];

// Held while one thread looks through the tables; another that finds it
// held goes without a shared table rather than wait.
std::atomic_flag choosing = ATOMIC_FLAG_INIT;

} // namespace

const RotatingSineSteps* acquire(const RotatingSineOscillator& oscillator)
{
    if (choosing.test_and_set(std::memory_order_acquire))
        return nullptr;
    Table* chosen = nullptr;
    Table* free = nullptr;
    for (Table& table : tables) {
        // Acquire: the turns of a table let go are not rewritten before its
        // last holder's reads of them are done.
        const int32_t holders = table.holders.load(std::memory_order_acquire);
        if (holders > 0 && table.k1 == oscillator.k1_ && table.k2 == oscillator.k2_) {
            chosen = &table;
            break;
        }
        if (holders == 0 && free == nullptr)
            free = &table;
    }
    if (chosen == nullptr && free != nullptr) {
        free->k1 = oscillator.k1_;
        free->k2 = oscillator.k2_;
        free->steps.prepare(oscillator);
        chosen = free;
    }
    if (chosen != nullptr)
        chosen->holders.fetch_add(1, std::memory_order_relaxed);
    choosing.clear(std::memory_order_release);
    return chosen != nullptr ? &chosen->steps : nullptr;
}

void release(const RotatingSineSteps* steps)
{
    for (Table& table : tables)
        if (&table.steps == steps) {
            table.holders.fetch_sub(1, std::memory_order_release);
            return;
        }
}

int32_t tableCount()
{
    return count;
}

} // namespace sharedsinesteps

#include "Portable/Utility/MinimalStandardRandom.h"

#include <ctime>

namespace {

int32_t seedFromClock()
{
    // A seed of 0 would stay 0 for ever.
    auto const seconds = static_cast<uint32_t>(std::time(nullptr));
    auto const seed = static_cast<int32_t>(seconds & 2147483647u);
    return seed == 0 ? 1 : seed;
}

// Valid from the first instant (constant initialisation), then set from the
// clock while the program starts, before main: never on first use, which
// would put a guarded initialisation and a system call on the audio thread.
constinit std::atomic<int32_t> seed{1};
[[maybe_unused]] const bool seededAtStartUp = (seed.store(seedFromClock(), std::memory_order_relaxed), true);

} // namespace

std::atomic<int32_t>& minimalStandardRandomSeed()
{
    return seed;
}

int32_t minimalStandardRandom()
{
    std::atomic<int32_t>& seed = minimalStandardRandomSeed();
    auto const s = static_cast<uint32_t>(seed.load(std::memory_order_relaxed));

    // seed x 16807 mod (2^31 - 1) on 16-bit halves, so that no product
    // leaves 32 bits; a carry past bit 31 is folded back in, since
    // 2^31 = 1 mod (2^31 - 1).
    uint32_t lo = 16807u * (s & 0xFFFFu);
    uint32_t const hi = 16807u * (s >> 16);
    lo += (hi & 0x7FFFu) << 16;
    if (lo > 2147483647u)
        lo = (lo & 2147483647u) + 1;
    lo += hi >> 15;
    if (lo > 2147483647u)
        lo = (lo & 2147483647u) + 1;

    auto const next = static_cast<int32_t>(lo);
    seed.store(next, std::memory_order_relaxed);
    return next;
}

/*
 * Keeps a fixed table of the effects that are currently live, and the state of the one plug-in
 * being built. The host callback consults both to classify its caller, from any thread, so they
 * are read through atomics instead of a lock. An effect must be in the table before its instance
 * can be found.
 */
#include "VST/VstHostRegistry.h"

#include "VST/VstAbi.h"

namespace {

// A null slot is free. Erasing leaves gaps that a later insert fills: with A, B, C stored and B
// erased, D goes into slot 1 and usedSlots stays 3.
std::atomic<const AEffect*> liveSlots[vstLiveEffects::capacity];
// One past the highest slot ever used: readers scan no further.
std::atomic<int32_t> usedSlots{0};

} // namespace

VstConstructionState vstConstructionState;

// True when the effect is in the table afterwards, also if it was there before; false for null or
// a full table.
bool vstLiveEffects::insert(AEffect* effect)
{
    if (effect == nullptr)
        return false;
    if (contains(effect))
        return true;
    for (int32_t i = 0; i < capacity; ++i) {
        const AEffect* expected = nullptr;
        if (liveSlots[i].compare_exchange_strong(expected, effect, std::memory_order_acq_rel)) {
            if (usedSlots.load(std::memory_order_relaxed) <= i)
                usedSlots.store(i + 1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void vstLiveEffects::erase(AEffect* effect)
{
    const int32_t used = usedSlots.load(std::memory_order_acquire);
    for (int32_t i = 0; i < used; ++i) {
        // Set anew on each pass, because a failed exchange overwrites it with the slot's content.
        const AEffect* expected = effect;
        if (liveSlots[i].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
            return;
    }
}

bool vstLiveEffects::contains(const AEffect* effect)
{
    if (effect == nullptr)
        return false;
    const int32_t used = usedSlots.load(std::memory_order_acquire);
    for (int32_t i = 0; i < used; ++i)
        if (liveSlots[i].load(std::memory_order_acquire) == effect)
            return true;
    return false;
}

bool isLiveVstEffect(const AEffect* effect)
{
    return vstLiveEffects::contains(effect);
}

// Membership is tested by address alone before resvd1 is read, so an unknown pointer is never
// dereferenced.
VstHostedInstance* vstHostedInstanceForEffect(const AEffect* effect)
{
    if (!isLiveVstEffect(effect))
        return nullptr;
    return reinterpret_cast<VstHostedInstance*>(effect->resvd1);
}

void VstConstructionState::begin(const std::string& folder, ContraptionContext* patchContext)
{
    pluginFolder = folder;
    context = patchContext;
    effect.store(nullptr, std::memory_order_relaxed);
    receivesMidi.store(false, std::memory_order_relaxed);
    sendsMidi.store(false, std::memory_order_relaxed);
    needsIdle.store(false, std::memory_order_relaxed);
    dynamicPinConnection.store(false, std::memory_order_relaxed);
    // Raised last, with release order, to publish the fields above to callbacks on other threads.
    constructing.store(true, std::memory_order_release);
}

// Lowers the flag before clearing the fields. The MIDI, idle and pin wishes survive until the next
// begin(); folder, context and effect do not.
void VstConstructionState::end()
{
    constructing.store(false, std::memory_order_release);
    effect.store(nullptr, std::memory_order_relaxed);
    pluginFolder.clear();
    context = nullptr;
}

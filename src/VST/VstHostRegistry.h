#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class ContraptionContext;
class VstHostedInstance;
struct AEffect;

// The process-wide register of live plug-in instances: one AEffect per
// existing VST contraption, whose resvd1 holds its VstHostedInstance. A
// pointer not in the register is not (or no longer) a hosted instance.
//
// Changed on the GUI thread only (when a contraption is built or destroyed);
// read by the host callback on any thread without a lock: the register is a
// fixed array of atomic slots, so a reader never sees it half changed.
namespace vstLiveEffects {

// Room for this many live instances at once.
constexpr int32_t capacity = 4096;

// Adds the effect; false when the register is full (the caller builds no
// contraption then). GUI thread.
bool insert(AEffect* effect);
// Removes it; absent is not an error. GUI thread.
void erase(AEffect* effect);
// Any thread, lock-free.
bool contains(const AEffect* effect);

} // namespace vstLiveEffects

// Whether the effect is a live hosted instance. Any thread, lock-free.
bool isLiveVstEffect(const AEffect* effect);

// The instance a live effect belongs to (its resvd1), or null for an effect
// that is not live. Any thread.
VstHostedInstance* vstHostedInstanceForEffect(const AEffect* effect);

// What the host callback needs to answer a plug-in that calls it while it is
// being built (from inside its entry point, or while it is opened), and the
// flags it collects from it for the contraption's constructor. Valid while
// createVstEffect runs, on the GUI thread only; the callback reads it on any
// thread. The text and the context are written only while constructing is
// false.
struct VstConstructionState
{
    std::atomic<bool> constructing{false};
    // Null until the entry point has returned.
    std::atomic<AEffect*> effect{nullptr};
    std::string pluginFolder;
    ContraptionContext* context = nullptr;
    // Collected from the plug-in's calls.
    std::atomic<bool> receivesMidi{false};
    std::atomic<bool> sendsMidi{false};
    std::atomic<bool> needsIdle{false};
    std::atomic<bool> dynamicPinConnection{false};

    // Starts a construction: folder and context taken, no effect yet, the
    // four flags cleared. GUI thread.
    void begin(const std::string& folder, ContraptionContext* patchContext);
    // Ends it: every field cleared. GUI thread.
    void end();
};

extern VstConstructionState vstConstructionState;

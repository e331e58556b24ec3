/*
 * Keeps one process-wide vector of plug-in pointers, which it does not own, and walks it to give
 * each listed instance its idle visit. Every operation takes the same lock before touching the
 * vector, so other threads wait while a visit on the polling thread can still add or remove
 * entries.
 */
#include "VST/RunningVstPlugins.h"

#include "VST/VstHostedInstance.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::recursive_mutex& listLock()
{
    // Built on first call, so static initialisers elsewhere can already use it.
    static std::recursive_mutex lock;
    return lock;
}

std::vector<VstHostedInstance*>& list()
{
    static std::vector<VstHostedInstance*> instances;
    return instances;
}

} // namespace

void runningVstPlugins::add(VstHostedInstance* instance)
{
    std::lock_guard<std::recursive_mutex> guard(listLock());
    std::vector<VstHostedInstance*>& instances = list();
    if (std::find(instances.begin(), instances.end(), instance) == instances.end())
        instances.push_back(instance);
}

void runningVstPlugins::remove(VstHostedInstance* instance)
{
    std::lock_guard<std::recursive_mutex> guard(listLock());
    std::vector<VstHostedInstance*>& instances = list();
    const auto found = std::find(instances.begin(), instances.end(), instance);
    if (found != instances.end())
        instances.erase(found);
}

bool runningVstPlugins::contains(const VstHostedInstance* instance)
{
    std::lock_guard<std::recursive_mutex> guard(listLock());
    const std::vector<VstHostedInstance*>& instances = list();
    return std::find(instances.begin(), instances.end(), instance) != instances.end();
}

void runningVstPlugins::poll()
{
    std::lock_guard<std::recursive_mutex> guard(listLock());
    std::vector<VstHostedInstance*>& instances = list();
    // A visit may add instances (the list may grow under the walk) or
    // remove some through deactivation: walk by position and look again
    // after each visit.
    std::size_t position = 0;
    while (position < instances.size()) {
        // Copied out of the vector, since an add during the visit may reallocate its storage.
        VstHostedInstance* instance = instances[position];
        const bool keep = instance->idleAndRefresh();
        // If visiting A in [A, B] removes A, position 0 now holds B: position stays put and B is
        // visited next.
        if (position < instances.size() && instances[position] == instance) {
            if (keep)
                ++position;
            else
                instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(position));
        } else if (!keep) {
            // The entry may have shifted, so it is searched for by pointer instead of erased by
            // position.
            const auto found = std::find(instances.begin(), instances.end(), instance);
            if (found != instances.end())
                instances.erase(found);
        }
    }
}

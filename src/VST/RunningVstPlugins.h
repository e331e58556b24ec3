#pragma once

class VstHostedInstance;

// The running plug-ins that the GUI thread polls every 50 ms (idle calls,
// refresh of parameters changed inside the plug-in): a process-wide list
// without duplicates, in insertion order, under one lock. The lock is
// recursive: a plug-in that asks for idle calls from inside a poll visit
// (audioMasterNeedIdle) adds itself while the walk holds the lock.
namespace runningVstPlugins {

// Appends the instance unless it is listed. GUI thread (or wherever a
// plug-in asks for idle calls); waits for a poll in progress.
void add(VstHostedInstance* instance);
// Removes it; absent is not an error. Waits for a poll in progress.
void remove(VstHostedInstance* instance);
// Visits the listed instances in order (VstHostedInstance::idleAndRefresh),
// dropping each that answers false. Holds the lock for the whole walk,
// including the plug-in calls of the visits. GUI thread.
void poll();
// Whether the instance is listed.
bool contains(const VstHostedInstance* instance);

} // namespace runningVstPlugins

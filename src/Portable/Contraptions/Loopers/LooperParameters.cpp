/*
 * Hands out a 4/4 time signature, taking it from the pool before falling back on a local one.
 */
#include "Portable/Contraptions/Loopers/LooperParameters.h"

#include "Portable/MusicalTime/PulseHierarchy.h"

TimeSignatureRef defaultTimeSignature()
{
    if (TimeSignaturePool* pool = TimeSignaturePool::persistenceInstance_)
        return pool->timeSignature(4, 4);
    // Built once, on first use; the reference returned points to it.
    static const TimeSignature fourFour = [] {
        PulseHierarchy hierarchy;
        hierarchy.setDefaultForNumerator(4);
        return TimeSignature("4", "4", hierarchy, PulseFraction{1, 4});
    }();
    return TimeSignatureRef(&fourFour);
}

#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"

// Publishes a patch's two pools as the persistence instances that the value
// readers resolve texts against, for as long as a patch, a clipboard
// fragment or a pasted preset is read, and puts back what was published
// before when it ends (also when the read throws). GUI thread.
class PersistencePoolScope
{
public:
    PersistencePoolScope(TimeSignaturePool& timeSignatures, RhythmicUnitPool& rhythmicUnits)
        : previousTimeSignatures_(TimeSignaturePool::persistenceInstance_),
          previousRhythmicUnits_(RhythmicUnitPool::persistenceInstance_)
    {
        TimeSignaturePool::persistenceInstance_ = &timeSignatures;
        RhythmicUnitPool::persistenceInstance_ = &rhythmicUnits;
    }
    ~PersistencePoolScope()
    {
        TimeSignaturePool::persistenceInstance_ = previousTimeSignatures_;
        RhythmicUnitPool::persistenceInstance_ = previousRhythmicUnits_;
    }

    PersistencePoolScope(const PersistencePoolScope&) = delete;
    PersistencePoolScope& operator=(const PersistencePoolScope&) = delete;

private:
    TimeSignaturePool* previousTimeSignatures_;
    RhythmicUnitPool* previousRhythmicUnits_;
};

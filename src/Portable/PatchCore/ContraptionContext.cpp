/*
 * Supplies a rhythmic unit pool whether or not a context offers one, so that defaultSixteenth can
 * look up its unit even for a null context.
 */
#include "Portable/PatchCore/ContraptionContext.h"

#include "Portable/MusicalTime/RhythmicUnit.h"

RhythmicUnitPool& rhythmicUnitPoolFor(ContraptionContext* context)
{
    RhythmicUnitPool* pool = context != nullptr ? context->rhythmicUnitPool() : nullptr;
    if (pool == nullptr)
        pool = RhythmicUnitPool::persistenceInstance_;
    if (pool == nullptr) {
        // Built by the first such constructor and kept for the process.
        static struct OwnPool
        {
            // Runs once, even when several threads arrive together, because C++ guards the
            // initialization of local statics.
            OwnPool() { pool.addStandardUnits(); }
            RhythmicUnitPool pool;
        } own;
        pool = &own.pool;
    }
    return *pool;
}

RhythmicUnitRef defaultSixteenth(ContraptionContext* context)
{
    return rhythmicUnitPoolFor(context).rhythmicUnit(1, 16, 1, 1);
}

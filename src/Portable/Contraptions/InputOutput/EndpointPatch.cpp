/*
 * Finds the patch behind a context with a checked downcast, which also gives null for a null
 * context.
 */
#include "Portable/Contraptions/InputOutput/EndpointPatch.h"

#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"

VLPatch* endpointPatchOf(ContraptionContext* context)
{
    return dynamic_cast<VLPatch*>(context);
}

VLIOPool* endpointPoolOf(VLPatch* patch)
{
    return patch != nullptr ? &patch->ioPool() : nullptr;
}

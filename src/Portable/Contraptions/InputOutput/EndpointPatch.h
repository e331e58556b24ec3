#pragma once

#include "Portable/PatchCore/ContraptionContext.h"

class VLIOPool;
class VLPatch;

// The patch behind a device endpoint's context, or null when the context is
// not a patch (a contraption built outside one, as the factory-wide tests
// do): such an endpoint registers nowhere and names its pins as a channel
// without a device. GUI thread (at construction).
VLPatch* endpointPatchOf(ContraptionContext* context);
// Its endpoint pool, or null likewise.
VLIOPool* endpointPoolOf(VLPatch* patch);

#pragma once

#include "Portable/PatchCore/Signal.h"

#include <cstdint>

// Implemented by the sound output contraption, which can replace what reaches
// its inlets with output of its own (play-back of its file). While
// publishesOwnSignals is true, the evaluation schedule meters these two
// signals and hands them to the engine as device channels 0 and 1 in place of
// the inlet signals. Audio thread; both answers are for the block just
// processed.
class PublishedOutputSignals
{
public:
    virtual bool publishesOwnSignals() const = 0;
    // side: 0 left, 1 right.
    virtual Signal publishedSignal(int32_t side) const = 0;

protected:
    ~PublishedOutputSignals() = default;
};

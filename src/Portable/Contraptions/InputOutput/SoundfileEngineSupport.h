#pragma once

#include "DiskIO/Soundfile.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyT.h"

#include <cmath>
#include <cstdint>

// What the sound-file players and recorders ask of files, rates and their
// own properties alike. Any thread; nothing here allocates.
namespace soundfilesupport {

inline bool sameFile(const Soundfile& a, const Soundfile& b)
{
    return a.representation() == b.representation();
}

// A patch or file rate that can be divided by and multiplied with.
inline bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

// The rate the patch of context runs at now, which its clock carries; fallback
// (the last rate set) without a context or a usable clock rate.
inline double patchRate(const ContraptionContext* context, double fallback)
{
    const VLClock* clock = context != nullptr ? context->patchClock() : nullptr;
    const double rate = clock != nullptr ? clock->sampleRate() : 0.0;
    return usableRate(rate) ? rate : fallback;
}

// ms x 0.001 x rate truncated towards zero to 64 bits, low 32 bits kept;
// values no integer holds count as 0 or the largest.
inline uint32_t framesOf(double milliseconds, double rate)
{
    const double frames = milliseconds * 0.001 * rate;
    if (!(frames > 0.0))
        return 0;
    if (frames >= 9.2e18)
        return UINT32_MAX;
    return static_cast<uint32_t>(static_cast<int64_t>(frames));
}

// Recording takes a file that exists or that the pool has made for writing.
inline bool recordable(const Soundfile& file)
{
    return !file.isNull() &&
           (file.state() == Soundfile::sReady || file.state() == Soundfile::sPendingCreation);
}

// A read-only status written only when it changes, so that its change
// counter moves for real changes alone.
inline void setIfDifferent(EnumProperty& property, int32_t value)
{
    if (property.value() != value)
        property.setValue(value);
}

} // namespace soundfilesupport

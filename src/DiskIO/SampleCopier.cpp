/*
 * Turns the format and byte order codes of a sound file, known only at run time, into one of
 * twenty copier classes: ten sample converters, each in a frame-for-frame and an interpolating
 * version. The switch picks the converter type, and makeCopier picks the copier template built on
 * it. The decision is taken once per copier; later calls reach the chosen class through the
 * virtual functions of SampleCopier.
 */
#include "DiskIO/SampleCopier.h"

#include "DiskIO/InterpolatingCopier.h"
#include "DiskIO/SampleConverters.h"
#include "DiskIO/UnityRateCopier.h"
#include "Portable/Foundation/Assert.h"

namespace {

// Both templates come back as the base class, so the caller owns the copier without knowing the
// converter and deletes it through the virtual destructor.
template <class Converter>
std::unique_ptr<SampleCopier> makeCopier(bool interpolating)
{
    if (interpolating)
        return std::make_unique<InterpolatingCopier<Converter>>();
    return std::make_unique<UnityRateCopier<Converter>>();
}

} // namespace

SampleCopier::~SampleCopier() = default;

std::unique_ptr<SampleCopier> SampleCopier::create(int sampleFormat, int byteOrder, bool interpolating)
{
    // Single bytes have no order; the multi-byte formats are little-endian
    // unless they say big-endian.
    const bool big = byteOrder != sfLittleEndian;
    // The two 8-bit formats ignore byteOrder, so any value passes for them.
    if (big && sampleFormat != sfUInt8 && sampleFormat != sfInt8)
        VL_ASSERT_MSG(byteOrder == sfBigEndian, "byteOrder == sfBigEndian");
    switch (sampleFormat) {
    case sfUInt8:
        return makeCopier<SampleConverter_sfUInt8>(interpolating);
    case sfInt8:
        return makeCopier<SampleConverter_sfInt8>(interpolating);
    case sfInt16:
        return big ? makeCopier<SampleConverter_Big_sfInt16>(interpolating)
                   : makeCopier<SampleConverter_Native_sfInt16>(interpolating);
    case sfInt24:
        return big ? makeCopier<SampleConverter_Big_sfInt24>(interpolating)
                   : makeCopier<SampleConverter_Little_sfInt24>(interpolating);
    case sfInt32:
        return big ? makeCopier<SampleConverter_Big_sfInt32>(interpolating)
                   : makeCopier<SampleConverter_Native_sfInt32>(interpolating);
    case sfFloat32:
        return big ? makeCopier<SampleConverter_Big_sfFloat32>(interpolating)
                   : makeCopier<SampleConverter_Native_sfFloat32>(interpolating);
    default:
        VL_ASSERT_MSG(false, "sampleFormat is a SampleFormat code");
        return nullptr;
    }
}

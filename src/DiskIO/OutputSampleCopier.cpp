/*
 * Picks the converter for a file's sample format and byte order when the copier is made. The
 * choice becomes the template argument of the returned object, so callers copy through one virtual
 * method without looking at the format again.
 */
#include "DiskIO/OutputSampleCopier.h"

#include "DiskIO/SampleConverters.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/UnityRateOutputCopier.h"
#include "Portable/Foundation/Assert.h"

OutputSampleCopier::~OutputSampleCopier() = default;

std::unique_ptr<OutputSampleCopier> OutputSampleCopier::create(int sampleFormat, int byteOrder)
{
    // Single bytes have no order; the multi-byte formats are little-endian
    // unless they say big-endian.
    const bool big = byteOrder != sfLittleEndian;
    // Every code but sfLittleEndian counts as big, so an undefined one must be caught here.
    // Single-byte formats accept any code.
    if (big && sampleFormat != sfUInt8 && sampleFormat != sfInt8)
        VL_ASSERT_MSG(byteOrder == sfBigEndian, "byteOrder == sfBigEndian");
    switch (sampleFormat) {
    case sfUInt8:
        return std::make_unique<UnityRateOutputCopier<SampleConverter_sfUInt8>>();
    case sfInt8:
        return std::make_unique<UnityRateOutputCopier<SampleConverter_sfInt8>>();
    case sfInt16:
        if (big)
            return std::make_unique<UnityRateOutputCopier<SampleConverter_Big_sfInt16>>();
        return std::make_unique<UnityRateOutputCopier<SampleConverter_Native_sfInt16>>();
    case sfInt24:
        if (big)
            return std::make_unique<UnityRateOutputCopier<SampleConverter_Big_sfInt24>>();
        // There is no native 24-bit machine type, hence a converter named for its byte order where
        // the neighbours say Native.
        return std::make_unique<UnityRateOutputCopier<SampleConverter_Little_sfInt24>>();
    case sfInt32:
        if (big)
            return std::make_unique<UnityRateOutputCopier<SampleConverter_Big_sfInt32>>();
        return std::make_unique<UnityRateOutputCopier<SampleConverter_Native_sfInt32>>();
    case sfFloat32:
        if (big)
            return std::make_unique<UnityRateOutputCopier<SampleConverter_Big_sfFloat32>>();
        return std::make_unique<UnityRateOutputCopier<SampleConverter_Native_sfFloat32>>();
    default:
        // Should the assertion return, the caller gets null, which the constructor of
        // OutputSoundfileStream::Impl checks in turn.
        VL_ASSERT_MSG(false, "sampleFormat is a SampleFormat code");
        return nullptr;
    }
}

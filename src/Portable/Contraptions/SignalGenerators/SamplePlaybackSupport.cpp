/*
 * Gives the sample players a 4/4 signature to start from and a buffer whose format they need not
 * check again: a null result stands for each reason a sample can't be played, so one test covers
 * them.
 */
#include "Portable/Contraptions/SignalGenerators/SamplePlaybackSupport.h"

#include "DiskIO/SampleLoadParameters.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/PatchCore/ContraptionContext.h"

namespace sampleplayback {

TimeSignatureRef defaultFourFour()
{
    if (TimeSignaturePool* pool = TimeSignaturePool::persistenceInstance_)
        return pool->timeSignature(4, 4);
    static struct OwnPool
    {
        OwnPool() { pool.addStandardEntries(); }
        TimeSignaturePool pool;
    } own;
    return own.pool.timeSignature(4, 4);
}

SampleBuffer loadedInt16Buffer(const Sample& sample)
{
    // A sample exists only while the engine that made it does.
    if (sample.isNull() || !SoundfileEngine::isInitialised())
        return SampleBuffer();
    SampleBuffer buffer = sample.waitForBuffer(SoundfileEngine::audioLoaderPort());
    // An empty buffer is refused too, so a non-null result holds at least one frame.
    if (buffer.isNull() || buffer.bufferType() != sbtInt16 || buffer.frameCount() == 0)
        return SampleBuffer();
    return buffer;
}

} // namespace sampleplayback

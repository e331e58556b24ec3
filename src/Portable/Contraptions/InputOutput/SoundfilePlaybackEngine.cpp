#include "Portable/Contraptions/InputOutput/SoundfilePlaybackEngine.h"

#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"

#include <algorithm>
#include <cmath>

using namespace soundfileproperties;
using namespace soundfilesupport;

namespace {

void silence(float* left, float* right, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = 0.0f;
        right[i] = 0.0f;
    }
}

} // namespace

SoundfilePlaybackEngine::~SoundfilePlaybackEngine()
{
    SoundfileStreamHandOver::retire(stream_);
}

void SoundfilePlaybackEngine::setDefaultProperties(const SoundfilePlaybackProperties& properties)
{
    properties.file_.setValue(Soundfile());
    properties.active_.setValue(false);
    properties.state_.setValue(stopped);
    properties.loop_.setValue(false);
    properties.loopDelay_.setValue(0.0);
    properties.autoRewind_.setValue(false);
    properties.location_.setValue(0.0);
}

void SoundfilePlaybackEngine::setSampleRate(double sampleRate)
{
    if (stream_ != nullptr && usableRate(sampleRate))
        stream_->setSampleRateConversionFactor(stream_->soundfile().sampleRate() / sampleRate);
}

void SoundfilePlaybackEngine::dropStream()
{
    SoundfileStreamHandOver::retire(stream_);
    publishStreamInUse();
}

void SoundfilePlaybackEngine::adoptStream(const SoundfilePlaybackProperties& properties, double sampleRate)
{
    const Soundfile& file = stream_->soundfile();
    stream_->setSampleRateConversionFactor(file.sampleRate() / sampleRate);
    stream_->setRegion(0, file.frameCount(), true);
    stream_->jumpTo(0);
    lastReadPosition_ = 0;
    properties.state_.setValue(stopped);
    properties.location_.setValue(0.0);
    awaitingCue_ = false;
}

void SoundfilePlaybackEngine::process(float* left, float* right, int32_t frameCount,
                                      const SoundfilePlaybackProperties& properties, double sampleRate)
{
    const int32_t n = std::max<int32_t>(frameCount, 0);
    const Soundfile file = properties.file_.value();

    // A replaced file stops the player; a request for another file is
    // dropped.
    if (stream_ != nullptr && !sameFile(stream_->soundfile(), file)) {
        dropStream();
        properties.state_.setValue(stopped);
        properties.location_.setValue(0.0);
        awaitingCue_ = false;
    }
    // The file that failed is let go once another one is given (the same
    // path looked at afresh, say): held on, it would still be counted
    // among the files that could not be read.
    if (!failed_.isNull() && !sameFile(failed_, file))
        failed_ = Soundfile();
    if (handOver_.isOutstanding() && !sameFile(requested_, file)) {
        handOver_.cancel();
        handOver_.takeInput(stream_);
        publishStreamInUse();
    }

    if (stream_ == nullptr && usableRate(sampleRate)) {
        if (!handOver_.isOutstanding() && !file.isNull() && file.state() == Soundfile::sReady &&
            !sameFile(file, failed_)) {
            if (handOver_.requestInput(file))
                requested_ = file;
        }
        // Taken in the block that asked for it when the streams wait for the
        // disk, so that an export's sound input starts in its first block.
        if (handOver_.isOutstanding() && handOver_.takeInput(stream_)) {
            publishStreamInUse();
            if (stream_ != nullptr)
                adoptStream(properties, sampleRate);
            else
                failed_ = requested_;
            requested_ = Soundfile();
        }
    }

    // A stream that could not open or read its file (gone, unreadable, or
    // rewritten by another program into something its header no longer
    // describes) would play silence as if all were well: the player stops
    // and lets "Active" go, and the file is not asked for again until
    // another one is given.
    if (stream_ != nullptr && stream_->state() == InputSoundfileStream::FAILED) {
        failed_ = stream_->soundfile();
        dropStream();
        clear(properties.active_);
        consume(properties.active_);
        properties.state_.setValue(stopped);
        awaitingCue_ = false;
    }

    if (stream_ == nullptr) {
        // Changes of "Active" and "Location" wait for a stream.
        silence(left, right, n);
        return;
    }

    const Soundfile& streamFile = stream_->soundfile();
    const double fileRate = streamFile.sampleRate();
    const uint32_t fileFrames = streamFile.frameCount();
    InputSoundfileStream& stream = *stream_;

    bool activatedNow = false;
    if (changed(properties.active_)) {
        consume(properties.active_);
        if (properties.autoRewind_.value())
            properties.location_.setValue(0.0);
        if (properties.active_.value()) {
            lastReadPosition_ = std::min(lastReadPosition_, stream.position());
            properties.state_.setValue(playing);
            activatedNow = true;
        } else {
            properties.state_.setValue(stopped);
        }
    }
    if (changed(properties.location_)) {
        consume(properties.location_);
        const uint32_t f = framesOf(properties.location_.value(), fileRate);
        uint32_t target = 0;
        if (f < fileFrames) {
            lastReadPosition_ = f;
            target = f;
        } else {
            lastReadPosition_ = UINT32_MAX;
        }
        if (activatedNow) {
            stream.jumpTo(target);
            awaitingCue_ = false;
        } else {
            stream.cue(target);
            awaitingCue_ = true;
        }
    }

    if (!properties.active_.value()) {
        silence(left, right, n);
        return;
    }

    const double outputPerFileFrame = sampleRate / fileRate;
    const bool mono = streamFile.channelCount() == 1;
    int32_t remaining = n;
    bool filling = true;
    while (remaining > 0 && filling) {
        float* l = left + (n - remaining);
        float* r = right + (n - remaining);
        switch (properties.state_.value()) {
        case playing: {
            if (awaitingCue_) {
                // Reads wait for the disk when the streams do; live, the
                // cue's data is awaited in silence instead.
                if (!stream.hasNoPendingReads() && !SoundfileStreamHandOver::inputWaitsForDisk()) {
                    silence(l, r, remaining);
                    filling = false;
                    break;
                }
                stream.beginStreaming();
                awaitingCue_ = false;
            }
            if (fileFrames == 0) {
                // Nothing to play and nothing that wraps: the rest of the
                // block is silence and "State" stays.
                silence(l, r, remaining);
                filling = false;
                break;
            }
            const uint32_t position = stream.position();
            uint64_t k = 0;
            if (position < fileFrames)
                k = static_cast<uint64_t>(std::ceil(double(fileFrames - position) * outputPerFileFrame));
            if (position >= fileFrames || k == 0)
                k = static_cast<uint64_t>(double(fileFrames) * outputPerFileFrame);
            uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(k, uint64_t(remaining)));
            if (lastReadPosition_ > position)
                m = 0;
            if (m > 0) {
                lastReadPosition_ = position;
                uint32_t consumed = 0;
                if (mono) {
                    float* channels[1] = {l};
                    stream.readFloat(channels, 1, m, consumed);
                    std::copy_n(l, m, r);
                } else {
                    float* channels[2] = {l, r};
                    stream.readFloat(channels, 2, m, consumed);
                }
                remaining -= static_cast<int32_t>(m);
                // A read that reached the end has wrapped, maybe onto the
                // very frame it began at (a file no longer than the read).
                if (uint64_t(position) + consumed >= fileFrames)
                    lastReadPosition_ = UINT32_MAX;
            } else if (k == 0) {
                // A rate so low that no output frame covers the file.
                silence(l, r, remaining);
                filling = false;
                break;
            }
            if (lastReadPosition_ > stream.position()) {
                loopDelayElapsed_ = 0;
                properties.state_.setValue(waitingBetweenPasses);
            }
            break;
        }
        case waitingBetweenPasses: {
            const uint32_t d = framesOf(properties.loopDelay_.value(), sampleRate);
            if (loopDelayElapsed_ < d) {
                const uint32_t z = std::min<uint32_t>(d - loopDelayElapsed_, uint32_t(remaining));
                silence(l, r, static_cast<int32_t>(z));
                remaining -= static_cast<int32_t>(z);
                loopDelayElapsed_ += z;
            }
            const bool loop = properties.loop_.value();
            if (!loop || loopDelayElapsed_ >= d) {
                lastReadPosition_ = stream.position();
                properties.state_.setValue(loop ? playing : stopped);
            }
            break;
        }
        default:
            silence(l, r, remaining);
            filling = false;
            break;
        }
    }

    publish(properties.location_, double(stream.position()) / fileRate * 1000.0);
}

#include "Portable/Contraptions/InputOutput/MultiFilePlayerSP.h"

#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"
#include "Portable/Contraptions/InputOutput/SoundfilePlaybackEngine.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace soundfileproperties;
using soundfilesupport::framesOf;
using soundfilesupport::sameFile;
using soundfilesupport::usableRate;

namespace {

// seconds x rate, truncated to a frame. A position turned into seconds and
// back may land a hair below its frame, which would put a joining file one
// frame behind the others; the tolerance keeps it on its frame.
uint32_t frameAt(double seconds, double rate)
{
    const double frames = seconds * rate + 1e-6;
    if (!(frames > 0.0))
        return 0;
    if (frames >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(frames);
}

// The frame a stream of file goes to for the transport's time seconds, and
// the read position its pass has reached there: a time past the end leaves
// the file silent until the next pass.
uint32_t seekTarget(const Soundfile& file, double seconds, uint32_t& lastReadPosition)
{
    const uint32_t f = frameAt(seconds, file.sampleRate());
    if (f < file.frameCount()) {
        lastReadPosition = f;
        return f;
    }
    lastReadPosition = UINT32_MAX;
    return 0;
}

// A file's channel count as the layout uses it: at least one outlet, never
// past the last.
int32_t outletsOf(const Soundfile& file, int32_t slot, int32_t fileCount)
{
    return std::clamp<int32_t>(file.channelCount(), 1, fileCount - slot);
}

double durationOf(const Soundfile& file)
{
    const double rate = file.sampleRate();
    return usableRate(rate) ? double(file.frameCount()) / rate : 0.0;
}

} // namespace

// ---- MultiFilePlayerSP ------------------------------------------------------

MultiFilePlayerSP::MultiFilePlayerSP(const char* typeName, ContraptionContext* context, int32_t fileCount)
    : SignalProcessor(typeName, context, 0, std::clamp<int32_t>(fileCount, 1, MAX_FILE_PLAYER_CHANNELS), 0,
                      0),
      fileCount_(std::clamp<int32_t>(fileCount, 1, MAX_FILE_PLAYER_CHANNELS)),
      slots_(new Slot[static_cast<std::size_t>(fileCount_)]),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    active_.initValue(false);
    state_.initValue(stopped);
    loop_.initValue(false);
    loopDelay_.initValue(0.0);
    autoRewind_.initValue(false);
    location_.initValue(0.0);
}

MultiFilePlayerSP::~MultiFilePlayerSP()
{
    for (int32_t i = 0; i < fileCount_; ++i)
        SoundfileStreamHandOver::retire(slots_[i].stream);
}

bool MultiFilePlayerSP::hasStream(int32_t k) const
{
    return k >= 0 && k < fileCount_ && slots_[k].stream != nullptr;
}

bool MultiFilePlayerSP::readsPending() const
{
    for (int32_t i = 0; i < fileCount_; ++i)
        if (slots_[i].stream != nullptr && !slots_[i].stream->hasNoPendingReads())
            return true;
    return false;
}

void MultiFilePlayerSP::setSampleRate(double sampleRate)
{
    if (!usableRate(sampleRate))
        return;
    sampleRate_ = sampleRate;
    for (int32_t i = 0; i < fileCount_; ++i)
        if (InputSoundfileStream* stream = slots_[i].stream.get())
            stream->setSampleRateConversionFactor(stream->soundfile().sampleRate() / sampleRate);
}

void MultiFilePlayerSP::transportReset()
{
    awaitingCue_ = false;
    transportFresh_ = true;
    location_.setValue(0.0);
    state_.setValue(stopped);
}

void MultiFilePlayerSP::dropStream(Slot& slot)
{
    if (slot.stream == nullptr)
        return;
    SoundfileStreamHandOver::retire(slot.stream);
    if (--openStreamCount_ == 0)
        transportReset();
}

void MultiFilePlayerSP::forgetRequest(Slot& slot)
{
    if (!slot.handOver.isOutstanding())
        return;
    // A cancelled request's stream is retired when it comes, never taken.
    slot.handOver.cancel();
    std::unique_ptr<InputSoundfileStream> none;
    slot.handOver.takeInput(none);
    slot.requested = Soundfile();
}

bool MultiFilePlayerSP::follow(Slot& slot, const Soundfile& file, double transportSeconds, double sampleRate)
{
    if (slot.stream != nullptr && !sameFile(slot.stream->soundfile(), file))
        dropStream(slot);
    if (slot.handOver.isOutstanding() && !sameFile(slot.requested, file))
        forgetRequest(slot);
    if (slot.stream != nullptr)
        return false;
    if (sameFile(file, slot.failed))
        return false;
    if (!slot.handOver.isOutstanding()) {
        // A refused request is asked again at the next block.
        if (!slot.handOver.requestInput(file))
            return true;
        slot.requested = file;
    }
    // Taken in the block that asked for it where the hand-over can answer
    // at once; otherwise at a later block.
    std::unique_ptr<InputSoundfileStream> made;
    if (!slot.handOver.takeInput(made))
        return true;
    slot.requested = Soundfile();
    if (made == nullptr) {
        slot.failed = file;
        return false;
    }
    // The first stream starts a fresh transport; any later one joins the
    // open transport at its current time.
    if (openStreamCount_ == 0) {
        transportReset();
        transportSeconds = 0.0;
    }
    slot.stream = std::move(made);
    InputSoundfileStream& stream = *slot.stream;
    const double rate = file.sampleRate();
    stream.setSampleRateConversionFactor(rate / sampleRate);
    stream.setRegion(0, file.frameCount(), true);
    const uint32_t target = seekTarget(file, transportSeconds, slot.lastReadPosition);
    if (transportFresh_) {
        // Opening the transport with the others: every file starts once
        // all their data is there, on the same frame.
        stream.cue(target);
        awaitingCue_ = true;
    } else {
        stream.jumpTo(target);
    }
    ++openStreamCount_;
    return false;
}

uint64_t MultiFilePlayerSP::framesToEnd(const InputSoundfileStream& stream, double sampleRate)
{
    const Soundfile& file = stream.soundfile();
    const uint32_t frames = file.frameCount();
    const double outputPerFileFrame = sampleRate / file.sampleRate();
    const uint32_t position = stream.position();
    uint64_t k = 0;
    if (position < frames)
        k = static_cast<uint64_t>(std::ceil(double(frames - position) * outputPerFileFrame));
    if (position >= frames || k == 0)
        k = static_cast<uint64_t>(double(frames) * outputPerFileFrame);
    return k;
}

void MultiFilePlayerSP::silenceAll(const ProcessIo& io, int32_t from, int32_t count)
{
    for (int32_t o = 0; o < fileCount_; ++o)
        std::fill_n(*io.output(o) + from, count, 0.0f);
}

void MultiFilePlayerSP::process(const ProcessIo& io)
{
    const int32_t n =
        std::clamp<int32_t>(SignalVector::currentVectorLength(), 0, SignalVector::maxVectorLength_);
    const double rate = soundfilesupport::patchRate(context(), sampleRate_);
    if (!usableRate(rate)) {
        silenceAll(io, 0, n);
        return;
    }

    // The transport's time, for streams that join now.
    double transportSeconds = 0.0;
    if (openStreamCount_ > 0) {
        if (changed(location_))
            transportSeconds = location_.value() * 0.001;
        else if (const InputSoundfileStream* master = slots_[masterIndex_].stream.get())
            transportSeconds = double(master->position()) / master->soundfile().sampleRate();
        else
            transportSeconds = location_.value() * 0.001;
    }

    // Follow the file properties in layout order; the master is the longest
    // file with a stream, the lower slot on a tie.
    awaitingStreams_ = false;
    double longest = -1.0;
    int32_t master = 0;
    for (int32_t i = 0; i < fileCount_;) {
        Slot& slot = slots_[i];
        const Soundfile file = fileProperty(i).value();
        // A header is outside input: a file without a usable rate or
        // channel is treated like no file.
        if (file.isNull() || file.state() != Soundfile::sReady || !usableRate(file.sampleRate()) ||
            file.channelCount() < 1) {
            forgetRequest(slot);
            dropStream(slot);
            ++i;
            continue;
        }
        if (follow(slot, file, transportSeconds, rate))
            awaitingStreams_ = true;
        const int32_t covered = outletsOf(file, i, fileCount_);
        if (slot.stream != nullptr && durationOf(file) > longest) {
            longest = durationOf(file);
            master = i;
        }
        for (int32_t j = i + 1; j < i + covered; ++j) {
            forgetRequest(slots_[j]);
            dropStream(slots_[j]);
        }
        i += covered;
    }
    masterIndex_ = master;

    bool activatedNow = false;
    if (openStreamCount_ > 0) {
        if (changed(active_)) {
            consume(active_);
            if (autoRewind_.value())
                location_.setValue(0.0);
            activatedNow = active_.value();
            state_.setValue(activatedNow ? playing : stopped);
        }
        if (changed(location_)) {
            consume(location_);
            const double seconds = location_.value() * 0.001;
            for (int32_t i = 0; i < fileCount_; ++i) {
                Slot& slot = slots_[i];
                if (slot.stream == nullptr)
                    continue;
                const uint32_t target = seekTarget(slot.stream->soundfile(), seconds, slot.lastReadPosition);
                if (activatedNow)
                    slot.stream->jumpTo(target);
                else
                    slot.stream->cue(target);
            }
            // A jump plays at once: whatever an earlier cue waited for is
            // superseded, unless the transport has not played yet and its
            // streams' data may still be on its way.
            awaitingCue_ = !activatedNow || transportFresh_;
        }
    }

    if (openStreamCount_ == 0 || !active_.value()) {
        silenceAll(io, 0, n);
        return;
    }

    InputSoundfileStream& masterStream = *slots_[masterIndex_].stream;
    int32_t remaining = n;
    bool filling = true;
    while (remaining > 0 && filling) {
        const int32_t at = n - remaining;
        switch (state_.value()) {
        case playing: {
            // Streams still being made hold back a transport that has not
            // played yet, like data still on its way; a stream that joins a
            // playing transport starts at its time when it comes.
            if (awaitingStreams_ && transportFresh_) {
                silenceAll(io, at, remaining);
                filling = false;
                break;
            }
            if (awaitingCue_) {
                // Reads wait for the disk where the streams do (an export): a cue's
                // data is then read through rather than awaited in silence.
                if (readsPending() && !SoundfileStreamHandOver::inputWaitsForDisk()) {
                    silenceAll(io, at, remaining);
                    filling = false;
                    break;
                }
                for (int32_t i = 0; i < fileCount_; ++i)
                    if (slots_[i].stream != nullptr)
                        slots_[i].stream->beginStreaming();
                awaitingCue_ = false;
            }
            const uint64_t toEnd = framesToEnd(masterStream, rate);
            if (toEnd == 0) {
                // An empty master, or a rate so low that no output frame
                // covers it: nothing plays and nothing wraps.
                silenceAll(io, at, remaining);
                filling = false;
                break;
            }
            const auto m = static_cast<uint32_t>(std::min<uint64_t>(toEnd, uint64_t(remaining)));
            for (int32_t i = 0; i < fileCount_;) {
                Slot& slot = slots_[i];
                if (slot.stream == nullptr) {
                    std::fill_n(*io.output(i) + at, m, 0.0f);
                    ++i;
                    continue;
                }
                InputSoundfileStream& stream = *slot.stream;
                const uint32_t position = stream.position();
                uint64_t k = slot.lastReadPosition <= position ? framesToEnd(stream, rate) : 0;
                k = std::min<uint64_t>(k, m);
                const int32_t c = outletsOf(stream.soundfile(), i, fileCount_);
                if (k > 0) {
                    slot.lastReadPosition = position;
                    float* channels[MAX_FILE_PLAYER_CHANNELS];
                    for (int32_t j = 0; j < c; ++j)
                        channels[j] = *io.output(i + j) + at;
                    uint32_t consumed = 0;
                    stream.readFloat(channels, c, static_cast<uint32_t>(k), consumed);
                    transportFresh_ = false;
                    // A read that reached the end has wrapped, maybe onto the
                    // very frame it began at (a file no longer than the read).
                    if (uint64_t(position) + consumed >= stream.soundfile().frameCount())
                        slot.lastReadPosition = UINT32_MAX;
                }
                for (int32_t j = 0; j < c; ++j)
                    std::fill_n(*io.output(i + j) + at + k, m - k, 0.0f);
                i += c;
            }
            remaining -= static_cast<int32_t>(m);
            if (masterStream.position() < slots_[masterIndex_].lastReadPosition) {
                loopDelayElapsed_ = 0;
                state_.setValue(waitingBetweenPasses);
            }
            break;
        }
        case waitingBetweenPasses: {
            const uint32_t d = framesOf(loopDelay_.value(), rate);
            if (loopDelayElapsed_ < d) {
                const uint32_t z = std::min<uint32_t>(d - loopDelayElapsed_, uint32_t(remaining));
                silenceAll(io, at, static_cast<int32_t>(z));
                remaining -= static_cast<int32_t>(z);
                loopDelayElapsed_ += z;
            }
            const bool loop = loop_.value();
            if (!loop || loopDelayElapsed_ >= d) {
                for (int32_t i = 0; i < fileCount_; ++i)
                    if (slots_[i].stream != nullptr)
                        slots_[i].lastReadPosition = slots_[i].stream->position();
                state_.setValue(loop ? playing : stopped);
            }
            break;
        }
        default:
            silenceAll(io, at, remaining);
            filling = false;
            break;
        }
    }

    publish(location_, double(masterStream.position()) / masterStream.soundfile().sampleRate() * 1000.0);
}

// ---- Registrations ----------------------------------------------------------

namespace {

ContraptionRegistration<Multi4FilePlayerSP> players4("Input / Output.File Players.4FilePlayer", {0, 4, 0, 0});
ContraptionRegistration<Multi6FilePlayerSP> players6("Input / Output.File Players.6FilePlayer", {0, 6, 0, 0});
ContraptionRegistration<Multi8FilePlayerSP> players8("Input / Output.File Players.8FilePlayer", {0, 8, 0, 0});
ContraptionRegistration<Multi10FilePlayerSP> players10("Input / Output.File Players.10FilePlayer",
                                                       {0, 10, 0, 0});
ContraptionRegistration<Multi16FilePlayerSP> players16("Input / Output.File Players.16FilePlayer",
                                                       {0, 16, 0, 0});
ContraptionRegistration<Multi24FilePlayerSP> players24("Input / Output.File Players.24FilePlayer",
                                                       {0, 24, 0, 0});
ContraptionRegistration<Multi32FilePlayerSP> players32("Input / Output.File Players.32FilePlayer",
                                                       {0, 32, 0, 0});

} // namespace

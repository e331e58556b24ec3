#include "Portable/Contraptions/InputOutput/MultiFileRecorderSP.h"

#include "DiskIO/IoError.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"
#include "Portable/Contraptions/InputOutput/SoundfileRecordingEngine.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>

using namespace soundfileproperties;
using namespace soundfilesupport;

namespace {

using State = SoundfileRecordingEngine::State;

} // namespace

struct MultiFileRecorderSP::Slot
{
    std::unique_ptr<InputSoundfileStream> playback;
    std::unique_ptr<OutputSoundfileStream> record;
    // A stopped recording's stream while its last writes are under way.
    std::unique_ptr<OutputSoundfileStream> finishing;
    SoundfileStreamHandOver playbackHandOver;
    SoundfileStreamHandOver recordHandOver;
    // A stream of the start under way is still being made.
    bool awaited = false;
    // Its stream came back empty (it could not be made).
    bool cameEmpty = false;
    // The file's channels, rate and frames as they were when its stream was
    // asked for. A file being written has its header rewritten by the I/O
    // thread, so the blocks never read it from the sound file.
    int32_t channels = 1;
    double rate = 0.0;
    uint32_t frames = 0;
};

// The files of one block as the slots are walked from 0, with counted copies
// of their handles, which keep them alive for the block.
struct MultiFileRecorderSP::Layout
{
    Soundfile files[maximumChannels_];
    LayoutEntry entries[maximumChannels_];
    int32_t count = 0;

    bool hasFile() const
    {
        for (int32_t i = 0; i < count; ++i)
            if (!files[i].isNull())
                return true;
        return false;
    }

    // Some file, each ready.
    bool readyForPlayback() const
    {
        for (int32_t i = 0; i < count; ++i)
            if (!files[i].isNull() && files[i].state() != Soundfile::sReady)
                return false;
        return hasFile();
    }

    // One file in more than one slot: its recordings would overwrite each
    // other.
    bool repeatsAFile() const
    {
        for (int32_t i = 0; i < count; ++i)
            for (int32_t j = i + 1; j < count; ++j)
                if (!files[i].isNull() && sameFile(files[i], files[j]))
                    return true;
        return false;
    }

    // Some file, each ready or made for writing.
    bool recordable() const
    {
        for (int32_t i = 0; i < count; ++i)
            if (!files[i].isNull() && !::recordable(files[i]))
                return false;
        return hasFile();
    }

    // Every usable file has the same frame count.
    bool sameLength() const
    {
        bool first = true;
        uint32_t frames = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (!::recordable(files[i]))
                continue;
            if (!first && files[i].frameCount() != frames)
                return false;
            frames = files[i].frameCount();
            first = false;
        }
        return true;
    }

    // Every file at exactly the patch's rate; only once all are usable.
    bool atRate(double rate) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (!files[i].isNull() && files[i].sampleRate() != rate)
                return false;
        return true;
    }
};

MultiFileRecorderSP::MultiFileRecorderSP(const char* typeName, ContraptionContext* context,
                                         int32_t channelCount)
    : SignalProcessor(typeName, context, channelCount, channelCount, 0, 0), channelCount_(channelCount),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0),
      slots_(std::make_unique<Slot[]>(static_cast<std::size_t>(channelCount)))
{
    VL_ASSERT(channelCount >= 1 && channelCount <= maximumChannels_);
    switchOff(recordActive_, playActive_);
    fileMode_.setValue(SoundfileRecordingEngine::append);
    state_.setValue(State::idle);
    errorReason_.setValue(0);
    punchMode_.setValue(SoundfileRecordingEngine::untilStopped);
    recordDuration_.setValue(300000.0);
    location_.setValue(0.0);
}

MultiFileRecorderSP::~MultiFileRecorderSP()
{
    closeStreams();
}

bool MultiFileRecorderSP::isRecording() const
{
    const int32_t state = state_.value();
    return state == State::recording || state == State::armed;
}

void MultiFileRecorderSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    if (state_.value() == State::playingBack) {
        if (!usableRate(sampleRate))
            return;
        for (int32_t k = 0; k < channelCount_; ++k)
            if (InputSoundfileStream* stream = slots_[k].playback.get())
                stream->setSampleRateConversionFactor(slots_[k].rate / sampleRate);
        return;
    }
    // A take ends here as a stop ends it: its last writes are still under
    // way, and their failure is reported once they are done.
    endStreams();
    switchOff(recordActive_, playActive_);
    errorReason_.setValue(0);
    state_.setValue(State::idle);
}

// At slot k a usable file takes its channel count of slots, anything else
// the slot's requested count; the slots it covers are not looked at. Counts
// from documents outside 1 to 24 are taken as the nearest bound, so that the
// walk always moves on.
void MultiFileRecorderSP::walk(Layout& layout) const
{
    layout.count = 0;
    for (int32_t k = 0; k < channelCount_;) {
        const Soundfile file = fileProperty(k).value();
        int32_t channels = 0;
        if (::recordable(file))
            channels = std::max(1, file.channelCount());
        else
            channels =
                std::clamp<int32_t>(requestedChannelCountProperty(k).value(), 1, maximumRequestedChannels_);
        layout.files[layout.count] = file;
        layout.entries[layout.count] = {k, channels};
        ++layout.count;
        k += channels;
    }
}

void MultiFileRecorderSP::closeStreams()
{
    endStreams();
    for (int32_t k = 0; k < channelCount_; ++k)
        SoundfileStreamHandOver::retire(slots_[k].finishing);
}

void MultiFileRecorderSP::endStreams()
{
    for (int32_t k = 0; k < channelCount_; ++k) {
        Slot& slot = slots_[k];
        slot.playbackHandOver.cancel();
        slot.recordHandOver.cancel();
        slot.awaited = false;
        slot.cameEmpty = false;
        SoundfileStreamHandOver::retire(slot.playback);
        if (slot.record != nullptr && slot.record->state() == OutputSoundfileStream::sIdle) {
            // Armed and never begun: nothing of it is under way, and it must
            // not take the place of a take whose last writes are.
            SoundfileStreamHandOver::retire(slot.record);
        } else if (slot.record != nullptr) {
            // The partly filled buffer goes to the file first.
            slot.record->flush();
            SoundfileStreamHandOver::retire(slot.finishing);
            slot.finishing = std::move(slot.record);
        }
    }
    pending_ = Pending::none;
    recordStreamsReady_ = false;
    awaitingCue_ = false;
}

bool MultiFileRecorderSP::reportLastWrites()
{
    bool failed = false;
    for (int32_t k = 0; k < channelCount_; ++k) {
        std::unique_ptr<OutputSoundfileStream>& stream = slots_[k].finishing;
        if (stream == nullptr)
            continue;
        // The failure is known before the write's buffer comes back.
        const IoError::ErrorCode code = stream->errorCode();
        if (code == IoError::NO_ERROR && stream->bytesInFlight() > 0)
            continue;
        SoundfileStreamHandOver::retire(stream);
        if (code != IoError::NO_ERROR) {
            errorReason_.setValue(code);
            failed = true;
        }
    }
    return failed;
}

bool MultiFileRecorderSP::lastWritesUnderWay() const
{
    for (int32_t k = 0; k < channelCount_; ++k)
        if (slots_[k].finishing != nullptr)
            return true;
    return false;
}

// Reported once: the user asks again by switching a control on.
void MultiFileRecorderSP::failStart(int32_t reason)
{
    closeStreams();
    errorReason_.setValue(reason);
    setIfDifferent(state_, State::idle);
    switchOff(recordActive_, playActive_);
}

void MultiFileRecorderSP::stopRecording()
{
    endStreams();
    switchOff(recordActive_, playActive_);
    errorReason_.setValue(0);
    state_.setValue(State::idle);
}

void MultiFileRecorderSP::stopPlayback()
{
    for (int32_t k = 0; k < channelCount_; ++k)
        SoundfileStreamHandOver::retire(slots_[k].playback);
    awaitingCue_ = false;
    switchOff(recordActive_, playActive_);
    errorReason_.setValue(0);
    state_.setValue(State::idle);
}

void MultiFileRecorderSP::noteFile(Slot& slot, const Soundfile& file, int32_t channels)
{
    slot.channels = channels;
    slot.rate = file.sampleRate();
    slot.frames = file.frameCount();
}

// Asks for a record or a play-back stream for every file of the layout.
// When a hand-over refuses (the disk engine is not running, its maker is
// busy, an earlier request is still on its way) the others are dropped and
// the start is asked for again at a later block, so that the streams always
// come as one set.
bool MultiFileRecorderSP::requestStreams(const Layout& layout, bool record)
{
    const auto handOverOf = [record](Slot& slot) -> SoundfileStreamHandOver& {
        return record ? slot.recordHandOver : slot.playbackHandOver;
    };
    bool refused = false;
    for (int32_t i = 0; i < layout.count && !refused; ++i) {
        if (layout.files[i].isNull())
            continue;
        Slot& slot = slots_[layout.entries[i].slot];
        SoundfileStreamHandOver& handOver = handOverOf(slot);
        if (record ? handOver.requestOutput(layout.files[i]) : handOver.requestInput(layout.files[i])) {
            slot.awaited = true;
            noteFile(slot, layout.files[i], layout.entries[i].channels);
        } else {
            refused = true;
        }
    }
    if (refused) {
        for (int32_t k = 0; k < channelCount_; ++k) {
            if (slots_[k].awaited)
                handOverOf(slots_[k]).cancel();
            slots_[k].awaited = false;
        }
        return false;
    }
    pending_ = record ? Pending::recordStreams : Pending::playbackStreams;
    return true;
}

void MultiFileRecorderSP::receiveStreams(double sampleRate)
{
    bool awaited = false;
    for (int32_t k = 0; k < channelCount_; ++k) {
        Slot& slot = slots_[k];
        if (slot.recordHandOver.isOutstanding()) {
            std::unique_ptr<OutputSoundfileStream> stream;
            if (slot.recordHandOver.takeOutput(stream)) {
                SoundfileStreamHandOver::retire(slot.record);
                slot.record = std::move(stream);
                slot.cameEmpty = slot.record == nullptr;
                slot.awaited = false;
            }
        }
        if (slot.playbackHandOver.isOutstanding()) {
            std::unique_ptr<InputSoundfileStream> stream;
            if (slot.playbackHandOver.takeInput(stream)) {
                SoundfileStreamHandOver::retire(slot.playback);
                slot.playback = std::move(stream);
                slot.cameEmpty = slot.playback == nullptr;
                slot.awaited = false;
            }
        }
        awaited = awaited || slot.awaited;
    }
    if (awaited)
        return;
    if (pending_ == Pending::recordStreams)
        completeRecordStart();
    else if (pending_ == Pending::playbackStreams)
        completePlaybackStart(sampleRate);
}

// Every record stream has come: a set with a stream that could not be made
// or has failed fails the start; otherwise an armed recorder keeps them idle
// for the punch-in and any other begins them all now.
void MultiFileRecorderSP::completeRecordStart()
{
    pending_ = Pending::none;
    // Switched off while the streams were being made: the files are not
    // touched.
    if (!recordActive_.value()) {
        closeStreams();
        return;
    }
    masterRecordSlot_ = -1;
    for (int32_t k = 0; k < channelCount_; ++k) {
        const Slot& slot = slots_[k];
        if (slot.cameEmpty) {
            failStart(IoError::OTHER_SYSTEM_ERROR);
            return;
        }
        if (slot.record == nullptr)
            continue;
        if (slot.record->state() != OutputSoundfileStream::sIdle) {
            const int32_t code = slot.record->errorCode();
            failStart(code != IoError::NO_ERROR ? code : IoError::OTHER_SYSTEM_ERROR);
            return;
        }
        if (masterRecordSlot_ < 0)
            masterRecordSlot_ = k;
    }
    if (masterRecordSlot_ < 0) {
        setIfDifferent(state_, State::idle);
        return;
    }
    if (state_.value() == State::armed) {
        recordStreamsReady_ = true;
        return;
    }
    beginRecording();
}

void MultiFileRecorderSP::beginRecording()
{
    const bool overwrite = fileMode_.value() == SoundfileRecordingEngine::overwrite;
    for (int32_t k = 0; k < channelCount_; ++k) {
        if (OutputSoundfileStream* stream = slots_[k].record.get()) {
            if (overwrite)
                stream->beginOverwrite();
            else
                stream->beginAppend();
        }
    }
    recordStreamsReady_ = false;
    framesRecorded_ = 0;
    state_.setValue(State::recording);
}

void MultiFileRecorderSP::startRecording(const Layout& layout, double sampleRate)
{
    if (!layout.atRate(sampleRate)) {
        failStart(SoundfileRecordingEngine::wrongFileShape);
        return;
    }
    // The set begins in the block in which its last stream comes; a refused
    // request is made again at the next block.
    if (pending_ == Pending::none)
        requestStreams(layout, true);
}

void MultiFileRecorderSP::completePlaybackStart(double sampleRate)
{
    pending_ = Pending::none;
    double longest = -1.0;
    masterPlaybackSlot_ = -1;
    for (int32_t k = 0; k < channelCount_; ++k) {
        const Slot& slot = slots_[k];
        if (slot.cameEmpty) {
            failStart(IoError::OTHER_SYSTEM_ERROR);
            return;
        }
        if (slot.playback == nullptr)
            continue;
        if (!usableRate(slot.rate) || !usableRate(sampleRate)) {
            failStart(IoError::OTHER_SYSTEM_ERROR);
            return;
        }
    }
    for (int32_t k = 0; k < channelCount_; ++k) {
        const Slot& slot = slots_[k];
        InputSoundfileStream* stream = slot.playback.get();
        if (stream == nullptr)
            continue;
        stream->setSampleRateConversionFactor(slot.rate / sampleRate);
        stream->setRegion(0, slot.frames, false);
        if (stream->state() != InputSoundfileStream::FAILED)
            stream->cue(0);
        // Ties go to the higher slot.
        const double duration = double(slot.frames) / slot.rate;
        if (duration >= longest) {
            longest = duration;
            masterPlaybackSlot_ = k;
        }
    }
    if (masterPlaybackSlot_ < 0) {
        setIfDifferent(state_, State::idle);
        return;
    }
    awaitingCue_ = true;
    errorReason_.setValue(0);
    state_.setValue(State::playingBack);
}

void MultiFileRecorderSP::record(const ProcessIo& io, uint32_t frames, bool soundInputRunning,
                                 double sampleRate)
{
    const int32_t punchMode = punchMode_.value();
    const uint32_t limit = framesOf(recordDuration_.value(), sampleRate);
    uint32_t c = frames;
    if (punchMode == SoundfileRecordingEngine::forDuration)
        c = framesRecorded_ > limit ? 0 : std::min(frames, limit - framesRecorded_);
    if (c > 0) {
        // What every file took: frames a stream dropped are not recorded.
        uint32_t taken = UINT32_MAX;
        for (int32_t i = 0; i < channelCount_;) {
            OutputSoundfileStream* stream = slots_[i].record.get();
            if (stream == nullptr) {
                ++i;
                continue;
            }
            const int32_t fileChannels = slots_[i].channels;
            const int32_t channels = std::min(fileChannels, channelCount_ - i);
            const float* inputs[maximumChannels_];
            for (int32_t j = 0; j < channels; ++j)
                inputs[j] = *io.input(i + j);
            const uint32_t before = stream->framesWritten();
            stream->write(inputs, channels, c);
            const uint32_t after = stream->framesWritten();
            taken = std::min(taken, after > before ? after - before : 0u);
            i += fileChannels;
        }
        if (taken != UINT32_MAX)
            framesRecorded_ += taken;
    }
    if ((punchMode == SoundfileRecordingEngine::forDuration && framesRecorded_ >= limit) ||
        (punchMode == SoundfileRecordingEngine::whileSoundInputPlays && !soundInputRunning)) {
        stopRecording();
        return;
    }
    if (masterRecordSlot_ >= 0) {
        const Slot& master = slots_[masterRecordSlot_];
        if (master.record != nullptr)
            publish(location_, double(master.record->framesWritten()) / master.rate * 1000.0);
    }
}

void MultiFileRecorderSP::play(const ProcessIo& io, uint32_t frames)
{
    bool read = true;
    if (awaitingCue_) {
        // Reads wait for the disk when the disk engine's streams do (an
        // export); live, the cue's data is awaited in silence instead.
        bool arrived = true;
        if (!SoundfileStreamHandOver::inputWaitsForDisk())
            for (int32_t k = 0; k < channelCount_ && arrived; ++k)
                if (const InputSoundfileStream* stream = slots_[k].playback.get())
                    arrived = stream->hasNoPendingReads();
        if (arrived) {
            for (int32_t k = 0; k < channelCount_; ++k)
                if (InputSoundfileStream* stream = slots_[k].playback.get())
                    stream->beginStreaming();
            awaitingCue_ = false;
        } else {
            read = false;
            for (int32_t i = 0; i < channelCount_; ++i)
                fillSignalVector(*io.output(i), 0.0f);
        }
    }
    if (read) {
        for (int32_t i = 0; i < channelCount_;) {
            InputSoundfileStream* stream = slots_[i].playback.get();
            if (stream == nullptr) {
                fillSignalVector(*io.output(i), 0.0f);
                ++i;
                continue;
            }
            const int32_t fileChannels = slots_[i].channels;
            const int32_t channels = std::min(fileChannels, channelCount_ - i);
            float* outputs[maximumChannels_];
            for (int32_t j = 0; j < channels; ++j)
                outputs[j] = *io.output(i + j);
            uint32_t consumed = 0;
            stream->readFloat(outputs, channels, frames, consumed);
            i += fileChannels;
        }
    }
    const Slot* master = masterPlaybackSlot_ >= 0 ? &slots_[masterPlaybackSlot_] : nullptr;
    if (master == nullptr || master->playback == nullptr) {
        stopPlayback();
        return;
    }
    const uint32_t position = master->playback->position();
    publish(location_, double(position) / master->rate * 1000.0);
    if (position >= master->frames)
        stopPlayback();
}

void MultiFileRecorderSP::process(const ProcessIo& io)
{
    const uint32_t n = static_cast<uint32_t>(std::max<int32_t>(SignalVector::currentVectorLength(), 0));
    // The sound input runs while it plays its file or pauses between passes.
    const bool soundInputRunning = SoundInSP::isRunning(io.soundInput_);
    const double rate = soundfilesupport::patchRate(context(), sampleRate_);

    // A replaced file: the first changed slot this block, any other the
    // next.
    for (int32_t k = 0; k < channelCount_; ++k) {
        SoundfileProperty& file = fileProperty(k);
        if (changed(file)) {
            consume(file);
            clear(recordActive_);
            clear(playActive_);
            publish(location_, 0.0);
            break;
        }
    }

    // Streams asked for in earlier blocks.
    receiveStreams(rate);

    // Failures of the streams under way stop the whole set.
    if (state_.value() == State::recording) {
        for (int32_t k = 0; k < channelCount_; ++k) {
            const OutputSoundfileStream* stream = slots_[k].record.get();
            if (stream != nullptr && stream->state() == OutputSoundfileStream::sFailed) {
                errorReason_.setValue(stream->errorCode());
                closeStreams();
                clear(recordActive_);
                clear(playActive_);
                break;
            }
        }
    } else if (state_.value() == State::playingBack) {
        for (int32_t k = 0; k < channelCount_; ++k) {
            const InputSoundfileStream* stream = slots_[k].playback.get();
            if (stream != nullptr && stream->state() == InputSoundfileStream::FAILED) {
                errorReason_.setValue(stream->errorCode());
                closeStreams();
                clear(recordActive_);
                clear(playActive_);
                break;
            }
        }
    }

    // The last writes of a recording that has ended fail as any other.
    const bool lastTakeFailed = reportLastWrites();

    // The files are looked at only to start something: while the streams
    // of a set are under way the I/O thread may be rewriting their headers.
    Layout layout;
    bool walked = false;
    const auto files = [&]() -> const Layout& {
        if (!walked) {
            walk(layout);
            walked = true;
        }
        return layout;
    };
    const bool overwrite = fileMode_.value() == SoundfileRecordingEngine::overwrite;
    const bool punchIn = punchMode_.value() == SoundfileRecordingEngine::whileSoundInputPlays;
    // Appending to files of different lengths leaves the recorder idle
    // without an error.
    const auto recordable = [&](const Layout& l) { return l.recordable() && (overwrite || l.sameLength()); };

    // The controls, "RecordActive" first. A start whose streams are on their
    // way is not made again. A new take waits for the last one's writes,
    // whose failure it must not hide: its start clears "ErrorReason" only
    // when they did not fail just now.
    if (recordActive_.value()) {
        const int32_t now = state_.value();
        if (now != State::recording && now != State::armed && pending_ != Pending::recordStreams &&
            !lastWritesUnderWay()) {
            closeStreams();
            setIfDifferent(state_, State::idle);
            if (recordable(files())) {
                if (!lastTakeFailed)
                    errorReason_.setValue(0);
                if (files().repeatsAFile()) {
                    failStart(IoError::CANNOT_ACCESS_FILE);
                } else if (punchIn) {
                    state_.setValue(State::armed);
                    // Made while armed, so that the punch-in begins in the
                    // block in which the sound input starts; a file not at
                    // the patch's rate is reported at the punch-in.
                    armedAtRate_ = layout.atRate(rate);
                    if (armedAtRate_)
                        requestStreams(layout, true);
                } else {
                    startRecording(layout, rate);
                }
            }
        }
    } else if (playActive_.value()) {
        if (state_.value() != State::playingBack && pending_ != Pending::playbackStreams) {
            closeStreams();
            setIfDifferent(state_, State::idle);
            if (files().readyForPlayback())
                requestStreams(layout, false);
        }
    } else if (state_.value() != State::idle || pending_ != Pending::none) {
        endStreams();
        setIfDifferent(state_, State::idle);
    }

    // Where the hand-overs wait for the maker (an export), streams asked for
    // in this block are here now and the start is made in this block.
    receiveStreams(rate);

    // Punch-in. An armed recorder whose streams have come begins at once;
    // one whose request was refused asks again (its files have no streams
    // yet, so they may be looked at).
    if (state_.value() == State::armed && punchIn) {
        if (soundInputRunning && !armedAtRate_) {
            failStart(SoundfileRecordingEngine::wrongFileShape);
        } else if (soundInputRunning && recordStreamsReady_) {
            beginRecording();
        } else if (armedAtRate_ && !recordStreamsReady_ && pending_ == Pending::none && recordable(files())) {
            requestStreams(layout, true);
        }
    }

    // Seek of the play-back.
    if (changed(location_)) {
        consume(location_);
        if (state_.value() == State::playingBack) {
            for (int32_t k = 0; k < channelCount_; ++k) {
                InputSoundfileStream* stream = slots_[k].playback.get();
                if (stream == nullptr || stream->state() == InputSoundfileStream::FAILED)
                    continue;
                const uint32_t frames = slots_[k].frames;
                const uint32_t f = framesOf(location_.value(), slots_[k].rate);
                stream->cue(f < frames ? f : (frames > 0 ? frames - 1 : 0));
            }
            awaitingCue_ = true;
        }
    }

    if (state_.value() == State::recording)
        record(io, n, soundInputRunning, rate);
    // The block in which the play-back reaches its end still plays the
    // files' last frames; from the next block on the inlets pass through.
    bool played = false;
    if (state_.value() == State::playingBack) {
        play(io, n);
        played = true;
    }
    if (!played)
        for (int32_t i = 0; i < channelCount_; ++i)
            copySignalVector(*io.input(i), *io.output(i));
}

// ---- Registrations ----------------------------------------------------------

namespace {

ContraptionRegistration<Multi4FileRecorderSP> recorder4("Input / Output.File Recorders.4FileRecorder",
                                                        {4, 4, 0, 0});
ContraptionRegistration<Multi6FileRecorderSP> recorder6("Input / Output.File Recorders.6FileRecorder",
                                                        {6, 6, 0, 0});
ContraptionRegistration<Multi8FileRecorderSP> recorder8("Input / Output.File Recorders.8FileRecorder",
                                                        {8, 8, 0, 0});
ContraptionRegistration<Multi10FileRecorderSP> recorder10("Input / Output.File Recorders.10FileRecorder",
                                                          {10, 10, 0, 0});
ContraptionRegistration<Multi16FileRecorderSP> recorder16("Input / Output.File Recorders.16FileRecorder",
                                                          {16, 16, 0, 0});
ContraptionRegistration<Multi24FileRecorderSP> recorder24("Input / Output.File Recorders.24FileRecorder",
                                                          {24, 24, 0, 0});
ContraptionRegistration<Multi32FileRecorderSP> recorder32("Input / Output.File Recorders.32FileRecorder",
                                                          {32, 32, 0, 0});

} // namespace

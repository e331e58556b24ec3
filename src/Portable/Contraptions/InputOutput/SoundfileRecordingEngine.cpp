/*
 * Records two signal vectors into a sound file and plays that file back, one block per call of
 * process. The "State" property is the state machine: the stream steps and the controls move it
 * between idle, armed, recording and playing back, and later steps of the same block act on the
 * new value. A stream asked for in one block is picked up by the receive methods at the start of a
 * later one. A take that ends gives its stream to finishingStream_, where its last writes run out
 * while reportLastWrites watches for their failure.
 */
#include "Portable/Contraptions/InputOutput/SoundfileRecordingEngine.h"

#include "DiskIO/IoError.h"
#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"

#include <algorithm>
#include <cmath>

using namespace soundfileproperties;
using namespace soundfilesupport;

namespace {

// The null test comes first, so a null file is never asked for its state.
bool playable(const Soundfile& file)
{
    return !file.isNull() && file.state() == Soundfile::sReady;
}

} // namespace

// Gives up a finished take's stream too, so a failure of its last writes is no longer reported.
SoundfileRecordingEngine::~SoundfileRecordingEngine()
{
    closeStreams();
}

// "File" is set but not consumed, so the next process call sees a new file, switches the controls
// off and publishes position 0.
void SoundfileRecordingEngine::setDefaultProperties(const SoundfileRecordingProperties& properties)
{
    properties.file_.setValue(Soundfile());
    switchOff(properties.recordActive_, properties.playActive_);
    properties.fileMode_.setValue(append);
    properties.state_.setValue(idle);
    properties.errorReason_.setValue(0);
    properties.punchMode_.setValue(untilStopped);
    properties.recordDuration_.setValue(300000.0);
    properties.location_.setValue(0.0);
}

// For when the outcome of the last take no longer matters. endStreams must come first: it may move
// the take into finishingStream_, and retiring that slot earlier would leave the take there to be
// reported.
void SoundfileRecordingEngine::closeStreams()
{
    endStreams();
    SoundfileStreamHandOver::retire(finishingStream_);
}

// Cancels outstanding requests, so that a stream asked for earlier does not start anything later,
// and ends both directions. It leaves "State" and the controls to the caller.
void SoundfileRecordingEngine::endStreams()
{
    playbackHandOver_.cancel();
    recordHandOver_.cancel();
    SoundfileStreamHandOver::retire(playbackStream_);
    if (recordStream_ != nullptr && recordStream_->state() == OutputSoundfileStream::sIdle) {
        // Armed and never begun: nothing of it is under way, and it must not
        // take the place of a take whose last writes are.
        SoundfileStreamHandOver::retire(recordStream_);
    } else if (recordStream_ != nullptr) {
        // The partly filled buffer goes to the file; a stream that fails
        // doing so keeps its code.
        recordStream_->flush();
        // There is one slot for a finishing take: one still in it gives way to the newer.
        SoundfileStreamHandOver::retire(finishingStream_);
        finishingStream_ = std::move(recordStream_);
    }
}

// Called once per block. True only in the block that finds the failure, because the stream is
// given up at the same time.
bool SoundfileRecordingEngine::reportLastWrites(EnumProperty& errorReason)
{
    if (finishingStream_ == nullptr)
        return false;
    // The failure is known before the write's buffer comes back.
    const IoError::ErrorCode code = finishingStream_->errorCode();
    // Without an error, bytes still in flight keep the stream for another look at the next block.
    // With an error code the wait ends at once, whatever is in flight.
    if (code == IoError::NO_ERROR && finishingStream_->bytesInFlight() > 0)
        return false;
    SoundfileStreamHandOver::retire(finishingStream_);
    if (code == IoError::NO_ERROR)
        return false;
    errorReason.setValue(code);
    return true;
}

// Play-back goes on with a new conversion ratio. Every other state ends, because a take has no
// conversion and its file must have the patch's rate.
void SoundfileRecordingEngine::setSampleRate(EnumProperty& state, EnumProperty& errorReason,
                                             BoolProperty& recordActive, BoolProperty& playActive,
                                             double sampleRate)
{
    if (state.value() == playingBack) {
        // File frames per output frame: a 48000 Hz file in a 44100 Hz patch gives about 1.088. An
        // unusable rate leaves the old ratio in place.
        if (playbackStream_ != nullptr && usableRate(sampleRate))
            playbackStream_->setSampleRateConversionFactor(playbackStream_->soundfile().sampleRate() /
                                                           sampleRate);
        return;
    }
    // A take ends here as a stop ends it: its last writes are still under
    // way, and their failure is reported once they are done.
    endStreams();
    clear(recordActive);
    consume(recordActive);
    clear(playActive);
    consume(playActive);
    // Cleared for now; reportLastWrites may still set a code at a later block.
    errorReason.setValue(0);
    state.setValue(idle);
}

void SoundfileRecordingEngine::failStart(const SoundfileRecordingProperties& properties, int32_t reason)
{
    properties.errorReason_.setValue(reason);
    setIfDifferent(properties.state_, idle);
    // Reported once: the user asks again by switching the control on.
    switchOff(properties.recordActive_, properties.playActive_);
}

// The rates are compared exactly, since recording converts nothing: a 48000 Hz file is refused in
// a 44100 Hz patch. Two channels are needed because process writes left and right.
bool SoundfileRecordingEngine::fitsForRecording(const Soundfile& file, double sampleRate)
{
    return file.channelCount() == 2 && file.sampleRate() == sampleRate;
}

// recordStream_ must be set and idle, which both callers see to. Any mode but overwrite appends.
void SoundfileRecordingEngine::beginRecording(const SoundfileRecordingProperties& properties)
{
    if (properties.fileMode_.value() == overwrite)
        recordStream_->beginOverwrite();
    else
        recordStream_->beginAppend();
    // Counts this take only, so "RecordDuration" limits what is added to the file, not the file's
    // whole length.
    framesRecorded_ = 0;
    properties.state_.setValue(recording);
}

// Either begins at once on an idle stream or asks for one, in which case "State" stays as it is
// until receiveRecordStream gets the stream.
void SoundfileRecordingEngine::startRecording(const Soundfile& file,
                                              const SoundfileRecordingProperties& properties,
                                              double sampleRate)
{
    if (!fitsForRecording(file, sampleRate)) {
        failStart(properties, wrongFileShape);
        return;
    }
    // An armed recorder has its stream ready and starts in this block.
    if (recordStream_ != nullptr && recordStream_->state() == OutputSoundfileStream::sIdle) {
        beginRecording(properties);
        return;
    }
    // Refused requests (the disk engine is not running, its maker is busy)
    // are made again at the next block.
    recordHandOver_.requestOutput(file);
}

// Returns at once while nothing has arrived. A null stream or a failed one ends the start with an
// error; an idle one is kept, and begun unless the recorder is armed.
void SoundfileRecordingEngine::receiveRecordStream(const SoundfileRecordingProperties& properties)
{
    std::unique_ptr<OutputSoundfileStream> stream;
    if (!recordHandOver_.takeOutput(stream))
        return;
    if (stream == nullptr) {
        failStart(properties, IoError::OTHER_SYSTEM_ERROR);
        return;
    }
    if (stream->state() == OutputSoundfileStream::sFailed) {
        // Read before the stream is given up on the next line.
        const int32_t code = stream->errorCode();
        SoundfileStreamHandOver::retire(stream);
        failStart(properties, code);
        return;
    }
    if (stream->state() != OutputSoundfileStream::sIdle) {
        SoundfileStreamHandOver::retire(stream);
        // No error is set and the controls stay as they are, so with "RecordActive" still on, the
        // control step below in process can ask again.
        setIfDifferent(properties.state_, idle);
        return;
    }
    SoundfileStreamHandOver::retire(recordStream_);
    recordStream_ = std::move(stream);
    // Armed: kept idle for the punch-in.
    if (properties.state_.value() != armed)
        beginRecording(properties);
}

// The zero written to "ErrorReason" stands for the take so far. endStreams has kept the stream, so
// a later block can still report a failed last write.
void SoundfileRecordingEngine::stopRecording(const SoundfileRecordingProperties& properties)
{
    endStreams();
    switchOff(properties.recordActive_, properties.playActive_);
    properties.errorReason_.setValue(0);
    properties.state_.setValue(idle);
}

// "State" does not change here. The outstanding request keeps process from asking twice; if the
// request was refused, "PlayActive" is still on and the next block asks again.
void SoundfileRecordingEngine::startPlayback(const Soundfile& file)
{
    playbackHandOver_.requestInput(file);
}

// The rate is checked before it is divided by. Ratio and region are set before the cue, and
// awaitingCue_ makes process play silence until the cued data is there.
void SoundfileRecordingEngine::receivePlaybackStream(const SoundfileRecordingProperties& properties,
                                                     double sampleRate)
{
    std::unique_ptr<InputSoundfileStream> stream;
    if (!playbackHandOver_.takeInput(stream))
        return;
    if (stream == nullptr || !usableRate(sampleRate)) {
        SoundfileStreamHandOver::retire(stream);
        failStart(properties, IoError::OTHER_SYSTEM_ERROR);
        return;
    }
    const Soundfile& file = stream->soundfile();
    stream->setSampleRateConversionFactor(file.sampleRate() / sampleRate);
    stream->setRegion(0, file.frameCount(), false);
    stream->cue(0);
    playbackStream_ = std::move(stream);
    awaitingCue_ = true;
    properties.errorReason_.setValue(0);
    properties.state_.setValue(playingBack);
}

// process publishes "Location" before calling this, so the property keeps the end position.
void SoundfileRecordingEngine::stopPlayback(const SoundfileRecordingProperties& properties)
{
    SoundfileStreamHandOver::retire(playbackStream_);
    switchOff(properties.recordActive_, properties.playActive_);
    properties.errorReason_.setValue(0);
    properties.state_.setValue(idle);
}

// True when play-back has filled the outputs, with sound or with silence during a cue; otherwise
// they are left untouched. The order matters: arrived streams, failures, controls, punch-in and
// seek come before the audio, so a take that begins in this block also records this block.
bool SoundfileRecordingEngine::process(const float* inLeft, const float* inRight, float* outLeft,
                                       float* outRight, int32_t frameCount, bool soundInputRunning,
                                       const SoundfileRecordingProperties& properties, double sampleRate)
{
    bool result = false;
    // A negative count becomes 0; converted directly, -1 would become 4294967295 frames.
    const uint32_t n = static_cast<uint32_t>(std::max<int32_t>(frameCount, 0));
    const Soundfile file = properties.file_.value();

    // With both controls off, the last control branch below ends whatever is running. The new
    // position is published, so the seek step does not take it for a request.
    if (changed(properties.file_)) {
        consume(properties.file_);
        clear(properties.recordActive_);
        clear(properties.playActive_);
        publish(properties.location_, 0.0);
    }

    // Streams asked for in earlier blocks.
    receiveRecordStream(properties);
    receivePlaybackStream(properties, sampleRate);

    // Failures of the streams under way.
    const int32_t state = properties.state_.value();
    if (state == recording && recordStream_ != nullptr &&
        recordStream_->state() == OutputSoundfileStream::sFailed) {
        // The code is read while the stream is still held. closeStreams rather than endStreams, or
        // reportLastWrites would report the same failure again. "State" turns idle in the control
        // step, as both controls are now off.
        properties.errorReason_.setValue(recordStream_->errorCode());
        closeStreams();
        clear(properties.recordActive_);
        clear(properties.playActive_);
    }
    if (state == playingBack && playbackStream_ != nullptr &&
        playbackStream_->state() == InputSoundfileStream::FAILED) {
        properties.errorReason_.setValue(playbackStream_->errorCode());
        closeStreams();
        clear(properties.recordActive_);
        clear(properties.playActive_);
    }
    // The last writes of a recording that has ended fail as any other.
    const bool lastTakeFailed = reportLastWrites(properties.errorReason_);

    // The controls, "RecordActive" first. A start whose stream is on its
    // way is not made again. A new take waits for the last one's writes,
    // whose failure it must not hide: its start clears "ErrorReason" only
    // when they did not fail just now.
    if (properties.recordActive_.value()) {
        const int32_t now = properties.state_.value();
        if (now != recording && now != armed && recordable(file) && !recordHandOver_.isOutstanding() &&
            finishingStream_ == nullptr) {
            // Also reached while playing back: "RecordActive" wins, and the play-back or its
            // outstanding request ends here.
            closeStreams();
            if (!lastTakeFailed)
                properties.errorReason_.setValue(0);
            if (properties.punchMode_.value() == whileSoundInputPlays) {
                properties.state_.setValue(armed);
                // The stream is made while armed, so that the punch-in
                // starts in the block the sound input starts.
                if (fitsForRecording(file, sampleRate))
                    recordHandOver_.requestOutput(file);
            } else {
                setIfDifferent(properties.state_, idle);
                startRecording(file, properties, sampleRate);
            }
        }
    } else if (properties.playActive_.value()) {
        const int32_t now = properties.state_.value();
        if (now != playingBack && !playbackHandOver_.isOutstanding()) {
            if (playable(file)) {
                // "State" goes to idle first and becomes playing back only when the stream arrives
                // in a later block.
                closeStreams();
                setIfDifferent(properties.state_, idle);
                startPlayback(file);
            } else if (now == recording || now == armed || recordHandOver_.isOutstanding()) {
                // "RecordActive" is off: the recording ends even while the
                // file it made cannot be played yet; play-back starts once
                // it can.
                endStreams();
                setIfDifferent(properties.state_, idle);
            }
        }
    } else if (properties.state_.value() != idle || recordHandOver_.isOutstanding() ||
               playbackHandOver_.isOutstanding()) {
        // Both controls are off. endStreams keeps a running take's stream, so its last writes
        // finish and their failure is still reported.
        endStreams();
        setIfDifferent(properties.state_, idle);
    }

    // Punch-in.
    if (properties.state_.value() == armed && properties.punchMode_.value() == whileSoundInputPlays &&
        soundInputRunning && recordable(file) && !recordHandOver_.isOutstanding())
        startRecording(file, properties, sampleRate);

    // Seek of the play-back.
    if (changed(properties.location_)) {
        // Consumed in every state, so a position written while nothing plays is dropped and does
        // not become a seek later.
        consume(properties.location_);
        if (properties.state_.value() == playingBack && playbackStream_ != nullptr) {
            const Soundfile& playing = playbackStream_->soundfile();
            const uint32_t frames = playing.frameCount();
            // Uses the file's rate, not the patch's, because the stream is cued in file frames.
            const uint32_t f = framesOf(properties.location_.value(), playing.sampleRate());
            // Past the end goes to the last frame: 5000 in a file of 1000 frames cues 999. An
            // empty file cues 0, where frames - 1 would wrap.
            playbackStream_->cue(f < frames ? f : (frames > 0 ? frames - 1 : 0));
            awaitingCue_ = true;
        }
    }

    if (properties.state_.value() == recording && recordStream_ != nullptr) {
        const int32_t punchMode = properties.punchMode_.value();
        const uint32_t limit = framesOf(properties.recordDuration_.value(), sampleRate);
        // With a limit of 1000 and 960 frames recorded, a block of 64 writes 40 and the take stops
        // below. If the duration was shortened to less than is already recorded, nothing is
        // written, and the unsigned subtraction cannot wrap.
        uint32_t c = n;
        if (punchMode == forDuration)
            c = framesRecorded_ > limit ? 0 : std::min(n, limit - framesRecorded_);
        if (c > 0) {
            const float* channels[2] = {inLeft, inRight};
            // The difference of the two counts is what the stream took: 500 before and 540 after
            // add 40, even if 64 were offered.
            const uint32_t before = recordStream_->framesWritten();
            recordStream_->write(channels, 2, c);
            // Frames the stream dropped are not part of the recording.
            const uint32_t after = recordStream_->framesWritten();
            if (after > before)
                framesRecorded_ += after - before;
        }
        // Tested after the write, so the block in which the sound input is found stopped is still
        // recorded. recordStream_ is gone after stopRecording, so "Location" is published only
        // when the take goes on.
        if ((punchMode == forDuration && framesRecorded_ >= limit) ||
            (punchMode == whileSoundInputPlays && !soundInputRunning))
            stopRecording(properties);
        else
            publish(properties.location_, double(recordStream_->framesWritten()) /
                                              recordStream_->soundfile().sampleRate() * 1000.0);
    }

    if (properties.state_.value() == playingBack && playbackStream_ != nullptr) {
        InputSoundfileStream& stream = *playbackStream_;
        const Soundfile& playing = stream.soundfile();
        bool read = true;
        if (awaitingCue_) {
            // The cued data has arrived: streaming begins and this same block is already read from
            // the file.
            if (stream.hasNoPendingReads()) {
                stream.beginStreaming();
                awaitingCue_ = false;
            } else {
                read = false;
                std::fill_n(outLeft, n, 0.0f);
                std::fill_n(outRight, n, 0.0f);
            }
        }
        if (read) {
            uint32_t consumed = 0;
            if (playing.channelCount() == 1) {
                // A file of one channel is read into the left output and copied to the right.
                float* channels[1] = {outLeft};
                stream.readFloat(channels, 1, n, consumed);
                std::copy_n(outLeft, n, outRight);
            } else {
                float* channels[2] = {outLeft, outRight};
                stream.readFloat(channels, 2, n, consumed);
            }
        }
        // In file time: frame 24000 of a 48000 Hz file is 500 ms. Published, so the next block
        // does not take it for a seek.
        publish(properties.location_, double(stream.position()) / playing.sampleRate() * 1000.0);
        // A file without frames meets this in its first block. stopPlayback gives the stream up,
        // so the references to it and to its file must not be used afterwards.
        if (stream.position() >= playing.frameCount())
            stopPlayback(properties);
        result = true;
    }
    return result;
}

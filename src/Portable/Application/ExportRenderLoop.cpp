// The export's render: the patch evaluated 64 frames at a time on the GUI
// thread, which stands in for the audio thread towards the disk I/O engine,
// with silent device inputs; pre-roll thrown away, body and tail written.

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageQueue.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoQueueTerminationListener.h"
#include "DiskIO/OutputSoundfileStream.h"
#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/Win32IoParameters.h"
#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/Loopers/AsyncMemoryAllocator.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/EndpointList.h"
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/dsp/ScopedAudioFloatingPointMode.h"
#include "Portable/dsp/SignalVector.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t FRAMES_PER_BLOCK = 64;

// Told when the output stream's queue is finally gone. A render that stops
// waiting for that (the disk does not answer) lets go of it, and it then
// frees itself when the termination comes back, on whichever thread runs
// the audio context's messages by then.
class StreamTermination final : public IoQueueTerminationListener
{
public:
    void queueTerminated() override
    {
        int waiting = WAITING;
        if (!state_.compare_exchange_strong(waiting, TERMINATED, std::memory_order_acq_rel))
            delete this;
    }
    bool terminated() const { return state_.load(std::memory_order_acquire) == TERMINATED; }
    // The render is done with it.
    void release()
    {
        int waiting = WAITING;
        if (!state_.compare_exchange_strong(waiting, ABANDONED, std::memory_order_acq_rel))
            delete this;
    }

private:
    enum
    {
        WAITING,
        TERMINATED,
        ABANDONED
    };
    std::atomic<int> state_{WAITING};
};

// Runs what waits for the audio context, and takes back what the I/O thread
// returned to the GUI.
void runDiskMessages()
{
    SoundfileEngine::audioContext().executeAll();
    SoundfileEngine::guiPort().receiveReturned();
}

// How the render's waits for the disk end.
enum class WaitOutcome
{
    DONE,
    CANCELLED,
    TIMED_OUT,
};

// The render's waits for the disk, on the GUI thread: the disk engine's
// messages are run as they come, the progress dialog is kept up to date
// (and may cancel), and a disk that makes no progress for the time-out
// ends the wait, so that a disk that stops answering never hangs the
// program nor passes for one that finished.
class DiskWait
{
public:
    DiskWait(ExportToSoundfileDialogs& dialogs, int32_t timeoutMilliseconds)
        : dialogs_(dialogs), timeout_(std::chrono::milliseconds(std::max(timeoutMilliseconds, 0)))
    {
    }

    // Waits until done(). progress() is a number that changes whenever the
    // disk gets on (bytes still in flight, say): the time-out counts from
    // its last change.
    template <class Done, class Progress>
    WaitOutcome until(float fraction, Done done, Progress progress)
    {
        auto lastChange = std::chrono::steady_clock::now();
        auto mark = progress();
        auto lastUpdate = lastChange;
        bool cancelled = false;
        for (;;) {
            runDiskMessages();
            if (done())
                return WaitOutcome::DONE;
            const auto now = std::chrono::steady_clock::now();
            if (const auto current = progress(); current != mark) {
                mark = current;
                lastChange = now;
            }
            if (now - lastUpdate >= PROGRESS_INTERVAL) {
                lastUpdate = now;
                dialogs_.updateProgress(fraction, cancelled);
                if (cancelled)
                    return WaitOutcome::CANCELLED;
            }
            if (now - lastChange >= timeout_)
                return WaitOutcome::TIMED_OUT;
            SoundfileEngine::audioContext().queue().waitForMessage(WAIT_STEP_MILLISECONDS);
        }
    }

private:
    static constexpr uint32_t WAIT_STEP_MILLISECONDS = 10;
    static constexpr std::chrono::milliseconds PROGRESS_INTERVAL{50};

    ExportToSoundfileDialogs& dialogs_;
    std::chrono::steady_clock::duration timeout_;
};

class ExportToSoundFile
{
public:
    enum State
    {
        BEGIN = 0,
        PRE_ROLL = 1,
        BODY = 2,
        TAIL = 3,
        DONE = 4,
    };

    ExportToSoundFile(VLPatch& patch, ExportToSoundfileDialogs& dialogs, const ExportToSoundfileDetails& details,
                      OutputSoundfileStream& stream, double estimatedBody, double estimatedTail,
                      DiskWait& diskWait)
        : patch_(patch), dialogs_(dialogs), details_(details), stream_(stream),
          estimatedBody_(estimatedBody), estimatedTail_(estimatedTail), diskWait_(diskWait)
    {
    }

    State state() const { return state_; }
    bool failed() const { return stream_.state() == OutputSoundfileStream::sFailed; }
    // A wait for the disk was cancelled by the user or timed out: the render
    // stops there.
    WaitOutcome interruption() const { return interruption_; }

    void step()
    {
        switch (state_) {
        case BEGIN:
            begin();
            break;
        case PRE_ROLL:
            preRoll();
            break;
        case BODY:
            body();
            break;
        case TAIL:
            tail();
            break;
        case DONE:
            break;
        }
    }

    float progress() const
    {
        const double n = estimatedPreRoll_ + estimatedBody_ + estimatedTail_ + 1.0;
        switch (state_) {
        case BEGIN:
            return 0.0f;
        case PRE_ROLL:
            return static_cast<float>(std::min(preRollProcessed_, estimatedPreRoll_) / n);
        case BODY:
            return static_cast<float>((estimatedPreRoll_ + std::min(bodyProcessed_, estimatedBody_)) / n);
        case TAIL:
            return static_cast<float>(
                (estimatedPreRoll_ + estimatedBody_ + std::min(tailProcessed_, estimatedTail_)) / n);
        case DONE:
            break;
        }
        return 1.0f;
    }

private:
    bool secondsUnit() const
    {
        return details_.preRollAndDurationAndTailUnit() == ExportToSoundfileDetails::SECONDS_TIME_UNIT;
    }
    bool processSoundIn() const { return details_.mode == ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE; }

    VLClock& clock() { return patch_.clock(); }

    void moveTransportTo(double position)
    {
        patch_.transportState().setPlaybackTime(position);
        blocksSinceMove_ = 0;
        previousPosition_ = position;
        position_ = position;
        clock().setElapsedTicks(0.0);
        previousElapsed_ = 0.0;
        elapsed_ = 0.0;
    }

    void setSoundInActive(bool active)
    {
        SignalProcessor* soundIn = patch_.ioPool().soundIn();
        if (soundIn == nullptr)
            return;
        if (auto* property = dynamic_cast<BoolProperty*>(soundIn->propertyTable().rep().findProperty("Active")))
            property->setValue(active);
    }

    void begin()
    {
        preRollProcessed_ = bodyProcessed_ = tailProcessed_ = 0.0;
        bodyWritten_ = 0;
        tailWritten_ = 0;
        startClock_ = clockFromBarsAndBeats(patch_, details_.startBar, details_.startBeat);
        if (details_.exportTimeRangeType == ExportToSoundfileDetails::START_END_TIME_RANGE) {
            endClock_ = clockFromBarsAndBeats(patch_, details_.endBar, details_.endBeat);
        } else if (!secondsUnit()) {
            const BarsAndBeats start = barsAndBeatsFromClock(patch_, startClock_);
            durationClocks_ = clockFromBarsAndBeats(patch_, start.bars + details_.durationBars,
                                                    start.beats + details_.durationBeats) -
                              startClock_;
        }
        silenceThreshold_ = -1.0f;
        if (details_.tailType == ExportToSoundfileDetails::AUTOMATIC_TAIL) {
            switch (details_.sampleFormat) {
            case 0:
            case 1:
                silenceThreshold_ = 0x1p-7f;
                break;
            case 2:
                silenceThreshold_ = 0x1p-15f;
                break;
            case 4:
                silenceThreshold_ = 0x1p-31f;
                break;
            default:
                silenceThreshold_ = 0x1p-23f;
                break;
            }
        }

        const bool hasPreRoll = secondsUnit() ? details_.preRollSeconds > 0.0
                                              : details_.preRollBars > 0.0 || details_.preRollBeats > 0.0;
        if (hasPreRoll) {
            double preRollStart = 0.0;
            if (secondsUnit()) {
                double frames = std::floor(details_.sampleRate * details_.preRollSeconds);
                // The sound input starts with the block after the pre-roll's
                // last; a start inside a block would put silence before its
                // file and cut the file's end. So in that mode the pre-roll
                // is whole blocks, and it ends by their count (the clock's
                // sums may fall a hair short of the start).
                if (processSoundIn())
                    frames = std::ceil(frames / FRAMES_PER_BLOCK) * FRAMES_PER_BLOCK;
                preRollStart = patch_.clockPseudoSP().positionBeforeFrames(startClock_, frames);
                estimatedPreRoll_ = frames;
            } else {
                const BarsAndBeats start = barsAndBeatsFromClock(patch_, startClock_);
                preRollStart = clockFromBarsAndBeats(patch_, start.bars - details_.preRollBars,
                                                     start.beats - details_.preRollBeats);
                estimatedPreRoll_ = patch_.clockPseudoSP().framesBetweenPositions(preRollStart, startClock_);
            }
            moveTransportTo(preRollStart);
            dialogs_.showPreRollPhase();
            state_ = PRE_ROLL;
        } else {
            moveTransportTo(startClock_);
            beginBody();
        }
    }

    void beginBody()
    {
        if (processSoundIn())
            setSoundInActive(true);
        dialogs_.showExportingPhase(details_.filePath);
        state_ = BODY;
    }

    void processBlock()
    {
        previousPosition_ = position_;
        previousElapsed_ = elapsed_;
        const SequentialGraphEvaluationSchedule* schedule = patch_.rtEvaluationSchedule();
        if (schedule != nullptr) {
            signals_.clear();
            schedule->collectInputEndpointSignalPtrs(signals_);
            for (int32_t i = 0; i < signals_.size(); ++i) {
                const auto& entry = signals_.at(i);
                if (entry.value != nullptr && *entry.value != nullptr)
                    std::memset(*entry.value, 0, sizeof(float) * FRAMES_PER_BLOCK);
            }
        }
        // The loopers' memory comes back as the audio callback would take
        // it: a looper recording through a long export would otherwise run
        // out of stock and record silence.
        if (AsyncMemoryAllocator::isInitialised())
            AsyncMemoryAllocator::clientContext().executeAll();
        patch_.lockPatch();
        patch_.prepareBlock(false);
        patch_.evaluate(FRAMES_PER_BLOCK);
        patch_.unlockPatch();
        SoundfileEngine::audioContext().executeAll();
        position_ = clock().position();
        elapsed_ = clock().elapsedTicks();
        ++blocksSinceMove_;
    }

    // Frames [offset, offset + count) of the sound output's two signals.
    void write(int32_t offset, int32_t count)
    {
        if (count <= 0)
            return;
        VL_ASSERT_MSG(count <= SignalVector::currentVectorLength(),
                      "framesToWrite <= SignalVector::currentVectorLength()");
        const SequentialGraphEvaluationSchedule* schedule = patch_.rtEvaluationSchedule();
        signals_.clear();
        if (schedule != nullptr)
            schedule->collectOutputEndpointSignalPtrs(signals_);
        const float* left = nullptr;
        const float* right = nullptr;
        for (int32_t i = 0; i < signals_.size(); ++i) {
            const auto& entry = signals_.at(i);
            if (entry.value == nullptr || *entry.value == nullptr)
                continue;
            if (entry.index == 0)
                left = *entry.value;
            else if (entry.index == 1)
                right = *entry.value;
        }
        // The sound output can be missing from a schedule whose compile
        // failed; its frames are then silence rather than a crash.
        static const float silence[FRAMES_PER_BLOCK] = {};
        const float* channels[2] = {(left != nullptr ? left : silence) + offset,
                                    (right != nullptr ? right : silence) + offset};
        // The stream's own wait for the disk would block without a word to
        // the user: the render waits here instead, with its dialog alive.
        if (interruption_ != WaitOutcome::DONE)
            return;
        if (stream_.writeWouldWait(static_cast<uint32_t>(count))) {
            interruption_ = diskWait_.until(
                progress(), [&] { return failed() || !stream_.writeWouldWait(static_cast<uint32_t>(count)); },
                [&] { return stream_.bytesInFlight(); });
            if (interruption_ != WaitOutcome::DONE)
                return;
        }
        stream_.write(channels, 2, static_cast<uint32_t>(count));
    }

    int32_t framesUpTo(double part, double whole) const
    {
        if (!(whole > 0.0))
            return 0;
        // The clock's positions carry rounding from their additions, up to
        // half a unit in the last place of the sum for each block since the
        // transport was placed (a unit, with the boundary's own, is
        // allowed): a boundary within that, or a hair, past a whole frame is
        // that frame. Far into a song the sum's units are large enough to
        // make a frame of it.
        const double magnitude = std::max({std::fabs(position_), std::fabs(elapsed_), 1.0});
        const double rounding = (blocksSinceMove_ + 2.0) * magnitude * 0x1p-52;
        const double frames = part / whole * FRAMES_PER_BLOCK;
        const double hair = std::max(1e-6, rounding / whole * FRAMES_PER_BLOCK);
        return static_cast<int32_t>(std::clamp(std::ceil(frames - hair), 0.0, double(FRAMES_PER_BLOCK)));
    }

    void preRoll()
    {
        processBlock();
        preRollProcessed_ += FRAMES_PER_BLOCK;
        if (processSoundIn() && secondsUnit() && preRollProcessed_ >= estimatedPreRoll_) {
            elapsedAtStart_ = elapsed_;
            beginBody();
        } else if (position_ >= startClock_) {
            // The start lies inside this block: its last frames open the body.
            const int32_t n = framesUpTo(position_ - startClock_, position_ - previousPosition_);
            write(FRAMES_PER_BLOCK - n, n);
            bodyWritten_ = n;
            elapsedAtStart_ = elapsed_ - (position_ - startClock_);
            beginBody();
        } else if (!clock().isRunning()) {
            // Stopped before reaching the start: the body begins (and ends at
            // once, the transport standing) with nothing written.
            elapsedAtStart_ = elapsed_;
            beginBody();
        }
    }

    void body()
    {
        processBlock();
        bodyProcessed_ += FRAMES_PER_BLOCK;
        const bool stopped = !clock().isRunning();
        int32_t n = FRAMES_PER_BLOCK;
        bool ends = false;
        if (details_.exportTimeRangeType == ExportToSoundfileDetails::START_END_TIME_RANGE) {
            if (stopped) {
                ends = true;
                n = 0;
            } else if (endClock_ <= position_) {
                ends = true;
                n = framesUpTo(endClock_ - previousPosition_, position_ - previousPosition_);
            }
        } else if (!secondsUnit()) {
            const double done = elapsed_ - elapsedAtStart_;
            if (stopped) {
                ends = true;
                n = 0;
            } else if (done >= durationClocks_) {
                ends = true;
                n = framesUpTo(durationClocks_ - (previousElapsed_ - elapsedAtStart_), elapsed_ - previousElapsed_);
            }
        } else {
            const double total = std::floor(details_.sampleRate * details_.durationSeconds);
            if (bodyWritten_ + FRAMES_PER_BLOCK >= total) {
                ends = true;
                n = static_cast<int32_t>(std::clamp(total - bodyWritten_, 0.0, double(FRAMES_PER_BLOCK)));
            }
        }
        if (!ends) {
            write(0, FRAMES_PER_BLOCK);
            bodyWritten_ += FRAMES_PER_BLOCK;
            return;
        }
        endBody(n);
    }

    void endBody(int32_t n)
    {
        write(0, n);
        bodyWritten_ += n;
        patch_.transportState().stop();
        if (processSoundIn())
            setSoundInActive(false);
        if (details_.tailType == ExportToSoundfileDetails::NO_TAIL) {
            state_ = DONE;
            return;
        }
        if (secondsUnit()) {
            tailLength_ = std::floor(details_.sampleRate * details_.tailSeconds);
        } else {
            TimeSignatureRef signature = clock().currentTimeSignature();
            if (!signature)
                signature = clock().timeSignatures().valueAt(position_);
            double pulse = 24.0;
            double pulses = 4.0;
            if (signature) {
                pulse = signature->basicPulseTicks();
                pulses = signature->basicPulseCount();
            }
            tailLength_ = std::floor((pulse * pulses * details_.tailBars + pulse * details_.tailBeats) *
                                     clock().samplesPerTick());
        }
        if (testTail(n))
            return;
        write(n, FRAMES_PER_BLOCK - n);
        tailWritten_ += FRAMES_PER_BLOCK - n;
        dialogs_.showTailPhase();
        state_ = TAIL;
    }

    void tail()
    {
        processBlock();
        tailProcessed_ += FRAMES_PER_BLOCK;
        if (testTail(0))
            return;
        write(0, FRAMES_PER_BLOCK);
        tailWritten_ += FRAMES_PER_BLOCK;
    }

    // True when the tail ends in this block (from offset), having written
    // what of it belongs to the file.
    bool testTail(int32_t offset)
    {
        const int32_t rest = FRAMES_PER_BLOCK - offset;
        if (tailWritten_ + rest >= tailLength_) {
            const double left = std::max(0.0, tailLength_ - tailWritten_);
            const int32_t count = static_cast<int32_t>(std::min(left, double(rest)));
            write(offset, count);
            tailWritten_ += count;
            state_ = DONE;
            return true;
        }
        if (silenceThreshold_ >= 0.0f && rest == FRAMES_PER_BLOCK && blockPeak() < silenceThreshold_) {
            state_ = DONE;
            return true;
        }
        return false;
    }

    float blockPeak()
    {
        const SequentialGraphEvaluationSchedule* schedule = patch_.rtEvaluationSchedule();
        signals_.clear();
        if (schedule != nullptr)
            schedule->collectOutputEndpointSignalPtrs(signals_);
        float peak = 0.0f;
        for (int32_t i = 0; i < signals_.size(); ++i) {
            const auto& entry = signals_.at(i);
            if ((entry.index != 0 && entry.index != 1) || entry.value == nullptr || *entry.value == nullptr)
                continue;
            for (int32_t f = 0; f < FRAMES_PER_BLOCK; ++f)
                peak = std::max(peak, std::fabs((*entry.value)[f]));
        }
        return peak;
    }

    VLPatch& patch_;
    ExportToSoundfileDialogs& dialogs_;
    const ExportToSoundfileDetails& details_;
    OutputSoundfileStream& stream_;
    State state_ = BEGIN;
    double estimatedPreRoll_ = 0.0;
    double estimatedBody_;
    double estimatedTail_;
    double preRollProcessed_ = 0.0;
    double bodyProcessed_ = 0.0;
    double tailProcessed_ = 0.0;
    double bodyWritten_ = 0.0;
    double tailWritten_ = 0.0;
    double tailLength_ = 0.0;
    double previousPosition_ = 0.0;
    double position_ = 0.0;
    double previousElapsed_ = 0.0;
    double elapsed_ = 0.0;
    double startClock_ = 0.0;
    double endClock_ = 0.0;
    double durationClocks_ = 0.0;
    double elapsedAtStart_ = 0.0;
    // Blocks evaluated since the transport was last placed.
    double blocksSinceMove_ = 0.0;
    float silenceThreshold_ = -1.0f;
    EndpointSignalList signals_;
    DiskWait& diskWait_;
    WaitOutcome interruption_ = WaitOutcome::DONE;
};

// The paths of the pool's sound files that a stream could not read, each
// once: during the render, or before it (a player whose file failed does not
// try it again), they had silence in their place in the exported file, and
// the user must hear of it.
std::vector<std::string> pathsOfUnreadable()
{
    std::vector<std::string> paths;
    SoundfilePool& pool = SoundfileEngine::soundfilePool();
    const int count = pool.soundfileCount();
    for (int i = 0; i < count; ++i) {
        const Soundfile soundfile = pool.soundfileAt(i);
        if (soundfile.isNull() || soundfile.unreadableCode() == IoError::NO_ERROR)
            continue;
        std::string path = soundfile.path().toNativePath();
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace

bool renderExport(VLPatch& patch, ExportToSoundfileDialogs& dialogs, const ExportToSoundfileDetails& details,
                  const Soundfile& file, double estimatedBodyFrameCount, double estimatedTailFrameCount,
                  int32_t diskTimeoutMilliseconds)
{
    VL_ASSERT_MSG(estimatedBodyFrameCount > 0, "estimatedBodyFrameCount > 0");
    ScopedAudioFloatingPointMode floatingPointMode;
    dialogs.beginProgress();

    if (file.isNull()) {
        dialogs.showSoundFileError(IoError::FILE_NOT_FOUND);
        dialogs.endProgress();
        return false;
    }
    if (Soundfile::waitWhileLoading(file, 10000)) {
        dialogs.showSoundFileError(IoError::OPERATION_TIMED_OUT);
        dialogs.endProgress();
        return false;
    }
    if (file.state() == Soundfile::sError) {
        dialogs.showSoundFileError(file.errorCode());
        dialogs.endProgress();
        return false;
    }

    SoundfileEngine::audioContext().claim();
    if (AsyncMemoryAllocator::isInitialised())
        AsyncMemoryAllocator::clientContext().claim();
    runDiskMessages();

    auto* termination = new StreamTermination;
    std::unique_ptr<OutputSoundfileStream> stream =
        OutputSoundfileStream::create(SoundfileEngine::parameters(), SoundfileEngine::scheduler(),
                                      SoundfileEngine::audioPort(), file, termination);
    if (stream->state() != OutputSoundfileStream::sFailed)
        stream->beginOverwrite();

    DiskWait diskWait(dialogs, diskTimeoutMilliseconds);
    const int32_t blocksPerStep = static_cast<int32_t>(details.sampleRate / FRAMES_PER_BLOCK * 0.1) + 1;
    ExportToSoundFile render(patch, dialogs, details, *stream, estimatedBodyFrameCount, estimatedTailFrameCount,
                             diskWait);
    bool cancelled = false;
    while (!cancelled && !render.failed() && render.interruption() == WaitOutcome::DONE) {
        for (int32_t i = 0; i < blocksPerStep && render.state() != ExportToSoundFile::DONE &&
                            render.interruption() == WaitOutcome::DONE;
             ++i)
            render.step();
        if (render.interruption() != WaitOutcome::DONE)
            break;
        dialogs.updateProgress(render.progress(), cancelled);
        if (render.state() == ExportToSoundFile::DONE)
            break;
    }
    WaitOutcome outcome = render.interruption();
    if (cancelled)
        outcome = WaitOutcome::CANCELLED;

    bool ignored = false;
    dialogs.updateProgress(1.0f, ignored);
    stream->flush();
    // A file that will be deleted needs none of what is still on its way.
    if (outcome != WaitOutcome::DONE)
        stream->discard();
    // A disk that has stopped answering gets no more waiting; otherwise the
    // writes drain, and the stream's deferred destruction closes the file.
    if (outcome != WaitOutcome::TIMED_OUT) {
        const WaitOutcome drained = diskWait.until(
            1.0f, [&] { return stream->bytesInFlight() == 0 || stream->errorCode() != IoError::NO_ERROR; },
            [&] { return stream->bytesInFlight(); });
        if (outcome == WaitOutcome::DONE) {
            outcome = drained;
            if (outcome != WaitOutcome::DONE)
                stream->discard();
        }
    }
    // The stream's state follows its queue only when it is written to: a
    // failure of the last writes (or of creating the file, for a short
    // export) shows only in the queue's code.
    const bool writeFailed =
        stream->state() == OutputSoundfileStream::sFailed || stream->errorCode() != IoError::NO_ERROR;
    if (outcome == WaitOutcome::DONE && writeFailed)
        dialogs.showSoundFileError(stream->errorCode() != IoError::NO_ERROR ? stream->errorCode()
                                                                              : file.errorCode());
    stream.reset();
    if (outcome != WaitOutcome::TIMED_OUT) {
        const WaitOutcome closed =
            diskWait.until(1.0f, [&] { return termination->terminated(); }, [] { return 0; });
        if (outcome == WaitOutcome::DONE)
            outcome = closed;
    }
    // Should the disk never answer, the stream finishes without the render.
    termination->release();
    if (outcome == WaitOutcome::TIMED_OUT)
        dialogs.showSoundFileError(IoError::OPERATION_TIMED_OUT);
    if (outcome == WaitOutcome::DONE && !writeFailed) {
        if (const std::vector<std::string> unreadable = pathsOfUnreadable(); !unreadable.empty())
            dialogs.showUnreadableSourceFiles(unreadable);
    }

    patch.resetActiveContraptions();
    if (outcome == WaitOutcome::CANCELLED)
        dialogs.notifyCancelled();
    if (outcome != WaitOutcome::DONE) {
        // A file cut short must not pass for a finished export.
        std::error_code ignoredError;
        std::filesystem::remove(file.path().toNativePath(), ignoredError);
    }
    dialogs.endProgress();
    return outcome == WaitOutcome::DONE && !writeFailed;
}

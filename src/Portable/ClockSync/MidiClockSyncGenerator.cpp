/*
 * Turns the transport's movement into timed MIDI sync messages with a state machine that runs once
 * per control period. Within one generate() call the loop passes through as many states as it can,
 * so settling, starting and the first clocks can share a call, until a state declares the call
 * over. The time of the last message carries over between calls and holds later ones back, and the
 * number of the next clock keeps successive windows from repeating or skipping one. The command
 * functions at the end copy their records and forward to the setters.
 */
#include "Portable/ClockSync/MidiClockSyncGenerator.h"

#include "Portable/ClockSync/MidiSyncMessageScheduler.h"
#include "Portable/Foundation/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MidiSyncMessageScheduler::~MidiSyncMessageScheduler() = default;

namespace {

// Copies the record out of raw bytes with memcpy, so the queue's storage need not be aligned for
// Command. The size check is a lower bound, which lets a queue hand over a padded record.
template <class Command>
Command readCommand(void* arguments, int32_t argumentBytes)
{
    VL_ASSERT(argumentBytes >= static_cast<int32_t>(sizeof(Command)));
    Command command;
    std::memcpy(&command, arguments, sizeof command);
    return command;
}

} // namespace

MidiClockSyncGenerator::MidiClockSyncGenerator(MidiSyncMessageScheduler* scheduler) : scheduler_(scheduler)
{
    VL_ASSERT(scheduler != nullptr);
}

int32_t MidiClockSyncGenerator::patternLengthInClocks(int32_t numerator, int32_t denominator, int32_t bars)
{
    VL_ASSERT(denominator > 0);
    // Dividing first truncates: denominator 5 gives 19 clocks per beat, so 5/5 is 95 clocks, not
    // 96. A denominator above 96 gives 0, which setPatternMode asserts against.
    return 96 / denominator * numerator * bars;
}

void MidiClockSyncGenerator::setGenerating(bool enabled)
{
    // Enabling twice must not repeat the settling wait and its stop.
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    state_ = JUST_ENABLED;
}

void MidiClockSyncGenerator::beginStream()
{
    lastSentTime_ = 0.0;
    playingAtPreviousCall_ = false;
    if (state_ == RUNNING)
        state_ = STOPPED;
}

// The length later serves as a divisor when a start is rounded to a pattern, hence the assertion.
// Running receivers are not disturbed; the new mode counts from the next start.
void MidiClockSyncGenerator::setPatternMode(bool enabled, int32_t midiClockCount)
{
    VL_ASSERT_MSG(midiClockCount > 0, "midiClockCount > 0");
    patternMode_ = enabled;
    patternLength_ = midiClockCount;
}

void MidiClockSyncGenerator::send(uint8_t status, uint8_t data1, uint8_t data2, double time)
{
    scheduler_->scheduleSyncMessage(status, data1, data2, time);
}

void MidiClockSyncGenerator::sendStopAfterLast()
{
    // Clocks may already be scheduled ahead of the present, so the stop is placed behind the last
    // of them, and advancing the time keeps a following start behind the stop.
    lastSentTime_ += MESSAGE_SPACING;
    send(STOP, 0, 0, lastSentTime_);
}

void MidiClockSyncGenerator::generate(bool playing, double blockStart, double blockEnd, double position,
                                      double tempo)
{
    if (!enabled_) {
        playingAtPreviousCall_ = false;
        return;
    }
    // A stopped or absurd tempo would make the clock period infinite; the
    // transport then counts as standing still.
    const bool tempoIsUsable = tempo > 0.0 && std::isfinite(tempo);
    if (!tempoIsUsable)
        playing = false;
    const double clocksPerSecond = tempoIsUsable ? tempo * 24.0 / 60.0 : 0.0;
    const double secondsPerClock = tempoIsUsable ? 60.0 / (tempo * 24.0) : 0.0;

    const double now = blockStart - audioOutputLatency_;
    // Taking the larger value keeps the window from opening before now + midiOutputLatency_. With
    // 30 ms MIDI latency, 20 ms audio latency and no offset, lead is 10 ms and the window opens 30
    // ms from now.
    const double lead = std::max(midiOutputLatency_ - audioOutputLatency_, syncOffset_);
    const double windowStart = blockStart + lead;
    const double windowEnd = blockEnd + lead;
    const double earliest = std::max(now + midiOutputLatency_ - 0.001, lastSentTime_ + MESSAGE_SPACING);

    // Allows one start per call; without it STARTING and RUNNING could hand over to each other
    // endlessly when the first clock is found late.
    bool startAttempted = false;
    bool callOver = false;
    while (!callOver) {
        switch (state_) {
        case JUST_ENABLED:
            settleStartTime_ = now;
            state_ = SETTLING;
            callOver = true;
            break;

        case SETTLING:
            if (now - settleStartTime_ >= SETTLE_TIME) {
                // Receivers begin stopped.
                send(STOP, 0, 0, lastSentTime_);
                state_ = STOPPED;
            } else {
                callOver = true;
            }
            break;

        case STOPPED:
            if (playing)
                state_ = STARTING;
            else
                callOver = true;
            break;

        case STARTING: {
            if (startAttempted || !playing) {
                if (!playing)
                    state_ = STOPPED;
                callOver = true;
                break;
            }
            startAttempted = true;
            // Song position counts in units of 6 clocks, so a continue can only land on a multiple
            // of 6. Pattern mode sends a plain start, which is right only on a pattern boundary.
            const int64_t step = patternMode_ ? patternLength_ : 6;
            const double startSearchTime =
                std::max(now + midiOutputLatency_ - 0.001, lastSentTime_ + MESSAGE_SPACING) + START_LEAD;
            // The transport position at the earliest moment a first clock could sound. If it is
            // 100.2, the clock becomes 101 and then rounds up to 102 with step 6, or to 192 with a
            // pattern of 96.
            const double positionThen = position - clocksPerSecond * (windowStart - startSearchTime);
            int64_t startClock = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(positionThen)));
            startClock = (startClock + step - 1) / step * step;
            // A transport that set out from the song's start has moved at
            // most one control period from it when the generator first sees
            // it run (a start applied by the patch takes effect after this
            // period's call). Its receivers start with it, at clock 0, even
            // when that clock is due a little before a message could carry
            // it: song position 1 would leave them standing for a beat.
            const double periodAdvance = clocksPerSecond * (blockEnd - blockStart);
            if (position <= periodAdvance * (1.0 + 1e-9))
                startClock = 0;
            nextClock_ = startClock;
            const double startTime =
                std::max((double(startClock) - position) * secondsPerClock + windowStart - START_LEAD,
                         lastSentTime_ + MESSAGE_SPACING);
            // The clock is still too far off. The state stays STARTING, and the next call chooses
            // again from the position it is given.
            if (startTime > windowEnd + START_LEAD) {
                callOver = true;
                break;
            }
            if (startClock == 0 || patternMode_) {
                send(START, 0, 0, startTime);
                lastSentTime_ = startTime;
            } else {
                // Sent as two 7-bit halves, low one first: clock 1536 is beat 256, giving data
                // bytes 0 and 2.
                const int64_t beats = startClock / 6;
                send(SONG_POSITION, static_cast<uint8_t>(beats & 0x7F),
                     static_cast<uint8_t>((beats >> 7) & 0x7F), startTime);
                send(CONTINUE, 0, 0, startTime + CONTINUE_DELAY);
                lastSentTime_ = startTime + CONTINUE_DELAY;
            }
            // The start was just placed from the present position, so RUNNING, entered next in
            // this call, must not compare that position with an older prediction and stop again.
            playingAtPreviousCall_ = false;
            justStarted_ = true;
            state_ = RUNNING;
            break;
        }

        case RUNNING: {
            if (!playing) {
                sendStopAfterLast();
                state_ = STOPPED;
                callOver = true;
                break;
            }
            // expectedPosition_ was extrapolated with the previous call's tempo, so an ordinary
            // tempo change is not taken for a jump.
            if (playingAtPreviousCall_ && std::fabs(position - expectedPosition_) > 1.0) {
                // The transport jumped: stop, then place the receivers anew.
                sendStopAfterLast();
                state_ = STARTING;
                callOver = true;
                break;
            }
            double clockTime = windowStart + (double(nextClock_) - position) * secondsPerClock;
            // The first clock of a start from the song's start follows its
            // start message however late it is (see STARTING).
            const bool firstFromSongStart = justStarted_ && nextClock_ == 0;
            if (firstFromSongStart && clockTime < earliest)
                clockTime = std::max(clockTime, lastSentTime_ + MESSAGE_SPACING);
            // A fresh start may wait more than 6 clocks for its pattern boundary, so the second
            // test applies only once a clock has gone out.
            if ((clockTime < earliest && !firstFromSongStart) ||
                (!justStarted_ && double(nextClock_) - std::ceil(position) > 6.0)) {
                // Late, or running ahead of the transport: resynchronise.
                sendStopAfterLast();
                state_ = STARTING;
                break;
            }
            // Ends because a playing transport has a positive clock period here. A clock beyond
            // windowEnd stays in nextClock_ for a later call.
            while (clockTime <= windowEnd) {
                send(TIMING_CLOCK, 0, 0, clockTime);
                ++nextClock_;
                lastSentTime_ = clockTime;
                justStarted_ = false;
                clockTime += secondsPerClock;
            }
            callOver = true;
            break;
        }
        }
    }

    // An unusable tempo has cleared playing by now, so the next call skips the jump test after it.
    playingAtPreviousCall_ = playing;
    expectedPosition_ = position + (blockEnd - blockStart) * clocksPerSecond;
}

void MidiClockSyncGenerator::SetGeneratingCommand::execute(void*, void* arguments, int32_t argumentBytes)
{
    const auto command = readCommand<SetGeneratingCommand>(arguments, argumentBytes);
    command.generator->setGenerating(command.flag != 0);
}

void MidiClockSyncGenerator::SetOutputLatencyCommand::execute(void*, void* arguments, int32_t argumentBytes)
{
    const auto command = readCommand<SetOutputLatencyCommand>(arguments, argumentBytes);
    command.generator->setMidiOutputLatency(command.seconds);
}

void MidiClockSyncGenerator::SetSyncOffsetCommand::execute(void*, void* arguments, int32_t argumentBytes)
{
    const auto command = readCommand<SetSyncOffsetCommand>(arguments, argumentBytes);
    command.generator->setSyncOffset(command.seconds);
}

void MidiClockSyncGenerator::SetPatternModeCommand::execute(void*, void* arguments, int32_t argumentBytes)
{
    const auto command = readCommand<SetPatternModeCommand>(arguments, argumentBytes);
    command.generator->setPatternMode(command.enabled != 0, command.midiClockCount);
}

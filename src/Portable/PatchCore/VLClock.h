#pragma once

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <memory>

class TimeSignatureTimepoints;
class XmlWriter;

// Where the music of a patch is: sample rate, tempo, transport position in
// ticks (24 to a quarter note), whether the transport runs, the loop and the
// time-signature changes. The patch owns one, holds it by value, sets its
// sample rate, wraps its loop and advances its position once per block; the
// transport and clock synchronisation start and stop it and set its tempo;
// clock-synchronised contraptions ask it for their next pulse. Saved as the
// "clock" element of the patch.
//
// Ticks per sample and samples per tick are always derived from the tempo
// and the sample rate, except after syncToExternal, which sets ticks per
// sample directly and derives the tempo from it.
//
// Threads: the per-block operations (wrapLoop, the advance, setTempo from
// tempo automation, syncToExternal, samplesToNextPulse) run on the audio
// thread inside the patch's block processing, under the patch lock. The
// GUI thread reads the clock through the engine's status snapshots and
// edits it (documents, the time-signature lane) in step with block
// processing. The record itself locks nothing.
class VLClock
{
public:
    static constexpr double kTicksPerBeat = 24.0;
    // 24 ticks per beat / 60 seconds: ticks per sample = tempo × this / rate.
    static constexpr double kTicksPerSecondPerBpm = 0.4;
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr double kDefaultTempo = 120.0;
    // The range of the clock contraption's "Tempo" parameter; tempos read
    // from documents are clamped into it.
    static constexpr double kMinimumTempo = 1.0;
    static constexpr double kMaximumTempo = 500.0;
    static constexpr double kDefaultLoopStart = 0.0;
    // Eight bars of 4/4.
    static constexpr double kDefaultLoopEnd = 768.0;

    VLClock();
    ~VLClock();

    VLClock(const VLClock&) = delete;
    VLClock& operator=(const VLClock&) = delete;

    // ---- Rates

    double sampleRate() const { return sampleRate_; }
    double secondsPerSample() const { return secondsPerSample_; }
    // rate > 0 and finite (a programming error otherwise). Recomputes the
    // derived rates; the revision does not move.
    void setSampleRate(double sampleRate);

    double tempo() const { return tempo_; }
    // Beats per minute. Recomputes ticks per sample and samples per tick
    // (0 when ticks per sample is not above 0); revision + 1.
    void setTempo(double beatsPerMinute);
    double ticksPerSample() const { return ticksPerSample_; }
    double samplesPerTick() const { return samplesPerTick_; }

    // ---- Time signatures

    // The patch's time-signature changes, owned by the clock. The patch
    // points its persistence context at the patch's pool after creating the
    // clock.
    TimeSignatureTimepoints& timeSignatures() { return *timeSignatures_; }
    const TimeSignatureTimepoints& timeSignatures() const { return *timeSignatures_; }
    // The signature in force at the position, stored by the patch after
    // every block; null only while the list is empty.
    TimeSignatureRef currentTimeSignature() const { return currentTimeSignature_; }
    void setCurrentTimeSignature(TimeSignatureRef signature) { currentTimeSignature_ = signature; }

    // ---- Transport. The setters only store: callers move the revision as
    // the change requires.

    bool isRunning() const { return running_; }
    void setRunning(bool running) { running_ = running; }
    // Ticks. During the block in which the loop wraps the position lies
    // before the loop start (see wrapLoop).
    double position() const { return position_; }
    void setPosition(double position) { position_ = position; }
    // Advanced with the position after every running block, never moved by
    // the loop; the export measures its progress with it.
    double elapsedTicks() const { return elapsedTicks_; }
    void setElapsedTicks(double ticks) { elapsedTicks_ = ticks; }

    bool isLoopEnabled() const { return loopEnabled_; }
    void setLoopEnabled(bool enabled) { loopEnabled_ = enabled; }
    double loopStart() const { return loopStart_; }
    void setLoopStart(double ticks) { loopStart_ = ticks; }
    double loopEnd() const { return loopEnd_; }
    void setLoopEnd(double ticks) { loopEnd_ = ticks; }

    // Moved by tempo changes, position jumps, transport starts and stops and
    // document reads, so that the patch and the GUI notice.
    int32_t revision() const { return revision_; }
    void incrementRevision() { ++revision_; }
    // Moved by the transport each time playback starts.
    int32_t startCount() const { return startCount_; }
    void incrementStartCount() { ++startCount_; }

    // ---- Per block (audio thread, under the patch lock)

    // Follows an external clock for a block of frameCount frames: takes its
    // ticks per sample (a value that is not finite counts as 0), derives the
    // tempo rounded to 0.001 BPM and moves to its position; with the loop
    // on, a position at or past the loop end is folded back into the loop
    // (onto the loop start when the loop is empty), and one that would pass
    // the loop end within the block moves back by the loop length.
    // Revision + 1.
    void syncToExternal(uint32_t frameCount, double position, double ticksPerSample);

    // Before a block of frameCount frames while following no external clock:
    // when running with the loop on, and the loop end falls within the block
    // (position < loop end <= position + frames × ticks per sample), moves
    // the position back by the loop length, so that it reaches the loop
    // start at the sample at which it would have reached the loop end.
    void wrapLoop(uint32_t frameCount);

    // For a pulse every unitTicks × unitCount ticks: the samples from the
    // position to the next pulse (a full period when exactly on one) and the
    // period in samples. False, leaving both alone, when there is no pulse:
    // the clock is stopped, a factor or the period is not a finite number
    // above 0, or samples per tick is not above 0 (a tempo of 0).
    bool samplesToNextPulse(double& samplesToNextPulse, double& pulsePeriodSamples, double unitTicks,
                            double unitCount) const;

    // ---- The "clock" element (GUI thread)

    static const char* tagName() { return "clock"; }
    // element must be a "clock" element (a programming error otherwise).
    // Reads the tempo (clamped to kMinimumTempo .. kMaximumTempo), the loop
    // (attributes that are missing or not finite numbers give the defaults)
    // and, when the element holds a "time-signature-timepoints" element, the
    // time-signature changes. Revision + 2. Running, position and elapsed
    // ticks are not stored in documents.
    void readClockXml(const InstancePtr<DOM::Element>& element);
    void writeClockXml(XmlWriter& writer) const;

private:
    void deriveRates();

    double sampleRate_ = kDefaultSampleRate;
    double secondsPerSample_ = 1.0 / kDefaultSampleRate;
    std::unique_ptr<TimeSignatureTimepoints> timeSignatures_;
    TimeSignatureRef currentTimeSignature_;
    bool running_ = false;
    double tempo_ = kDefaultTempo;
    double ticksPerSample_ = 0.0;
    double samplesPerTick_ = 0.0;
    double position_ = 0.0;
    double elapsedTicks_ = 0.0;
    bool loopEnabled_ = false;
    double loopStart_ = kDefaultLoopStart;
    double loopEnd_ = kDefaultLoopEnd;
    int32_t revision_ = 1;
    int32_t startCount_ = 0;
};

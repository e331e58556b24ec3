#pragma once

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/XML/Dom.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AbstractTimepointRangeMemento;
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

    double sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    double secondsPerSample() const { return secondsPerSample_.load(std::memory_order_relaxed); }
    // rate > 0 and finite (a programming error otherwise). Recomputes the
    // derived rates; the revision does not move.
    void setSampleRate(double sampleRate);

    double tempo() const { return tempo_.load(std::memory_order_relaxed); }
    // Beats per minute. Recomputes ticks per sample and samples per tick
    // (0 when ticks per sample is not above 0); revision + 1.
    void setTempo(double beatsPerMinute);
    double ticksPerSample() const { return ticksPerSample_.load(std::memory_order_relaxed); }
    double samplesPerTick() const { return samplesPerTick_.load(std::memory_order_relaxed); }

    // ---- Time signatures

    // The patch's time-signature changes, owned by the clock. The patch
    // points its persistence context at the patch's pool after creating the
    // clock.
    TimeSignatureTimepoints& timeSignatures() { return *timeSignatures_; }
    const TimeSignatureTimepoints& timeSignatures() const { return *timeSignatures_; }
    // The signature in force at the position, stored by the patch after
    // every block; null only while the list is empty.
    TimeSignatureRef currentTimeSignature() const
    {
        return currentTimeSignature_.load(std::memory_order_relaxed);
    }
    void setCurrentTimeSignature(TimeSignatureRef signature)
    {
        currentTimeSignature_.store(signature, std::memory_order_relaxed);
    }

    // ---- Transport. The setters only store: callers move the revision as
    // the change requires.

    bool isRunning() const { return running_.load(std::memory_order_relaxed); }
    void setRunning(bool running) { running_.store(running, std::memory_order_relaxed); }
    // Ticks. During the block in which the loop wraps the position lies
    // before the loop start (see wrapLoop).
    double position() const { return position_.load(std::memory_order_relaxed); }
    void setPosition(double position) { position_.store(position, std::memory_order_relaxed); }
    // Advanced with the position after every running block, never moved by
    // the loop; the export measures its progress with it.
    double elapsedTicks() const { return elapsedTicks_.load(std::memory_order_relaxed); }
    void setElapsedTicks(double ticks) { elapsedTicks_.store(ticks, std::memory_order_relaxed); }

    bool isLoopEnabled() const { return loopEnabled_.load(std::memory_order_relaxed); }
    void setLoopEnabled(bool enabled) { loopEnabled_.store(enabled, std::memory_order_relaxed); }
    double loopStart() const { return loopStart_.load(std::memory_order_relaxed); }
    void setLoopStart(double ticks) { loopStart_.store(ticks, std::memory_order_relaxed); }
    double loopEnd() const { return loopEnd_.load(std::memory_order_relaxed); }
    void setLoopEnd(double ticks) { loopEnd_.store(ticks, std::memory_order_relaxed); }

    // Moved by tempo changes, position jumps, transport starts and stops and
    // document reads, so that the patch and the GUI notice.
    int32_t revision() const { return revision_.load(std::memory_order_acquire); }
    void incrementRevision() { revision_.fetch_add(1, std::memory_order_release); }
    // Moved by the transport each time playback starts.
    int32_t startCount() const { return startCount_.load(std::memory_order_acquire); }
    void incrementStartCount() { startCount_.fetch_add(1, std::memory_order_release); }

    // ---- Per block (audio thread, under the patch lock)

    // The position frames samples after position at ticksPerSample: the
    // patch's advance after a block, which a contraption that splits its
    // block at clock times repeats to find, to the last bit, where the next
    // block starts. Any thread.
    static double positionAfter(double position, int64_t frames, double ticksPerSample)
    {
        return position + static_cast<double>(frames) * ticksPerSample;
    }

    // Follows an external clock for a block of frameCount frames: takes its
    // ticks per sample (a value that is not finite counts as 0), derives the
    // tempo rounded to 0.001 BPM and clamped to kMinimumTempo ..
    // kMaximumTempo (a stalled clock, at 0, leaves the tempo as it was) and
    // moves to its position; with the loop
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

    // A "clock" element read ahead of applying it, so that a reader can parse
    // a document before it takes the locks the clock's readers hold.
    struct ParsedClockXml
    {
        ParsedClockXml();
        ~ParsedClockXml();
        ParsedClockXml(ParsedClockXml&&) noexcept;
        ParsedClockXml& operator=(ParsedClockXml&&) noexcept;

        double tempo = kDefaultTempo;
        double loopStart = kDefaultLoopStart;
        double loopEnd = kDefaultLoopEnd;
        bool loopEnabled = false;
        // The time-signature changes; null keeps the list's own points.
        std::unique_ptr<AbstractTimepointRangeMemento> timeSignaturePoints;
    };
    // GUI thread, no lock: the element's values as readClockXml takes them
    // (same checks and clamps). The points resolve through the list's pool.
    ParsedClockXml parseClockXml(const InstancePtr<DOM::Element>& element) const;
    // Applies a parse as readClockXml does: the scalars need the writers'
    // lock (the patch lock), the points swapped into the list the lock
    // that guards the list. Allocates nothing.
    void applyClockXml(ParsedClockXml& parsed);

private:
    void deriveRates();

    // Atomic so that the GUI thread may read any field while the audio
    // thread runs a block; writers are serialised by the patch lock.
    std::atomic<double> sampleRate_{kDefaultSampleRate};
    std::atomic<double> secondsPerSample_{1.0 / kDefaultSampleRate};
    std::unique_ptr<TimeSignatureTimepoints> timeSignatures_;
    std::atomic<TimeSignatureRef> currentTimeSignature_{};
    std::atomic<bool> running_{false};
    std::atomic<double> tempo_{kDefaultTempo};
    std::atomic<double> ticksPerSample_{0.0};
    std::atomic<double> samplesPerTick_{0.0};
    std::atomic<double> position_{0.0};
    std::atomic<double> elapsedTicks_{0.0};
    std::atomic<bool> loopEnabled_{false};
    std::atomic<double> loopStart_{kDefaultLoopStart};
    std::atomic<double> loopEnd_{kDefaultLoopEnd};
    std::atomic<int32_t> revision_{1};
    std::atomic<int32_t> startCount_{0};
};

#pragma once

#include <cstdint>

class MidiSyncMessageScheduler;

// Makes other MIDI devices follow the transport: decides, once per control
// period on the audio thread, which MIDI real-time messages are due (stop,
// start, song position and continue, timing clock at 24 per quarter note)
// and hands each, stamped in stream seconds, to the MIDI output scheduler's
// sync stream. Messages keep the order MIDI needs and lie at least 0.32 ms
// apart, except continue, which follows song position by 0.96 ms.
//
// Every field belongs to the audio thread. The GUI thread changes them only
// through the engine's command queue, with the commands below, which run on
// the audio thread; the one exception is the audio output latency, set while
// no stream runs, and by the audio callback itself once the stream's blocks
// tell how far ahead of the present they lie.
class MidiClockSyncGenerator
{
public:
    // The states of the generator.
    enum State : int32_t
    {
        JUST_ENABLED = 0,
        SETTLING = 1,
        STOPPED = 2,
        STARTING = 3,
        RUNNING = 4,
    };

    static constexpr uint8_t SONG_POSITION = 0xF2;
    static constexpr uint8_t TIMING_CLOCK = 0xF8;
    static constexpr uint8_t START = 0xFA;
    static constexpr uint8_t CONTINUE = 0xFB;
    static constexpr uint8_t STOP = 0xFC;

    // Seconds: the least distance between two messages, the distance from
    // song position to continue, how far start leads its first clock, and how
    // long the generator waits after being enabled before its first stop.
    static constexpr double MESSAGE_SPACING = 0.00032;
    static constexpr double CONTINUE_DELAY = 0.00096;
    static constexpr double START_LEAD = 0.00228;
    static constexpr double SETTLE_TIME = 0.05;
    static constexpr double DEFAULT_AUDIO_OUTPUT_LATENCY = 0.02;

    // scheduler: not owned; receives every message.
    explicit MidiClockSyncGenerator(MidiSyncMessageScheduler* scheduler);

    // The length of a pattern of the pattern mode in MIDI clocks: 96 /
    // denominator * numerator * bars in integers, in that order (4/4, 1 bar:
    // 96; 6/8, 2 bars: 144). Arguments in the settings' ranges (numerator and
    // bars 1 to 1024, denominator 1 to 32) give 3 or more.
    static int32_t patternLengthInClocks(int32_t numerator, int32_t denominator, int32_t bars);

    // Audio thread, once per control period. playing: the transport runs;
    // blockStart, blockEnd: the period's start and end in stream seconds;
    // position: the transport position at blockStart in MIDI clocks; tempo:
    // beats per minute.
    void generate(bool playing, double blockStart, double blockEnd, double position, double tempo);

    // Before a new stream's first call, while no stream runs. The stream
    // before it may have ended while the receivers ran; they were then told
    // to stop, so a transport that still plays starts them again from where
    // it stands, as after a jump. The times of the last messages belong to
    // the stream before and hold nothing back.
    void beginStream();

    // The field changes; audio thread (through the commands), or any thread
    // while no stream runs.
    // A new value puts the generator back to JUST_ENABLED.
    void setGenerating(bool enabled);
    void setMidiOutputLatency(double seconds) { midiOutputLatency_ = seconds; }
    void setSyncOffset(double seconds) { syncOffset_ = seconds; }
    // midiClockCount: the pattern length in clocks, 1 or more (assertion
    // "midiClockCount > 0").
    void setPatternMode(bool enabled, int32_t midiClockCount);
    // How far the block times lie ahead of the present (s), set by the
    // audio thread before each block.
    void setAudioOutputLatency(double seconds) { audioOutputLatency_ = seconds; }

    bool isGenerating() const { return enabled_; }
    State state() const { return state_; }
    double midiOutputLatency() const { return midiOutputLatency_; }
    double audioOutputLatency() const { return audioOutputLatency_; }
    double syncOffset() const { return syncOffset_; }
    bool patternModeIsEnabled() const { return patternMode_; }
    int32_t patternLength() const { return patternLength_; }
    // The clock number of the next timing clock to send.
    int64_t nextClock() const { return nextClock_; }

    // The engine's commands: argument records for its command queue, each
    // with the function the queue runs on the audio thread. The function
    // ignores the queue's context.
    struct SetGeneratingCommand
    {
        MidiClockSyncGenerator* generator;
        int32_t flag;
        static void execute(void* context, void* arguments, int32_t argumentBytes);
    };
    struct SetOutputLatencyCommand
    {
        MidiClockSyncGenerator* generator;
        double seconds;
        static void execute(void* context, void* arguments, int32_t argumentBytes);
    };
    struct SetSyncOffsetCommand
    {
        MidiClockSyncGenerator* generator;
        double seconds;
        static void execute(void* context, void* arguments, int32_t argumentBytes);
    };
    struct SetPatternModeCommand
    {
        MidiClockSyncGenerator* generator;
        uint8_t enabled;
        int32_t midiClockCount;
        static void execute(void* context, void* arguments, int32_t argumentBytes);
    };

private:
    void send(uint8_t status, uint8_t data1, uint8_t data2, double time);
    void sendStopAfterLast();

    MidiSyncMessageScheduler* scheduler_;
    double midiOutputLatency_ = 0.0;
    double audioOutputLatency_ = DEFAULT_AUDIO_OUTPUT_LATENCY;
    double syncOffset_ = 0.0;
    bool enabled_ = false;
    State state_ = JUST_ENABLED;
    double settleStartTime_ = 0.0;
    double lastSentTime_ = 0.0;
    bool playingAtPreviousCall_ = false;
    double expectedPosition_ = 0.0;
    int64_t nextClock_ = 0;
    bool justStarted_ = false;
    bool patternMode_ = false;
    int32_t patternLength_ = 96;
};

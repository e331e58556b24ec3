#pragma once

#include "Portable/Contraptions/InputOutput/SoundfilePlaybackEngine.h"
#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"

#include <cstdint>
#include <memory>

// The properties of a sound-file recorder, owned by the contraption that
// drives the engine and passed on every call.
struct SoundfileRecordingProperties
{
    // The file recorded into and played back.
    SoundfileProperty& file_;
    BoolProperty& playActive_;
    // Record; takes precedence over "PlayActive".
    BoolProperty& recordActive_;
    // 0 append to the end of the file, 1 overwrite it from the start.
    EnumProperty& fileMode_;
    // Read-only: idle, recording, armed or playing back.
    EnumProperty& state_;
    // Read-only: 0, wrongFileShape, or the IoError::ErrorCode of a failed
    // stream.
    EnumProperty& errorReason_;
    // 0 until stopped, 1 while the sound input plays, 2 for "RecordDuration".
    EnumProperty& punchMode_;
    // Length of a timed recording, ms.
    DoubleProperty& recordDuration_;
    // While recording, the file's length; while playing back, the position;
    // in ms of file time. Written by the user to seek the play-back.
    DoubleProperty& location_;
};

// Records two signal vectors into one stereo sound file (appending or
// overwriting), at once, armed until the patch's sound input plays
// (punch-in), or for a set duration; and plays the file back into two
// signal vectors.
//
// Like the playback engine it keeps no properties and makes and frees its
// disk streams away from the audio thread: a start of recording or play-back
// asks for a stream, and the block that receives it starts. An armed
// recorder has its stream made while it waits, so that the punch-in starts
// in the block in which the sound input starts. Frames the disk
// could not take are dropped by the stream; they are not counted towards a
// timed recording's length.
//
// A start that fails (a file that is not stereo at the patch's rate, a
// stream that cannot be opened) reports its reason in "ErrorReason" once and
// switches "RecordActive" off; it is not tried again until the user asks
// again.
//
// A take's last writes go on after it has ended; their failure is reported
// in "ErrorReason" once they are done, and a new take starts only then, so
// that it neither begins where they are still to end nor hides the failure.
//
// Thread: process and setSampleRate on the thread that runs the patch, which
// owns the disk engine's audio context; they allocate nothing. The
// constructor, setDefaultProperties and the destructor on the GUI thread.
class SoundfileRecordingEngine
{
public:
    enum State : int32_t
    {
        idle = 0,
        recording = 1,
        armed = 2,
        playingBack = 3,
    };
    // "ErrorReason" of a file that is not stereo or not at the patch's rate.
    static constexpr int32_t wrongFileShape = 7;

    enum FileMode : int32_t
    {
        append = 0,
        overwrite = 1,
    };

    enum PunchMode : int32_t
    {
        untilStopped = 0,
        whileSoundInputPlays = 1,
        forDuration = 2,
    };

    SoundfileRecordingEngine() = default;
    // closeStreams.
    ~SoundfileRecordingEngine();

    SoundfileRecordingEngine(const SoundfileRecordingEngine&) = delete;
    SoundfileRecordingEngine& operator=(const SoundfileRecordingEngine&) = delete;

    // The defaults: no file (counted), both controls cleared and consumed,
    // append, idle, no error, record until stopped, five minutes, position 0.
    static void setDefaultProperties(const SoundfileRecordingProperties& properties);

    // One block of frameCount (at most 64) frames: records the inputs, or
    // plays the file into the outputs. True when the outputs were filled by
    // play-back; false leaves them untouched. soundInputRunning: the
    // patch's sound input is playing its file or pausing between passes.
    bool process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int32_t frameCount, bool soundInputRunning, const SoundfileRecordingProperties& properties,
                 double sampleRate);

    // While playing back, the stream's ratio follows the new rate; any other
    // state ends what is under way (a recording is finished, and the failure
    // of its last writes reported as after a stop) and returns to idle with
    // both controls off.
    void setSampleRate(EnumProperty& state, EnumProperty& errorReason, BoolProperty& recordActive,
                       BoolProperty& playActive, double sampleRate);

    // Ends play-back and recording; a recording's partly filled buffer is
    // committed first, so that every frame taken reaches the file. Requests
    // for streams still on their way are dropped. No property changes.
    void closeStreams();

    // For tests: frames taken into the recording that reached the stream.
    uint32_t framesRecorded() const { return framesRecorded_; }

private:
    void startRecording(const Soundfile& file, const SoundfileRecordingProperties& properties,
                        double sampleRate);
    void receiveRecordStream(const SoundfileRecordingProperties& properties);
    void beginRecording(const SoundfileRecordingProperties& properties);
    static bool fitsForRecording(const Soundfile& file, double sampleRate);
    void stopRecording(const SoundfileRecordingProperties& properties);
    void startPlayback(const Soundfile& file);
    void receivePlaybackStream(const SoundfileRecordingProperties& properties, double sampleRate);
    void stopPlayback(const SoundfileRecordingProperties& properties);
    void failStart(const SoundfileRecordingProperties& properties, int32_t reason);
    // closeStreams, except that a recording's stream is kept until its last
    // writes are done, so that their failure can still be reported.
    void endStreams();
    // Reports the failure of the last writes of a recording that has ended,
    // once they are done; then lets the stream go. True when it reported a
    // failure.
    bool reportLastWrites(EnumProperty& errorReason);

    std::unique_ptr<InputSoundfileStream> playbackStream_;
    std::unique_ptr<OutputSoundfileStream> recordStream_;
    // A stopped recording's stream while its last writes are under way.
    std::unique_ptr<OutputSoundfileStream> finishingStream_;
    SoundfileStreamHandOver playbackHandOver_;
    SoundfileStreamHandOver recordHandOver_;
    bool awaitingCue_ = false;
    uint32_t framesRecorded_ = 0;
};

#pragma once

#include "Portable/Contraptions/InputOutput/SoundfileRecordingEngine.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"

// Records the stereo signal at its two inlets into one sound file and plays
// that file back. While it does not play back, the inlets pass through to
// the outlets unchanged (recording or not), so it can sit in the middle of a
// signal path; while it plays back, the outlets carry the file instead.
// Recording starts at once, waits for the patch's sound input to play its
// file (punch-in), or ends by itself after "RecordDuration". All of that is
// the SoundfileRecordingEngine's, driven with the recorder's nine
// properties.
//
// Semi-terminal: the patch evaluates it even when its outlets lead nowhere,
// so that it records whatever reaches it.
//
// Registered as "Input / Output.File Recorders.FileRecorder", 2 / 2 / 0 / 0.
// Thread: as SignalProcessor; process and setSampleRate run on the thread
// that runs the patch (which owns the disk engine's audio context) and
// allocate nothing.
class FileRecorderSP final : public SignalProcessor
{
public:
    FileRecorderSP(const char* typeName, ContraptionContext* context);
    // Ends what the engine has under way; a recording's last frames reach
    // the file.
    ~FileRecorderSP() override;

    void initPropertyTable() override;
    // Recording or armed.
    bool isRecording() const override;
    bool isSemiTerminal() const override { return true; }
    // Ends a recording (the file no longer fits the patch); a play-back
    // follows the new rate.
    void setSampleRate(double sampleRate) override;
    void process(const ProcessIo& io) override;

    SoundfileRecordingProperties recordingProperties()
    {
        return {file_,        playActive_, recordActive_,   fileMode_, state_,
                errorReason_, punchMode_,  recordDuration_, location_};
    }

    SoundfileProperty file_;
    BoolProperty playActive_;
    BoolProperty recordActive_;
    // SoundfileRecordingEngine::FileMode.
    EnumProperty fileMode_;
    // Read-only: SoundfileRecordingEngine::State.
    EnumProperty state_;
    // Read-only: 0, SoundfileRecordingEngine::wrongFileShape or an
    // IoError::ErrorCode.
    EnumProperty errorReason_;
    // SoundfileRecordingEngine::PunchMode.
    EnumProperty punchMode_;
    // ms.
    DoubleProperty recordDuration_;
    // ms of file time.
    DoubleProperty location_;

    // For tests.
    const SoundfileRecordingEngine& recordingEngine() const { return recordingEngine_; }

private:
    // The rate setSampleRate last gave (or the patch's at construction),
    // used where the patch has no clock.
    double sampleRate_;
    SoundfileRecordingEngine recordingEngine_;
    StaticPropertyTableRep rep_;
};

#pragma once

#include "Portable/Contraptions/InputOutput/SoundfilePlaybackEngine.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTableRep.h"

// Plays one sound file into a stereo pair of outlets, with play and stop,
// looping with a pause between passes, rewinding on every start and stop,
// and seeking; a mono file plays on both outlets, a file of more channels
// its first two. All of it is the SoundfilePlaybackEngine's, driven with the
// player's seven properties; the player only hands it the outlets, the block
// length and the patch's sample rate.
//
// Not semi-terminal: a player whose outlets lead nowhere is not evaluated,
// so its position and "State" stand still until it is connected.
//
// Registered as "Input / Output.File Players.FilePlayer", 0 / 2 / 0 / 0.
// Thread: as SignalProcessor; process and setSampleRate run on the thread
// that runs the patch (which owns the disk engine's audio context) and
// allocate nothing.
class FilePlayerSP final : public SignalProcessor
{
public:
    FilePlayerSP(const char* typeName, ContraptionContext* context);
    // Retires the engine's stream, if any.
    ~FilePlayerSP() override;

    void initPropertyTable() override;
    // The stream, if any, converts the file's rate to the new one.
    void setSampleRate(double sampleRate) override;
    // One block of the file (or silence) on both outlets.
    void process(const ProcessIo& io) override;

    // The playback properties in the order the engine takes them.
    SoundfilePlaybackProperties playbackProperties()
    {
        return {file_, active_, state_, loop_, loopDelay_, autoRewind_, location_};
    }

    SoundfileProperty file_;
    BoolProperty active_;
    // Read-only: SoundfilePlaybackEngine::State.
    EnumProperty state_;
    BoolProperty loop_;
    // ms.
    DoubleProperty loopDelay_;
    BoolProperty autoRewind_;
    // ms of file time.
    DoubleProperty location_;

    // For tests.
    const SoundfilePlaybackEngine& playbackEngine() const { return playbackEngine_; }

private:
    // The rate setSampleRate last gave (or the patch's at construction),
    // used where the patch has no clock.
    double sampleRate_;
    SoundfilePlaybackEngine playbackEngine_;
    StaticPropertyTableRep rep_;
};

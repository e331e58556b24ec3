#pragma once

#include "Portable/Contraptions/InputOutput/SoundfilePropertyDescriptors.h"
#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>
#include <memory>

// Plays up to N sound files at once, sample-synchronous, on N outlets under
// one transport: one play switch ("Active"), one loop switch with one pause
// ("Loop", "LoopDelay"), one rewind switch ("AutoRewind") and one play
// position ("Location"). Each file starts at the outlet of its property
// ("File_k" at outlet k) and covers as many consecutive outlets as it has
// channels; the file properties of the slots it covers are not looked at.
// The longest file by duration (ties: the lower slot) is the master: the
// transport loops or stops when it ends, and shorter files are silent from
// their own end until the next pass, which all files start together.
//
// Every slot streams its file through a disk stream of its own, made and
// freed away from the audio thread (SoundfileStreamHandOver): a slot whose
// file becomes usable asks for a stream and adopts it a few blocks later at
// the transport's current time. Until every stream asked for has come (or
// could not be made), a transport that has not played yet reads nothing and
// plays silence, so that no slot runs ahead of another; a playing transport
// plays on while a joining stream is made. A seek waits for the data of
// every stream.
//
// Thread: as SignalProcessor. process and setSampleRate run on the thread
// that runs the patch, which owns the disk engine's audio context; they
// allocate nothing. Construction, the property table and destruction on the
// GUI thread.
class MultiFilePlayerSP : public SignalProcessor
{
public:
    static constexpr int32_t MAX_FILE_PLAYER_CHANNELS = 32;

    enum State : int32_t
    {
        playing = 0,
        waitingBetweenPasses = 1,
        stopped = 2,
    };

    ~MultiFilePlayerSP() override;

    // The file of slot k (0 to N - 1), "File_(k+1)".
    virtual SoundfileProperty& fileProperty(int32_t k) = 0;

    int32_t fileCount() const { return fileCount_; }

    // Every stream's conversion ratio becomes its file's rate over this one.
    void setSampleRate(double sampleRate) override;
    // Audio thread: follows the file properties, runs the transport and
    // fills every outlet with the block's frames of its file, or silence.
    void process(const ProcessIo& io) override;

    // "Active": play or stop all files.
    BoolProperty active_;
    // "State", read-only: playing, pausing between loop passes, stopped.
    EnumProperty state_;
    // "Loop": play again after the longest file ends.
    BoolProperty loop_;
    // "LoopDelay": the pause between passes, ms at the patch's rate.
    DoubleProperty loopDelay_;
    // "AutoRewind": every start and stop returns to the start.
    BoolProperty autoRewind_;
    // "Location": the transport position in ms, written by the user to seek
    // and published from the master's stream after every block played.
    DoubleProperty location_;

    // For tests: the slot of the master stream (meaningful while a stream is
    // open), the number of open streams, whether slot k has one, and whether
    // a stream is still being made for some slot.
    int32_t masterIndex() const { return masterIndex_; }
    int32_t openStreamCount() const { return openStreamCount_; }
    bool hasStream(int32_t k) const;
    bool awaitsStreams() const { return awaitingStreams_; }
    // For tests: some stream still waits for data it asked for.
    bool readsPending() const;

protected:
    // fileCount: N, from 1 to MAX_FILE_PLAYER_CHANNELS (clamped).
    MultiFilePlayerSP(const char* typeName, ContraptionContext* context, int32_t fileCount);

private:
    struct Slot
    {
        std::unique_ptr<InputSoundfileStream> stream;
        SoundfileStreamHandOver handOver;
        // The file the outstanding request is for, and the last file whose
        // stream could not be made (not asked for again).
        Soundfile requested;
        Soundfile failed;
        // The stream position at the start of the last read, or UINT32_MAX
        // after a seek past the end of this file.
        uint32_t lastReadPosition = 0;
    };

    void dropStream(Slot& slot);
    void forgetRequest(Slot& slot);
    // Keeps slot's stream in step with file (usable: not null, ready);
    // answers whether the slot waits for its stream.
    bool follow(Slot& slot, const Soundfile& file, double transportSeconds, double sampleRate);
    void transportReset();
    // Output frames up to the end of the slot's file (at least one pass).
    static uint64_t framesToEnd(const InputSoundfileStream& stream, double sampleRate);
    void silenceAll(const ProcessIo& io, int32_t from, int32_t count);

    const int32_t fileCount_;
    std::unique_ptr<Slot[]> slots_;
    int32_t openStreamCount_ = 0;
    int32_t masterIndex_ = 0;
    uint32_t loopDelayElapsed_ = 0;
    bool awaitingCue_ = false;
    bool awaitingStreams_ = false;
    // Nothing has played since the transport was reset: streams that come
    // now open it together, so their data is awaited like a cue's.
    bool transportFresh_ = true;
    double sampleRate_;
};

// The player of N files: its N file properties and its size's table,
// "File_1" to "File_N", then the transport.
template <int32_t N>
class MultiFilePlayerSP_T final : public MultiFilePlayerSP
{
    static_assert(N >= 1 && N <= MAX_FILE_PLAYER_CHANNELS);

public:
    MultiFilePlayerSP_T(const char* typeName, ContraptionContext* context)
        : MultiFilePlayerSP(typeName, context, N)
    {
        for (SoundfileProperty& file : files_)
            file.initValue(Soundfile());
    }

    SoundfileProperty& fileProperty(int32_t k) override { return files_[k]; }

    void initPropertyTable() override
    {
        static NumberedDescriptors<PropertyTraits> descriptors = numberedFileDescriptors(N);
        // The transport follows the files, at a place that differs by size:
        // each size has descriptors of its own.
        static SoundfilePlaybackDescriptors transport;
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            for (int32_t k = 0; k < N; ++k)
                t.bindElement<&MultiFilePlayerSP_T::files_>(descriptors[k], k);
            transport.bindTransport<MultiFilePlayerSP>(t);
        });
        rep_.install(*this, table);
    }

private:
    SoundfileProperty files_[N];
    StaticPropertyTableRep rep_;
};

// The registered sizes, "Input / Output.File Players.4FilePlayer" to
// "...32FilePlayer", with no inlets and N outlets.
using Multi4FilePlayerSP = MultiFilePlayerSP_T<4>;
using Multi6FilePlayerSP = MultiFilePlayerSP_T<6>;
using Multi8FilePlayerSP = MultiFilePlayerSP_T<8>;
using Multi10FilePlayerSP = MultiFilePlayerSP_T<10>;
using Multi16FilePlayerSP = MultiFilePlayerSP_T<16>;
using Multi24FilePlayerSP = MultiFilePlayerSP_T<24>;
using Multi32FilePlayerSP = MultiFilePlayerSP_T<32>;

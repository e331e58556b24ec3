#pragma once

#include "Portable/Contraptions/InputOutput/SoundfilePropertyDescriptors.h"
#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <cstdint>
#include <memory>

// The multi-file recorders: N inlets recorded into several sound files at
// once, sample for sample together, and the files played back together to
// the N outlets; while not playing back, every inlet passes to the outlet of
// its number.
//
// Each file takes as many consecutive inlets (and outlets) as it has
// channels, from the inlet of its slot: "File_1" with a stereo file takes
// inlets 1 and 2, and "File_2" is then not looked at. A slot without a
// usable file reserves its "RequestedChannelCounts_n" channels (1 to 24).
// The controls behave as the single-file recorder's (SoundfileRecordingEngine)
// over the whole set: recording needs every file at the patch's rate (any
// channel count) and, to append, files of equal length; play-back ends when
// the longest file ends (its last block still plays), shorter ones falling
// silent at their own end. A replaced file switches both controls off; the
// recorder notices one replaced file a block, the lowest slot first.
//
// Every slot has its own disk streams, made and freed away from the audio
// thread through its own hand-overs (SoundfileStreamHandOver). A recording
// begins only once every file's stream has arrived, and then begins them all
// in the same block, so that every file gets the same frames; an armed
// recorder (punch-in) has its streams made while it waits. Frames a stream
// drops are never counted as recorded: the recording's length is what every
// file received. A start that fails (a file not at the patch's rate, a stream
// that cannot be made) reports its reason once and switches "RecordActive"
// off, as the single-file recorder does.
//
// Thread: as SignalProcessor. process and setSampleRate run on the thread
// that runs the patch, which owns the disk engine's audio context, and
// allocate nothing; construction and destruction on the GUI thread.
class MultiFileRecorderSP : public SignalProcessor
{
public:
    // The largest recorder has 32 files.
    static constexpr int32_t maximumChannels_ = 32;
    // What a slot without a usable file may reserve.
    static constexpr int32_t maximumRequestedChannels_ = 24;

    // Finishes a recording under way; frees the streams.
    ~MultiFileRecorderSP() override;

    // Recording or armed.
    bool isRecording() const override;
    // While playing back the streams follow the new rate; otherwise whatever
    // is under way ends (a recording is finished, and the failure of its
    // last writes reported as after a stop) and both controls go off.
    void setSampleRate(double sampleRate) override;
    void process(const ProcessIo& io) override;
    bool isSemiTerminal() const override { return true; }

    // Slot k counts from 0 (the property names from 1).
    virtual const SoundfileProperty& fileProperty(int32_t k) const = 0;
    virtual SoundfileProperty& fileProperty(int32_t k) = 0;
    virtual const IntProperty& requestedChannelCountProperty(int32_t k) const = 0;
    virtual IntProperty& requestedChannelCountProperty(int32_t k) = 0;

    int32_t channelCount() const { return channelCount_; }

    // "PlayActive": play every file back.
    BoolProperty playActive_;
    // "RecordActive": record; takes precedence over "PlayActive".
    BoolProperty recordActive_;
    // "FileMode": 0 append, 1 overwrite.
    EnumProperty fileMode_;
    // "State" (read-only): 0 idle, 1 recording, 2 armed, 3 playing back.
    EnumProperty state_;
    // "ErrorReason" (read-only): 0, 7 a file not at the patch's rate, or the
    // IoError::ErrorCode of a failed stream.
    EnumProperty errorReason_;
    // "PunchMode": 0 until stopped, 1 while the sound input plays, 2 for
    // "RecordDuration".
    EnumProperty punchMode_;
    // "RecordDuration": ms.
    DoubleProperty recordDuration_;
    // "Location": while recording the first recorded file's length, while
    // playing back the longest file's position; ms. Written to seek.
    DoubleProperty location_;

    // For tests: frames every file of the current (or last) recording
    // received; the slots of the master streams (-1 before any).
    uint32_t framesRecorded() const { return framesRecorded_; }
    int32_t masterRecordSlot() const { return masterRecordSlot_; }
    int32_t masterPlaybackSlot() const { return masterPlaybackSlot_; }

protected:
    // channelCount: N, 1 to maximumChannels_. The control properties get
    // the single-file recorder's defaults.
    MultiFileRecorderSP(const char* typeName, ContraptionContext* context, int32_t channelCount);

private:
    struct Slot;
    // One file of the layout: its first channel (the slot) and its channels.
    struct LayoutEntry
    {
        int32_t slot = 0;
        int32_t channels = 0;
    };
    // The slots walked from 0 for one block, each file's handle copied.
    struct Layout;

    enum class Pending
    {
        none,
        recordStreams,
        playbackStreams,
    };

    void walk(Layout& layout) const;
    void receiveStreams(double sampleRate);
    void completeRecordStart();
    void completePlaybackStart(double sampleRate);
    static void noteFile(Slot& slot, const Soundfile& file, int32_t channels);
    bool requestStreams(const Layout& layout, bool record);
    void startRecording(const Layout& layout, double sampleRate);
    void beginRecording();
    void failStart(int32_t reason);
    void stopRecording();
    void stopPlayback();
    void closeStreams();
    // closeStreams, except that the record streams are kept until their
    // last writes are done, so that their failure can still be reported.
    void endStreams();
    // Reports the failure of the last writes of a recording that has ended,
    // once they are done; then lets the streams go. True when it reported a
    // failure.
    bool reportLastWrites();
    // A recording that has ended still has writes under way.
    bool lastWritesUnderWay() const;
    void record(const ProcessIo& io, uint32_t frames, bool soundInputRunning, double sampleRate);
    void play(const ProcessIo& io, uint32_t frames);

    const int32_t channelCount_;
    double sampleRate_;
    std::unique_ptr<Slot[]> slots_;
    Pending pending_ = Pending::none;
    // The record streams of an armed recorder have all arrived, idle.
    bool recordStreamsReady_ = false;
    // When it was armed, every file was at the patch's rate.
    bool armedAtRate_ = false;
    bool awaitingCue_ = false;
    int32_t masterPlaybackSlot_ = -1;
    int32_t masterRecordSlot_ = -1;
    uint32_t framesRecorded_ = 0;
};

// The recorder of N files, with its slots' properties and its size's
// property table: the N files, the N requested counts, then the controls.
template <int32_t N>
class MultiFileRecorderSP_T final : public MultiFileRecorderSP
{
    static_assert(N >= 1 && N <= MultiFileRecorderSP::maximumChannels_);

public:
    MultiFileRecorderSP_T(const char* typeName, ContraptionContext* context)
        : MultiFileRecorderSP(typeName, context, N)
    {
        for (int32_t k = 0; k < N; ++k)
            requestedChannelCounts_[k].setValue(1);
    }

    void initPropertyTable() override
    {
        static NumberedDescriptors<PropertyTraits> files = numberedFileDescriptors(N);
        static NumberedDescriptors<ScalarPropertyTraits> counts(
            "RequestedChannelCounts", N, [](const char* name) {
                return std::make_unique<ScalarPropertyTraits>(name, PropertyTraits::notControllable, 1.0,
                                                              double(maximumRequestedChannels_), &intNoUnit,
                                                              &linearScale);
            });
        // The controls follow the slots, at a place that differs by size:
        // each size has descriptors of its own.
        static SoundfileRecordingDescriptors controls;
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            for (int32_t k = 0; k < N; ++k)
                t.bindElement<&MultiFileRecorderSP_T::files_>(files[k], k);
            for (int32_t k = 0; k < N; ++k)
                t.bindElement<&MultiFileRecorderSP_T::requestedChannelCounts_>(counts[k], k);
            controls.bindControls<MultiFileRecorderSP>(t);
        });
        rep_.install(*this, table);
    }

    const SoundfileProperty& fileProperty(int32_t k) const override { return files_[slot(k)]; }
    SoundfileProperty& fileProperty(int32_t k) override { return files_[slot(k)]; }
    const IntProperty& requestedChannelCountProperty(int32_t k) const override
    {
        return requestedChannelCounts_[slot(k)];
    }
    IntProperty& requestedChannelCountProperty(int32_t k) override
    {
        return requestedChannelCounts_[slot(k)];
    }

private:
    static int32_t slot(int32_t k)
    {
        VL_ASSERT(k >= 0 && k < N);
        return k;
    }

    SoundfileProperty files_[N];
    IntProperty requestedChannelCounts_[N];
    StaticPropertyTableRep rep_;
};

// The registered sizes: "Input / Output.File Recorders.4FileRecorder" to
// "...32FileRecorder", N inlets and N outlets.
using Multi4FileRecorderSP = MultiFileRecorderSP_T<4>;
using Multi6FileRecorderSP = MultiFileRecorderSP_T<6>;
using Multi8FileRecorderSP = MultiFileRecorderSP_T<8>;
using Multi10FileRecorderSP = MultiFileRecorderSP_T<10>;
using Multi16FileRecorderSP = MultiFileRecorderSP_T<16>;
using Multi24FileRecorderSP = MultiFileRecorderSP_T<24>;
using Multi32FileRecorderSP = MultiFileRecorderSP_T<32>;

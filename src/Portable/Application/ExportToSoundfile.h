#pragma once

#include "DiskIO/IoError.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Soundfile;
class SignalProcessor;
class VLPatch;

// What the export dialog edits: the range, pre-roll and tail of the render
// and the file to write. The command keeps one for the whole run, so that
// the dialog opens with the previous choices.
//
// Positions are 1-based bars and beats; lengths are 0-based bars and beats
// or seconds, depending on the mode (preRollAndDurationAndTailUnit).
struct ExportToSoundfileDetails
{
    enum Mode : int32_t
    {
        CLOCK_SYNCHRONISED_PATTERN = 0,
        TIMED_SEGMENT = 1,
        PROCESSED_SOUND_IN_FILE = 2,
    };
    enum TimeRangeType : int32_t
    {
        START_END_TIME_RANGE = 0,
        START_DURATION_TIME_RANGE = 1,
    };
    enum TailType : int32_t
    {
        NO_TAIL = 0,
        FIXED_TAIL = 1,
        AUTOMATIC_TAIL = 2,
    };
    enum TimeUnit : int32_t
    {
        BARS_AND_BEATS_TIME_UNIT = 0,
        SECONDS_TIME_UNIT = 1,
    };

    // The patch's sound input plays a loaded file (its length in seconds).
    bool soundInFileAvailable = false;
    double soundInFileDuration = 0.0;

    Mode mode = CLOCK_SYNCHRONISED_PATTERN;
    double preRollBars = 0.0;
    double preRollBeats = 0.0;
    double preRollSeconds = 0.0;
    double startBar = 1.0;
    double startBeat = 1.0;
    TimeRangeType exportTimeRangeType = START_END_TIME_RANGE;
    double endBar = 2.0;
    double endBeat = 1.0;
    double durationBars = 1.0;
    double durationBeats = 0.0;
    double durationSeconds = 0.0;
    bool useAutomationLoopPoints = false;
    TailType tailType = NO_TAIL;
    double tailBars = 0.0;
    double tailBeats = 0.0;
    double tailSeconds = 0.0;
    double sampleRate = 44100.0;
    // Native path of the output file; set by the output file dialog.
    std::string filePath;
    // Sound-file format index (0 WAVE, 1 AIFF) and sample format code.
    int32_t fileFormat = 0;
    int32_t sampleFormat = 2;

    TimeUnit preRollAndDurationAndTailUnit() const
    {
        return mode == CLOCK_SYNCHRONISED_PATTERN ? BARS_AND_BEATS_TIME_UNIT : SECONDS_TIME_UNIT;
    }

    // The rates the export offers; any other becomes 44100.
    static double supportedSampleRate(double sampleRate);
};

// What the export asks of its user interface: the dialogs, the progress
// display and the error messages. The GUI implements it; the command calls
// it on the GUI thread.
class ExportToSoundfileDialogs
{
public:
    enum LowDiskSpaceResponse : int32_t
    {
        CONTINUE = 0,
        CANCEL = 1,
        CHOOSE_ANOTHER_FILE = 2,
    };

    virtual ~ExportToSoundfileDialogs() = default;

    // The export dialog over details; false when the user cancels.
    virtual bool showExportDialog(ExportToSoundfileDetails& details) = 0;
    // The output file dialog: sets filePath, fileFormat and sampleFormat;
    // false when the user cancels.
    virtual bool selectOutputFile(ExportToSoundfileDetails& details) = 0;
    virtual LowDiskSpaceResponse askLowDiskSpace() = 0;
    // The chosen file is in use in the document.
    virtual void showFileInUseError() = 0;
    virtual void showSoundFileError(IoError::ErrorCode errorCode) = 0;
    // The export finished, but the sound files at these native paths could
    // not be read while it rendered, or had already failed a stream before
    // (gone, or rewritten by another program): silence stands in the file
    // where they would have played.
    virtual void showUnreadableSourceFiles(const std::vector<std::string>& paths) = 0;
    // The export cannot be made at all (before any dialog); reason says
    // why, in the user's words.
    virtual void showExportRefused(const std::string& reason) = 0;
    virtual void beginProgress() = 0;
    // fraction 0 to 1; sets cancelled when the user asked to stop.
    virtual void updateProgress(float fraction, bool& cancelled) = 0;
    virtual void showPreRollPhase() = 0;
    virtual void showExportingPhase(const std::string& filePath) = 0;
    virtual void showTailPhase() = 0;
    virtual void notifyCancelled() = 0;
    virtual void endProgress() = 0;
};

// ---- Bars and beats against the patch clock (GUI thread, no audio
// thread evaluating the patch). Clock positions are MIDI clocks (24 to a
// quarter note); bars and beats follow the clock's time-signature changes
// (4/4 where there are none).

struct BarsAndBeats
{
    double bars = 0.0;
    double beats = 0.0;
};

double clockFromBarsAndBeats(const VLPatch& patch, double bar, double beat);
BarsAndBeats barsAndBeatsFromClock(const VLPatch& patch, double clock);
// Through bars and beats: bar added to bar and beat to beat.
double addBarsAndBeats(const VLPatch& patch, double clock, double bars, double beats);
double subtractBarsAndBeats(const VLPatch& patch, double clock, double bars, double beats);
// Seconds from clock position a to b under the tempo map; 0 when b is not
// after a.
double barsAndBeatsIntervalSeconds(VLPatch& patch, double a, double b);
// The clock position seconds after position.
double barsAndBeatsAfterSeconds(VLPatch& patch, double seconds, double position);
// The position seconds after bar and beat, as bar and beat.
BarsAndBeats offsetBarsAndBeats(VLPatch& patch, double bar, double beat, double seconds);
// Bar and beat less the position seconds earlier, bar by bar and beat by
// beat.
BarsAndBeats barsAndBeatsBefore(VLPatch& patch, double bar, double beat, double seconds);
// The position seconds after bar and beat, less bar and beat.
BarsAndBeats barsAndBeatsAfter(VLPatch& patch, double bar, double beat, double seconds);

// How long the render waits for a disk that makes no progress before it
// gives the export up as timed out (OPERATION_TIMED_OUT).
constexpr int32_t EXPORT_DISK_TIMEOUT_MILLISECONDS = 10000;

// The free bytes on the volume of an output file, which the export compares
// with what it will write; tests replace it to play a full disk. An empty
// query (the default) asks the file system. Returns the previous query.
using ExportFreeSpaceQuery = std::function<uint64_t(const std::string& filePath)>;
ExportFreeSpaceQuery setExportFreeSpaceQuery(ExportFreeSpaceQuery query);

// What the export says when the patch has no sound output to write.
extern const char* const EXPORT_WITHOUT_SOUND_OUTPUT_TEXT;

// The export of the patch's sound output to a new stereo sound file,
// rendered faster than real time on the GUI thread. The caller has stopped
// audio and starts it again afterwards; the disk I/O engine must be running.
// One per program run: it remembers the dialog's choices between exports.
class ExportToSoundfileCommand
{
public:
    ExportToSoundfileCommand() = default;

    // The time-out of the render's waits for the disk, in milliseconds.
    void setDiskTimeout(int32_t milliseconds) { diskTimeoutMilliseconds_ = milliseconds; }

    ExportToSoundfileCommand(const ExportToSoundfileCommand&) = delete;
    ExportToSoundfileCommand& operator=(const ExportToSoundfileCommand&) = delete;

    // The details, refreshed from the patch: the sound input's file, the
    // automation loop points, loop flag and sample rate changed since the
    // last call; the file choice cleared. The patch must have a sound output.
    ExportToSoundfileDetails& currentExportDetails(VLPatch& patch);

    // The whole command: dialog, transport preparation, output file (with
    // the disk-space check), render, transport restoration. A patch without
    // a sound output is refused before anything else (showExportRefused);
    // a file in a folder that does not exist is not found at once; an
    // existing file is replaced only by a finished export.
    void exportToSoundfile(VLPatch& patch, ExportToSoundfileDialogs& dialogs);

    // Frames of the range and of the tail (its maximum for an automatic
    // tail) for details, the transport at the patch's rate.
    static void estimateExportFrames(VLPatch& patch, const ExportToSoundfileDetails& details,
                                     double& bodyFrames, double& tailFrames);

private:
    // What currentExportDetails compares with to notice changes.
    struct Remembered
    {
        bool firstCall = true;
        double loopStart = 0.0;
        double loopEnd = 0.0;
        bool loopEnabled = false;
        double sampleRate = 0.0;
        double fileDuration = 0.0;
    };
    // The transport as it was before the render.
    struct SavedTransport
    {
        SignalProcessor* soundIn = nullptr;
        bool processSoundIn = false;
        double soundInLocation = 0.0;
        bool soundInActive = false;
        bool playing = false;
        double position = 0.0;
        bool loopEnabled = false;
        double sampleRate = 0.0;
    };

    void prepareTransportForExport(VLPatch& patch, bool loop, double sampleRate, bool processSoundIn);
    void restoreTransportAfterExport(VLPatch& patch);

    ExportToSoundfileDetails details_;
    Remembered remembered_;
    SavedTransport saved_;
    int32_t diskTimeoutMilliseconds_ = EXPORT_DISK_TIMEOUT_MILLISECONDS;
};

// The render (its own file): writes the patch's sound output into file, a
// new stereo sound file, from details' range, with the body and tail
// estimates for the progress. The transport is prepared by the command.
// While it waits for the disk, the progress dialog stays up and may cancel;
// a disk that makes no progress for diskTimeoutMilliseconds ends the export
// with OPERATION_TIMED_OUT. A cancelled or timed-out export leaves no file.
// A finished export names the sound files that a stream could not read,
// while it rendered or before (showUnreadableSourceFiles). True when the file was
// written whole and without an error.
bool renderExport(VLPatch& patch, ExportToSoundfileDialogs& dialogs, const ExportToSoundfileDetails& details,
                  const Soundfile& file, double estimatedBodyFrameCount, double estimatedTailFrameCount,
                  int32_t diskTimeoutMilliseconds = EXPORT_DISK_TIMEOUT_MILLISECONDS);

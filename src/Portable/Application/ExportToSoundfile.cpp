/*
 * Exports a patch's sound output to a stereo sound file and converts between clock positions and
 * bars and beats for that job. exportToSoundfile drives the sequence: currentExportDetails
 * refreshes the remembered choices, the dialog edits them in place, prepareTransportForExport
 * saves and changes the transport, renderExport writes the file, and restoreTransportAfterExport
 * puts the saved state back. Both directions of the bar and beat conversion walk the
 * time-signature changes through forEachMeter, and the other musical-time functions build on them
 * or on the patch's clock. ReplacedFile stands between the render and an existing target, so the
 * old file changes only on commit.
 */
#include "Portable/Application/ExportToSoundfile.h"

#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfilePool.h"
#include "DiskIO/Win32IoError.h"
#include "DiskIO/Win32IoParameters.h"
#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLIOPool.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/SoundfileProperty.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

// A bar and its basic pulse, in MIDI clocks, of one signature (4/4 when
// there is none).
struct Meter
{
    double position = 0.0;
    double barClocks = 96.0;
    double pulseClocks = 24.0;
};

Meter meterOf(double position, TimeSignatureRef signature)
{
    Meter meter;
    meter.position = position;
    // The bar length is a divisor in barsUntil and barsAndBeatsFromClock, so a signature without a
    // positive one keeps the defaults of 96 and 24 clocks.
    if (signature && signature->barTicks() > 0.0) {
        meter.barClocks = signature->barTicks();
        meter.pulseClocks = signature->basicPulseTicks();
    }
    return meter;
}

// The whole bars a change lasts until the next one; a last bar cut short by
// the next change counts as a bar.
double barsUntil(const Meter& meter, double nextPosition)
{
    // With 96-clock bars from 0 and the next change at 240, q is 2.5 and the result is 3 bars.
    const double q = (nextPosition - meter.position) / meter.barClocks;
    const double whole = std::floor(q);
    // The tolerance is one relative rounding step, so a division that lands a hair above a whole
    // number adds no bar: a q of 2 + 2^-51 still counts as 2.
    return whole + (q - whole > 0x1p-52 * std::max(1.0, std::fabs(q)) ? 1.0 : 0.0);
}

// Calls visit(meter, last, next) for the changes in stored order until it returns false. next is
// the position of the following change; for the last meter it is a plain 0.0, so a visitor must
// test last before using it.
template <class Visit>
void forEachMeter(const VLPatch& patch, Visit&& visit)
{
    const TimeSignatureTimepoints& changes = patch.clock().timeSignatures();
    const int32_t count = changes.pointCount();
    // A patch without changes still gets one visit, with 4/4 from position 0, so a visitor that
    // copies the meter it is given ends with a real one.
    if (count == 0) {
        visit(meterOf(0.0, TimeSignatureRef()), true, 0.0);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const auto& point = changes.point(i);
        const bool last = i + 1 == count;
        if (!visit(meterOf(point.time, point.value), last, last ? 0.0 : changes.point(i + 1).time))
            return;
    }
}

Property* findProperty(SignalProcessor* contraption, const char* name)
{
    return contraption != nullptr ? contraption->propertyTable().rep().findProperty(name) : nullptr;
}

// Null covers three cases alike: no contraption, no property of that name, and a property of
// another type. Callers need just one test.
template <class PropertyType>
PropertyType* typedProperty(SignalProcessor* contraption, const char* name)
{
    return dynamic_cast<PropertyType*>(findProperty(contraption, name));
}

// The sound input's loaded file when it plays one ("UseADC" off); else
// null.
SignalProcessor* soundInPlayingFile(VLPatch& patch, Soundfile* file)
{
    SignalProcessor* soundIn = patch.ioPool().soundIn();
    auto* useAdc = typedProperty<BoolProperty>(soundIn, "UseADC");
    auto* fileProperty = typedProperty<SoundfileProperty>(soundIn, "File");
    if (useAdc == nullptr || fileProperty == nullptr || useAdc->value())
        return nullptr;
    Soundfile value = fileProperty->value();
    // The positive rate matters to currentExportDetails, which divides the frame count by it. The
    // caller's file is assigned only once these checks have passed.
    if (value.isNull() || value.state() != Soundfile::sReady || value.sampleRate() <= 0.0)
        return nullptr;
    *file = value;
    return soundIn;
}

std::filesystem::path folderOf(const std::string& filePath)
{
    // A bare name such as "out.wav" has an empty parent path, which the file system calls would
    // reject; "." stands for the current folder.
    std::filesystem::path folder = std::filesystem::path(filePath).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

bool folderExists(const std::string& filePath)
{
    // The overload with an error code reports a failed lookup as false instead of throwing.
    std::error_code error;
    return std::filesystem::is_directory(folderOf(filePath), error);
}

ExportFreeSpaceQuery& freeSpaceQuery()
{
    // The one stored query lives here and is handed out by reference, so setExportFreeSpaceQuery
    // can replace what freeBytesAt will call.
    static ExportFreeSpaceQuery query;
    return query;
}

uint64_t freeBytesAt(const std::string& filePath)
{
    if (const ExportFreeSpaceQuery& query = freeSpaceQuery())
        return query(filePath);
    // When the volume cannot be queried the answer is 0, which makes exportToSoundfile ask the
    // user about low space rather than go on unasked.
    struct statvfs info{};
    if (::statvfs(folderOf(filePath).c_str(), &info) != 0)
        return 0;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. The cast comes first so that the product is formed in 64 bits.
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// An existing file is replaced only by a finished export: the render writes
// a new file beside it (beside the file a link names), which takes its place
// in one rename at the end, so that a cancelled or failed export leaves the
// old file as it was. A file that cannot be written is left to the disk
// engine, which refuses it as before.
class ReplacedFile
{
public:
    // Each early return leaves written_ empty, which writtenPath and commit take to mean that the
    // render writes straight to the chosen path. The constructor itself reports no error.
    explicit ReplacedFile(const std::string& filePath) : target_(filePath)
    {
        std::error_code error;
        if (!std::filesystem::is_regular_file(target_, error) || ::access(target_.c_str(), W_OK) != 0)
            return;
        // rename replaces a link itself, not the file it names, so the link is resolved first; the
        // temporary file then also lies in the real file's folder.
        if (std::filesystem::is_symlink(target_, error)) {
            const std::filesystem::path resolved = std::filesystem::canonical(target_, error);
            if (error)
                return;
            target_ = resolved.string();
        }
        const std::filesystem::path target(target_);
        // The name beside it must fit the folder's limit on names, else a
        // long name would lose the old file to a cancel: it is cut short.
        std::string base = target.filename().string();
        const long nameMax = ::pathconf(target.parent_path().c_str(), _PC_NAME_MAX);
        // The suffix and leading dot take 8 characters, so a limit of 255 leaves 247 for the base
        // name. pathconf gives -1 when it has no limit to report or fails, and 255 is used then.
        const std::size_t room =
            static_cast<std::size_t>(nameMax > 0 ? nameMax : 255) - std::strlen("..XXXXXX");
        if (base.size() > room)
            base.resize(room);
        std::string name = (target.parent_path() / ("." + base + ".XXXXXX")).string();
        // mkostemp fills in the X's within name and creates the file, which reserves the name.
        // Sharing the target's folder keeps both on one file system, as rename requires. Only the
        // path is needed afterwards, so the descriptor is closed.
        const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0)
            return;
        ::close(descriptor);
        written_ = name;
    }
    // Covers every way out of the scope without a successful commit: a failed or cancelled render,
    // a retry with another file, or an exception. The error is ignored because the file may
    // already be gone.
    ~ReplacedFile()
    {
        if (!written_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(written_, ignored);
        }
    }
    // A copy would hold the same written_ path, and the first of the two destroyed would delete
    // the file under the other.
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // The file the render writes.
    const std::string& writtenPath(const std::string& filePath) const
    {
        return written_.empty() ? filePath : written_;
    }
    // The finished file takes the old one's place, with its permissions; the
    // system's error when it cannot.
    IoError::ErrorCode commit()
    {
        if (written_.empty())
            return IoError::NO_ERROR;
        std::error_code error;
        // mkostemp creates files open to their owner alone, so the old file's permissions are
        // carried over before the rename. Failing to read or set them does not stop the
        // replacement.
        const std::filesystem::perms permissions = std::filesystem::status(target_, error).permissions();
        if (!error)
            std::filesystem::permissions(written_, permissions, error);
        // On failure written_ stays set, so the destructor removes the new file and the old one
        // remains.
        if (::rename(written_.c_str(), target_.c_str()) != 0)
            return ioErrorFromSystemError(errno);
        // Tells the destructor that nothing is left to remove; the finished file now bears the
        // target's name.
        written_.clear();
        return IoError::NO_ERROR;
    }

private:
    std::string target_;
    std::string written_;
};

} // namespace

ExportFreeSpaceQuery setExportFreeSpaceQuery(ExportFreeSpaceQuery query)
{
    // Moving out leaves the stored query in an unspecified state, so the assignment below has to
    // follow. The caller can hand the returned query back to undo the change.
    ExportFreeSpaceQuery previous = std::move(freeSpaceQuery());
    freeSpaceQuery() = std::move(query);
    return previous;
}

const char* const EXPORT_WITHOUT_SOUND_OUTPUT_TEXT =
    "The patch has no sound output, so there is nothing to export. Add a SoundOut contraption and "
    "connect what the file should hold to it.";

double ExportToSoundfileDetails::supportedSampleRate(double sampleRate)
{
    static constexpr std::array<double, 8> rates{22050.0, 32000.0, 44100.0, 48000.0,
                                                 64000.0, 88200.0, 96000.0, 192000.0};
    // The comparison is exact: 48000.0 is kept, while 47999.9 becomes 44100.
    return std::find(rates.begin(), rates.end(), sampleRate) != rates.end() ? sampleRate : 44100.0;
}

// ---- Bars and beats

double clockFromBarsAndBeats(const VLPatch& patch, double bar, double beat)
{
    // Example: 96-clock bars from 0, then 72-clock bars with 24-clock pulses from 192. For bar 4,
    // beat 2, the first meter accounts for 2 bars, and the second gives 192 + 72 * (4 - 1 - 2) +
    // 24 * (2 - 1) = 288.
    double barsBefore = 0.0;
    Meter found;
    forEachMeter(patch, [&](const Meter& meter, bool last, double next) {
        found = meter;
        if (last)
            return false;
        const double bars = barsUntil(meter, next);
        // The strict comparison puts a bar that begins exactly at a change into the new meter:
        // with 2 bars before the change, bar 3 goes on to the next one.
        if (barsBefore + bars > bar - 1.0)
            return false;
        barsBefore += bars;
        return true;
    });
    // Neither value is limited to its range. Beats past the end of the bar run on in the same
    // meter, and bar 0 falls one bar before the first change.
    return found.position + found.barClocks * (bar - 1.0 - barsBefore) + found.pulseClocks * (beat - 1.0);
}

BarsAndBeats barsAndBeatsFromClock(const VLPatch& patch, double clock)
{
    double barsBefore = 0.0;
    Meter found;
    forEachMeter(patch, [&](const Meter& meter, bool last, double next) {
        found = meter;
        // A clock exactly on a change belongs to the new meter, matching clockFromBarsAndBeats; a
        // clock before the first change is counted in the first meter.
        if (last || next > clock)
            return false;
        barsBefore += barsUntil(meter, next);
        return true;
    });
    const double d = clock - found.position;
    // floor, not truncation, keeps the beat at 1 or more for positions before the meter: with
    // 96-clock bars from 0, clock -24 gives -1 whole bars, hence bar 0, beat 4.
    const double wholeBars = std::floor(d / found.barClocks);
    return BarsAndBeats{wholeBars + barsBefore + 1.0, (d - wholeBars * found.barClocks) / found.pulseClocks + 1.0};
}

// The sum is resolved again from bar 1, so the added beats are measured in the meter of the bar
// reached. In 4/4, clock 96 is bar 2, beat 1; adding 1 bar and 2 beats gives bar 3, beat 3, which
// is clock 240.
double addBarsAndBeats(const VLPatch& patch, double clock, double bars, double beats)
{
    const BarsAndBeats at = barsAndBeatsFromClock(patch, clock);
    return clockFromBarsAndBeats(patch, at.bars + bars, at.beats + beats);
}

// Not an exact inverse of adding across a signature change. With 96-clock bars up to 192 and
// 72-clock bars after, clock 168 plus one bar is 264, but 264 less one bar is 192.
double subtractBarsAndBeats(const VLPatch& patch, double clock, double bars, double beats)
{
    return addBarsAndBeats(patch, clock, -bars, -beats);
}

double barsAndBeatsIntervalSeconds(VLPatch& patch, double a, double b)
{
    // Written as a negation so that a NaN position also gives 0.
    if (!(b > a))
        return 0.0;
    return patch.clockPseudoSP().framesBetweenPositions(a, b) / patch.clock().sampleRate();
}

double barsAndBeatsAfterSeconds(VLPatch& patch, double seconds, double position)
{
    return patch.clockPseudoSP().positionAfterSeconds(position, seconds);
}

BarsAndBeats offsetBarsAndBeats(VLPatch& patch, double bar, double beat, double seconds)
{
    return barsAndBeatsFromClock(
        patch, barsAndBeatsAfterSeconds(patch, seconds, clockFromBarsAndBeats(patch, bar, beat)));
}

namespace {

// Bars and beats are subtracted separately, so beats may be negative: bar 3, beat 1 less bar 2,
// beat 4 is 1 bar and -3 beats. Adding the parts back separately restores the later position.
BarsAndBeats difference(const BarsAndBeats& later, const BarsAndBeats& earlier)
{
    return BarsAndBeats{later.bars - earlier.bars, later.beats - earlier.beats};
}

} // namespace

BarsAndBeats barsAndBeatsBefore(VLPatch& patch, double bar, double beat, double seconds)
{
    const double position = clockFromBarsAndBeats(patch, bar, beat);
    // The time is cut to whole frames before stepping back: 0.0001 s at 44100 is 4.41, so 4
    // frames.
    const double frames = std::floor(patch.clock().sampleRate() * seconds);
    const double earlier = patch.clockPseudoSP().positionBeforeFrames(position, frames);
    // The start is read back from its clock position, so beats given past the end of a bar are
    // carried into bars before the subtraction.
    return difference(barsAndBeatsFromClock(patch, position), barsAndBeatsFromClock(patch, earlier));
}

BarsAndBeats barsAndBeatsAfter(VLPatch& patch, double bar, double beat, double seconds)
{
    const BarsAndBeats later = offsetBarsAndBeats(patch, bar, beat, seconds);
    return difference(later, BarsAndBeats{bar, beat});
}

// ---- The details

ExportToSoundfileDetails& ExportToSoundfileCommand::currentExportDetails(VLPatch& patch)
{
    VL_ASSERT_MSG(patch.soundOutExists(), "theDocument()->patch()->soundOutExists()");
    // The reference returned is to the command's own copy, so what the dialog edits is still there
    // at the next export.
    ExportToSoundfileDetails& d = details_;
    Remembered& r = remembered_;
    const VLClock& clock = patch.clock();

    Soundfile file;
    d.soundInFileAvailable = soundInPlayingFile(patch, &file) != nullptr;
    d.soundInFileDuration = d.soundInFileAvailable ? file.frameCount() / file.sampleRate() : 0.0;

    const double loopStart = clock.loopStart();
    const double loopEnd = clock.loopEnd();
    const bool loopEnabled = clock.isLoopEnabled();
    const double sampleRate = clock.sampleRate();

    // Values 1000 away from the present ones, and the inverted loop flag, make the comparisons
    // below see a change, so the first call fills the range, loop flag and rate from the patch.
    // The file duration is stored as it is and so counts as unchanged.
    if (r.firstCall) {
        r.firstCall = false;
        d.preRollBars = d.preRollBeats = d.preRollSeconds = 0.0;
        d.tailBars = d.tailBeats = d.tailSeconds = 0.0;
        d.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
        d.tailType = ExportToSoundfileDetails::NO_TAIL;
        r.loopStart = loopStart - 1000.0;
        r.loopEnd = loopEnd - 1000.0;
        r.sampleRate = sampleRate - 1000.0;
        r.loopEnabled = !loopEnabled;
        r.fileDuration = d.soundInFileDuration;
    }

    // The mode cannot stay once its file is gone. The fallback counts in bars and beats instead of
    // seconds, so pre-roll and tail are converted from their seconds, the pre-roll back from the
    // start and the tail onward from the range's end.
    if (!d.soundInFileAvailable && d.mode == ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE) {
        d.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
        const BarsAndBeats preRoll = barsAndBeatsBefore(patch, d.startBar, d.startBeat, d.preRollSeconds);
        d.preRollBars = preRoll.bars;
        d.preRollBeats = preRoll.beats;
        BarsAndBeats rangeEnd{d.endBar, d.endBeat};
        if (d.exportTimeRangeType == ExportToSoundfileDetails::START_DURATION_TIME_RANGE)
            rangeEnd = offsetBarsAndBeats(patch, d.startBar, d.startBeat, d.durationSeconds);
        const BarsAndBeats tail = barsAndBeatsAfter(patch, rangeEnd.bars, rangeEnd.beats, d.tailSeconds);
        d.tailBars = tail.bars;
        d.tailBeats = tail.beats;
        // Shifts the remembered loop so that it looks moved, which makes the pattern case below
        // take its range from the loop afresh.
        r.loopStart -= 1000.0;
        r.loopEnd -= 1000.0;
    }

    const bool startMoved = loopStart != r.loopStart;
    const bool endMoved = loopEnd != r.loopEnd;
    const BarsAndBeats loopStartBb = barsAndBeatsFromClock(patch, loopStart);
    const BarsAndBeats loopEndBb = barsAndBeatsFromClock(patch, loopEnd);
    // Keeps the duration in seconds and derives the end from it through the tempo map.
    auto endAfterDuration = [&] {
        const BarsAndBeats end = offsetBarsAndBeats(patch, d.startBar, d.startBeat, d.durationSeconds);
        d.endBar = end.bars;
        d.endBeat = end.beats;
    };
    auto takeStartAndEndInSeconds = [&] {
        if (startMoved) {
            d.startBar = loopStartBb.bars;
            d.startBeat = loopStartBb.beats;
        }
        // An empty or reversed loop offers no usable end. The duration is then kept, and the end
        // follows the start if that has moved.
        if (endMoved && loopEnd > loopStart) {
            d.endBar = loopEndBb.bars;
            d.endBeat = loopEndBb.beats;
            d.durationSeconds = barsAndBeatsIntervalSeconds(patch, loopStart, loopEnd);
        } else if (startMoved) {
            endAfterDuration();
        }
    };
    switch (d.mode) {
    case ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE:
        // The duration follows the file when its length has changed; otherwise a duration set in
        // the dialog lasts until the loop moves.
        if (d.soundInFileDuration != r.fileDuration) {
            d.durationSeconds = d.soundInFileDuration;
            endAfterDuration();
            if (startMoved) {
                d.startBar = loopStartBb.bars;
                d.startBeat = loopStartBb.beats;
            }
        } else {
            takeStartAndEndInSeconds();
        }
        break;
    case ExportToSoundfileDetails::TIMED_SEGMENT:
        takeStartAndEndInSeconds();
        break;
    case ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN:
        // While the loop stays where it was, the range last chosen in the dialog is left alone.
        if (startMoved || endMoved) {
            d.startBar = loopStartBb.bars;
            d.startBeat = loopStartBb.beats;
            // A real loop becomes a start and end range, with its length also given part by part.
            // Without one, the export defaults to one bar from the loop start.
            if (loopEnd > loopStart) {
                d.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
                d.endBar = loopEndBb.bars;
                d.endBeat = loopEndBb.beats;
                d.durationBars = loopEndBb.bars - loopStartBb.bars;
                d.durationBeats = loopEndBb.beats - loopStartBb.beats;
            } else {
                d.exportTimeRangeType = ExportToSoundfileDetails::START_DURATION_TIME_RANGE;
                d.endBar = d.startBar + 1.0;
                d.endBeat = d.startBeat;
                d.durationBars = 1.0;
                d.durationBeats = 0.0;
            }
        }
        break;
    }

    // Stored after the switch, because the sound file case still compares with the old duration;
    // storing it earlier would hide a new file length.
    r.loopStart = loopStart;
    r.loopEnd = loopEnd;
    r.fileDuration = d.soundInFileDuration;
    // The dialog's own loop choice is overwritten only when the transport's flag has flipped since
    // the last call. The sample rate below follows the same rule.
    if (loopEnabled != r.loopEnabled) {
        d.useAutomationLoopPoints = loopEnabled;
        r.loopEnabled = loopEnabled;
    }
    if (sampleRate != r.sampleRate) {
        d.sampleRate = ExportToSoundfileDetails::supportedSampleRate(sampleRate);
        r.sampleRate = sampleRate;
    }

    d.filePath.clear();
    d.fileFormat = 0;
    d.sampleFormat = 2;
    return d;
}

// ---- Estimates

void ExportToSoundfileCommand::estimateExportFrames(VLPatch& patch, const ExportToSoundfileDetails& details,
                                                    double& bodyFrames, double& tailFrames)
{
    ClockPseudoSP& clock = patch.clockPseudoSP();
    // This is the patch's current rate, so the export's rate must already be set when this runs;
    // exportToSoundfile calls it after prepareTransportForExport for that reason.
    const double rate = patch.clock().sampleRate();
    const double start = clockFromBarsAndBeats(patch, details.startBar, details.startBeat);
    const bool seconds =
        details.preRollAndDurationAndTailUnit() == ExportToSoundfileDetails::SECONDS_TIME_UNIT;

    // The branch for a duration in seconds leaves this at the start. That does no harm, as the
    // tail in seconds returns before rangeEnd is read again.
    double rangeEnd = start;
    if (details.exportTimeRangeType == ExportToSoundfileDetails::START_END_TIME_RANGE) {
        rangeEnd = clockFromBarsAndBeats(patch, details.endBar, details.endBeat);
        bodyFrames = clock.framesBetweenPositions(start, rangeEnd);
    } else if (seconds) {
        // A duration in seconds needs no tempo map: 1.5 s at 44100 is 66150 frames.
        bodyFrames = std::trunc(rate * details.durationSeconds);
    } else {
        rangeEnd = addBarsAndBeats(patch, start, details.durationBars, details.durationBeats);
        bodyFrames = clock.framesBetweenPositions(start, rangeEnd);
    }

    tailFrames = 0.0;
    if (details.tailType == ExportToSoundfileDetails::NO_TAIL)
        return;
    if (seconds) {
        tailFrames = rate * details.tailSeconds;
        return;
    }
    // A patch without time signatures (an old or damaged document) counts
    // in 4/4 rather than stopping the program.
    double samplesPerClock = patch.clock().samplesPerTick();
    // The returned frame count is dropped; the call is made for samplesPerClock, passed by
    // address. The maximum keeps the span at least one clock long when the range is empty or
    // reversed.
    clock.framesBetweenPositions(start, std::max(rangeEnd, start + 1.0), &samplesPerClock);
    const Meter meter = meterOf(rangeEnd, patch.clock().timeSignatures().valueAt(rangeEnd));
    // In 4/4 a tail of 1 bar and 2 beats is 96 + 48 = 144 clocks. At 918.75 samples per clock (120
    // quarter notes a minute at 44100) that makes 132300 frames. One tempo is taken for the whole
    // tail.
    const double tailClocks = meter.barClocks * details.tailBars + meter.pulseClocks * details.tailBeats;
    tailFrames = tailClocks * samplesPerClock;
}

// ---- The transport around the render

void ExportToSoundfileCommand::prepareTransportForExport(VLPatch& patch, bool loop, double sampleRate,
                                                         bool processSoundIn)
{
    GuiThreadTransportState& transport = patch.transportState();
    SavedTransport& s = saved_;
    // Clears what an earlier export saved, so that no old sound input values remain. Everything
    // saved here must be read before the changes further down.
    s = SavedTransport{};
    s.soundIn = patch.ioPool().soundIn();
    s.processSoundIn = processSoundIn;
    s.playing = transport.isPlaying();
    s.position = std::floor(patch.clock().position());
    s.loopEnabled = transport.isAutomationLoopEnabled();
    s.sampleRate = patch.clock().sampleRate();

    // Paired with the switch back to BLOCKING_MODE_SETTINGS in restoreTransportAfterExport.
    if (SoundfileEngine::isInitialised())
        SoundfileEngine::parameters().setBlockingMode(Win32IoParameters::BLOCKING_MODE_FORCED);
    if (processSoundIn) {
        // Each value is saved before it is overwritten, and a sound input without the property is
        // simply passed over, here and when restoring.
        if (auto* location = typedProperty<DoubleProperty>(s.soundIn, "Location")) {
            s.soundInLocation = location->value();
            location->setValue(0.0);
        }
        if (auto* active = typedProperty<BoolProperty>(s.soundIn, "Active")) {
            s.soundInActive = active->value();
            active->setValue(false);
        }
    }
    if (sampleRate != patch.clock().sampleRate())
        patch.setSampleRate(sampleRate);
    patch.resetActiveContraptions();
    transport.play();
    // Only a real change is announced: the document counts every loop
    // announcement as an edit, and an export edits nothing.
    if (loop != transport.isAutomationLoopEnabled())
        transport.setAutomationLoopEnabled(loop);
}

void ExportToSoundfileCommand::restoreTransportAfterExport(VLPatch& patch)
{
    GuiThreadTransportState& transport = patch.transportState();
    const SavedTransport& s = saved_;
    if (SoundfileEngine::isInitialised())
        SoundfileEngine::parameters().setBlockingMode(Win32IoParameters::BLOCKING_MODE_SETTINGS);
    if (s.sampleRate != patch.clock().sampleRate())
        patch.setSampleRate(s.sampleRate);
    // A transport that was playing returns to its saved position and goes on; one that was stopped
    // ends at 0, not at the position it had.
    if (s.playing) {
        transport.setPlaybackTime(s.position);
        if (!patch.clock().isRunning())
            transport.play();
    } else {
        transport.stop();
        transport.setPlaybackTime(0.0);
    }
    if (s.loopEnabled != transport.isAutomationLoopEnabled())
        transport.setAutomationLoopEnabled(s.loopEnabled);
    // The saved pointer is used only while it is still the patch's sound input. Without the
    // processSoundIn test, the default location 0 and inactive state would be written over values
    // that were never saved.
    if (s.processSoundIn && s.soundIn == patch.ioPool().soundIn()) {
        if (auto* location = typedProperty<DoubleProperty>(s.soundIn, "Location"))
            location->setValue(s.soundInLocation);
        if (auto* active = typedProperty<BoolProperty>(s.soundIn, "Active"))
            active->setValue(s.soundInActive);
    }
}

// ---- The command

void ExportToSoundfileCommand::exportToSoundfile(VLPatch& patch, ExportToSoundfileDialogs& dialogs)
{
    if (!patch.soundOutExists()) {
        dialogs.showExportRefused(EXPORT_WITHOUT_SOUND_OUTPUT_TEXT);
        return;
    }
    ExportToSoundfileDetails& details = currentExportDetails(patch);
    // Cancelling here needs no restoring, since the transport has not been touched yet.
    if (!dialogs.showExportDialog(details))
        return;

    const double start = clockFromBarsAndBeats(patch, details.startBar, details.startBeat);
    // Looping suits a range given by its duration, which can repeat the loop; a start and end
    // range might not reach an end lying past the loop. With a loop from 0 to 384, a start at 96
    // loops and a start at 384 does not.
    const bool loopDuringExport = details.useAutomationLoopPoints &&
                                  details.exportTimeRangeType ==
                                      ExportToSoundfileDetails::START_DURATION_TIME_RANGE &&
                                  start < patch.clock().loopEnd();
    const bool processSoundIn = details.mode == ExportToSoundfileDetails::PROCESSED_SOUND_IN_FILE;
    // From here on the transport is changed, so the loop below leaves by break and not by return,
    // to reach the restoration at the end.
    prepareTransportForExport(patch, loopDuringExport, details.sampleRate, processSoundIn);

    double bodyFrames = 0.0;
    double tailFrames = 0.0;
    estimateExportFrames(patch, details, bodyFrames, tailFrames);

    // In this loop continue asks for another file and break ends the export.
    while (dialogs.selectOutputFile(details)) {
        // Free space is asked of the folder, so a folder that is not there
        // would pass for a full disk.
        if (!folderExists(details.filePath)) {
            dialogs.showSoundFileError(IoError::FILE_NOT_FOUND);
            break;
        }
        // Two channels of samples plus a fixed 2048 bytes: 441000 frames at 3 bytes per sample
        // need 2646000 + 2048 = 2648048 bytes.
        const double needed =
            Soundfile::bytesPerSample(details.sampleFormat) * 2.0 * (bodyFrames + tailFrames) + 2048.0;
        if (static_cast<double>(freeBytesAt(details.filePath)) <= needed) {
            const ExportToSoundfileDialogs::LowDiskSpaceResponse response = dialogs.askLowDiskSpace();
            if (response == ExportToSoundfileDialogs::CANCEL)
                break;
            if (response == ExportToSoundfileDialogs::CHOOSE_ANOTHER_FILE)
                continue;
            VL_ASSERT_MSG(response == ExportToSoundfileDialogs::CONTINUE,
                          "response == ExportToSoundfileDialogs::CONTINUE");
        }
        // A file the document holds is checked by its own name, since the
        // render may write another.
        if (SoundfileEngine::soundfilePool().contains(
                PortableFilePath(details.filePath, PortableFilePath::NATIVE_PATH))) {
            dialogs.showFileInUseError();
            continue;
        }
        // Made anew for each chosen file, so a retry first removes the temporary file of the
        // attempt before. It is declared ahead of file and therefore destroyed after it.
        ReplacedFile replaced(details.filePath);
        Soundfile file;
        try {
            file = SoundfileEngine::soundfilePool().createSoundfile(
                PortableFilePath(replaced.writtenPath(details.filePath), PortableFilePath::NATIVE_PATH),
                details.sampleRate, 2, details.sampleFormat,
                SoundfileFormat::formatForType(details.fileFormat));
        } catch (const SoundfilePool::SoundfileCurrentlySuppliedException&) {
            dialogs.showFileInUseError();
            continue;
        }
        // The maximum keeps the body estimate for the progress above zero when the range is empty.
        if (renderExport(patch, dialogs, details, file, std::max(bodyFrames, 1.0), tailFrames,
                         diskTimeoutMilliseconds_)) {
            // Reached only after a complete render. In the other case commit is skipped, and the
            // destructor of replaced removes the new file if there was one to replace.
            if (const IoError::ErrorCode error = replaced.commit(); error != IoError::NO_ERROR)
                dialogs.showSoundFileError(error);
        }
        break;
    }
    restoreTransportAfterExport(patch);
}

#include "Portable/Contraptions/InputOutput/FileRecorderSP.h"

#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <cfloat>

FileRecorderSP::FileRecorderSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 2, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    SoundfileRecordingEngine::setDefaultProperties(recordingProperties());
}

FileRecorderSP::~FileRecorderSP()
{
    recordingEngine_.closeStreams();
}

void FileRecorderSP::initPropertyTable()
{
    static PropertyTraits file("File");
    static PropertyTraits playActive("PlayActive", PropertyTraits::notPresettable);
    static PropertyTraits recordActive("RecordActive", PropertyTraits::notPresettable);
    static ScalarPropertyTraits fileMode("FileMode", 0, 0, 1, &noUnit, &linearScale);
    static ScalarPropertyTraits state("State", PropertyTraits::readOnly, -1, 3, &noUnit, &linearScale);
    static ScalarPropertyTraits errorReason("ErrorReason", PropertyTraits::readOnly, 0, 12, &noUnit,
                                            &linearScale);
    static ScalarPropertyTraits punchMode("PunchMode", 0, 0, 2, &noUnit, &linearScale);
    static ScalarPropertyTraits recordDuration("RecordDuration", PropertyTraits::notControllable, 0.0,
                                               DBL_MAX, &timeMillisecondsUnit, &linearScale);
    static ScalarPropertyTraits location("Location",
                                         PropertyTraits::notPresettable | PropertyTraits::notControllable,
                                         0.0, DBL_MAX, &timeMillisecondsUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&FileRecorderSP::file_>(file);
        t.bindMember<&FileRecorderSP::playActive_>(playActive);
        t.bindMember<&FileRecorderSP::recordActive_>(recordActive);
        t.bindMember<&FileRecorderSP::fileMode_>(fileMode);
        t.bindMember<&FileRecorderSP::state_>(state);
        t.bindMember<&FileRecorderSP::errorReason_>(errorReason);
        t.bindMember<&FileRecorderSP::punchMode_>(punchMode);
        t.bindMember<&FileRecorderSP::recordDuration_>(recordDuration);
        t.bindMember<&FileRecorderSP::location_>(location);
    });
    rep_.install(*this, table);
}

bool FileRecorderSP::isRecording() const
{
    const int32_t state = state_.value();
    return state == SoundfileRecordingEngine::recording || state == SoundfileRecordingEngine::armed;
}

void FileRecorderSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    recordingEngine_.setSampleRate(state_, errorReason_, recordActive_, playActive_, sampleRate);
}

void FileRecorderSP::process(const ProcessIo& io)
{
    // The sound input runs while it plays its file or pauses between passes.
    bool soundInputRunning = false;
    if (const auto* soundIn = dynamic_cast<const SoundInSP*>(io.soundInput_))
        soundInputRunning = soundIn->state_.value() != SoundfilePlaybackEngine::stopped;
    const VLClock* clock = context() != nullptr ? context()->patchClock() : nullptr;
    const double rate = clock != nullptr ? clock->sampleRate() : sampleRate_;
    const Signal inLeft = io.input(0);
    const Signal inRight = io.input(1);
    const Signal outLeft = io.output(0);
    const Signal outRight = io.output(1);
    const bool playedBack =
        recordingEngine_.process(*inLeft, *inRight, *outLeft, *outRight, SignalVector::currentVectorLength(),
                                 soundInputRunning, recordingProperties(), rate);
    if (!playedBack) {
        copySignalVector(*inLeft, *outLeft);
        copySignalVector(*inRight, *outRight);
    }
}

namespace {

ContraptionRegistration<FileRecorderSP> registration("Input / Output.File Recorders.FileRecorder",
                                                     {2, 2, 0, 0});

} // namespace

/*
 * Connects a recording engine to the patch. Each block hands the engine both inlets, both outlets,
 * the properties, the current rate and whether the sound input is running, and the engine's answer
 * decides whether the inlets are copied to the outlets. The engine reports through the state
 * property, which isRecording reads back, so the two share no separate flag.
 */
#include "Portable/Contraptions/InputOutput/FileRecorderSP.h"

#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"
#include "Portable/Contraptions/InputOutput/SoundfilePropertyDescriptors.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

FileRecorderSP::FileRecorderSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 2, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    SoundfileRecordingEngine::setDefaultProperties(recordingProperties());
}

FileRecorderSP::~FileRecorderSP()
{
    // Runs in the destructor body, while the engine and the properties are still alive; members
    // are destroyed only afterwards.
    recordingEngine_.closeStreams();
}

void FileRecorderSP::initPropertyTable()
{
    static SoundfileRecordingDescriptors recording;
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) { recording.bindFileAndControls<FileRecorderSP>(t); });
    rep_.install(*this, table);
}

bool FileRecorderSP::isRecording() const
{
    // An armed recorder counts too, although it may still be waiting for its punch-in.
    const int32_t state = state_.value();
    return state == SoundfileRecordingEngine::recording || state == SoundfileRecordingEngine::armed;
}

void FileRecorderSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    // The engine gets the state, error and both active properties because a rate change can end a
    // recording, which has to show in them.
    recordingEngine_.setSampleRate(state_, errorReason_, recordActive_, playActive_, sampleRate);
}

void FileRecorderSP::process(const ProcessIo& io)
{
    // The sound input runs while it plays its file or pauses between passes.
    const bool soundInputRunning = SoundInSP::isRunning(io.soundInput_);
    const double rate = soundfilesupport::patchRate(context(), sampleRate_);
    const Signal inLeft = io.input(0);
    const Signal inRight = io.input(1);
    const Signal outLeft = io.output(0);
    const Signal outRight = io.output(1);
    const bool playedBack =
        recordingEngine_.process(*inLeft, *inRight, *outLeft, *outRight, SignalVector::currentVectorLength(),
                                 soundInputRunning, recordingProperties(), rate);
    // False means the engine did not play the file in this block, so the outlets get their signal
    // here.
    if (!playedBack) {
        copySignalVector(*inLeft, *outLeft);
        copySignalVector(*inRight, *outRight);
    }
}

namespace {

ContraptionRegistration<FileRecorderSP> registration("Input / Output.File Recorders.FileRecorder",
                                                     {2, 2, 0, 0});

} // namespace

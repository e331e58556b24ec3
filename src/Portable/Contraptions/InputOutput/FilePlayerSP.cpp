/*
 * Connects a playback engine to the patch. The constructor gives the properties their defaults,
 * the property table exposes them, and each block hands the engine the two outlets, the properties
 * and the current rate. The stored rate is passed along as the fallback for that rate.
 */
#include "Portable/Contraptions/InputOutput/FilePlayerSP.h"

#include "Portable/Contraptions/InputOutput/SoundfileEngineSupport.h"
#include "Portable/Contraptions/InputOutput/SoundfilePropertyDescriptors.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

FilePlayerSP::FilePlayerSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    SoundfilePlaybackEngine::setDefaultProperties(playbackProperties());
}

FilePlayerSP::~FilePlayerSP() = default;

void FilePlayerSP::initPropertyTable()
{
    // Shared by all players: bindOnce fills the table on the first call, and each instance then
    // installs it through its own rep_.
    static SoundfilePlaybackDescriptors playback;
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) { playback.bindFileAndTransport<FilePlayerSP>(t); });
    rep_.install(*this, table);
}

void FilePlayerSP::setSampleRate(double sampleRate)
{
    // Kept as well as forwarded, because process needs it when the patch has no clock.
    sampleRate_ = sampleRate;
    playbackEngine_.setSampleRate(sampleRate);
}

void FilePlayerSP::process(const ProcessIo& io)
{
    // The patch clock carries the rate the patch runs at now.
    const double rate = soundfilesupport::patchRate(context(), sampleRate_);
    playbackEngine_.process(*io.output(0), *io.output(1), SignalVector::currentVectorLength(),
                            playbackProperties(), rate);
}

namespace {

ContraptionRegistration<FilePlayerSP> registration("Input / Output.File Players.FilePlayer", {0, 2, 0, 0});

} // namespace

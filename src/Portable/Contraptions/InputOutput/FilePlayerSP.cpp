#include "Portable/Contraptions/InputOutput/FilePlayerSP.h"

#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/dsp/SignalVector.h"

#include <cfloat>

FilePlayerSP::FilePlayerSP(const char* typeName, ContraptionContext* context)
    : SignalProcessor(typeName, context, 0, 2, 0, 0),
      sampleRate_(context != nullptr ? context->sampleRate() : 44100.0)
{
    SoundfilePlaybackEngine::setDefaultProperties(playbackProperties());
}

FilePlayerSP::~FilePlayerSP() = default;

void FilePlayerSP::initPropertyTable()
{
    static PropertyTraits file("File");
    static PropertyTraits active("Active", PropertyTraits::notPresettable);
    static ScalarPropertyTraits state("State", PropertyTraits::readOnly, 0, 2, &noUnit, &linearScale);
    static PropertyTraits loop("Loop");
    static ScalarPropertyTraits loopDelay("LoopDelay", 0, 0.0, 3600000.0, &timeMillisecondsUnit,
                                          &linearScale);
    static PropertyTraits autoRewind("AutoRewind");
    static ScalarPropertyTraits location("Location",
                                         PropertyTraits::notPresettable | PropertyTraits::notControllable,
                                         0.0, DBL_MAX, &timeMillisecondsUnit, &linearScale);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&FilePlayerSP::file_>(file);
        t.bindMember<&FilePlayerSP::active_>(active);
        t.bindMember<&FilePlayerSP::state_>(state);
        t.bindMember<&FilePlayerSP::loop_>(loop);
        t.bindMember<&FilePlayerSP::loopDelay_>(loopDelay);
        t.bindMember<&FilePlayerSP::autoRewind_>(autoRewind);
        t.bindMember<&FilePlayerSP::location_>(location);
    });
    rep_.install(*this, table);
}

void FilePlayerSP::setSampleRate(double sampleRate)
{
    sampleRate_ = sampleRate;
    playbackEngine_.setSampleRate(sampleRate);
}

void FilePlayerSP::process(const ProcessIo& io)
{
    // The patch clock carries the rate the patch runs at now.
    const VLClock* clock = context() != nullptr ? context()->patchClock() : nullptr;
    const double rate = clock != nullptr ? clock->sampleRate() : sampleRate_;
    playbackEngine_.process(*io.output(0), *io.output(1), SignalVector::currentVectorLength(),
                            playbackProperties(), rate);
}

namespace {

ContraptionRegistration<FilePlayerSP> registration("Input / Output.File Players.FilePlayer", {0, 2, 0, 0});

} // namespace

#pragma once

// The facades' tests: a contraption with a property of every kind the
// dialogs tell apart, and the program's document with contraptions made in
// its patch as the patcher makes them.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dialogtest {

// One property of each kind, in this order of the table.
enum KindsIndex : int32_t
{
    kSwitch,   // bool
    kFire,     // trigger
    kSteps,    // int -10 .. 10
    kMode,     // enum 0 .. 3
    kCutoff,   // double 20 .. 20000 Hz, pitchable, log scale
    kHigh,     // double 7000 .. 20000 Hz, pitchable
    kBand,     // range 100 .. 1000
    kSnapshot, // snapshot number 1 .. 128
    kLabel,    // string
    kLevel,    // double 0.001 .. 2, shown in dB
    kFixed,    // double 0 .. 1, not automatable
    kKindsCount
};

class KindsSP : public SignalProcessor
{
public:
    KindsSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
        steps_.initValue(3);
        mode_.initValue(1);
        cutoff_.initValue(1000.0);
        high_.initValue(8000.0);
        band_.initValue(Range{200.0f, 400.0f});
        snapshot_.initValue(1);
        level_.initValue(1.0);
        fixed_.initValue(0.5);
    }

    void initPropertyTable() override
    {
        static const LogScale cutoffScale(20.0, 20000.0);
        static PropertyTraits switchTraits("Switch");
        static PropertyTraits fireTraits("Fire", PropertyTraits::notPresettable);
        static ScalarPropertyTraits steps("Steps", 0, -10.0, 10.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits mode("Mode", 0, 0.0, 3.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits cutoff("Cutoff", 0, 20.0, 20000.0, &pitchableFrequencyUnit, &cutoffScale);
        static ScalarPropertyTraits high("High", 0, 7000.0, 20000.0, &pitchableFrequencyUnit, &linearScale);
        static ScalarPropertyTraits band("Band", 0, 100.0, 1000.0, &noUnit, &linearScale);
        static ScalarPropertyTraits snapshot("Snapshot", 0, 1.0, 128.0, &intNoUnit, &linearScale);
        static PropertyTraits label("Label");
        static ScalarPropertyTraits level("Level", 0, 0.001, 2.0, &gainUnit, &linearScale);
        static ScalarPropertyTraits fixed("Fixed", PropertyTraits::notAutomatable, 0.0, 1.0, &noUnit,
                                          &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&KindsSP::switch_>(switchTraits);
            t.bindMember<&KindsSP::fire_>(fireTraits);
            t.bindMember<&KindsSP::steps_>(steps);
            t.bindMember<&KindsSP::mode_>(mode);
            t.bindMember<&KindsSP::cutoff_>(cutoff);
            t.bindMember<&KindsSP::high_>(high);
            t.bindMember<&KindsSP::band_>(band);
            t.bindMember<&KindsSP::snapshot_>(snapshot);
            t.bindMember<&KindsSP::label_>(label);
            t.bindMember<&KindsSP::level_>(level);
            t.bindMember<&KindsSP::fixed_>(fixed);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    BoolProperty switch_;
    TriggerProperty fire_;
    IntProperty steps_;
    EnumProperty mode_;
    DoubleProperty cutoff_;
    DoubleProperty high_;
    RangeProperty band_;
    SnapshotNumberProperty snapshot_;
    StringProperty label_;
    DoubleProperty level_;
    DoubleProperty fixed_;
    StaticPropertyTableRep rep_;
};

// The program's document, made and deleted around each test.
class DocumentFixture : public ::testing::Test
{
protected:
    void SetUp() override { document_ = VLDocument::createSingleton(); }
    void TearDown() override { VLDocument::deleteSingleton(); }

    // A contraption of the class, made in the document's patch and named.
    template <class T = SignalProcessor>
    T& make(const char* shortName, const std::string& name)
    {
        SignalProcessor* made =
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf(shortName));
        EXPECT_NE(made, nullptr);
        made->setName(name);
        return *dynamic_cast<T*>(made);
    }

    VLDocument* document_ = nullptr;
};

} // namespace dialogtest

#pragma once

// Shared parts of the editing tests: contraption classes with set pin counts
// and two automatable properties of different bounds, a document with
// helpers that make, find, connect and place contraptions, and the
// document's saved text.

#include "DocumentTestSupport.h"

#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/AutomationSelection.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/AbstractTimepointList.h"
#include "Portable/ParameterControl/Automation/AutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/ProcessingConnection.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"

#include <gtest/gtest.h>

#include <string>

namespace editingtest {

using namespace documenttest;

// A contraption with the given pins and two automatable doubles: "Amount"
// (0 to 1) and "Level" (-60 to 12).
template <int AudioIn, int AudioOut, int MidiIn, int MidiOut>
class PinBoxSP : public SignalProcessor
{
public:
    PinBoxSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, AudioIn, AudioOut, MidiIn, MidiOut)
    {
        amount_.initValue(0.25);
        level_.initValue(0.0);
    }
    void initPropertyTable() override
    {
        static ScalarPropertyTraits amount("Amount", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static ScalarPropertyTraits level("Level", 0, -60.0, 12.0, &fractionUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&PinBoxSP::amount_>(amount);
            t.bindMember<&PinBoxSP::level_>(level);
        });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty amount_;
    DoubleProperty level_;
    StaticPropertyTableRep rep_;
};

constexpr int32_t kAmount = 0;
constexpr int32_t kLevel = 1;

inline int32_t builder(const char* shortName)
{
    return Factory<SignalProcessor>::indexOf(shortName);
}

// The document's text as Save writes it.
inline std::string savedText(VLDocument& document, const ScratchFolder& folder)
{
    const std::string path = folder.file("saved.vlh");
    document.setFilePath(nativePath(path));
    EXPECT_TRUE(document.save());
    return withFileUrisSubstituted(readFile(path));
}

class EditingFixture : public ::testing::Test
{
protected:
    EditingFixture() : folder_("editing") {}

    PatcherSelection& selection() { return document_.patcherSelection(); }
    UndoHistory& history() { return document_.undoHistory(); }
    VLPatch& patch() { return document_.patch(); }
    ProcessingGraph& graph() { return document_.patch().graph(); }

    // A contraption of the class placed at (x, y), made outside any verb.
    SignalProcessor* make(const char* shortName, int32_t x, int32_t y)
    {
        document_.contraptionViews().setNewViewPosition(x, y);
        SignalProcessor* contraption = patch().createContraption(builder(shortName));
        EXPECT_NE(contraption, nullptr) << shortName;
        return contraption;
    }
    ContraptionView& view(const SignalProcessor* contraption)
    {
        ContraptionView* found = document_.contraptionViews().viewOf(contraption);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    ProcessingConnection* audio(SignalProcessor* from, int32_t outlet, SignalProcessor* to, int32_t inlet)
    {
        return patch().connectAudio(from, outlet, to, inlet);
    }
    ProcessingConnection* midi(SignalProcessor* from, int32_t outlet, SignalProcessor* to, int32_t inlet)
    {
        return patch().connectMidi(from, outlet, to, inlet);
    }
    bool hasAudio(const SignalProcessor* from, int32_t outlet, const SignalProcessor* to, int32_t inlet)
    {
        return graph().findNode(from) != nullptr && graph().findNode(to) != nullptr &&
               graph().findAudioConnection(from, outlet, to, inlet) != nullptr;
    }
    bool hasMidi(const SignalProcessor* from, int32_t outlet, const SignalProcessor* to, int32_t inlet)
    {
        return graph().findNode(from) != nullptr && graph().findNode(to) != nullptr &&
               graph().findMidiConnection(from, outlet, to, inlet) != nullptr;
    }
    int32_t audioCount() { return static_cast<int32_t>(document_.patch().graph().audioConnections().size()); }
    int32_t midiCount() { return static_cast<int32_t>(document_.patch().graph().midiConnections().size()); }
    void selectOnly(std::initializer_list<SignalProcessor*> contraptions)
    {
        selection().deselectAll();
        for (SignalProcessor* contraption : contraptions)
            selection().selectContraption(&view(contraption));
    }
    std::string text() { return savedText(document_, folder_); }
    // The patch's contraption made last (the new one of a verb).
    SignalProcessor* newest()
    {
        return selection().selectedContraptionCount() == 1
                   ? &selection().selectedContraptions().front()->contraption()
                   : nullptr;
    }
    ParameterControlSources::TargetSources& target(SignalProcessor& contraption, int32_t index)
    {
        contraption.parameterControlSources().ensurePropertyTargets();
        return contraption.parameterControlSources().propertyTarget(index);
    }
    AbstractTimepointList& lane(SignalProcessor& contraption, int32_t index)
    {
        return target(contraption, index).automationController()->timepoints();
    }

    ScratchFolder folder_;
    VLDocument document_;
};

} // namespace editingtest

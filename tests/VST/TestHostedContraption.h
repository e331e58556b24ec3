#pragma once

#include "Portable/PatchCore/SignalProcessor.h"
#include "VST/VstHostedInstance.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// A contraption that hosts nothing itself but answers the host callback's
// and the running list's questions the way the VST contraption does, and
// records what it was told. Stands in for the contraption in the tests of
// the pieces below it.
class TestHostedContraption : public SignalProcessor, public VstHostedInstance
{
public:
    TestHostedContraption(ContraptionContext* context, int32_t audioInlets, int32_t audioOutlets)
        : SignalProcessor("TestHosted", context, audioInlets, audioOutlets, 0, 0)
    {
    }

    void process(const ProcessIo&) override {}

    SignalProcessor& hostedContraption() override { return *this; }
    void setParameterValueFromPlugin(int32_t index, float value) override
    {
        automatedIndex.store(index);
        automatedValue.store(value);
        automationCount.fetch_add(1);
    }
    void requestDisplayUpdate() override { displayUpdates.fetch_add(1); }
    intptr_t resizeEditor(int32_t width, int32_t height) override
    {
        resizedWidth = width;
        resizedHeight = height;
        return editorOpen ? 1 : 0;
    }
    bool idleAndRefresh() override
    {
        ++visits;
        if (onVisit)
            onVisit();
        return healthy;
    }

    std::atomic<int32_t> automatedIndex{-1};
    std::atomic<float> automatedValue{0.0F};
    std::atomic<int> automationCount{0};
    std::atomic<int> displayUpdates{0};
    bool editorOpen = false;
    int32_t resizedWidth = 0;
    int32_t resizedHeight = 0;
    int visits = 0;
    bool healthy = true;
    std::function<void()> onVisit;
};

#pragma once

// The frame of our test plug-ins: one C++ object per instance holding the
// plug-in object the host sees, the host callback, its parameters and its
// fault switch, with the entry points routed to virtual functions. Built
// into each plug-in's shared object with the program's own interface header.

#include "VST/Plugins/TestPluginFaults.h"
#include "VST/VstAbi.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace testplugin {

// A fault switch that one thread sets while another runs the plug-in (the
// audio thread, the watchdog's victim): the three fields travel as one word.
class AtomicFaultSwitch
{
public:
    void store(TestPluginFaultSwitch faultSwitch)
    {
        word_.store(pack(faultSwitch), std::memory_order_release);
    }
    TestPluginFaultSwitch load() const
    {
        const uint64_t word = word_.load(std::memory_order_acquire);
        TestPluginFaultSwitch faultSwitch;
        faultSwitch.fault = static_cast<TestPluginFault>(static_cast<int32_t>((word >> 40) & 0xFFU));
        faultSwitch.call = static_cast<TestPluginCall>(static_cast<int32_t>((word >> 32) & 0xFFU));
        faultSwitch.opcode = static_cast<int32_t>(static_cast<uint32_t>(word & 0xFFFFFFFFU));
        return faultSwitch;
    }

private:
    static uint64_t pack(TestPluginFaultSwitch faultSwitch)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(faultSwitch.fault) & 0xFFU) << 40) |
               (static_cast<uint64_t>(static_cast<uint32_t>(faultSwitch.call) & 0xFFU) << 32) |
               static_cast<uint64_t>(static_cast<uint32_t>(faultSwitch.opcode));
    }

    std::atomic<uint64_t> word_{pack(TestPluginFaultSwitch{})};
};

// The instances made and not yet closed (effClose deletes the object).
inline std::atomic<int64_t> liveInstances{0};

inline std::atomic<bool> defaultSwitchSet{false};
inline AtomicFaultSwitch defaultSwitch;

// The default switch: the one a test set, else the environment's.
inline TestPluginFaultSwitch defaultFaultSwitch()
{
    if (defaultSwitchSet.load(std::memory_order_acquire))
        return defaultSwitch.load();
    TestPluginFaultSwitch fromEnvironment;
    if (const char* text = std::getenv("VELMORA_TEST_PLUGIN_FAULT")) {
        int fault = 0;
        int call = 0;
        int opcode = -1;
        if (std::sscanf(text, "%d:%d:%d", &fault, &call, &opcode) >= 2) {
            fromEnvironment.fault = static_cast<TestPluginFault>(fault);
            fromEnvironment.call = static_cast<TestPluginCall>(call);
            fromEnvironment.opcode = opcode;
        }
    }
    return fromEnvironment;
}

// Recurses without end; the frame is large and used, so that no compiler
// turns the recursion into a loop.
inline volatile bool keepRecursing = true;

[[gnu::noinline]] inline int recurseForever(int depth)
{
    volatile char frame[16384];
    frame[0] = static_cast<char>(depth);
    frame[sizeof frame - 1] = static_cast<char>(depth);
    if (!keepRecursing)
        return frame[0];
    return recurseForever(depth + 1) + frame[0] + frame[sizeof frame - 1];
}

// Commits the fault. Kept out of line and opaque to the optimiser, so that
// every fault really happens at run time. Left out of a sanitizer build's
// checks: the undefined-behaviour checks would end the process at the null
// write or the division before the hardware fault the host is there to
// survive, and the thread checker would take the write through a null
// pointer in two instances for a race.
[[gnu::noinline, gnu::no_sanitize_undefined, gnu::no_sanitize_thread, gnu::no_sanitize_address]] inline void
commitFault(TestPluginFault fault)
{
    switch (fault) {
    case TestPluginFault::nullWrite: {
        volatile int* volatile target = nullptr;
        *target = 1;
        break;
    }
    case TestPluginFault::divideByZero: {
        volatile int divisor = 0;
        volatile int dividend = 1;
        dividend = dividend / divisor;
        break;
    }
    case TestPluginFault::cppThrow:
        throw std::runtime_error("test plug-in fault");
    case TestPluginFault::endlessLoop:
        for (;;)
            asm volatile("" ::: "memory");
    case TestPluginFault::floatTrap: {
        _mm_setcsr(_mm_getcsr() & ~static_cast<unsigned int>(_MM_MASK_INVALID));
        volatile float zero = 0.0F;
        volatile float result = zero / zero;
        (void)result;
        break;
    }
    case TestPluginFault::illegalInstruction:
        asm volatile("ud2");
        break;
    case TestPluginFault::stackOverflow:
        recurseForever(0);
        break;
    case TestPluginFault::none:
    case TestPluginFault::nanOutput:
        break;
    }
}

class Plugin
{
public:
    Plugin(AudioMasterCallback host, int32_t uniqueId, int32_t inputs, int32_t outputs, int32_t flags,
           std::vector<std::string> parameterNames)
        : host_(host), parameterNames_(std::move(parameterNames)), values_(parameterNames_.size(), 0.5F)
    {
        std::memset(&effect_, 0, sizeof effect_);
        effect_.magic = kEffectMagic;
        effect_.dispatcher = &dispatcherEntry;
        effect_.process = &processEntry;
        effect_.setParameter = &setParameterEntry;
        effect_.getParameter = &getParameterEntry;
        effect_.processReplacing = &processReplacingEntry;
        effect_.numPrograms = 1;
        effect_.numParams = static_cast<int32_t>(parameterNames_.size());
        effect_.numInputs = inputs;
        effect_.numOutputs = outputs;
        effect_.flags = flags | effFlagsCanReplacing;
        effect_.object = this;
        effect_.uniqueID = uniqueId;
        effect_.version = 1;
        faultSwitch_.store(defaultFaultSwitch());
        liveInstances.fetch_add(1, std::memory_order_relaxed);
    }
    virtual ~Plugin() { liveInstances.fetch_sub(1, std::memory_order_relaxed); }

    AEffect* effect() { return &effect_; }
    // Calls that reached the plug-in through any of its entry points.
    int64_t callCount() const { return callCount_.load(std::memory_order_relaxed); }
    void setFaultSwitch(TestPluginFaultSwitch faultSwitch) { faultSwitch_.store(faultSwitch); }

    static Plugin* of(AEffect* effect) { return static_cast<Plugin*>(effect->object); }

protected:
    // The plug-in's own parts.
    virtual intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    virtual void processBlock(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void parameterChanged(int32_t /*index*/) {}

    intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0F)
    {
        return host_(&effect_, opcode, index, value, ptr, opt);
    }

    float value(int32_t index) const { return values_[static_cast<std::size_t>(index)]; }
    bool outputsNan(TestPluginCall call) const
    {
        const TestPluginFaultSwitch faultSwitch = faultSwitch_.load();
        return faultSwitch.fault == TestPluginFault::nanOutput && faultSwitch.call == call;
    }

    AEffect effect_;
    AudioMasterCallback host_;
    std::vector<std::string> parameterNames_;
    std::vector<float> values_;
    float sampleRate_ = 44100.0F;
    int32_t blockSize_ = 64;

private:
    void maybeFault(TestPluginCall call, int32_t opcode = -1)
    {
        callCount_.fetch_add(1, std::memory_order_relaxed);
        const TestPluginFaultSwitch faultSwitch = faultSwitch_.load();
        if (faultSwitch.call != call || faultSwitch.fault == TestPluginFault::none)
            return;
        if (call == TestPluginCall::dispatcher && faultSwitch.opcode != -1 && faultSwitch.opcode != opcode)
            return;
        commitFault(faultSwitch.fault);
    }

    static intptr_t dispatcherEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt)
    {
        Plugin* plugin = of(effect);
        plugin->maybeFault(TestPluginCall::dispatcher, opcode);
        if (opcode == effClose) {
            delete plugin;
            return 1;
        }
        return plugin->dispatch(opcode, index, value, ptr, opt);
    }

    static void processEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames)
    {
        // The accumulating form: adds the block to what the outputs hold.
        Plugin* plugin = of(effect);
        plugin->maybeFault(TestPluginCall::process);
        std::vector<std::vector<float>> block(static_cast<std::size_t>(effect->numOutputs),
                                              std::vector<float>(static_cast<std::size_t>(frames)));
        std::vector<float*> pointers;
        for (auto& channel : block)
            pointers.push_back(channel.data());
        plugin->processBlock(inputs, pointers.data(), frames);
        for (int32_t c = 0; c < effect->numOutputs; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] += block[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
    }

    static void processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames)
    {
        Plugin* plugin = of(effect);
        plugin->maybeFault(TestPluginCall::processReplacing);
        plugin->processBlock(inputs, outputs, frames);
        if (plugin->outputsNan(TestPluginCall::processReplacing))
            for (int32_t c = 0; c < effect->numOutputs; ++c)
                for (int32_t i = 0; i < frames; ++i)
                    outputs[c][i] = std::nanf("");
    }

    static void setParameterEntry(AEffect* effect, int32_t index, float value)
    {
        Plugin* plugin = of(effect);
        plugin->maybeFault(TestPluginCall::setParameter);
        if (index < 0 || index >= effect->numParams)
            return;
        plugin->values_[static_cast<std::size_t>(index)] = value;
        plugin->parameterChanged(index);
    }

    static float getParameterEntry(AEffect* effect, int32_t index)
    {
        Plugin* plugin = of(effect);
        plugin->maybeFault(TestPluginCall::getParameter);
        if (plugin->outputsNan(TestPluginCall::getParameter))
            return std::nanf("");
        if (index < 0 || index >= effect->numParams)
            return 0.0F;
        return plugin->values_[static_cast<std::size_t>(index)];
    }

    AtomicFaultSwitch faultSwitch_;
    std::atomic<int64_t> callCount_{0};
};

inline intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case effSetSampleRate:
        sampleRate_ = opt;
        return 0;
    case effSetBlockSize:
        blockSize_ = static_cast<int32_t>(value);
        return 0;
    case effGetParamName:
        if (index >= 0 && index < effect_.numParams && ptr != nullptr) {
            // Longer than the interface's 8 characters on purpose: hosts give
            // room for that.
            std::strncpy(static_cast<char*>(ptr), parameterNames_[static_cast<std::size_t>(index)].c_str(),
                         127);
            return 1;
        }
        return 0;
    case effGetVstVersion:
        return 2400;
    case effGetVendorString:
        if (ptr != nullptr)
            std::strcpy(static_cast<char*>(ptr), "Velmora tests");
        return 1;
    default:
        return 0;
    }
}

// Runs the entry point's work under the plug-in's own fault switch.
template <class P>
AEffect* makeInstance(AudioMasterCallback host)
{
    const TestPluginFaultSwitch faultSwitch = defaultFaultSwitch();
    if (faultSwitch.call == TestPluginCall::entryPoint)
        commitFault(faultSwitch.fault);
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0F) < 2)
        return nullptr;
    return (new P(host))->effect();
}

} // namespace testplugin

// Exported by each plug-in (defined once per shared object by the macro).
#define VELMORA_TEST_PLUGIN_EXPORTS                                                                          \
    extern "C" [[gnu::visibility("default")]] void velmoraTestPluginSetFault(                                \
        AEffect* effect, TestPluginFaultSwitch faultSwitch)                                                  \
    {                                                                                                        \
        if (effect == nullptr) {                                                                             \
            testplugin::defaultSwitch.store(faultSwitch);                                                    \
            testplugin::defaultSwitchSet.store(true, std::memory_order_release);                             \
        } else {                                                                                             \
            testplugin::Plugin::of(effect)->setFaultSwitch(faultSwitch);                                     \
        }                                                                                                    \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] int64_t velmoraTestPluginCallCount(AEffect* effect)            \
    {                                                                                                        \
        return testplugin::Plugin::of(effect)->callCount();                                                  \
    }                                                                                                        \
    extern "C" [[gnu::visibility("default")]] int64_t velmoraTestPluginLiveInstances()                       \
    {                                                                                                        \
        return testplugin::liveInstances.load(std::memory_order_relaxed);                                    \
    }

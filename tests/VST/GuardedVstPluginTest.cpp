#include "VST/GuardedVstPlugin.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Support/AllocationCounter.h"
#include "Support/DiesOfFault.h"
#include "VST/TestPluginLibrary.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstThreadKind.h"
#include "Win32/Win32Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>

namespace {

// Counts the crashes announced and keeps the last one.
class RecordingCrashListener : public VstPluginAsychronousCrashListener
{
public:
    void crashed(AEffect* effect, const VstCrashRecord& record) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++count_;
        effect_ = effect;
        record_ = record;
    }
    int count() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }
    AEffect* effect() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return effect_;
    }
    VstCrashRecord record() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return record_;
    }

private:
    mutable std::mutex lock_;
    int count_ = 0;
    AEffect* effect_ = nullptr;
    VstCrashRecord record_;
};

// Runs work on the calling (GUI) thread, or on a thread that takes the audio
// role for the duration, as the audio callback does.
enum class CallingThread
{
    gui,
    audio,
};

const char* threadName(CallingThread thread)
{
    return thread == CallingThread::gui ? "GUI" : "audio";
}

uint32_t runOn(CallingThread thread, const std::function<void()>& work)
{
    uint32_t systemId = 0;
    if (thread == CallingThread::gui) {
        systemId = static_cast<uint32_t>(::gettid());
        work();
        return systemId;
    }
    std::thread audio([&] {
        setAudioThreadIdentity(std::this_thread::get_id());
        systemId = static_cast<uint32_t>(::gettid());
        work();
        setAudioThreadIdentity(std::thread::id());
    });
    audio.join();
    return systemId;
}

class GuardedCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setGuiThreadIdentity(std::this_thread::get_id());
        VstFaultGuard::install();
        VstFaultGuard::setHangLimit(300);
        vstCrashListener.store(&listener_);
        ASSERT_TRUE(gain_.isLoaded());
        gain_.setFault(nullptr, TestPluginFault::none, TestPluginCall::dispatcher);
    }
    void TearDown() override
    {
        vstCrashListener.store(nullptr);
        gain_.setFault(nullptr, TestPluginFault::none, TestPluginCall::dispatcher);
        VstFaultGuard::setHangLimit(VstFaultGuard::kDefaultHangLimitMs);
    }

    std::unique_ptr<GuardedVstPlugin> openGain()
    {
        std::unique_ptr<GuardedVstPlugin> plugin = gain_.instantiate();
        plugin->setVstVersion(static_cast<int32_t>(plugin->dispatcherOrThrow(effGetVstVersion)));
        plugin->dispatcherOrThrow(effOpen);
        return plugin;
    }

    RecordingCrashListener listener_;
    TestPluginLibrary gain_{VELMORA_TEST_GAIN_PLUGIN};
};

TEST_F(GuardedCallTest, AHealthyPluginProcessesThroughTheGuardOnBothThreads)
{
    std::unique_ptr<GuardedVstPlugin> plugin = openGain();
    for (CallingThread thread : {CallingThread::gui, CallingThread::audio}) {
        SCOPED_TRACE(threadName(thread));
        std::vector<float> left{1.0F, -0.5F}, right{0.25F, 2.0F}, outLeft(2), outRight(2);
        float* inputs[] = {left.data(), right.data()};
        float* outputs[] = {outLeft.data(), outRight.data()};
        runOn(thread, [&] {
            EXPECT_TRUE(plugin->setParameter(0, 1.0F));
            float value = -1.0F;
            EXPECT_TRUE(plugin->getParameter(value, 0));
            EXPECT_EQ(value, 1.0F);
            EXPECT_TRUE(plugin->processReplacing(inputs, outputs, 2));
        });
        EXPECT_EQ(outLeft, (std::vector<float>{2.0F, -1.0F}));
        EXPECT_EQ(outRight, (std::vector<float>{0.5F, 4.0F}));
        // The accumulating form adds to what the outputs hold.
        runOn(thread, [&] { EXPECT_TRUE(plugin->processAccumulating(inputs, outputs, 2)); });
        EXPECT_EQ(outLeft, (std::vector<float>{4.0F, -2.0F}));
    }
    intptr_t result = -1;
    char vendor[kVstSafeStringBuffer] = {};
    EXPECT_TRUE(plugin->dispatcher(result, effGetVendorString, 0, 0, vendor, 0.0F));
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(vendor, "Velmora tests");
    EXPECT_TRUE(plugin->isHealthy());
    EXPECT_EQ(plugin->crashRecord().callKind, VstCrashRecord::noCrash);
    EXPECT_EQ(listener_.count(), 0);
    plugin->dispatcherOrThrow(effClose);
}

// ---- Every fault switch in every guarded call, on the GUI thread and on a
// thread in the audio role.

struct FaultKind
{
    TestPluginFault fault;
    const char* name;
    uint32_t code;
    int signalNumber;
};

const FaultKind kFaultKinds[] = {
    {TestPluginFault::nullWrite, "NullWrite", kVstFaultAccessViolation, SIGSEGV},
    {TestPluginFault::divideByZero, "DivideByZero", kVstFaultIntegerDivideByZero, SIGFPE},
    {TestPluginFault::cppThrow, "CppThrow", kVstFaultCppException, 0},
    {TestPluginFault::floatTrap, "FloatTrap", kVstFaultFloatInvalidOperation, SIGFPE},
    {TestPluginFault::illegalInstruction, "IllegalInstruction", kVstFaultIllegalInstruction, SIGILL},
    {TestPluginFault::endlessLoop, "EndlessLoop", kVstFaultCallHung, 0},
    {TestPluginFault::stackOverflow, "StackOverflow", kVstFaultAccessViolation, SIGSEGV},
};

struct CallKind
{
    TestPluginCall call;
    const char* name;
    int32_t recordKind;
};

const CallKind kCallKinds[] = {
    {TestPluginCall::entryPoint, "EntryPoint", VstCrashRecord::entryPointCall},
    {TestPluginCall::dispatcher, "Dispatcher", VstCrashRecord::dispatcherCall},
    {TestPluginCall::process, "Process", VstCrashRecord::processCall},
    {TestPluginCall::processReplacing, "ProcessReplacing", VstCrashRecord::processReplacingCall},
    {TestPluginCall::setParameter, "SetParameter", VstCrashRecord::setParameterCall},
    {TestPluginCall::getParameter, "GetParameter", VstCrashRecord::getParameterCall},
};

class FaultMatrixTest : public GuardedCallTest, public ::testing::WithParamInterface<std::tuple<int, int>>
{
protected:
    const FaultKind& faultKind() const { return kFaultKinds[std::get<0>(GetParam())]; }
    const CallKind& callKind() const { return kCallKinds[std::get<1>(GetParam())]; }

    void runCase(CallingThread thread);
};

void FaultMatrixTest::runCase(CallingThread thread)
{
    SCOPED_TRACE(threadName(thread));
    const FaultKind& fault = faultKind();
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds back asynchronous signals until the thread
    // calls into the C library, which an endless loop never does: the
    // watchdog cannot reach it there.
    if (fault.fault == TestPluginFault::endlessLoop)
        GTEST_SKIP() << "the watchdog's signal is held back under the thread sanitizer";
#endif
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's own stack checks end the recursion first.
    if (fault.fault == TestPluginFault::stackOverflow)
        GTEST_SKIP() << "stack overflow is the address sanitizer's to report";
#endif
    // Only the endless loop needs the watchdog; a deep recursion touching
    // page after page of stack can take longer than the short limit on a busy
    // machine and must not be taken for a hang.
    if (fault.fault != TestPluginFault::endlessLoop)
        VstFaultGuard::setHangLimit(VstFaultGuard::kDefaultHangLimitMs);
    const CallKind& call = callKind();
    const int announcedBefore = listener_.count();

    std::unique_ptr<GuardedVstPlugin> plugin;
    if (call.call == TestPluginCall::entryPoint) {
        gain_.setFault(nullptr, fault.fault, TestPluginCall::entryPoint);
        plugin = std::make_unique<GuardedVstPlugin>(gain_.path(), gain_.entry());
    } else {
        plugin = openGain();
        gain_.setFault(plugin->effect(), fault.fault, call.call);
    }

    std::vector<float> left(64, 0.5F), right(64, 0.25F), outLeft(64), outRight(64);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    char buffer[kVstSafeStringBuffer] = {};
    bool answer = true;
    intptr_t dispatcherResult = 77;
    float parameter = 0.25F;
    const uint32_t threadId = runOn(thread, [&] {
        switch (call.call) {
        case TestPluginCall::entryPoint:
            answer = plugin->callEntryPoint();
            break;
        case TestPluginCall::dispatcher:
            answer = plugin->dispatcher(dispatcherResult, effGetProgramNameIndexed, 3, 7, buffer, 0.5F);
            break;
        case TestPluginCall::process:
            answer = plugin->processAccumulating(inputs, outputs, 64);
            break;
        case TestPluginCall::processReplacing:
            answer = plugin->processReplacing(inputs, outputs, 64);
            break;
        case TestPluginCall::setParameter:
            answer = plugin->setParameter(0, 0.75F);
            break;
        case TestPluginCall::getParameter:
            answer = plugin->getParameter(parameter, 0);
            break;
        }
    });

    // The call comes back, failed, and the instance is crashed for good.
    EXPECT_FALSE(answer);
    EXPECT_FALSE(plugin->isHealthy());
    const VstCrashRecord& record = plugin->crashRecord();
    EXPECT_EQ(record.callKind, call.recordKind);
    EXPECT_STREQ(record.fileName, gain_.path().c_str());
    EXPECT_EQ(record.threadId, threadId);
    EXPECT_EQ(record.threadKind,
              thread == CallingThread::gui ? VstCrashRecord::guiThread : VstCrashRecord::audioThread);
    EXPECT_EQ(record.exceptionRecord.code, fault.code);
    EXPECT_EQ(record.exceptionRecord.signalNumber, fault.signalNumber);
    if (fault.fault == TestPluginFault::cppThrow) {
        EXPECT_FALSE(record.hasContext);
        EXPECT_STREQ(record.exceptionRecord.message, "test plug-in fault");
    } else {
        // The context is the plug-in's: its instruction pointer lies in the
        // plug-in's library.
        ASSERT_TRUE(record.hasContext);
        std::string module;
        moduleNameForAddress(record.exceptionRecord.instructionAddress, module);
        EXPECT_EQ(module, gain_.path());
        EXPECT_EQ(reinterpret_cast<uint64_t>(record.exceptionRecord.instructionAddress),
                  record.context.registers[VstProcessorContext::instructionPointerIndex]);
    }
    if (fault.fault == TestPluginFault::nullWrite) {
        EXPECT_EQ(record.exceptionRecord.faultAddress, nullptr);
    }
    switch (call.call) {
    case TestPluginCall::entryPoint:
        EXPECT_EQ(plugin->effect(), nullptr);
        break;
    case TestPluginCall::dispatcher:
        EXPECT_EQ(record.opcode, effGetProgramNameIndexed);
        EXPECT_EQ(record.index, 3);
        EXPECT_EQ(record.value, 7);
        EXPECT_EQ(record.pointer, buffer);
        EXPECT_EQ(record.opt, 0.5F);
        // The result is left as the caller set it.
        EXPECT_EQ(dispatcherResult, 77);
        break;
    case TestPluginCall::process:
    case TestPluginCall::processReplacing:
        EXPECT_EQ(record.inputs, inputs);
        EXPECT_EQ(record.outputs, outputs);
        EXPECT_EQ(record.sampleFrames, 64);
        break;
    case TestPluginCall::setParameter:
        EXPECT_EQ(record.index, 0);
        EXPECT_EQ(record.parameterValue, 0.75F);
        break;
    case TestPluginCall::getParameter:
        EXPECT_EQ(record.index, 0);
        EXPECT_EQ(parameter, 0.25F);
        break;
    }
    // The floating-point state the plug-in left behind is not the caller's.
    EXPECT_EQ(_mm_getcsr() & 0xFFC0U, 0x1F80U);

    // The caller reports it: the listener hears of it once, the exception
    // carries the record.
    try {
        plugin->raiseCrash();
        ADD_FAILURE() << "raiseCrash returned";
    } catch (const VstPluginCrashException& exception) {
        EXPECT_EQ(exception.record().callKind, call.recordKind);
        EXPECT_EQ(exception.record().exceptionRecord.code, fault.code);
    }
    EXPECT_EQ(listener_.count(), announcedBefore + 1);
    EXPECT_EQ(listener_.record().callKind, call.recordKind);
    EXPECT_EQ(listener_.effect(), plugin->effect());

    // Silent afterwards: the throwing forms answer 0 without reaching it.
    if (plugin->effect() != nullptr) {
        const int64_t calls = gain_.callCount(plugin->effect());
        EXPECT_EQ(plugin->dispatcherOrThrow(effGetVendorString, 0, 0, buffer), 0);
        EXPECT_EQ(plugin->getParameterOrThrow(0), 0.0F);
        EXPECT_EQ(plugin->parameterName(0), "");
        EXPECT_EQ(gain_.callCount(plugin->effect()), calls);
    }
    gain_.setFault(nullptr, TestPluginFault::none, TestPluginCall::dispatcher);
}

TEST_P(FaultMatrixTest, TheCallFailsTheInstanceCrashesAndTheRecordSaysWhat)
{
    runCase(CallingThread::gui);
    runCase(CallingThread::audio);
}

INSTANTIATE_TEST_SUITE_P(EveryFaultInEveryCall, FaultMatrixTest,
                         ::testing::Combine(::testing::Range(0, 7), ::testing::Range(0, 6)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(kFaultKinds[std::get<0>(info.param)].name) +
                                    kCallKinds[std::get<1>(info.param)].name;
                         });

// Faults racing in one instance: one record, one announcement; the other
// guarded calls come back as if they had returned.
TEST_F(GuardedCallTest, FaultsRacingInOneInstanceAreRecordedAndReportedOnce)
{
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<GuardedVstPlugin> plugin = openGain();
        gain_.setFault(plugin->effect(), TestPluginFault::nullWrite, TestPluginCall::processReplacing);
        std::vector<float> in(64), out(64);
        constexpr int kThreads = 4;
        std::atomic<int> ready{0};
        std::atomic<int> failed{0};
        std::atomic<int> returned{0};
        std::vector<std::thread> threads;
        const int announcedBefore = listener_.count();
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                std::vector<float> left(64), right(64), outLeft(64), outRight(64);
                float* inputs[] = {left.data(), right.data()};
                float* outputs[] = {outLeft.data(), outRight.data()};
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                if (plugin->processReplacing(inputs, outputs, 64)) {
                    returned.fetch_add(1);
                } else {
                    failed.fetch_add(1);
                    try {
                        plugin->raiseCrash();
                    } catch (const VstPluginCrashException&) {
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failed.load(), 1);
        EXPECT_EQ(returned.load(), kThreads - 1);
        EXPECT_EQ(listener_.count(), announcedBefore + 1);
        EXPECT_EQ(plugin->crashRecord().callKind, VstCrashRecord::processReplacingCall);
        EXPECT_EQ(plugin->crashRecord().threadKind, VstCrashRecord::otherThread);
    }
}

// The guard is ready again after each fault: several on one thread, in
// different instances, each recovered; and a fault inside a nested guarded
// call (a plug-in calling the host, which calls another plug-in) belongs to
// the inner call only.
TEST_F(GuardedCallTest, TheGuardRecoversFromRepeatedAndNestedFaults)
{
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<GuardedVstPlugin> plugin = openGain();
        gain_.setFault(plugin->effect(), TestPluginFault::divideByZero, TestPluginCall::setParameter);
        EXPECT_FALSE(plugin->setParameter(0, 0.5F));
    }

    std::unique_ptr<GuardedVstPlugin> inner = openGain();
    gain_.setFault(inner->effect(), TestPluginFault::nullWrite, TestPluginCall::getParameter);
    bool innerAnswer = true;
    VstFaultGuard::Frame frame;
    const bool outerAnswer = VstFaultGuard::run(
        [&] {
            float value = 0.0F;
            innerAnswer = inner->getParameter(value, 0);
        },
        frame);
    EXPECT_TRUE(outerAnswer);
    EXPECT_FALSE(innerAnswer);
    EXPECT_FALSE(inner->isHealthy());
    EXPECT_EQ(inner->crashRecord().callKind, VstCrashRecord::getParameterCall);
}

// NaN samples are the plug-in's output, not a fault: the call returns, the
// instance stays healthy, and what it wrote reaches the caller.
TEST_F(GuardedCallTest, NanOutputIsNotAFault)
{
    std::unique_ptr<GuardedVstPlugin> plugin = openGain();
    gain_.setFault(plugin->effect(), TestPluginFault::nanOutput, TestPluginCall::processReplacing);
    std::vector<float> left(8, 1.0F), right(8, 1.0F), outLeft(8), outRight(8);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    EXPECT_TRUE(plugin->processReplacing(inputs, outputs, 8));
    EXPECT_TRUE(plugin->isHealthy());
    EXPECT_TRUE(std::isnan(outLeft[0]));
    EXPECT_TRUE(std::isnan(outRight[7]));
}

// An instance is closed when its guarded object goes, exactly once whoever
// sent the close; a crashed instance is never called again, so it stays open.
TEST_F(GuardedCallTest, AHealthyInstanceIsClosedOnceAndACrashedOneIsLeftAlone)
{
    const int64_t before = gain_.liveInstances();
    ASSERT_GE(before, 0);
    {
        std::unique_ptr<GuardedVstPlugin> plugin = openGain();
        EXPECT_EQ(gain_.liveInstances(), before + 1);
    }
    EXPECT_EQ(gain_.liveInstances(), before);
    {
        std::unique_ptr<GuardedVstPlugin> plugin = openGain();
        plugin->dispatcherOrThrow(effClose);
        EXPECT_EQ(plugin->effect(), nullptr);
        EXPECT_EQ(gain_.liveInstances(), before);
    }
    EXPECT_EQ(gain_.liveInstances(), before);
    {
        std::unique_ptr<GuardedVstPlugin> plugin = openGain();
        EXPECT_TRUE(plugin->close());
        EXPECT_TRUE(plugin->close());
        EXPECT_EQ(gain_.liveInstances(), before);
    }
    EXPECT_EQ(gain_.liveInstances(), before);

    AEffect* crashed = nullptr;
    int64_t callsAtCrash = 0;
    {
        std::unique_ptr<GuardedVstPlugin> plugin = openGain();
        crashed = plugin->effect();
        gain_.setFault(crashed, TestPluginFault::cppThrow, TestPluginCall::setParameter);
        EXPECT_FALSE(plugin->setParameter(0, 0.5F));
        callsAtCrash = gain_.callCount(crashed);
        EXPECT_TRUE(plugin->close());
    }
    EXPECT_EQ(gain_.liveInstances(), before + 1);
    EXPECT_EQ(gain_.callCount(crashed), callsAtCrash);
}

// The audio thread's first guarded calls take its guard record from the
// pool made at start-up: neither a call nor a recovered fault allocates.
TEST_F(GuardedCallTest, GuardedCallsOnANewAudioThreadAllocateNothing)
{
    std::unique_ptr<GuardedVstPlugin> healthy = openGain();
    std::unique_ptr<GuardedVstPlugin> faulting = openGain();
    gain_.setFault(faulting->effect(), TestPluginFault::nullWrite, TestPluginCall::processReplacing);
    std::vector<float> left(64), right(64), outLeft(64), outRight(64);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    int64_t allocations = -1;
    int64_t frees = -1;
    bool healthyAnswer = false;
    bool faultingAnswer = true;
    std::thread audio([&] {
        setAudioThreadIdentity(std::this_thread::get_id());
        {
            AllocationCountingScope scope;
            healthyAnswer = healthy->processReplacing(inputs, outputs, 64);
            faultingAnswer = faulting->processReplacing(inputs, outputs, 64);
            allocations = scope.allocations();
            frees = scope.frees();
        }
        setAudioThreadIdentity(std::thread::id());
    });
    audio.join();
    EXPECT_TRUE(healthyAnswer);
    EXPECT_FALSE(faultingAnswer);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
}

using GuardedCallDeathTest = GuardedCallTest;

using testsupport::DiesOfFault;
using testsupport::faultReport;

// A fault outside any guarded call is not swallowed: the process dies of it,
// whether the faulting code is the program's or a plug-in's called without
// the guard. So does a fault signal sent from outside during a guarded call.
TEST_F(GuardedCallDeathTest, FaultsOutsideGuardedCallsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VstFaultGuard::install();
            volatile int* volatile target = nullptr;
            *target = 1;
        },
        DiesOfFault(SIGSEGV), faultReport);
    EXPECT_EXIT(
        {
            std::unique_ptr<GuardedVstPlugin> plugin = openGain();
            gain_.setFault(plugin->effect(), TestPluginFault::divideByZero, TestPluginCall::getParameter);
            plugin->effect()->getParameter(plugin->effect(), 0);
        },
        DiesOfFault(SIGFPE), faultReport);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's handler, which ours passes a signal sent from outside on "
                    "to, does not end the process for a signal that no access raised";
#endif
    EXPECT_EXIT(
        {
            std::unique_ptr<GuardedVstPlugin> plugin = openGain();
            VstFaultGuard::Frame frame;
            VstFaultGuard::run([] { ::raise(SIGSEGV); }, frame);
        },
        DiesOfFault(SIGSEGV), faultReport);
}

// A whole program run can load a faulting test plug-in: the switch comes
// from the environment when no test set one.
TEST(TestPluginFaultSwitchDeathTest, TheEnvironmentSetsTheSwitchForTheEntryPoint)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("VELMORA_TEST_PLUGIN_FAULT", "2:0", 1);
            setGuiThreadIdentity(std::this_thread::get_id());
            TestPluginLibrary synth(VELMORA_TEST_SYNTH_PLUGIN);
            GuardedVstPlugin plugin(synth.path(), synth.entry());
            const bool answer = plugin.callEntryPoint();
            const bool divided = plugin.crashRecord().exceptionRecord.code == kVstFaultIntegerDivideByZero;
            std::exit(!answer && divided && plugin.effect() == nullptr ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace

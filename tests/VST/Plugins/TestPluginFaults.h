#pragma once

// The fault switches every test plug-in carries, and how tests set them. A
// switch names a fault and the call it strikes in; the plug-in then commits
// that fault the next time the call runs (and every time after).
//
// Setting a switch: the exported function velmoraTestPluginSetFault (found
// with dlsym) sets it for one instance, or with a null effect for the
// instances made from then on (and for the entry point itself); the
// environment variable VELMORA_TEST_PLUGIN_FAULT="fault:call[:opcode]"
// (numbers as below) is read by the entry point when no default was set, so
// that a whole program run can load a faulting plug-in.

#include <cstdint>

enum class TestPluginFault : int32_t
{
    none = 0,
    // Writes through a null pointer (SIGSEGV).
    nullWrite = 1,
    // Integer division by zero (SIGFPE).
    divideByZero = 2,
    // Throws a std::runtime_error out of the call.
    cppThrow = 3,
    // Writes quiet NaNs to every output (getParameter answers NaN); not a
    // fault the guard sees.
    nanOutput = 4,
    // Loops for ever.
    endlessLoop = 5,
    // Unmasks the invalid-operation trap and makes a NaN (SIGFPE).
    floatTrap = 6,
    // Executes an undefined instruction (SIGILL).
    illegalInstruction = 7,
    // Recurses until the stack runs out (SIGSEGV on the guard page, handled
    // on the alternate signal stack).
    stackOverflow = 8,
};

enum class TestPluginCall : int32_t
{
    entryPoint = 0,
    // Every dispatcher opcode, or only the one the switch names.
    dispatcher = 1,
    process = 2,
    processReplacing = 3,
    setParameter = 4,
    getParameter = 5,
};

struct TestPluginFaultSwitch
{
    TestPluginFault fault = TestPluginFault::none;
    TestPluginCall call = TestPluginCall::dispatcher;
    // For the dispatcher: the opcode that faults, or -1 for any.
    int32_t opcode = -1;
};

struct AEffect;

// Exported by every test plug-in.
using TestPluginSetFaultProc = void (*)(AEffect* effect, TestPluginFaultSwitch faultSwitch);
constexpr const char* kTestPluginSetFaultSymbol = "velmoraTestPluginSetFault";
// Exported by every test plug-in: how many calls reached the instance.
using TestPluginCallCountProc = int64_t (*)(AEffect* effect);
constexpr const char* kTestPluginCallCountSymbol = "velmoraTestPluginCallCount";
// Exported by every test plug-in: how many of its instances are open (made
// by the entry point and not yet closed).
using TestPluginLiveInstancesProc = int64_t (*)();
constexpr const char* kTestPluginLiveInstancesSymbol = "velmoraTestPluginLiveInstances";

#pragma once

// What the call-logging test plug-in records of what the host gives it, read
// by tests through the exported velmoraTestLoggingPluginLog.

#include "VST/VstAbi.h"

#include <cstdint>

struct TestPluginLog
{
    static constexpr int32_t maxBlocks = 1024;
    static constexpr int32_t maxEvents = 4096;
    static constexpr std::size_t textLength = 256;

    // The host's answers inside the entry point, before the plug-in object
    // was handed over (asked with the plug-in's own object).
    intptr_t entryVersion = 0;
    intptr_t entryWantMidi = 0;
    intptr_t entrySampleRate = 0;
    intptr_t entryBlockSize = 0;
    intptr_t entryCurrentProcessLevel = 0;
    char entryDirectory[textLength] = {};

    // The answers while the host opens it (effOpen).
    intptr_t openDynamicPins = 0;
    intptr_t openVendorAnswer = 0;
    char openVendor[textLength] = {};
    char openProduct[textLength] = {};
    intptr_t openVendorVersion = 0;
    intptr_t openNumAutomatable = 0;
    intptr_t openReplaceOrAccumulate = 0;

    // One entry per processReplacing call.
    int32_t blockCount = 0;
    int32_t frames[maxBlocks] = {};
    bool timeAnswered[maxBlocks] = {};
    VstTimeInfo time[maxBlocks] = {};
    // audioMasterPinConnected for inputs 0, 1 and outputs 0, 1.
    intptr_t inputPins[maxBlocks][2] = {};
    intptr_t outputPins[maxBlocks][2] = {};
    intptr_t processLevel[maxBlocks] = {};
    // The SSE control and status register as the host handed the block over.
    uint32_t sseControl[maxBlocks] = {};

    // Every MIDI event delivered (effProcessEvents), with the index of the
    // block it was delivered for (the block that followed it).
    int32_t eventCount = 0;
    VstMidiEvent events[maxEvents] = {};
    int32_t eventBlock[maxEvents] = {};
    int32_t processEventsCalls = 0;
};

using TestPluginLogProc = const TestPluginLog* (*)(AEffect* effect);
constexpr const char* kTestPluginLogSymbol = "velmoraTestLoggingPluginLog";

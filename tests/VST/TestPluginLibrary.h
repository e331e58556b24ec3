#pragma once

#include "Portable/Foundation/PortableFilePath.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/Plugins/TestPluginLog.h"
#include "VST/VstPluginModule.h"
#include "Win32/SharedLibraryHandle.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>
#include <string>

// One of our test plug-ins, loaded, with the test-only functions it exports.
class TestPluginLibrary
{
public:
    explicit TestPluginLibrary(std::string path)
        : path_(std::move(path)),
          library_(SharedLibraryHandle::load(PortableFilePath(path_, PortableFilePath::NATIVE_PATH)))
    {
        if (library_.isNull())
            return;
        entry_ = findVstEntryPoint(library_);
        setFault_ = reinterpret_cast<TestPluginSetFaultProc>(
            ::dlsym(library_.moduleHandle(), kTestPluginSetFaultSymbol));
        callCount_ = reinterpret_cast<TestPluginCallCountProc>(
            ::dlsym(library_.moduleHandle(), kTestPluginCallCountSymbol));
        liveInstances_ = reinterpret_cast<TestPluginLiveInstancesProc>(
            ::dlsym(library_.moduleHandle(), kTestPluginLiveInstancesSymbol));
        log_ = reinterpret_cast<TestPluginLogProc>(::dlsym(library_.moduleHandle(), kTestPluginLogSymbol));
    }

    bool isLoaded() const { return !library_.isNull() && entry_ != nullptr && setFault_ != nullptr; }
    const std::string& path() const { return path_; }
    const SharedLibraryHandle& library() const { return library_; }
    VstEntryPoint entry() const { return entry_; }

    // For the instances made from now on and for the entry point (null
    // effect), or for one instance.
    void setFault(AEffect* effect, TestPluginFault fault, TestPluginCall call, int32_t opcode = -1) const
    {
        setFault_(effect, TestPluginFaultSwitch{fault, call, opcode});
    }
    int64_t callCount(AEffect* effect) const { return callCount_(effect); }
    // The library's instances that are open (made and not closed).
    int64_t liveInstances() const { return liveInstances_ != nullptr ? liveInstances_() : -1; }
    const TestPluginLog* log(AEffect* effect) const { return log_ != nullptr ? log_(effect) : nullptr; }

    // A new guarded instance whose entry point has run (effect set).
    std::unique_ptr<GuardedVstPlugin> instantiate() const
    {
        auto plugin = std::make_unique<GuardedVstPlugin>(path_, entry_);
        EXPECT_TRUE(plugin->callEntryPoint());
        EXPECT_NE(plugin->effect(), nullptr);
        return plugin;
    }

private:
    std::string path_;
    SharedLibraryHandle library_;
    VstEntryPoint entry_ = nullptr;
    TestPluginSetFaultProc setFault_ = nullptr;
    TestPluginCallCountProc callCount_ = nullptr;
    TestPluginLiveInstancesProc liveInstances_ = nullptr;
    TestPluginLogProc log_ = nullptr;
};

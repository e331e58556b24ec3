// What the editor test plug-in takes from a test besides its VST calls: its
// shape before an instance is made, a fault armed on one dispatcher opcode,
// and its vendor-specific commands. The plug-in is already loaded by the
// instance the test made, so it is looked up, never loaded again.
#pragma once

#include "VST/Plugins/TestPluginFaults.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstSP.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <cstdint>

namespace editorplugin {

using ConfigureProc = void (*)(int32_t parameters, int32_t programs, int32_t flags);

inline void configureEditorPlugin(int32_t parameters, int32_t programs, int32_t flags)
{
    void* handle = dlopen(VELMORA_TEST_EDITOR_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto configure = reinterpret_cast<ConfigureProc>(dlsym(handle, "velmoraEditorPluginConfigure"));
    ASSERT_NE(configure, nullptr);
    configure(parameters, programs, flags);
    dlclose(handle);
}

inline void setFault(AEffect* effect, TestPluginFault fault, int32_t opcode)
{
    void* handle = dlopen(VELMORA_TEST_EDITOR_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setFaultProc = reinterpret_cast<TestPluginSetFaultProc>(dlsym(handle, kTestPluginSetFaultSymbol));
    ASSERT_NE(setFaultProc, nullptr);
    setFaultProc(effect, TestPluginFaultSwitch{fault, TestPluginCall::dispatcher, opcode});
    dlclose(handle);
}

// One of the editor plug-in's vendor-specific commands.
inline intptr_t pluginCommand(VstSP& sp, int32_t command, intptr_t value = 0, const char* text = nullptr)
{
    intptr_t result = 0;
    sp.plugin().dispatcher(result, effVendorSpecific, command, value, const_cast<char*>(text), 0.0F);
    return result;
}

} // namespace editorplugin

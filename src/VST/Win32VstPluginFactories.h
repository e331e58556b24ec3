#pragma once

#include <memory>

// The registry of the VST plug-ins found at start-up: for each plug-in a
// contraption builder, an editor builder and a help-topic alias, all removed
// again when the registry goes. One per run, owned by the application
// object.
//
// The plug-in folder scan and its registrations are not built yet: the
// registry registers no plug-in, so the palette lists the program's own
// contraptions only. GUI thread.
class Win32VstPluginFactories
{
public:
    ~Win32VstPluginFactories();

    Win32VstPluginFactories(const Win32VstPluginFactories&) = delete;
    Win32VstPluginFactories& operator=(const Win32VstPluginFactories&) = delete;

private:
    friend std::unique_ptr<Win32VstPluginFactories> createWin32VstPluginFactories();
    Win32VstPluginFactories();
};

// The registry, with every plug-in found registered. Whatever the scan
// throws reaches the caller, with nothing left registered.
std::unique_ptr<Win32VstPluginFactories> createWin32VstPluginFactories();

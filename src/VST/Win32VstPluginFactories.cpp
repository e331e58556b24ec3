#include "VST/Win32VstPluginFactories.h"

Win32VstPluginFactories::Win32VstPluginFactories() = default;

Win32VstPluginFactories::~Win32VstPluginFactories() = default;

std::unique_ptr<Win32VstPluginFactories> createWin32VstPluginFactories()
{
    return std::unique_ptr<Win32VstPluginFactories>(new Win32VstPluginFactories());
}

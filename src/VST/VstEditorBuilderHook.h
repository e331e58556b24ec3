#pragma once

#include <cstdint>
#include <string>

class VstSP;

// The plug-in registry registers an editor builder for every plug-in it
// finds, but the editor forms live in the GUI layer, which this library may
// not include. The GUI installs a hook before the application core starts
// (and so before the scan), and the registry calls it: once per plug-in id
// found, and once to remove them all when the registry goes. Without a hook
// the plug-ins get no editor builder.
//
// GUI thread only (the scan and the registry's destruction run there).
class VstEditorBuilderHook
{
public:
    virtual ~VstEditorBuilderHook() = default;

    // Registers the editor builder of the plug-in type id (its short name,
    // e.g. "Delay?type=vst"), which is also the editor's full name.
    virtual void registerVstEditorBuilder(const std::string& id) = 0;
    // Removes every editor builder registered through the hook, the last
    // first; builders the editor registry no longer holds are skipped.
    virtual void unregisterVstEditorBuilders() = 0;
    // The plug-in asked for an editor of this size (audioMasterSizeWindow):
    // 1 when its open editor took the size, 0 when none is open.
    virtual intptr_t resizeVstEditor(VstSP& /*contraption*/, int32_t /*width*/, int32_t /*height*/) { return 0; }
};

// Installs the hook (not owned; null removes it). It must outlive every
// plug-in registry created while it is installed.
void setVstEditorBuilderHook(VstEditorBuilderHook* hook);
VstEditorBuilderHook* vstEditorBuilderHook();

// Pass to the installed hook; nothing without one.
void registerVstEditorBuilder(const std::string& id);
void unregisterVstEditorBuilders();
// The installed hook's answer; 0 without one.
intptr_t resizeVstEditor(VstSP& contraption, int32_t width, int32_t height);

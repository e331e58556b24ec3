/*
 * Keeps one installed hook in a plain, unlocked pointer and forwards the registry's and plug-ins'
 * requests to it.
 */
#include "VST/VstEditorBuilderHook.h"

namespace {

VstEditorBuilderHook* installedHook = nullptr;

} // namespace

void setVstEditorBuilderHook(VstEditorBuilderHook* hook)
{
    installedHook = hook;
}

VstEditorBuilderHook* vstEditorBuilderHook()
{
    return installedHook;
}

void registerVstEditorBuilder(const std::string& id)
{
    if (installedHook != nullptr)
        installedHook->registerVstEditorBuilder(id);
}

void unregisterVstEditorBuilders()
{
    if (installedHook != nullptr)
        installedHook->unregisterVstEditorBuilders();
}

intptr_t resizeVstEditor(VstSP& contraption, int32_t width, int32_t height)
{
    // A hook also answers 0 when no editor is open, so callers cannot tell the two cases apart.
    return installedHook != nullptr ? installedHook->resizeVstEditor(contraption, width, height) : 0;
}

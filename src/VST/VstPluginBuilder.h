#pragma once

#include "Portable/Foundation/Constructor.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "VST/VstPluginModule.h"

#include <string>

class VstSP;

// The contraption builder of one plug-in type found by the scan, registered
// under the type's id ("<name>?type=vst") with its palette name. Nothing of
// the plug-in is loaded until the first contraption is built; from then on
// the type's module record (class info) keeps the library loaded while any
// instance lives, and further instances take another reference to it
// instead of loading it again. When the last instance goes the module
// record goes with it, tells the builder, and the next contraption loads the
// library anew.
//
// GUI thread only.
template <>
class ConstructorImpl<SignalProcessor, VstSP, ConstructorSignature<SignalProcessor>::Type> final
    : public Constructor<SignalProcessor>,
      public VstClassInfoDeletionListener
{
public:
    // fullName: category, '.', id; dllPath: the plug-in's file.
    ConstructorImpl(std::string fullName, std::string dllPath);
    // Detaches from a module record that is still alive, so that it does
    // not call back into a destroyed builder.
    ~ConstructorImpl() override;

    // A new VstSP owned by the caller, or null when the library cannot be
    // loaded, has no entry point ("VSTPluginMain", "main", "Main" in this
    // order), or the plug-in cannot be opened (see createVstEffect).
    SignalProcessor* create(ContraptionContext* context) override;

    void vstClassInfoDeleted(VstClassInfo& classInfo) override;

    const std::string& dllPath() const { return dllPath_; }
    // The folder of the plug-in's file, without a trailing '/'; empty when
    // the path has no '/' after its first character.
    const std::string& dllFolder() const { return dllFolder_; }
    // The type's module record while an instance exists; null otherwise.
    VstPluginModule* classInfo() const { return classInfo_; }

private:
    std::string dllPath_;
    std::string dllFolder_;
    VstPluginModule* classInfo_ = nullptr;
};

using VstPluginBuilder = ConstructorImpl<SignalProcessor, VstSP, ConstructorSignature<SignalProcessor>::Type>;

#pragma once

// Plug-in contraptions in tests: a contraption builder for one plug-in file,
// registered in the contraption factory the way the plug-in scan registers
// its builders, so that a patch creates, saves and reloads the contraption
// by its type name like any other.

#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "VST/GuardedVstPlugin.h"
#include "VST/VstPluginModule.h"
#include "VST/VstSP.h"
#include "VST/VstThreadKind.h"
#include "Win32/SharedLibraryHandle.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace vsptest {

class TestPluginBuilder : public Constructor<SignalProcessor>, public VstClassInfoDeletionListener
{
public:
    // fullName: the palette name ("Plugins.Name"); path: the .so file.
    TestPluginBuilder(const std::string& fullName, const std::string& path)
        : Constructor<SignalProcessor>(fullName), path_(path)
    {
        setGuiThreadIdentity(std::this_thread::get_id());
        library_ = SharedLibraryHandle::load(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        if (library_.isNull())
            throw std::runtime_error("cannot load " + path);
        entryPoint_ = reinterpret_cast<VstEntryPoint>(dlsym(library_.moduleHandle(), "VSTPluginMain"));
        if (entryPoint_ == nullptr)
            entryPoint_ = reinterpret_cast<VstEntryPoint>(dlsym(library_.moduleHandle(), "main"));
        if (entryPoint_ == nullptr)
            throw std::runtime_error("no entry point in " + path);
        registration_ = std::make_unique<BuilderRegistration<SignalProcessor>>(this);
    }

    ~TestPluginBuilder() override
    {
        unregisterContraptionBuilderQuietly(registration_.get());
        if (module_ != nullptr)
            module_->classInfo().setDeletionListener(nullptr);
    }

    SignalProcessor* create(ContraptionContext* context) override
    {
        const std::string folder = path_.substr(0, path_.rfind('/'));
        return createVstEffect(shortName(), context, library_, entryPoint_, module_, this, path_, folder);
    }

    void vstClassInfoDeleted(VstClassInfo&) override { module_ = nullptr; }

    VstPluginModule* module() const { return module_; }
    int32_t index() const { return registration_->index; }

private:
    std::string path_;
    SharedLibraryHandle library_;
    VstEntryPoint entryPoint_ = nullptr;
    VstPluginModule* module_ = nullptr;
    std::unique_ptr<BuilderRegistration<SignalProcessor>> registration_;
};

// Reads the plug-in's own answer to one of the state plug-in's
// vendor-specific commands.
inline intptr_t vendorCall(VstSP& sp, int32_t command, intptr_t value = 0, float opt = 0.0f)
{
    intptr_t result = 0;
    sp.plugin().dispatcher(result, effVendorSpecific, command, value, nullptr, opt);
    return result;
}

// The counts plug-in's hook that sets the counts its next instance states
// (parameters, programs, inputs, outputs); the builder has loaded it.
using CountsPluginConfigure = void (*)(int32_t, int32_t, int32_t, int32_t);
inline CountsPluginConfigure countsPluginConfigure(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    auto configure = reinterpret_cast<CountsPluginConfigure>(dlsym(handle, "velmoraCountsPluginConfigure"));
    dlclose(handle);
    return configure;
}

} // namespace vsptest

#include "VST/VstPluginBuilder.h"

#include "Portable/Foundation/PortableFilePath.h"
#include "VST/VstSP.h"
#include "Win32/SharedLibraryHandle.h"

#include <dlfcn.h>

namespace {

// The instance's entry point: the module's own lookup, then the third
// spelling that the scan accepts as well.
VstEntryPoint entryPointOf(const SharedLibraryHandle& library)
{
    if (VstEntryPoint entry = findVstEntryPoint(library))
        return entry;
    if (void* symbol = ::dlsym(library.moduleHandle(), "Main"))
        return reinterpret_cast<VstEntryPoint>(symbol);
    return nullptr;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

VstPluginBuilder::ConstructorImpl(std::string fullName, std::string dllPath)
    : Constructor<SignalProcessor>(std::move(fullName)), dllPath_(std::move(dllPath)),
      dllFolder_(folderOf(dllPath_))
{
}

VstPluginBuilder::~ConstructorImpl()
{
    if (classInfo_ != nullptr)
        classInfo_->classInfo().setDeletionListener(nullptr);
}

SignalProcessor* VstPluginBuilder::create(ContraptionContext* context)
{
    // This step's own reference to the library; released on every way out,
    // so a library that produced no instance is unloaded again here.
    SharedLibraryHandle library;
    VstEntryPoint entry = nullptr;
    if (classInfo_ != nullptr) {
        library = classInfo_->addRef();
        entry = classInfo_->classInfo().entryPoint();
    } else {
        library = SharedLibraryHandle::load(PortableFilePath(dllPath_, PortableFilePath::NATIVE_PATH));
        if (library.isNull())
            return nullptr;
        entry = entryPointOf(library);
    }
    if (entry == nullptr)
        return nullptr;
    return createVstEffect(shortName(), context, library, entry, classInfo_, this, dllPath_, dllFolder_);
}

void VstPluginBuilder::vstClassInfoDeleted(VstClassInfo& classInfo)
{
    static_cast<void>(classInfo);
    classInfo_ = nullptr;
}

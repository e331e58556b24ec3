/*
 * Looks up a plug-in's entry point and keeps what the instances of one type share, for as long as
 * the module's reference count is above zero. create fills the class info by asking the first
 * instance for its parameters, then hands it to a new module. The last release deletes the module,
 * and the class info's destructor tells the listener before it lets go of the library.
 */
#include "VST/VstPluginModule.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyTraits.h"
#include "Portable/Property/PropertyUnit.h"
#include "VST/GuardedVstPlugin.h"
#include "Win32/Win32Process.h"

#include <dlfcn.h>

VstEntryPoint findVstEntryPoint(const SharedLibraryHandle& library)
{
    void* module = library.moduleHandle();
    if (module == nullptr)
        return nullptr;
    for (const char* name : {"VSTPluginMain", "main"}) {
        // The order decides when a library defines both names: "VSTPluginMain" wins.
        if (void* symbol = ::dlsym(module, name))
            return reinterpret_cast<VstEntryPoint>(symbol);
    }
    return nullptr;
}

VstClassInfo::VstClassInfo(std::string typeName, const SharedLibraryHandle& library, VstEntryPoint entryPoint,
                           VstClassInfoDeletionListener* deletionListener, GuardedVstPlugin& firstInstance)
    : typeName_(std::move(typeName)), library_(library), entryPoint_(entryPoint),
      deletionListener_(deletionListener), vstVersion_(firstInstance.vstVersion()),
      usesProgramChunks_(firstInstance.effect() != nullptr &&
                         (firstInstance.effect()->flags & effFlagsProgramChunks) != 0)
{
    // Without an effect the type simply has no parameters, and usesProgramChunks_ is false as
    // well.
    const int32_t count = firstInstance.effect() != nullptr ? firstInstance.effect()->numParams : 0;
    const uint32_t flags = usesProgramChunks_ ? PropertyTraits::notPresettable : 0;
    const ForeignCallFloatingPointState floatingPointState;
    for (int32_t index = 0; index < count; ++index) {
        // Each name has its own allocation, so the character pointer passed to the traits below
        // stays valid when the vector grows.
        parameterNames_.push_back(std::make_unique<std::string>(firstInstance.parameterName(index)));
        parameterTraits_.push_back(std::make_unique<ScalarPropertyTraits>(
            parameterNames_.back()->c_str(), flags, 0.0, 1.0, &noUnit, &linearScale));
        parameterTraits_.back()->setRunTimeIndex(index);
        parameterIndexByName_.emplace(*parameterNames_.back(), index);
    }
}

VstClassInfo::~VstClassInfo()
{
    // Told first, while the members are still intact. The builder drops its pointer here, so its
    // next create loads the library again instead of using this object.
    if (deletionListener_ != nullptr)
        deletionListener_->vstClassInfoDeleted(*this);
    parameterIndexByName_.clear();
    // Goes before the names, because the traits were built on their character pointers.
    parameterTraits_.clear();
    parameterNames_.clear();
    library_.release();
}

ScalarPropertyTraits& VstClassInfo::parameterTraits(int32_t index) const
{
    VL_ASSERT(index >= 0 && index < parameterCount());
    return *parameterTraits_[static_cast<std::size_t>(index)];
}

int32_t VstClassInfo::parameterIndex(const std::string& name) const
{
    const auto found = parameterIndexByName_.find(name);
    // Callers must test for -1 before passing the result to parameterTraits, which asserts a valid
    // index.
    return found == parameterIndexByName_.end() ? -1 : found->second;
}

VstPluginModule* VstPluginModule::create(const std::string& typeName, const SharedLibraryHandle& library,
                                         VstEntryPoint entryPoint,
                                         VstClassInfoDeletionListener* deletionListener,
                                         GuardedVstPlugin& firstInstance)
{
    // The class info is complete before the module exists: a crash while it
    // names the parameters leaves no module behind, and the listener is not
    // told of a class info it never saw (it is set after the build).
    auto classInfo = std::make_unique<VstClassInfo>(typeName, library, entryPoint, nullptr, firstInstance);
    classInfo->setDeletionListener(deletionListener);
    return new VstPluginModule(std::move(classInfo));
}

void VstPluginModule::release()
{
    VL_ASSERT(referenceCount_ > 0);
    // The object may be gone after this, so nothing here may touch a member afterwards, nor may a
    // caller use the module once it has given up its own reference.
    if (--referenceCount_ == 0)
        delete this;
}

#pragma once

#include "VST/VstAbi.h"
#include "Win32/SharedLibraryHandle.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GuardedVstPlugin;
class ScalarPropertyTraits;
class VstClassInfo;

// The plug-in's entry point in a loaded library: "VSTPluginMain", else
// "main"; null when it has neither. Looking up runs no code of the library.
VstEntryPoint findVstEntryPoint(const SharedLibraryHandle& library);

// Told when a class info is destroyed (the plug-in's contraption builder,
// which keeps a non-owning pointer to the module and must forget it).
class VstClassInfoDeletionListener
{
public:
    virtual void vstClassInfoDeleted(VstClassInfo& classInfo) = 0;

protected:
    ~VstClassInfoDeletionListener() = default;
};

// What every instance of one plug-in type shares: its type name, the loaded
// library, the entry point, and the parameter descriptors built from the
// first instance. GUI thread only.
class VstClassInfo
{
public:
    // Builds the descriptors from the opened first instance: one per
    // parameter, named as GuardedVstPlugin::parameterName says, range 0..1,
    // no unit, linear scale, not presettable when the plug-in keeps its state
    // in chunks. A crash of the instance while naming throws
    // VstPluginCrashException (the partly built info is destroyed).
    VstClassInfo(std::string typeName, const SharedLibraryHandle& library, VstEntryPoint entryPoint,
                 VstClassInfoDeletionListener* deletionListener, GuardedVstPlugin& firstInstance);
    // Tells the deletion listener first, then frees the descriptors and
    // releases the library reference (which unloads it at the last one).
    ~VstClassInfo();

    VstClassInfo(const VstClassInfo&) = delete;
    VstClassInfo& operator=(const VstClassInfo&) = delete;

    const std::string& typeName() const { return typeName_; }
    const SharedLibraryHandle& library() const { return library_; }
    VstEntryPoint entryPoint() const { return entryPoint_; }
    VstClassInfoDeletionListener* deletionListener() const { return deletionListener_; }
    // A builder destroyed before the module detaches itself here.
    void setDeletionListener(VstClassInfoDeletionListener* listener) { deletionListener_ = listener; }
    int32_t vstVersion() const { return vstVersion_; }
    bool usesProgramChunks() const { return usesProgramChunks_; }

    // The descriptors in index order; their names stay as they were at load
    // time for the life of the class info.
    int32_t parameterCount() const { return static_cast<int32_t>(parameterTraits_.size()); }
    ScalarPropertyTraits& parameterTraits(int32_t index) const;
    // The index of the parameter with this name (byte-wise; the first of
    // equal names), or -1.
    int32_t parameterIndex(const std::string& name) const;

private:
    std::string typeName_;
    SharedLibraryHandle library_;
    VstEntryPoint entryPoint_;
    VstClassInfoDeletionListener* deletionListener_;
    int32_t vstVersion_;
    bool usesProgramChunks_;
    // Each descriptor keeps its name by pointer: the names live here, beside
    // the descriptors, and go with them.
    std::vector<std::unique_ptr<std::string>> parameterNames_;
    std::vector<std::unique_ptr<ScalarPropertyTraits>> parameterTraits_;
    std::map<std::string, int32_t> parameterIndexByName_;
};

// The record shared by all live instances of one plug-in type, counted by
// hand: each instance's property table holds one reference, and
// createVstEffect one more while it builds an instance. The count is a plain
// integer: references are taken and given back on the GUI thread only.
class VstPluginModule
{
public:
    // A module with count 1 and a class info built from the first instance
    // (see VstClassInfo). A crash while building throws
    // VstPluginCrashException and leaves nothing behind.
    static VstPluginModule* create(const std::string& typeName, const SharedLibraryHandle& library,
                                   VstEntryPoint entryPoint, VstClassInfoDeletionListener* deletionListener,
                                   GuardedVstPlugin& firstInstance);

    VstPluginModule(const VstPluginModule&) = delete;
    VstPluginModule& operator=(const VstPluginModule&) = delete;

    // Takes one more counted reference to the module.
    void retain() { ++referenceCount_; }
    // Gives one back; the last one destroys the class info and the module.
    void release();
    int32_t referenceCount() const { return referenceCount_; }

    // A new counted reference to the module's library (the library's count
    // goes up, the module's does not).
    SharedLibraryHandle addRef() const { return classInfo_->library(); }

    VstClassInfo& classInfo() const { return *classInfo_; }

private:
    explicit VstPluginModule(std::unique_ptr<VstClassInfo> classInfo) : classInfo_(std::move(classInfo)) {}
    ~VstPluginModule() = default;

    int32_t referenceCount_ = 1;
    std::unique_ptr<VstClassInfo> classInfo_;
};

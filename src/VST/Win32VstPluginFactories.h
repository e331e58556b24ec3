#pragma once

#include "Portable/Foundation/Factory.h"
#include "VST/VstPluginBuilder.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One shared object found by the folder walk.
struct CandidateDll
{
    // The folder holding it, without a trailing '/'.
    std::string folder;
    // Its file name, ".so" included.
    std::string fileName;
    // The palette category of its folder: "VST Plugins", then "." and the
    // sanitised name of every subfolder level below the plug-in folder.
    std::string category;
    // The low 32 bits of its size.
    uint32_t size = 0;
    // Its last-write time (st_mtim) in nanoseconds since the epoch.
    uint64_t lastWriteTime = 0;
};

// The registry of the VST plug-ins found at start-up. Creating it walks the
// plug-in folder (vstPluginsFolder) and every folder below it, decides for
// each shared object ("*.so") whether it is a VST 2 plug-in, from the plug-in
// cache when the file is unchanged and else from its dynamic symbols (no
// plug-in code runs), rewrites the cache, and registers for each plug-in:
// a contraption builder under its id "<sanitised base name>?type=vst" in the
// category of its folder; an editor builder through the editor-builder hook;
// and a help-topic alias to the page "VST_Plugins". Destroying it removes
// all of them again. One per run, owned by the application object, which
// destroys it after the document, so no plug-in contraption outlives its
// builder.
//
// While it scans it reports its detail lines ("Collecting file names",
// "Reading cache", "Scanning plugin:" with the file's base name, "Writing
// cache") and sub-progress (k / (n + 1) after the k-th of n files) to the
// installed start-up progress receiver.
//
// GUI thread only.
class Win32VstPluginFactories
{
public:
    ~Win32VstPluginFactories();

    Win32VstPluginFactories(const Win32VstPluginFactories&) = delete;
    Win32VstPluginFactories& operator=(const Win32VstPluginFactories&) = delete;

    // The ids registered, in registration order.
    const std::vector<std::string>& pluginIds() const { return helpAliasIds_; }

    // Removes every registration and scans the plug-in folder again (the
    // user's request to refresh the plug-ins list).
    void rescan();

private:
    friend std::unique_ptr<Win32VstPluginFactories> createWin32VstPluginFactories();
    friend void registerVstPluginFactory(Win32VstPluginFactories& factories, const std::string& dllPath,
                                         const std::string& category, const std::string& baseName);
    // A builder and its registration (declared after it, so it goes first).
    struct Registration
    {
        std::unique_ptr<VstPluginBuilder> builder;
        std::unique_ptr<BuilderRegistration<SignalProcessor>> registration;
    };

    Win32VstPluginFactories();

    void registerAll();
    void unregisterAll();
    // Appends the shared objects of the folder tree to candidateDlls_: the
    // subfolders' first, then the folder's own, each in byte-wise order of
    // the names, so that of two files with one id the same one always wins.
    // Links are followed; a folder already walked (the same device and inode,
    // also through a link cycle) is not entered again.
    void collectPluginDlls(const std::string& folder, const std::string& category);

    std::vector<Registration> builderRegistrations_;
    // The ids of the plug-ins registered: the keys of their help-topic
    // aliases and the names of their editor builders.
    std::vector<std::string> helpAliasIds_;
    // Filled and emptied within one scan.
    std::vector<CandidateDll> candidateDlls_;
    std::set<std::pair<dev_t, ino_t>> visitedFolders_;
};

// The registry, with every plug-in found registered. Whatever the scan
// throws (exhausted memory) reaches the caller, with nothing left registered.
std::unique_ptr<Win32VstPluginFactories> createWin32VstPluginFactories();

// Registers one plug-in: its id is made from baseName; when a contraption
// builder of that id is already registered, nothing happens (the first file
// of an id wins, without a message).
void registerVstPluginFactory(Win32VstPluginFactories& factories, const std::string& dllPath,
                              const std::string& category, const std::string& baseName);

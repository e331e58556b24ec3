/*
 * Turns the shared objects below the plug-in folder into registered plug-in builders. A scan first
 * collects candidate files, then settles each one from the old cache or by looking at its exports,
 * and registers those that are plug-ins. The new cache is built only from files met in this scan,
 * so entries of vanished files drop out. Construction and rescan share registerAll, and
 * unregisterAll takes everything back, including what an interrupted scan left half done.
 */
#include "VST/Win32VstPluginFactories.h"

#include "Portable/Application/ContraptionHelpTopics.h"
#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Interfaces/StartupProgress.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "VST/VstEditorBuilderHook.h"
#include "VST/VstPluginCache.h"
#include "VST/VstPluginExports.h"
#include "Win32/DialogDirectories.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view pluginExtension = ".so";

bool hasPluginExtension(const std::string& name)
{
    // The size test comes first because a shorter name would make the subtraction wrap and substr
    // throw.
    return name.size() >= pluginExtension.size() &&
           std::string_view(name).substr(name.size() - pluginExtension.size()) == pluginExtension;
}

// The names in a folder but "." and "..", in byte-wise order; empty when it
// cannot be listed.
std::vector<std::string> sortedEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(directory);
    // readdir gives no fixed order, and the order decides which of two files with the same id is
    // registered.
    std::sort(names.begin(), names.end());
    return names;
}

uint64_t nanoseconds(const timespec& time)
{
    // For example, 1 second and 5 nanoseconds give 1000000005.
    return static_cast<uint64_t>(time.tv_sec) * 1000000000ULL + static_cast<uint64_t>(time.tv_nsec);
}

std::string withoutTrailingSlashes(std::string folder)
{
    // Keeps a lone "/": "/a//" becomes "/a", but the root does not become empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

Win32VstPluginFactories::Win32VstPluginFactories()
{
    try {
        // A constructor that throws gets no destructor call, so the registrations made so far have
        // to be removed here.
        registerAll();
    } catch (...) {
        unregisterAll();
        throw;
    }
}

Win32VstPluginFactories::~Win32VstPluginFactories()
{
    unregisterAll();
}

void Win32VstPluginFactories::registerAll()
{
    VL_ASSERT_MSG(candidateDlls_.empty(), "candidateDlls_.empty()");

    reportStartupDetail("Collecting file names");
    // A walk that ended in an exception may have left entries, and its folders would be skipped as
    // already walked.
    visitedFolders_.clear();
    collectPluginDlls(withoutTrailingSlashes(vstPluginsFolder()), "VST Plugins");
    visitedFolders_.clear();

    reportStartupDetail("Reading cache");
    VstPluginCache oldCache;
    VstPluginCache newCache;
    readVstPluginCache(oldCache);

    // The extra 1 avoids dividing by zero without files and leaves a last step for writing the
    // cache: 3 files report 0.25, 0.5 and 0.75.
    const float step = 1.0f / static_cast<float>(candidateDlls_.size() + 1);
    float progress = 0.0f;
    for (const CandidateDll& candidate : candidateDlls_) {
        const std::string path = candidate.folder + "/" + candidate.fileName;
        const std::string baseName =
            candidate.fileName.substr(0, candidate.fileName.size() - pluginExtension.size());
        bool isPlugin = false;
        if (const VstPluginCacheEntry* known =
                lookupVstPluginCacheEntry(oldCache, path, candidate.size, candidate.lastWriteTime)) {
            storeVstPluginCacheEntry(newCache, *known);
            isPlugin = known->isPlugin;
        } else {
            reportStartupDetail("Scanning plugin:", baseName);
            isPlugin = dllExportsVstEntryPoint(path);
            // Files that are not plug-ins are stored as well, so they are not scanned again while
            // unchanged.
            storeVstPluginCacheEntry(newCache, {path, candidate.size, candidate.lastWriteTime, isPlugin});
        }
        if (isPlugin)
            registerVstPluginFactory(*this, path, candidate.category, baseName);
        progress += step;
        reportStartupSubProgress(progress);
    }

    reportStartupDetail("Writing cache");
    writeVstPluginCache(newCache);
    candidateDlls_.clear();
}

void Win32VstPluginFactories::rescan()
{
    // Must come first: ids still registered would make registerVstPluginFactory pass over their
    // files.
    unregisterAll();
    registerAll();
}

void Win32VstPluginFactories::unregisterAll()
{
    // Builders before the ids: each editor builder's name is an id.
    while (!builderRegistrations_.empty()) {
        Registration& last = builderRegistrations_.back();
        // Null when an exception struck between adding the entry and registering its builder.
        if (last.registration != nullptr)
            unregisterContraptionBuilderQuietly(last.registration.get());
        builderRegistrations_.pop_back();
    }
    unregisterVstEditorBuilders();
    const auto& aliases = helpTopicAliases();
    while (!helpAliasIds_.empty()) {
        // An id is noted before its alias is registered, so after a failure the last one may have
        // no alias to remove.
        if (aliases.find(helpAliasIds_.back()) != aliases.end())
            unregisterHelpTopicAlias(helpAliasIds_.back());
        helpAliasIds_.pop_back();
    }
    candidateDlls_.clear();
}

void Win32VstPluginFactories::collectPluginDlls(const std::string& folder, const std::string& category)
{
    struct stat status
    {
    };
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        !visitedFolders_.emplace(status.st_dev, status.st_ino).second)
        return;

    std::vector<std::string> folders;
    std::vector<CandidateDll> files;
    // Each entry is looked at through links: a link to a folder is walked
    // like the folder, a link to a plug-in is that plug-in; a dangling link
    // is nothing.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    for (std::string& name : sortedEntries(folder)) {
        if (::stat((prefix + name).c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            folders.push_back(std::move(name));
        } else if (S_ISREG(status.st_mode) && hasPluginExtension(name)) {
            // The size is cut to 32 bits, so a file of 4 GiB and 10 bytes is recorded as 10; the
            // write time is compared along with it.
            files.push_back({folder, std::move(name), category, static_cast<uint32_t>(status.st_size),
                             nanoseconds(status.st_mtim)});
        }
    }
    for (const std::string& name : folders)
        collectPluginDlls(prefix + name, category + "." + sanitizeIdentifier(name));
    // Appended only after the recursion, so with equal ids a file in a subfolder wins over one in
    // the folder itself.
    candidateDlls_.insert(candidateDlls_.end(), std::make_move_iterator(files.begin()),
                          std::make_move_iterator(files.end()));
}

std::unique_ptr<Win32VstPluginFactories> createWin32VstPluginFactories()
{
    return std::unique_ptr<Win32VstPluginFactories>(new Win32VstPluginFactories());
}

void registerVstPluginFactory(Win32VstPluginFactories& factories, const std::string& dllPath,
                              const std::string& category, const std::string& baseName)
{
    // The folder plays no part in the id, so equal base names in different folders collide.
    const std::string id = sanitizeIdentifier(baseName) + "?type=vst";
    if (Factory<SignalProcessor>::instance().containsBuilder(id.c_str()))
        return;

    // The entry joins the list before it is filled, so that unregisterAll can find it if a later
    // step throws.
    Win32VstPluginFactories::Registration& added = factories.builderRegistrations_.emplace_back();
    added.builder = std::make_unique<VstPluginBuilder>(category + "." + id, dllPath);
    // Registers the builder under its short name, the id.
    added.registration = std::make_unique<BuilderRegistration<SignalProcessor>>(added.builder.get());
    factories.helpAliasIds_.push_back(id);
    registerVstEditorBuilder(id);
    registerHelpTopicAlias(id, "VST_Plugins");
}

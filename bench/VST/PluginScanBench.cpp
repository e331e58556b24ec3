// The start-up plug-in scan over a folder of 500 plug-ins (hard links to
// Debian's dpf-plugins-vst under 500 names, 20 to a subfolder), timed as the
// program runs it: createWin32VstPluginFactories, which walks the folder,
// decides each file, registers the plug-ins and writes the cache, and the
// registry's destruction.
//
// - Cold: no cache file, so every file is mapped and its dynamic symbols
//   read; beside `readelf --dyn-syms -W` over the same 500 files in one
//   process (its output read and parsed). Target: the scan takes at most as
//   long as readelf (ratio <= 1).
// - Warm: the cache of the previous scan is there and no file changed, so
//   the scan only walks and reads the cache; beside
//   `find FOLDER -name '*.so' -printf '%s %T@\n'`, which walks the same tree
//   and stats every file. Target: at most twice find's time.
//
// Before anything is timed, the cold and the warm scan must both register
// all 500 plug-ins, and readelf must list an entry point in every file and
// find must list every file; otherwise the run ends with status 1. Each
// round times the four in turn (interleaved); the figures are medians of
// the rounds' wall-clock times.

#include "Portable/Interfaces/StartupProgress.h"
#include "Support/Median.h"
#include "VST/Win32VstPluginFactories.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Settings/Win32Registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int pluginCount = 500;
constexpr int rounds = 9;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "plugin scan bench: %s\n", why.c_str());
    std::exit(1);
}

// Runs a shell command, returns its standard output.
std::string run(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        fail("cannot run " + command);
    std::string text;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, got);
    if (::pclose(pipe) != 0)
        fail(command + " failed");
    return text;
}

// How many files readelf's listing shows with a defined global or weak
// function named as an entry point.
int readelfPlugins(const std::string& listing)
{
    int plugins = 0;
    bool inFile = false;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (line.rfind("File: ", 0) == 0) {
            inFile = true;
            continue;
        }
        if (!inFile || line.find("FUNC") == std::string::npos || line.find(" UND ") != std::string::npos)
            continue;
        const bool named =
            line.ends_with(" VSTPluginMain") || line.ends_with(" main") || line.ends_with(" Main");
        const bool exported =
            line.find(" GLOBAL ") != std::string::npos || line.find(" WEAK ") != std::string::npos;
        if (named && exported) {
            ++plugins;
            inFile = false;
        }
    }
    return plugins;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

using benchstats::median;

struct Bench
{
    std::string root;
    std::string plugins;
    std::string cacheFile;
    std::string fileList;

    Bench()
    {
        std::string pattern = (fs::temp_directory_path() / "velmora-scan-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("cannot make a temporary folder");
        root = pattern;
        plugins = root + "/plugins";
        fs::create_directories(root + "/settings");
        fs::create_directories(root + "/data");
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        Win32Registry::setSettingsFolder(root + "/settings");

        std::vector<fs::path> sources;
        for (const auto& entry : fs::recursive_directory_iterator("/usr/lib/vst"))
            if (entry.is_regular_file() && entry.path().extension() == ".so")
                sources.push_back(entry.path());
        std::sort(sources.begin(), sources.end());
        if (sources.empty())
            fail("no plug-ins in /usr/lib/vst (install dpf-plugins-vst: scripts/setup.sh)");
        for (int i = 0; i < pluginCount; ++i) {
            const fs::path& source = sources[static_cast<std::size_t>(i) % sources.size()];
            const std::string folder = plugins + "/Group" + std::to_string(i / 20);
            fs::create_directories(folder);
            const std::string target = folder + "/P" + std::to_string(i) + "-" + source.filename().string();
            std::error_code error;
            fs::create_hard_link(source, target, error);
            if (error)
                fs::copy_file(source, target);
            fileList += " '" + target + "'";
        }
        setVstPluginsFolder(plugins.c_str());
        cacheFile = root + "/data/Velmora/Velmora/vstplugins.cache";
    }
    ~Bench()
    {
        Win32Registry::setSettingsFolder(std::string());
        fs::remove_all(root);
    }

    // One scan as the program makes it; the number of plug-ins registered.
    std::size_t scan(bool cold, double& elapsed) const
    {
        if (cold)
            fs::remove(cacheFile);
        const Clock::time_point start = Clock::now();
        std::size_t registered = 0;
        {
            auto factories = createWin32VstPluginFactories();
            registered = factories->pluginIds().size();
        }
        elapsed = seconds(Clock::now() - start);
        return registered;
    }

    std::string readelf(double& elapsed) const
    {
        const Clock::time_point start = Clock::now();
        std::string listing = run("readelf --dyn-syms -W" + fileList);
        elapsed = seconds(Clock::now() - start);
        return listing;
    }

    std::string find(double& elapsed) const
    {
        const Clock::time_point start = Clock::now();
        std::string listing = run("find '" + plugins + "' -name '*.so' -printf '%s %T@\\n'");
        elapsed = seconds(Clock::now() - start);
        return listing;
    }
};

} // namespace

int main()
{
    const Bench bench;
    double elapsed = 0.0;

    // Checks before timing.
    if (bench.scan(true, elapsed) != pluginCount)
        fail("the cold scan did not register every plug-in");
    if (bench.scan(false, elapsed) != pluginCount)
        fail("the warm scan did not register every plug-in");
    if (readelfPlugins(bench.readelf(elapsed)) != pluginCount)
        fail("readelf does not list an entry point in every file");
    const std::string listed = bench.find(elapsed);
    if (std::count(listed.begin(), listed.end(), '\n') != pluginCount)
        fail("find does not list every file");

    std::vector<double> cold, readelf, warm, find;
    for (int round = 0; round < rounds; ++round) {
        bench.scan(true, elapsed);
        cold.push_back(elapsed);
        bench.readelf(elapsed);
        readelf.push_back(elapsed);
        bench.scan(false, elapsed);
        warm.push_back(elapsed);
        bench.find(elapsed);
        find.push_back(elapsed);
    }
    const double coldRatio = median(cold) / median(readelf);
    const double warmRatio = median(warm) / median(find);
    std::printf("plug-in scan of %d plug-ins, medians of %d interleaved rounds (wall clock)\n", pluginCount,
                rounds);
    std::printf(
        "  cold scan            %8.2f ms   readelf --dyn-syms -W  %8.2f ms   ratio %.2f (target <= 1) %s\n",
        1e3 * median(cold), 1e3 * median(readelf), coldRatio, coldRatio <= 1.0 ? "met" : "NOT MET");
    std::printf(
        "  warm scan (cache)    %8.2f ms   find -printf           %8.2f ms   ratio %.2f (target <= 2) %s\n",
        1e3 * median(warm), 1e3 * median(find), warmRatio, warmRatio <= 2.0 ? "met" : "NOT MET");
    return 0;
}

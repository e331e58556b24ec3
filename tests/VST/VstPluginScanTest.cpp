#include "VST/Win32VstPluginFactories.h"

#include "Portable/Application/ContraptionHelpTopics.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Interfaces/StartupProgress.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Support/TestSourceFiles.h"
#include "VST/VstEditorBuilderHook.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstPluginBuilder.h"
#include "VST/VstPluginDataFolder.h"
#include "VST/VstSP.h"
#include "VST/VstThreadKind.h"
#include "Win32/DialogDirectories.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The plug-in scan over real folders of real plug-ins (copies of our test
// plug-ins), with the settings, the data folder and the cache in scratch
// folders.

namespace {

namespace fs = std::filesystem;

// What the scan tells the start-up progress receiver.
class RecordingProgress final : public StartupProgress
{
public:
    void showStartupMessage(const std::string& text, double) override
    {
        details.push_back("message " + text);
    }
    void showStartupDetail(const std::string& first, const std::string& second) override
    {
        details.push_back(second.empty() ? first : first + " " + second);
    }
    void setStartupSubProgress(double fraction) override { fractions.push_back(fraction); }

    std::vector<std::string> details;
    std::vector<double> fractions;
};

// The editor side of the registry as the GUI would install it, keeping the
// ids it is given.
class RecordingEditorHook final : public VstEditorBuilderHook
{
public:
    void registerVstEditorBuilder(const std::string& id) override { ids.push_back(id); }
    void unregisterVstEditorBuilders() override
    {
        removals.push_back(ids);
        ids.clear();
    }

    std::vector<std::string> ids;
    std::vector<std::vector<std::string>> removals;
};

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many lines of this process's memory map name the file.
int mappedLines(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            ++count;
    return count;
}

class VstPluginScanTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        setGuiThreadIdentity(std::this_thread::get_id());
        VstFaultGuard::install();
        plugins_ = scratch_.file("plugins");
        fs::create_directory(plugins_);
        setVstPluginsFolder(plugins_.c_str());
        setStartupProgress(&progress_);
        setVstEditorBuilderHook(&editors_);
    }

    void TearDown() override
    {
        setVstEditorBuilderHook(nullptr);
        setStartupProgress(nullptr);
        SettingsFolderFixture::TearDown();
    }

    // Copies a plug-in to a path below the plug-in folder, making folders.
    void put(const std::string& relative, const char* source) const
    {
        const fs::path target = fs::path(plugins_) / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target);
    }

    static std::string fullNameOf(const std::string& id)
    {
        return Factory<SignalProcessor>::builderNamed(id.c_str())->constructor->fullName();
    }

    static VstPluginBuilder& builderOf(const std::string& id)
    {
        auto* builder =
            dynamic_cast<VstPluginBuilder*>(Factory<SignalProcessor>::builderNamed(id.c_str())->constructor);
        if (builder == nullptr)
            throw std::runtime_error(id + " has no plug-in builder");
        return *builder;
    }

    // The cache file as Python reads it: "flag path" per line.
    std::string cacheListing() const
    {
        return testsupport::runPythonPeer(testsupport::testSourceFile("VST", "plugin_cache.py") + " check '" +
                                          data_.cacheFile() + "'");
    }

    testsupport::ScratchFolder scratch_{"vst-scan"};
    ScratchDataFolder data_;
    std::string plugins_;
    RecordingProgress progress_;
    RecordingEditorHook editors_;
};

TEST_F(VstPluginScanTest, PluginsAreNamedByFolderAndFileAndTheFirstOfAnIdWins)
{
    put("Delay.so", VELMORA_TEST_GAIN_PLUGIN);
    put("FX/Delay.so", VELMORA_TEST_MIDI_EFFECT_PLUGIN);
    put("My Synth.1.so", VELMORA_TEST_GAIN_PLUGIN);
    put("Synths/Analog/My Synth 2.so", VELMORA_TEST_GAIN_PLUGIN);
    put("Sub.so/Inner.so", VELMORA_TEST_GAIN_PLUGIN);
    put("Capital.so", VELMORA_TEST_ENTRY_CAPITALISED_PLUGIN);
    put("Upper.so", VELMORA_TEST_ENTRY_UPPER_PLUGIN);
    put("Lower.so", VELMORA_TEST_ENTRY_LOWER_PLUGIN);
    put("Gain.so.txt", VELMORA_TEST_GAIN_PLUGIN);
    std::ofstream(plugins_ + "/Text.so") << "no shared object\n";
    std::ofstream(plugins_ + "/Empty.so").close();

    const int32_t countBefore = Factory<SignalProcessor>::instance().builderCount();
    auto factories = createWin32VstPluginFactories();

    const struct
    {
        const char* id;
        const char* fullName;
        const char* file;
    } expected[] = {
        // Subfolders first, in byte-wise order, then the folder's own files.
        {"Delay?type=vst", "VST Plugins.FX.Delay?type=vst", "FX/Delay.so"},
        {"Inner?type=vst", "VST Plugins.Sub_so.Inner?type=vst", "Sub.so/Inner.so"},
        {"My_Synth_2?type=vst", "VST Plugins.Synths.Analog.My_Synth_2?type=vst",
         "Synths/Analog/My Synth 2.so"},
        {"Capital?type=vst", "VST Plugins.Capital?type=vst", "Capital.so"},
        {"My_Synth_1?type=vst", "VST Plugins.My_Synth_1?type=vst", "My Synth.1.so"},
    };
    std::vector<std::string> ids;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        ids.emplace_back(e.id);
        ASSERT_TRUE(Factory<SignalProcessor>::instance().containsBuilder(e.id));
        EXPECT_EQ(fullNameOf(e.id), e.fullName);
        EXPECT_EQ(builderOf(e.id).dllPath(), plugins_ + "/" + e.file);
        EXPECT_EQ(builderOf(e.id).dllFolder(), fs::path(plugins_ + "/" + e.file).parent_path().string());
        EXPECT_EQ(helpTopicForContraptionClass(e.id), "VST_Plugins");
        // Appended after the program's own builders, in walk order.
        EXPECT_EQ(Factory<SignalProcessor>::indexOf(e.id),
                  countBefore + static_cast<int32_t>(ids.size()) - 1);
    }
    EXPECT_EQ(factories->pluginIds(), ids);
    EXPECT_EQ(editors_.ids, ids);
    EXPECT_EQ(Factory<SignalProcessor>::instance().builderCount(), countBefore + 5);
    for (const char* refused :
         {"Upper?type=vst", "Lower?type=vst", "Text?type=vst", "Empty?type=vst", "Gain?type=vst"})
        EXPECT_FALSE(Factory<SignalProcessor>::instance().containsBuilder(refused)) << refused;

    // The cache holds every candidate, the one left out for its id too.
    const std::string p = plugins_ + "/";
    EXPECT_EQ(cacheListing(), "1 " + p + "Capital.so\n1 " + p + "Delay.so\n0 " + p + "Empty.so\n1 " + p +
                                  "FX/Delay.so\n0 " + p + "Lower.so\n1 " + p + "My Synth.1.so\n1 " + p +
                                  "Sub.so/Inner.so\n1 " + p + "Synths/Analog/My Synth 2.so\n0 " + p +
                                  "Text.so\n0 " + p + "Upper.so\n");

    factories.reset();
    EXPECT_EQ(Factory<SignalProcessor>::instance().builderCount(), countBefore);
    for (const auto& e : expected) {
        EXPECT_FALSE(Factory<SignalProcessor>::instance().containsBuilder(e.id)) << e.id;
        EXPECT_EQ(helpTopicForContraptionClass(e.id), e.id);
    }
    ASSERT_EQ(editors_.removals.size(), 1u);
    EXPECT_EQ(editors_.removals[0], ids);
}

// Links are followed, a cycle ends, a folder reached twice is walked once
// (first in walk order), and a dangling link is nothing. Three candidates
// give the progress 1/4, 2/4, 3/4.
TEST_F(VstPluginScanTest, LinksAndACycleAreWalkedOnceWithTheProgressPerFile)
{
    put("A/Gain.so", VELMORA_TEST_GAIN_PLUGIN);
    fs::create_directory_symlink(plugins_, plugins_ + "/A/Back");
    fs::create_directory_symlink(plugins_ + "/A", plugins_ + "/B");
    const std::string outside = scratch_.file("outside");
    fs::create_directories(outside + "/folder");
    fs::copy_file(VELMORA_TEST_MIDI_EFFECT_PLUGIN, outside + "/folder/Reverb.so");
    fs::copy_file(VELMORA_TEST_GAIN_PLUGIN, outside + "/Chorus.so");
    fs::create_directory_symlink(outside + "/folder", plugins_ + "/Extra");
    fs::create_symlink(outside + "/Chorus.so", plugins_ + "/Linked.so");
    fs::create_symlink(outside + "/Missing.so", plugins_ + "/Dangling.so");

    auto factories = createWin32VstPluginFactories();
    EXPECT_EQ(factories->pluginIds(),
              (std::vector<std::string>{"Gain?type=vst", "Reverb?type=vst", "Linked?type=vst"}));
    EXPECT_EQ(fullNameOf("Gain?type=vst"), "VST Plugins.A.Gain?type=vst");
    EXPECT_EQ(fullNameOf("Reverb?type=vst"), "VST Plugins.Extra.Reverb?type=vst");
    EXPECT_EQ(builderOf("Reverb?type=vst").dllPath(), plugins_ + "/Extra/Reverb.so");
    EXPECT_EQ(fullNameOf("Linked?type=vst"), "VST Plugins.Linked?type=vst");
    EXPECT_EQ(progress_.fractions, (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_EQ(progress_.details, (std::vector<std::string>{"Collecting file names", "Reading cache",
                                                           "Scanning plugin: Gain", "Scanning plugin: Reverb",
                                                           "Scanning plugin: Linked", "Writing cache"}));
    const std::string firstCache = contentsOf(data_.cacheFile());
    EXPECT_EQ(cacheListing(), "1 " + plugins_ + "/A/Gain.so\n1 " + plugins_ + "/Extra/Reverb.so\n1 " +
                                  plugins_ + "/Linked.so\n");

    // The next start decides everything from the cache and writes the same
    // file again.
    factories.reset();
    progress_ = RecordingProgress();
    factories = createWin32VstPluginFactories();
    EXPECT_EQ(factories->pluginIds().size(), 3u);
    EXPECT_EQ(progress_.details,
              (std::vector<std::string>{"Collecting file names", "Reading cache", "Writing cache"}));
    EXPECT_EQ(progress_.fractions, (std::vector<double>{0.25, 0.5, 0.75}));
    const std::string copy = scratch_.file("first.cache");
    std::ofstream(copy, std::ios::binary) << firstCache;
    EXPECT_EQ(std::system(("cmp -s '" + copy + "' '" + data_.cacheFile() + "'").c_str()), 0)
        << "two scans of an unchanged folder write the same file";
}

// A file whose time moved is read again and its line rewritten; a file that
// went has no line; a file the cache wrongly calls a plug-in stays one
// while it is unchanged (the cache is trusted).
TEST_F(VstPluginScanTest, TheCacheDecidesUnchangedFilesOnly)
{
    put("Gain.so", VELMORA_TEST_GAIN_PLUGIN);
    put("Synth.so", VELMORA_TEST_GAIN_PLUGIN);
    put("Upper.so", VELMORA_TEST_ENTRY_UPPER_PLUGIN);
    createWin32VstPluginFactories().reset();

    // The same size, another time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (plugins_ + "/Gain.so").c_str(), times, 0), 0);
    fs::remove(plugins_ + "/Synth.so");
    // Say Upper.so is a plug-in, with its real size and time.
    std::string cache = contentsOf(data_.cacheFile());
    const std::string upperLine = plugins_ + "/Upper.so|";
    const std::size_t at = cache.find(upperLine);
    ASSERT_NE(at, std::string::npos);
    const std::size_t flag = cache.find('\n', at) - 1;
    ASSERT_EQ(cache[flag], '0');
    cache[flag] = '1';
    std::ofstream(data_.cacheFile(), std::ios::binary | std::ios::trunc) << cache;

    progress_ = RecordingProgress();
    auto factories = createWin32VstPluginFactories();
    EXPECT_EQ(progress_.details, (std::vector<std::string>{"Collecting file names", "Reading cache",
                                                           "Scanning plugin: Gain", "Writing cache"}));
    EXPECT_EQ(factories->pluginIds(), (std::vector<std::string>{"Gain?type=vst", "Upper?type=vst"}));
    // Python compares each line with the file's own size and time.
    EXPECT_EQ(cacheListing(), "1 " + plugins_ + "/Gain.so\n1 " + plugins_ + "/Upper.so\n");
    EXPECT_NE(contentsOf(data_.cacheFile()).find("|1600000000123456789|1\n"), std::string::npos);
}

TEST_F(VstPluginScanTest, AMissingPluginFolderGivesNoPluginsAndAnEmptyCache)
{
    put("Gain.so", VELMORA_TEST_GAIN_PLUGIN);
    createWin32VstPluginFactories().reset();
    ASSERT_FALSE(contentsOf(data_.cacheFile()).empty());
    fs::remove_all(plugins_);
    progress_ = RecordingProgress();
    auto factories = createWin32VstPluginFactories();
    EXPECT_TRUE(factories->pluginIds().empty());
    EXPECT_TRUE(progress_.fractions.empty());
    EXPECT_TRUE(fs::exists(data_.cacheFile()));
    EXPECT_EQ(contentsOf(data_.cacheFile()), "");
}

// Two contraptions of one type share one load of the library; when both
// have gone it is unloaded, and the next one loads it again with a new
// class info.
TEST_F(VstPluginScanTest, TwoInstancesShareOneLoadOfTheLibrary)
{
    put("Gain.so", VELMORA_TEST_GAIN_PLUGIN);
    put("Capital.so", VELMORA_TEST_ENTRY_CAPITALISED_PLUGIN);
    auto factories = createWin32VstPluginFactories();
    const std::string path = plugins_ + "/Gain.so";
    VstPluginBuilder& builder = builderOf("Gain?type=vst");
    EXPECT_EQ(mappedLines(path), 0) << "the scan loads nothing";
    EXPECT_EQ(builder.classInfo(), nullptr);

    VLPatch patch;
    const int32_t index = Factory<SignalProcessor>::indexOf("Gain?type=vst");
    std::unique_ptr<SignalProcessor> first(Factory<SignalProcessor>::create(index, &patch));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->typeName(), "Gain?type=vst");
    const int loadedLines = mappedLines(path);
    EXPECT_GT(loadedLines, 0);
    VstPluginModule* module = builder.classInfo();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->referenceCount(), 1);

    std::unique_ptr<SignalProcessor> second(Factory<SignalProcessor>::create(index, &patch));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(builder.classInfo(), module);
    EXPECT_EQ(module->referenceCount(), 2);
    EXPECT_EQ(mappedLines(path), loadedLines) << "the second instance maps nothing more";

    first.reset();
    EXPECT_EQ(mappedLines(path), loadedLines);
    second.reset();
    EXPECT_EQ(builder.classInfo(), nullptr);
    EXPECT_EQ(mappedLines(path), 0) << "the last instance unloads the library";

    std::unique_ptr<SignalProcessor> third(Factory<SignalProcessor>::create(index, &patch));
    ASSERT_NE(third, nullptr);
    EXPECT_NE(builder.classInfo(), nullptr);
    EXPECT_EQ(builder.classInfo()->referenceCount(), 1);
    EXPECT_EQ(mappedLines(path), loadedLines);

    // The entry point spelt "Main" builds too.
    std::unique_ptr<SignalProcessor> capital(
        Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("Capital?type=vst"), &patch));
    EXPECT_NE(capital, nullptr);
}

// A registered file that is no loadable plug-in builds nothing, and stays
// unloaded.
TEST_F(VstPluginScanTest, ALibraryThatCannotBeLoadedBuildsNothing)
{
    put("Gain.so", VELMORA_TEST_GAIN_PLUGIN);
    auto factories = createWin32VstPluginFactories();
    // Cut short after the scan: the cache and the builder still name it.
    fs::resize_file(plugins_ + "/Gain.so", 100);
    VLPatch patch;
    EXPECT_EQ(Factory<SignalProcessor>::create(Factory<SignalProcessor>::indexOf("Gain?type=vst"), &patch),
              nullptr);
    EXPECT_EQ(builderOf("Gain?type=vst").classInfo(), nullptr);
    EXPECT_EQ(mappedLines(plugins_ + "/Gain.so"), 0);
}

} // namespace

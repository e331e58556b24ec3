#include "VST/VstPluginCache.h"

#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Support/TestSourceFiles.h"
#include "VST/VstPluginDataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The plug-in cache file: files made by Python read back as the format says,
// and files the program writes read by Python.

namespace {

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a text makes when parsed from a buffer that ends where the text ends.
VstPluginCache parseExactly(const std::string& text)
{
    auto buffer = std::make_unique<char[]>(text.size() + (text.empty() ? 1 : 0));
    std::copy(text.begin(), text.end(), buffer.get());
    VstPluginCache cache;
    parseVstPluginCacheText(std::string_view(buffer.get(), text.size()), cache);
    return cache;
}

std::vector<VstPluginCacheEntry> entriesOf(const VstPluginCache& cache)
{
    std::vector<VstPluginCacheEntry> entries;
    for (const auto& [path, entry] : cache) {
        EXPECT_EQ(path, entry.path);
        entries.push_back(entry);
    }
    return entries;
}

class VstPluginCacheTest : public ::testing::Test
{
protected:
    ScratchDataFolder data_;
};

TEST_F(VstPluginCacheTest, FilesMadeByPythonReadAsTheFormatSays)
{
    testsupport::ScratchFolder cases("vst-cache-cases");
    testsupport::runPythonPeer(testsupport::testSourceFile("VST", "plugin_cache.py") + " cases '" +
                               cases.path() + "'");
    const uint32_t all32 = 0xFFFFFFFFu;
    const uint64_t all64 = ~uint64_t(0);
    const std::vector<VstPluginCacheEntry> ab = {{"/p/a.so", 10, 20, true}, {"/p/b.so", 11, 21, false}};
    const struct
    {
        const char* name;
        std::vector<VstPluginCacheEntry> entries;
    } cases_[] = {
        {"plain", ab},
        {"no-final-line-feed", ab},
        {"crlf", ab},
        {"blank-crlf-lines-between", ab},
        {"flag-two", {{"/p/a.so", 10, 20, false}}},
        {"blank-lines-only", {}},
        {"lines-without-bars-only", {}},
        {"line-without-bar-joins-the-next", {{"/p/a.so\n/p/b.so", 11, 21, true}}},
        {"duplicate-path", {{"/p/a.so", 10, 20, true}}},
        {"numbers-not-converting", {{"/p/b.so", 11, 21, true}}},
        {"bar-in-path", {{"/p/c.so", 12, 22, true}}},
        {"sizes-as-bit-patterns", {{"/p/a.so", all32, all64, true}, {"/p/b.so", all32, all64 - 1, true}}},
        {"damaged-tail", {{"/p/a.so", 10, 20, true}}},
        {"cut-after-bar", {{"/p/a.so", 10, 20, true}}},
        {"spaces-before-numbers", {{"/p/a.so", 10, 20, true}}},
        {"empty", {}},
    };
    std::filesystem::create_directories(data_.programFolder());
    for (const auto& c : cases_) {
        SCOPED_TRACE(c.name);
        const std::string text = fileText(cases.file(std::string(c.name) + ".cache"));
        EXPECT_EQ(entriesOf(parseExactly(text)), c.entries);
        // The same through the file in its place; an old content goes first.
        std::filesystem::copy_file(cases.file(std::string(c.name) + ".cache"), data_.cacheFile(),
                                   std::filesystem::copy_options::overwrite_existing);
        VstPluginCache cache{{"/old.so", {"/old.so", 1, 2, true}}};
        readVstPluginCache(cache);
        EXPECT_EQ(entriesOf(cache), c.entries);
    }
}

// A file cut anywhere keeps exactly the lines that are whole before the cut
// (a line cut after its flag is whole without its line feed; one cut inside
// its numbers no longer converts), and the reader never looks past the end.
TEST_F(VstPluginCacheTest, EveryPrefixOfAFileReadsInsideItsBounds)
{
    const std::string text = "/p/a.so|10|20|1\n/p/b b.so|4294967295|1702000000123456789|0\n/p/c.so|12|22|1\n";
    const VstPluginCache whole = parseExactly(text);
    ASSERT_EQ(whole.size(), 3u);
    for (std::size_t length = 0; length <= text.size(); ++length) {
        SCOPED_TRACE(length);
        VstPluginCache expected;
        for (std::size_t lineEnd = text.find('\n'), lineStart = 0; lineEnd != std::string::npos;
             lineStart = lineEnd + 1, lineEnd = text.find('\n', lineStart)) {
            if (lineEnd <= length) {
                const std::string path = text.substr(lineStart, text.find('|', lineStart) - lineStart);
                expected.emplace(path, whole.at(path));
            }
        }
        EXPECT_EQ(parseExactly(text.substr(0, length)), expected);
    }
}

TEST_F(VstPluginCacheTest, LookUpNeedsPathSizeAndTimeAndStoringKeepsTheFirst)
{
    VstPluginCache cache;
    storeVstPluginCacheEntry(cache, {"/p/a.so", 10, 20, true});
    storeVstPluginCacheEntry(cache, {"/p/a.so", 11, 21, false});
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.at("/p/a.so"), (VstPluginCacheEntry{"/p/a.so", 10, 20, true}));

    const struct
    {
        const char* path;
        uint32_t size;
        uint64_t time;
        bool found;
    } lookups[] = {
        {"/p/a.so", 10, 20, true},   {"/p/a.so", 10, 21, false}, // the time moved, the size did not
        {"/p/a.so", 11, 20, false},  {"/p/A.so", 10, 20, false}, // another spelling is another file
        {"/p/a.so ", 10, 20, false},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.path);
        const VstPluginCacheEntry* entry = lookupVstPluginCacheEntry(cache, l.path, l.size, l.time);
        EXPECT_EQ(entry != nullptr, l.found);
        if (entry != nullptr) {
            EXPECT_TRUE(entry->isPlugin);
        }
    }
}

// Written files are read by Python (form, order, and each line against the
// file it names) and by the program itself.
TEST_F(VstPluginCacheTest, WrittenFilesReadBackInPythonAndHere)
{
    testsupport::ScratchFolder plugins("vst-cache-files");
    VstPluginCache cache;
    const struct
    {
        const char* name;
        bool isPlugin;
    } files[] = {{"b.so", true}, {"a.so", false}, {"Z z.so", true}, {"\xc3\xa9t\xc3\xa9.so", true}};
    for (const auto& f : files) {
        const std::string path = plugins.file(f.name);
        std::ofstream(path) << "some bytes of " << f.name;
        struct stat status
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        storeVstPluginCacheEntry(
            cache,
            {path, static_cast<uint32_t>(status.st_size),
             uint64_t(status.st_mtim.tv_sec) * 1000000000u + uint64_t(status.st_mtim.tv_nsec), f.isPlugin});
    }
    // Paths that could not be read back are left out of the file.
    for (const char* odd : {"/p/bar|in.so", "/p/line\nfeed.so", "/p/carriage\rreturn.so"})
        storeVstPluginCacheEntry(cache, {odd, 1, 2, true});

    EXPECT_TRUE(vstPluginCachePath().isEmpty()) << "reading does not create the folder";
    writeVstPluginCache(cache);
    ASSERT_TRUE(std::filesystem::exists(data_.cacheFile()));
    EXPECT_EQ(vstPluginCachePath().toNativePath(), data_.cacheFile());
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_.programFolder()),
                            std::filesystem::directory_iterator()),
              1);

    const std::string listed = testsupport::runPythonPeer(
        testsupport::testSourceFile("VST", "plugin_cache.py") + " check '" + data_.cacheFile() + "'");
    std::string expected;
    for (const auto& [path, entry] : cache)
        if (path.find_first_of("|\r\n") == std::string::npos)
            expected += std::string(entry.isPlugin ? "1 " : "0 ") + path + "\n";
    EXPECT_EQ(listed, expected);

    VstPluginCache reread;
    readVstPluginCache(reread);
    for (const char* odd : {"/p/bar|in.so", "/p/line\nfeed.so", "/p/carriage\rreturn.so"})
        cache.erase(odd);
    EXPECT_EQ(reread, cache);
}

TEST_F(VstPluginCacheTest, AMissingFolderOrFileGivesAnEmptyCache)
{
    VstPluginCache cache{{"/old.so", {"/old.so", 1, 2, true}}};
    readVstPluginCache(cache);
    EXPECT_TRUE(cache.empty());
    EXPECT_FALSE(std::filesystem::exists(data_.programFolder()));
    std::filesystem::create_directories(data_.programFolder());
    cache = {{"/old.so", {"/old.so", 1, 2, true}}};
    readVstPluginCache(cache);
    EXPECT_TRUE(cache.empty());
}

} // namespace

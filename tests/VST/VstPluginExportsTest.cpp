#include "VST/VstPluginExports.h"

#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Support/TestSourceFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// The scan's export check against the files themselves: our own test
// plug-ins, Debian's packaged plug-ins and libraries judged by binutils' nm,
// copies changed by Python, and broken files.

namespace {

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files that `nm -D --defined-only` (one run over all of them) shows
// with a global (T) or weak (W) text symbol named as an entry point.
std::set<std::string> filesNmNamesAnEntryPointIn(const std::vector<std::string>& paths)
{
    std::string command = "nm -D --defined-only -A";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    command += " 2>/dev/null";
    std::set<std::string> found;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr)
        return found;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // "path:address type name"
        std::istringstream fields(line);
        std::string located, type, name;
        if (!(fields >> located >> type >> name) || (type != "T" && type != "W"))
            continue;
        if (name == "VSTPluginMain" || name == "main" || name == "Main")
            found.insert(located.substr(0, located.rfind(':')));
    }
    ::pclose(pipe);
    return found;
}

TEST(VstPluginExportsTest, OurTestPluginsAreJudgedByTheirEntryPointsName)
{
    const struct
    {
        const char* path;
        bool isPlugin;
    } cases[] = {
        {VELMORA_TEST_GAIN_PLUGIN, true},              // "VSTPluginMain"
        {VELMORA_TEST_MIDI_EFFECT_PLUGIN, true},       // "main"
        {VELMORA_TEST_ENTRY_CAPITALISED_PLUGIN, true}, // "Main"
        {VELMORA_TEST_ENTRY_UPPER_PLUGIN, false},      // "MAIN"
        {VELMORA_TEST_ENTRY_LOWER_PLUGIN, false},      // "vstpluginmain"
    };
    std::vector<std::string> paths;
    for (const auto& c : cases)
        paths.emplace_back(c.path);
    const std::set<std::string> nmSays = filesNmNamesAnEntryPointIn(paths);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dllExportsVstEntryPoint(c.path), c.isPlugin);
        EXPECT_EQ(nmSays.count(c.path) == 1, c.isPlugin) << "the peer disagrees with the table";
    }
}

// Every shared object of Debian's dpf-plugins-vst (in its subfolders too),
// and a few system libraries that are no plug-ins, as nm sees them.
TEST(VstPluginExportsTest, DebiansSharedObjectsAreJudgedAsNmSeesThem)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/lib/vst", error))
        if (entry.is_regular_file() && entry.path().extension() == ".so")
            paths.push_back(entry.path().string());
    ASSERT_GE(paths.size(), 10u) << "dpf-plugins-vst is installed by scripts/setup.sh";
    for (const char* library :
         {"/usr/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libjack.so.0"})
        if (std::filesystem::exists(library))
            paths.emplace_back(library);
    const std::set<std::string> nmSays = filesNmNamesAnEntryPointIn(paths);
    EXPECT_GE(nmSays.size(), 10u) << "the Debian plug-ins export an entry point";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(dllExportsVstEntryPoint(path), nmSays.count(path) == 1);
    }
}

class VstPluginExportsFileTest : public ::testing::Test
{
protected:
    testsupport::ScratchFolder folder_{"vst-exports"};
};

// Copies of real plug-ins with one field of the published layout changed by
// Python.
TEST_F(VstPluginExportsFileTest, CopiesChangedByPythonAreJudgedByTheChange)
{
    const std::string script = testsupport::testSourceFile("VST", "elf_patch.py");
    const struct
    {
        const char* change;
        bool isPlugin;
    } cases[] = {
        {"unchanged", true},
        {"class32", false},
        {"big-endian", false},
        {"other-machine", false},
        {"executable", false},
        {"relocatable", false},
        {"section-table-past-end", false},
        {"section-count-huge", false},
        {"symbols-past-end", false},
        {"strings-past-end", false},
        {"string-table-link-out-of-range", false},
        {"entry-undefined", false},
        {"entry-object", false},
        {"entry-local", false},
        {"entry-weak", true},
        {"entry-renamed", false},
        {"entry-name-unterminated", false},
    };
    std::string changes;
    std::string printedChanges;
    for (const auto& c : cases) {
        changes += std::string(" ") + c.change;
        printedChanges += std::string(c.change) + "\n";
    }
    for (const char* source : {VELMORA_TEST_GAIN_PLUGIN, "/usr/lib/vst/Kars-vst.so"}) {
        ASSERT_EQ(testsupport::runPythonPeer(script + " '" + source + "' '" + folder_.path() + "'" + changes),
                  printedChanges);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(source) + ": " + c.change);
            const std::string copy = folder_.file(std::string(c.change) + ".so");
            EXPECT_EQ(dllExportsVstEntryPoint(copy), c.isPlugin);
            const std::vector<unsigned char> bytes = fileBytes(copy);
            EXPECT_EQ(imageExportsVstEntryPoint(bytes), c.isPlugin);
        }
    }
}

TEST_F(VstPluginExportsFileTest, FilesThatCannotBeMappedAreNoPlugins)
{
    const std::string empty = folder_.file("Empty.so");
    std::ofstream(empty).close();
    const std::string text = folder_.file("Text.so");
    std::ofstream(text)
        << "not a shared object at all, but long enough to hold an ELF header and then some\n";
    const std::string pipe = folder_.file("Pipe.so");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = folder_.file("Folder.so");
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(VELMORA_TEST_GAIN_PLUGIN, folder_.file("Link.so"));

    // A pipe must neither block the scan nor count.
    for (const std::string& path : {empty, text, pipe, folder, folder_.file("Missing.so")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(dllExportsVstEntryPoint(path));
    }
    EXPECT_TRUE(dllExportsVstEntryPoint(folder_.file("Link.so")));
}

// Every prefix of a real plug-in, in memory that ends where the prefix ends
// (under AddressSanitizer the rest is poisoned, so a read past the end
// stops the test), and some as files. No prefix holds the section table, which
// lies at the end.
TEST_F(VstPluginExportsFileTest, EveryPrefixOfAPluginIsReadInsideItsBounds)
{
    for (const char* source : {VELMORA_TEST_GAIN_PLUGIN, "/usr/lib/vst/Kars-vst.so"}) {
        SCOPED_TRACE(source);
        const std::vector<unsigned char> whole = fileBytes(source);
        ASSERT_GT(whole.size(), 4096u);
        auto buffer = std::make_unique<unsigned char[]>(whole.size());
        std::copy(whole.begin(), whole.end(), buffer.get());
        EXPECT_TRUE(imageExportsVstEntryPoint({buffer.get(), whole.size()}));
        int wrong = 0;
        for (std::size_t length = whole.size(); length-- > 0;) {
#if defined(__SANITIZE_ADDRESS__)
            ASAN_POISON_MEMORY_REGION(buffer.get() + length, 1);
#endif
            if (imageExportsVstEntryPoint({buffer.get(), length}))
                ++wrong;
        }
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(buffer.get(), whole.size());
#endif
        EXPECT_EQ(wrong, 0) << "prefixes taken for a plug-in";

        for (std::size_t length : {std::size_t(0), std::size_t(4), std::size_t(63), std::size_t(64),
                                   whole.size() / 2, whole.size() - 1}) {
            const std::string prefix = folder_.file("Prefix.so");
            std::ofstream(prefix, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(length));
            EXPECT_FALSE(dllExportsVstEntryPoint(prefix)) << length;
        }
    }
}

} // namespace

// The remembered dialog folders and the plug-in folder setting, with the
// settings file in a temporary XDG_CONFIG_HOME and what was stored read back
// by Python from that file.

#include "Win32/DialogDirectories.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Settings/Win32Registry.h"
#include "Win32/Win32FileSystem.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Checks when a remembered folder is used, when a getter falls back to another one, and when a
// stored folder is forgotten. SetUp points the settings at a new temporary folder and loads from
// it. The tests then call the setters, compare the getters with the folders they made, and use
// stored() to see what reached the settings file. The remembered folders and the settings location
// belong to the whole process, so TearDown reloads both after it has put the environment back.
const char* const kSection = "Software\\Orvendel\\Velmora\\2.0\\Dialog Directories";
const char* const kVstSection = "Software\\Orvendel\\Velmora\\2.0\\VSTPlugins";

class DialogDirectoriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-folders-XXXXXX").string();
        // mkdtemp writes the generated name over the X's, so pattern holds the real path
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // stored() looks under XDG_CONFIG_HOME, so a value from the surrounding environment is
        // taken out and kept for TearDown.
        const char* configDir = std::getenv("VELMORA_CONFIG_DIR");
        if (configDir != nullptr)
            savedConfigDir_ = configDir;
        ::unsetenv("VELMORA_CONFIG_DIR");
        ::setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
        // Must follow the environment changes: the reload replaces what an earlier test left in
        // memory with this test's still empty settings.
        Win32Registry::setSettingsFolder(std::string());
        DialogDirectories::loadAll();
    }

    void TearDown() override
    {
        ::unsetenv("XDG_CONFIG_HOME");
        if (!savedConfigDir_.empty())
            ::setenv("VELMORA_CONFIG_DIR", savedConfigDir_.c_str(), 1);
        Win32Registry::setSettingsFolder(std::string());
        DialogDirectories::loadAll();
        std::filesystem::remove_all(folder_);
    }

    std::string makeFolder(const std::string& name) const
    {
        // Parents are made too, which "mixed/audio" relies on.
        const std::string path = folder_ + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }

    // Without the FOLDER flag the path names a file. The setters take such a path and remember the
    // folder around it, which the getters return in the form folder() builds.
    static PortableFilePath file(const std::string& path)
    {
        return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
    }

    static PortableFilePath folder(const std::string& path)
    {
        return PortableFilePath(path, PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
    }

    // The stored value as Python reads it from the settings file.
    std::string stored(const std::string& key, const std::string& name) const
    {
        std::string line = testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" + folder_ +
            "/config/velmora/settings.conf' '" + key + "' '" + name + "'");
        // With the line end gone, a key stored empty reads as "", distinct from "<absent>" for a
        // key never written.
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }

    std::string folder_;
    std::string savedConfigDir_;
};

TEST_F(DialogDirectoriesTest, WithoutSettingsEveryFolderFallsBackToTheExecutablesFolder)
{
    EXPECT_EQ(DialogDirectories::document(), executableFolder());
    EXPECT_EQ(DialogDirectories::soundFileLoad(), executableFolder());
    EXPECT_EQ(DialogDirectories::soundFileStore(), executableFolder());
    const PortableFilePath presets = folder(makeFolder("presets"));
    // The preset folder has no fixed fallback: the caller passes its own.
    EXPECT_EQ(DialogDirectories::vstPreset(presets), presets);
}

TEST_F(DialogDirectoriesTest, SoundFileFoldersFallBackToTheDocumentFolder)
{
    const std::string documents = makeFolder("documents");
    DialogDirectories::setDocument(file(documents + "/song.vlh"));
    EXPECT_EQ(DialogDirectories::document(), folder(documents));
    EXPECT_EQ(DialogDirectories::soundFileLoad(), folder(documents));
    EXPECT_EQ(DialogDirectories::soundFileStore(), folder(documents));
    EXPECT_EQ(stored(kSection, "Document"), folder(documents).toNativePath());

    const std::string takes = makeFolder("takes");
    DialogDirectories::setSoundFileStore(file(takes + "/take.wav"));
    EXPECT_EQ(DialogDirectories::soundFileStore(), folder(takes));
    // Load and store are remembered apart, so load still follows the document folder. That
    // fallback is only worked out on reading and never written, hence "<absent>" below.
    EXPECT_EQ(DialogDirectories::soundFileLoad(), folder(documents));
    EXPECT_EQ(stored(kSection, "SoundFileStore"), folder(takes).toNativePath());
    EXPECT_EQ(stored(kSection, "SoundFileLoad"), "<absent>");
}

TEST_F(DialogDirectoriesTest, LoadKeepsExistingFoldersAndClearsVanishedOnes)
{
    const std::string samples = makeFolder("samples");
    const std::string gone = makeFolder("gone");
    const std::string presets = makeFolder("presets");
    DialogDirectories::setSoundFileLoad(file(gone + "/a.wav"));
    DialogDirectories::setSoundFileStore(file(samples + "/b.wav"));
    DialogDirectories::setVstPreset(file(presets + "/bank.fxb"));
    // remove() deletes only an empty folder, which this is: a.wav was merely named, never created.
    std::filesystem::remove(gone);

    // Stands in for the next program start, when vanished folders are noticed.
    DialogDirectories::loadAll();
    EXPECT_EQ(stored(kSection, "SoundFileLoad"), "");
    EXPECT_EQ(DialogDirectories::soundFileLoad(), executableFolder());
    EXPECT_EQ(DialogDirectories::soundFileStore(), folder(samples));
    // "/elsewhere" would come back if nothing were remembered, so getting presets shows that the
    // stored folder survived.
    EXPECT_EQ(DialogDirectories::vstPreset(folder("/elsewhere")), folder(presets));
    EXPECT_EQ(stored(kSection, "SoundFileStore"), folder(samples).toNativePath());
}

TEST_F(DialogDirectoriesTest, FoldersDifferingInLetterCaseAreDifferentFolders)
{
    const std::string lower = makeFolder("mixed/audio");
    DialogDirectories::setSoundFileLoad(file(folder_ + "/mixed/AUDIO/x.wav"));
    DialogDirectories::loadAll();
    // Only "audio" exists; "AUDIO" is another, missing folder.
    EXPECT_EQ(stored(kSection, "SoundFileLoad"), "");
    EXPECT_NE(DialogDirectories::soundFileLoad(), folder(lower));
}

TEST_F(DialogDirectoriesTest, PluginFolderSetting)
{
    const std::string defaultFolder = defaultVstPluginsFolder();
    ASSERT_FALSE(defaultFolder.empty());
    EXPECT_EQ(vstPluginsFolder(), defaultFolder);

    const std::string mine = makeFolder("plugins");
    setVstPluginsFolder(mine.c_str());
    EXPECT_EQ(stored(kVstSection, "Path"), mine);
    EXPECT_EQ(vstPluginsFolder(), mine);

    // The default itself is stored as "not set".
    setVstPluginsFolder(defaultFolder.c_str());
    EXPECT_EQ(stored(kVstSection, "Path"), "");
    EXPECT_EQ(vstPluginsFolder(), defaultFolder);

    setVstPluginsFolder(nullptr);
    EXPECT_EQ(stored(kVstSection, "Path"), "");

    // A folder that does not exist is stored, then forgotten by the next read.
    setVstPluginsFolder((folder_ + "/missing").c_str());
    // The file has to be read before vstPluginsFolder() is called, because that call itself clears
    // the missing folder.
    EXPECT_EQ(stored(kVstSection, "Path"), folder_ + "/missing");
    EXPECT_EQ(vstPluginsFolder(), defaultFolder);
    EXPECT_EQ(stored(kVstSection, "Path"), "");

    // The default spelled in other letters names another folder here: it is
    // stored as given and, missing, forgotten.
    std::string shouted = defaultFolder;
    // toupper is undefined for negative values, hence the cast. A default of "/usr/lib" would
    // become "/USR/LIB"; without a lower-case letter it would stay equal to the default and be
    // stored as "".
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    setVstPluginsFolder(shouted.c_str());
    EXPECT_EQ(stored(kVstSection, "Path"), shouted);
    EXPECT_EQ(vstPluginsFolder(), defaultFolder);
    EXPECT_EQ(stored(kVstSection, "Path"), "");
}

} // namespace

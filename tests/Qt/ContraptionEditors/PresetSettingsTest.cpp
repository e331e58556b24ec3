// The pin of the presets panel outlives the window in the current user's
// settings: read once per run, written only when it changed, and read back
// by Python from the settings file in a temporary XDG_CONFIG_HOME.

#include "EditorTestSupport.h"

#include "Qt/ContraptionEditors/ContraptionPresetsPanel.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/PythonPeer.h"
#include "Support/TestSourceFiles.h"
#include "Win32/Settings/Win32Registry.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace editortest {
namespace {

class PresetSettingsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-presets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        const char* configDir = std::getenv("VELMORA_CONFIG_DIR");
        if (configDir != nullptr)
            savedConfigDir_ = configDir;
        ::unsetenv("VELMORA_CONFIG_DIR");
        ::setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
        Win32Registry::setSettingsFolder(std::string());
        ContraptionPresetsPanel::forgetCachedAutoHide();
        gadget_ = &make("Gadget");
    }
    void TearDown() override
    {
        ContraptionPresetsPanel::forgetCachedAutoHide();
        ::unsetenv("XDG_CONFIG_HOME");
        if (!savedConfigDir_.empty())
            ::setenv("VELMORA_CONFIG_DIR", savedConfigDir_.c_str(), 1);
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(folder_);
        EditorFixture::TearDown();
    }

    std::string settingsFile() const { return folder_ + "/config/velmora/settings.conf"; }
    // "AutoHide" as Python reads it from the file.
    std::string storedAutoHide() const
    {
        std::string line = testsupport::runPythonPeer(
            "'" + testsupport::testSourceFile("Win32", "settings_value.py") + "' '" + settingsFile() +
            "' 'Software\\Orvendel\\Velmora\\2.0\\ContraptionPresetsPanel' 'AutoHide'");
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    std::string fileBytes() const
    {
        std::ifstream in(settingsFile(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    ino_t fileInode() const
    {
        struct stat status = {};
        return ::stat(settingsFile().c_str(), &status) == 0 ? status.st_ino : 0;
    }

    GadgetSP* gadget_ = nullptr;
    std::string folder_;
    std::string savedConfigDir_;
};

TEST_F(PresetSettingsTest, ThePinStartsFromTheStoredAutoHideAndIsWrittenOnlyWhenChanged)
{
    QWidget window;
    // Nothing stored: pinned, and destroying the panel unchanged writes
    // nothing at all.
    {
        ContraptionPresetsPanel panel(&window, gadget_);
        EXPECT_TRUE(panel.pinButton()->isChecked());
        EXPECT_EQ(panel.pinButton()->toolTip(), QStringLiteral("Auto Hide"));
    }
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    // Unpinned: "AutoHide" becomes true in the file.
    {
        ContraptionPresetsPanel panel(&window, gadget_);
        panel.pinButton()->setChecked(false);
    }
    ASSERT_TRUE(std::filesystem::exists(settingsFile()));
    EXPECT_EQ(storedAutoHide(), "1");

    // The next run starts unpinned; a panel left so touches the file not
    // (the store replaces the file when it saves: same inode, same bytes).
    ContraptionPresetsPanel::forgetCachedAutoHide();
    const std::string before = fileBytes();
    const ino_t inode = fileInode();
    {
        ContraptionPresetsPanel panel(&window, gadget_);
        EXPECT_FALSE(panel.pinButton()->isChecked());
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(fileInode(), inode);

    // Pinned again: written back as false.
    {
        ContraptionPresetsPanel panel(&window, gadget_);
        panel.pinButton()->setChecked(true);
    }
    EXPECT_EQ(storedAutoHide(), "0");
    ContraptionPresetsPanel::forgetCachedAutoHide();
    ContraptionPresetsPanel panel(&window, gadget_);
    EXPECT_TRUE(panel.pinButton()->isChecked());
}

} // namespace
} // namespace editortest

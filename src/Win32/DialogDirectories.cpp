/*
 * Remembers the folder last used by each kind of file dialog, and separately the plug-in folder,
 * in the current user's settings. The dialog folders live in one static array: loadAll fills it
 * from the store, the getters read only the array, and the setters change the array first and then
 * the store. Until loadAll has run, the getters know only what was set in this run and otherwise
 * give their fallbacks. The plug-in folder has no such copy and is read from the store at every
 * call.
 */
#include "Win32/DialogDirectories.h"

#include "Portable/Interfaces/PersistentSettingsStore.h"
#include "Win32/Win32FileSystem.h"

#include <array>
#include <memory>
#include <string>

namespace {

constexpr const char* kSection = "Dialog Directories";
constexpr const char* kVstSection = "VSTPlugins";
constexpr const char* kVstValue = "Path";

// The slots index both the value names and the remembered folders. slotCount has to stay last, as
// it sizes the two arrays.
enum Slot
{
    documentSlot,
    soundFileLoadSlot,
    soundFileStoreSlot,
    vstPresetSlot,
    slotCount
};

// In the order of Slot. A name in another place would load and store a folder under the wrong
// dialog.
constexpr std::array<const char*, slotCount> kValueNames = {"Document", "SoundFileLoad", "SoundFileStore",
                                                            "VSTPreset"};

// A static inside the function is built at first use, so it is ready even for a caller that runs
// during static initialisation.
std::array<PortableFilePath, slotCount>& folders()
{
    static std::array<PortableFilePath, slotCount> remembered;
    return remembered;
}

// The text as a folder path; stored values written on the other platform
// (drive letters, backslashes) still parse.
PortableFilePath folderFromText(const std::string& text)
{
    if (text.empty())
        return PortableFilePath();
    return PortableFilePath(text, PortableFilePath::DETECT_PATH | PortableFilePath::FOLDER);
}

void remember(Slot slot, const PortableFilePath& filePath)
{
    // Callers pass the chosen file, and its parent is what is kept. An empty path clears the slot,
    // and an empty string is stored.
    PortableFilePath folder = filePath.isEmpty() ? PortableFilePath() : filePath.parent();
    // Set before the store is opened, so the folder holds for this run even when the settings
    // cannot be written.
    folders()[slot] = folder;
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store == nullptr || !store->openSectionForWriting(kSection, true))
        return;
    try {
        store->writeString(kValueNames[slot], folder.isEmpty() ? std::string() : folder.toNativePath());
    } catch (const std::exception&) {
        // A settings file that cannot be saved loses only this convenience.
    }
}

// The slot's own folder comes first, then the document folder, then the program's. With only the
// document folder known, a sound file dialog opens there.
PortableFilePath withFallbacks(Slot slot)
{
    if (!folders()[slot].isEmpty())
        return folders()[slot];
    if (!folders()[documentSlot].isEmpty())
        return folders()[documentSlot];
    return executableFolder();
}

} // namespace

void DialogDirectories::loadAll()
{
    // Cleared first, so a second load leaves nothing from before, even when the store cannot be
    // opened.
    for (PortableFilePath& folder : folders())
        folder = PortableFilePath();
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store == nullptr || !store->openSectionForWriting(kSection, false))
        return;
    for (int slot = 0; slot < slotCount; ++slot) {
        const std::string text = store->readString(kValueNames[slot], std::string());
        const PortableFilePath folder = folderFromText(text);
        // A folder that has been deleted, or sits on a drive not mounted now, is not taken over.
        if (!folder.isEmpty() && isDirectory(folder)) {
            folders()[slot] = folder;
            continue;
        }
        // Nothing is stored here, so there is nothing to clear. Text that names no existing folder
        // goes on to be emptied in the store, and later runs do not find it again.
        if (text.empty())
            continue;
        try {
            store->writeString(kValueNames[slot], std::string());
        } catch (const std::exception&) {
            // Forgotten for this run all the same.
        }
    }
}

PortableFilePath DialogDirectories::document()
{
    return folders()[documentSlot].isEmpty() ? executableFolder() : folders()[documentSlot];
}

PortableFilePath DialogDirectories::soundFileLoad()
{
    return withFallbacks(soundFileLoadSlot);
}

PortableFilePath DialogDirectories::soundFileStore()
{
    return withFallbacks(soundFileStoreSlot);
}

// Falls back to the folder the caller gives and not to the document folder, unlike the sound file
// dialogs.
PortableFilePath DialogDirectories::vstPreset(const PortableFilePath& defaultFolder)
{
    return folders()[vstPresetSlot].isEmpty() ? defaultFolder : folders()[vstPresetSlot];
}

void DialogDirectories::setDocument(const PortableFilePath& filePath)
{
    remember(documentSlot, filePath);
}

void DialogDirectories::setSoundFileLoad(const PortableFilePath& filePath)
{
    remember(soundFileLoadSlot, filePath);
}

void DialogDirectories::setSoundFileStore(const PortableFilePath& filePath)
{
    remember(soundFileStoreSlot, filePath);
}

void DialogDirectories::setVstPreset(const PortableFilePath& filePath)
{
    remember(vstPresetSlot, filePath);
}

// Worked out once and kept for the process. It is empty when the program's own folder is unknown,
// and the folder is not checked for existence.
std::string defaultVstPluginsFolder()
{
    static const std::string folder = [] {
        PortableFilePath path = executableFolder();
        if (path.isEmpty())
            return std::string();
        path.appendFolder("VSTPlugins");
        return path.toNativePath();
    }();
    return folder;
}

std::string vstPluginsFolder()
{
    std::string setting;
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store != nullptr && store->openSectionForWriting(kVstSection, false)) {
        const std::string text = store->readString(kVstValue, std::string());
        const PortableFilePath folder = folderFromText(text);
        if (!folder.isEmpty() && isDirectory(folder)) {
            // The stored text is returned as it was written; the parsed path serves only for the
            // check.
            setting = text;
        } else if (!text.empty()) {
            // A setting that no longer names a folder is emptied, so that the default applies from
            // now on.
            try {
                store->writeString(kVstValue, std::string());
            } catch (const std::exception&) {
                // Read as the default all the same.
            }
        }
    }
    return setting.empty() ? defaultVstPluginsFolder() : setting;
}

void setVstPluginsFolder(const char* folder)
{
    // A null pointer means the same as an empty string: back to the default.
    const std::string setting = folder != nullptr ? folder : "";
    std::unique_ptr<PersistentSettingsStore> store = createPersistentSettingsStore(CURRENT_USER_SETTINGS);
    if (store == nullptr)
        return;
    store->openSectionForWriting(kVstSection, true);
    // The default is stored as an empty string, so it follows the program when that is moved. The
    // comparison is by text, so another spelling of the default folder is stored as given.
    const bool isDefault = setting.empty() || setting == defaultVstPluginsFolder();
    // Written with the section not open, this throws, as the caller is told.
    store->writeString(kVstValue, isDefault ? std::string() : setting);
}

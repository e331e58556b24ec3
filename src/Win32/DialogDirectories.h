#pragma once

#include "Portable/Foundation/PortableFilePath.h"

// File dialogs open where the user last looked. Four remembered folders for
// the whole process, mirrored in the settings section "Dialog Directories"
// as native folder paths ("Document", "SoundFileLoad", "SoundFileStore",
// "VSTPreset"; an empty string means not set). Empty at program start until
// loadAll. Folders compare byte for byte: file systems here are
// case-sensitive. GUI thread only.
class DialogDirectories
{
public:
    // Clears the four folders and reads them back from the settings. A
    // stored folder that no longer exists is forgotten, and its stored value
    // cleared. Called once when the main window reads its settings.
    static void loadAll();

    // The document folder, else the executable's folder.
    static PortableFilePath document();
    // The sound-file load folder, else the document folder, else the
    // executable's folder.
    static PortableFilePath soundFileLoad();
    // The sound-file store folder, with the same fallbacks.
    static PortableFilePath soundFileStore();
    // The plug-in preset folder when set, else defaultFolder.
    static PortableFilePath vstPreset(const PortableFilePath& defaultFolder);

    // The folder of the given file becomes the remembered one and is saved
    // at once; a settings section that cannot be opened is skipped silently.
    static void setDocument(const PortableFilePath& filePath);
    static void setSoundFileLoad(const PortableFilePath& filePath);
    static void setSoundFileStore(const PortableFilePath& filePath);
    static void setVstPreset(const PortableFilePath& filePath);
};

// The folder the plug-in scan searches: the settings section "VSTPlugins",
// value "Path", when it names an existing folder; any other stored value is
// cleared. Else the default folder, the executable's folder with
// "VSTPlugins" appended. Read anew by every call. GUI thread.
std::string vstPluginsFolder();
// The default folder alone.
std::string defaultVstPluginsFolder();

// Stores the folder to scan (null or empty: the default). The default folder
// itself, spelled byte for byte as vstPluginsFolder gives it, is stored as
// an empty "Path". Throws ERegistryException when the setting cannot be
// written.
void setVstPluginsFolder(const char* folder);

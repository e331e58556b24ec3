#pragma once

#include "Portable/Foundation/PortableFilePath.h"

class Soundfile;

// What locating missing sound files asks the user; the GUI implements it
// with a question (buttons "&Locate File", "&Skip", "Skip &All") and a file
// chooser titled "Locate Sound File \"name\"".
class LocateMissingSoundFilesDialogs
{
public:
    enum Answer : int
    {
        locateFile = 0,
        skipFile = 1,
        skipAllFiles = 2,
    };

    virtual ~LocateMissingSoundFilesDialogs();

    // Whether to locate the file last seen at oldPath now: an Answer.
    virtual int ask(const PortableFilePath& oldPath) = 0;
    // The file the user chose for oldPath; empty when cancelled.
    virtual PortableFilePath chooseFile(const PortableFilePath& oldPath) = 0;
};

// Whether the handle names a sound file (not the null one) that could not be
// found or opened: the error state with "file not found", "cannot access" or
// another system error. A file in another error state (say, of an unknown
// format) is there and is not missing. GUI thread.
bool isSoundfileMissing(const Soundfile& soundfile);

// Asks for the missing sound files of the disk engine's pool one after
// another, in pool order, and points each one the user locates at its new
// place. Each such move of folder is then tried for the later missing files:
// a file below the old folder is looked for at the same place below the new
// one and moved there without a question when it exists. Stops at "skip
// all". True when at least one sound file was relocated. Files still missing
// after a move show again through isSoundfileMissing once the disk engine
// has looked at them. GUI thread; the disk engine must exist.
bool locateMissingSoundfiles(LocateMissingSoundFilesDialogs& dialogs);

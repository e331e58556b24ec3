#pragma once

#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/XML/Dom.h"

#include <string>

// How "Save a Copy" and "Save a Copy with Sound Files" ask the user and
// report; the main window implements it for each of the two commands.
//
// Thread: the GUI thread.
class SaveDocumentCopyWithSoundfileDialogs
{
public:
    // Answers of the two questions.
    enum Answer
    {
        goOn = 0,
        cancel = 1,
        chooseAnotherPlace = 2,
    };
    // What showError reports.
    enum Error
    {
        folderNotCreated = 0,
        soundfilesNotCopied = 1,
        documentNotSaved = 2,
    };

    virtual ~SaveDocumentCopyWithSoundfileDialogs() = default;

    virtual void beginBusy() = 0;
    virtual void endBusy() = 0;
    // There may not be room for the sound files: an Answer (goOn tries anyway).
    virtual int askLowDiskSpace() = 0;
    // The folder for the sound files exists, and files of the same names in
    // it will be overwritten: an Answer.
    virtual int askFolderExists(const std::string& folder) = 0;
    // The file of the copy (empty when the user cancels); sets
    // withSoundfiles when the sound files are to be copied too.
    virtual PortableFilePath chooseTarget(bool& withSoundfiles) = 0;
    // An Error.
    virtual void showError(int error) = 0;
};

// Writes a copy of the document (a DOM copy that the caller made with
// VLDocument::writeToNewDomDocument and discards afterwards) to a file the
// user chooses; the open document is never touched. With sound files, every
// existing file named by a "soundfile" element is copied once into the
// folder "<base name>_files" beside the copy (a name taken by another file
// gets " (1)", " (2)", ... before its extension; files already in that
// folder keep their names and are not copied onto themselves), and the copy
// refers to the copied files. True when the copy (and its sound files) was
// written; false when the user cancelled or something failed, which was
// reported through showError. The document is written through a safe save:
// a failed write leaves no partial file.
bool saveDocumentCopy(const InstancePtr<DOM::Document>& document,
                      SaveDocumentCopyWithSoundfileDialogs& dialogs);

// The bytes on disk of the distinct existing files the document's
// "soundfile" elements name.
double totalSoundfileSize(const InstancePtr<DOM::Document>& document);

// The folder beside target, named after its base name and "_files", into
// which a copy's sound files go.
PortableFilePath soundfilesFolderFor(const PortableFilePath& target);

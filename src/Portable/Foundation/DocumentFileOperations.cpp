/*
 * Runs the file commands by putting the user's answers from the dialogs together with calls on the
 * document. New and Open first pass through maybeSaveChanges, which may itself run a save, and go
 * on only if it returns true. New, Open and Revert then share loadFromPath, which restores path
 * and modified state when a load fails with the old content intact. Busy brackets cover the
 * loading and writing, not the questions asked beforehand.
 */
#include "Portable/Foundation/DocumentFileOperations.h"

#include "Portable/Foundation/Document.h"
#include "Portable/Foundation/DocumentFileDialogs.h"
#include "Portable/Foundation/PortableFilePath.h"
#include "Win32/Win32FileSystem.h"

namespace {

// Pairs a begin call with its end call, also when a load throws.
class Bracket
{
public:
    // Should begin throw, the object is never constructed and end is not called.
    Bracket(DocumentFileDialogs& dialogs, void (DocumentFileDialogs::*begin)(),
            void (DocumentFileDialogs::*end)())
        : dialogs_(dialogs), end_(end)
    {
        (dialogs_.*begin)();
    }
    ~Bracket() { (dialogs_.*end_)(); }

    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

private:
    DocumentFileDialogs& dialogs_;
    void (DocumentFileDialogs::*end_)();
};

Bracket busy(DocumentFileDialogs& dialogs)
{
    // The result is built directly in the caller's variable, so begin and end run once each
    // although Bracket cannot be copied.
    return Bracket(dialogs, &DocumentFileDialogs::beginBusy, &DocumentFileDialogs::endBusy);
}

} // namespace

bool documentHasFilePath(const Document& document)
{
    return !document.filePath().isEmpty();
}

DocumentFileOperations::DocumentFileOperations(Document& document, DocumentFileDialogs& dialogs)
    : document_(document), dialogs_(dialogs)
{
}

bool DocumentFileOperations::maybeSaveChanges()
{
    if (!document_.isModified())
        return true;
    // A dialog that does not answer the flag counts as a cancel.
    bool cancelled = true;
    // A failed save, or a Save As the user cancels, also stops the calling command, so the changes
    // are not lost.
    if (dialogs_.askSaveChanges(cancelled))
        return save();
    return !cancelled;
}

bool DocumentFileOperations::loadFromPath(bool setPath, const PortableFilePath& path)
{
    // Noted before anything changes, so that a failed load can put both back.
    const PortableFilePath oldPath = document_.filePath();
    const bool wasModified = document_.isModified();
    document_.clearModified();
    if (setPath)
        document_.setFilePath(path);
    bool discarded = false;
    if (document_.load(path, discarded)) {
        document_.clearModified();
        return true;
    }
    // The old content is gone, so its path and modified state must not return. With the path
    // emptied, a later save asks for a name instead of writing over the file.
    if (discarded) {
        document_.clearModified();
        if (setPath)
            document_.setFilePath(PortableFilePath());
        return false;
    }
    if (wasModified)
        document_.setModified();
    else
        document_.clearModified();
    if (setPath)
        document_.setFilePath(oldPath);
    return false;
}

bool DocumentFileOperations::newDocument()
{
    if (!maybeSaveChanges())
        return false;
    {
        const Bracket busyCursor = busy(dialogs_);
        bool loaded = false;
        const PortableFilePath defaultPath = dialogs_.defaultDocumentPath();
        if (!defaultPath.isEmpty()) {
            const Bracket loadingDefault(dialogs_, &DocumentFileDialogs::beginLoadingDefault,
                                         &DocumentFileDialogs::endLoadingDefault);
            // The document's own path is left alone here and emptied below, so the default
            // document opens as untitled and saving it cannot overwrite the default file.
            loaded = loadFromPath(false, defaultPath);
        }
        document_.setFilePath(PortableFilePath());
        // Covers both no default document and one that failed to load.
        if (!loaded)
            document_.clear();
        document_.clearModified();
    }
    document_.contentsReplaced();
    return true;
}

bool DocumentFileOperations::openDocument()
{
    if (!maybeSaveChanges())
        return false;
    const PortableFilePath path = dialogs_.askOpenFileName();
    if (path.isEmpty())
        return false;
    return openPath(path);
}

bool DocumentFileOperations::openDocumentFile(const PortableFilePath& path)
{
    if (path.isEmpty() || !maybeSaveChanges())
        return false;
    return openPath(path);
}

bool DocumentFileOperations::openPath(const PortableFilePath& path)
{
    bool loaded = false;
    {
        const Bracket busyCursor = busy(dialogs_);
        loaded = loadFromPath(true, path);
    }
    if (loaded)
        document_.contentsReplaced();
    return loaded;
}

bool DocumentFileOperations::save()
{
    if (!documentHasFilePath(document_))
        return saveAs();
    // Declining to choose another place ends the command with false and nothing written.
    if (isFileReadOnly(document_.filePath()))
        return dialogs_.askSaveElsewhere() && saveAs();
    const Bracket busyCursor = busy(dialogs_);
    const bool saved = document_.save();
    if (saved)
        document_.clearModified();
    return saved;
}

bool DocumentFileOperations::saveAs()
{
    // Repeats only while the chosen file is read-only and the user agrees to pick another.
    for (;;) {
        const PortableFilePath chosen =
            dialogs_.askSaveFileName(documentHasFilePath(document_), document_.filePath());
        if (chosen.isEmpty())
            return false;
        if (isFileReadOnly(chosen)) {
            if (dialogs_.askSaveElsewhere())
                continue;
            return false;
        }
        const Bracket busyCursor = busy(dialogs_);
        const PortableFilePath oldPath = document_.filePath();
        // The document saves to its current path, so the new one must be set first; a failed save
        // puts the old one back.
        document_.setFilePath(chosen);
        const bool saved = document_.save();
        if (saved)
            document_.clearModified();
        else
            document_.setFilePath(oldPath);
        return saved;
    }
}

bool DocumentFileOperations::revert()
{
    if (!documentHasFilePath(document_) || !dialogs_.confirmRevert())
        return false;
    bool loaded = false;
    {
        const Bracket busyCursor = busy(dialogs_);
        // The path passed in is a copy, so it stays valid while loadFromPath sets the document's
        // path.
        loaded = loadFromPath(true, document_.filePath());
    }
    // Called even after a failed load, since that may already have discarded the old content.
    document_.contentsReplaced();
    return loaded;
}

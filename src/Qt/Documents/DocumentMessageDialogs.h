#pragma once

#include "Portable/Application/Document/SaveDocumentCopy.h"
#include "Portable/Application/Document/VLDocumentDialogs.h"
#include "Portable/Application/LocateMissingSoundfiles.h"

#include <QtCore/QObject>

class QWidget;

// The document's messages while it loads and saves, as boxes over the main
// window (through the message-box facade) and the parse messages dialog.
// The main window makes one and installs it into the document. GUI thread.
class QtVLDocumentDialogs : public VLDocumentDialogs
{
public:
    explicit QtVLDocumentDialogs(QWidget* parent) : parent_(parent) {}

    // Both stay silent while New loads the default document.
    void warnOldFileFormat() override;
    void warnSSpatChanged() override;
    void showLoadError(const std::string& text) override;
    void showSaveError(const std::string& text) override;
    void showParseMessages(const VLParseMessageList& messages) override;
    // Repaints during long loads without accepting clicks or keys.
    void processEvents() override;

private:
    QWidget* parent_;
};

// The questions of the search for a loaded document's missing sound files.
class VLLocateMissingSoundFilesDialogs : public QObject, public LocateMissingSoundFilesDialogs
{
    Q_OBJECT

public:
    explicit VLLocateMissingSoundFilesDialogs(QWidget* parent) : parent_(parent) {}

    // "&Locate File" 0, "&Skip" 1, "Skip &All" 2; anything else 1.
    int ask(const PortableFilePath& oldPath) override;
    PortableFilePath chooseFile(const PortableFilePath& oldPath) override;

private:
    QWidget* parent_;
};

// The questions of "Save a Copy" and "Save a Copy with Sound Files".
class VLSaveDocumentCopyWithSoundfileDialogs : public QObject, public SaveDocumentCopyWithSoundfileDialogs
{
    Q_OBJECT

public:
    // documentPath: the document's own path (empty when untitled).
    VLSaveDocumentCopyWithSoundfileDialogs(QWidget* parent, const PortableFilePath& documentPath,
                                           bool withSoundfiles)
        : parent_(parent), documentPath_(documentPath), withSoundfiles_(withSoundfiles)
    {
    }

    void beginBusy() override;
    void endBusy() override;
    int askLowDiskSpace() override;
    int askFolderExists(const std::string& folder) override;
    // Leaves withSoundfiles alone when cancelled.
    PortableFilePath chooseTarget(bool& withSoundfiles) override;
    void showError(int error) override;

private:
    QWidget* parent_;
    PortableFilePath documentPath_;
    bool withSoundfiles_;
};

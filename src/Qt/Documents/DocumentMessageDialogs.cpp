/*
 * Puts the questions and messages of loading, of missing sound files and of saving a copy on
 * screen, and turns the answers into the codes the portable callers work with. Boxes go through
 * VLMessageBox, while the file choosers and the parse messages dialog go through the document
 * dialog runner, so an installed runner reaches them. The warnings about old files depend on a
 * flag in the shared VLDocumentFileDialogs object, which has to be raised while the default
 * document loads.
 */
#include "Qt/Documents/DocumentMessageDialogs.h"

#include "Qt/Documents/DocumentDialogRunner.h"
#include "Qt/Documents/DocumentParseMessagesDialog.h"
#include "Qt/Documents/DocumentPaths.h"
#include "Qt/Documents/VLDocumentFileDialogs.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"
#include "Win32/DialogDirectories.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

namespace {

QString local8Bit(const std::string& text)
{
    // The length is passed along, so the conversion doesn't stop at a zero byte inside the text.
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

void warnUnlessLoadingDefault(QWidget* parent, const char* text)
{
    // The flag is read at the moment of the warning, so it has to stay raised until the load is
    // over.
    if (!VLDocumentFileDialogs::instance().isLoadingDefault())
        VLMessageBox::warning(parent, QString::fromLatin1(text));
}

} // namespace

// ---- The document's messages

void QtVLDocumentDialogs::warnOldFileFormat()
{
    warnUnlessLoadingDefault(
        parent_,
        "This document was created with a previous version of Velmora and uses an old file format.\r\n"
        "If you save it with the current version of Velmora you will no longer be able to open it with "
        "previous versions. To continue using this document with older versions of Velmora you will need to "
        "save it with a different name, or make a copy before saving.");
}

void QtVLDocumentDialogs::warnSSpatChanged()
{
    warnUnlessLoadingDefault(
        parent_,
        "This document was created with a previous version of Velmora and uses the SSpat contraption.\r\n"
        "Due to recent changes in the SSpat contraption, if you save this document with the current version of "
        "Velmora it will not load correctly in Velmora 2.1 or earlier.\r\n"
        "To continue using this document with older versions of Velmora you will need to save it with a "
        "different name, or make a copy before saving.");
}

void QtVLDocumentDialogs::showLoadError(const std::string& text)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Information;
    request.parent = parent_;
    request.text = QString::fromStdString(text);
    request.buttons = QMessageBox::Ok;
    VLMessageBox::show(request);
}

void QtVLDocumentDialogs::showSaveError(const std::string& text)
{
    showLoadError(text);
}

void QtVLDocumentDialogs::showParseMessages(const VLParseMessageList& messages)
{
    showDocumentParseMessages(parent_, messages);
}

void QtVLDocumentDialogs::processEvents()
{
    // Excluded clicks and keys aren't lost: they stay queued until events are processed without
    // the flag. Timers and other posted events are delivered here, so their handlers can run in
    // the middle of a load.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- Missing sound files

int VLLocateMissingSoundFilesDialogs::ask(const PortableFilePath& oldPath)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Question;
    request.parent = parent_;
    request.text = QStringLiteral("The sound file ") + local8Bit(oldPath.nativeFileName()) +
                   QStringLiteral(", previously located at:\r\n") + local8Bit(oldPath.toNativePath()) +
                   QStringLiteral("\r\ncould not be found.\r\nWould you like to locate this file now?");
    request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Yes;
    // Left to itself, QMessageBox takes Cancel as the escape button. Cancel means "Skip All" here,
    // so Escape is tied to No and skips just this one file.
    request.escapeButton = QMessageBox::No;
    request.buttonTexts = {{QMessageBox::Yes, QStringLiteral("&Locate File")},
                           {QMessageBox::No, QStringLiteral("&Skip")},
                           {QMessageBox::Cancel, QStringLiteral("Skip &All")}};
    switch (VLMessageBox::show(request)) {
    case QMessageBox::Yes:
        return locateFile;
    case QMessageBox::Cancel:
        return skipAllFiles;
    default:
        return skipFile;
    }
}

PortableFilePath VLLocateMissingSoundFilesDialogs::chooseFile(const PortableFilePath& oldPath)
{
    const QString title =
        QStringLiteral("Locate Sound File \"") + local8Bit(oldPath.nativeFileName()) + QStringLiteral("\"");
    // The runner is handed over as a function, so that it applies to the sound file dialog as
    // well.
    return selectSoundFileToOpen(oldPath, title, parent_, runDocumentDialog);
}

// ---- Save a copy

void VLSaveDocumentCopyWithSoundfileDialogs::beginBusy()
{
    // Override cursors form a stack: busy spans may nest, but each needs its endBusy, or the wait
    // cursor stays over the whole application.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void VLSaveDocumentCopyWithSoundfileDialogs::endBusy()
{
    QApplication::restoreOverrideCursor();
}

int VLSaveDocumentCopyWithSoundfileDialogs::askLowDiskSpace()
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Question;
    request.text = tr("Velmora estimates that there may not be enough disk space to complete this operation.\r\n"
                      "Do you want to try anyway?");
    request.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Yes;
    request.escapeButton = QMessageBox::Cancel;
    // No asks for another place, while Cancel, Escape and any unexpected result give up the copy;
    // only Yes goes on despite the low space.
    switch (VLMessageBox::show(request)) {
    case QMessageBox::Yes:
        return goOn;
    case QMessageBox::No:
        return chooseAnotherPlace;
    default:
        return cancel;
    }
}

int VLSaveDocumentCopyWithSoundfileDialogs::askFolderExists(const std::string& folder)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Question;
    request.text = QStringLiteral("The folder \"") + local8Bit(folder) +
                   QStringLiteral("\" already exists.\r\n"
                                  "Velmora will copy sound files used by the document into this folder.\r\n"
                                  "If you continue, Velmora will overwrite files with the same names already in "
                                  "this folder.\r\n"
                                  "Other files will not be affected.\r\n"
                                  "Do you want to continue?");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    request.escapeButton = QMessageBox::No;
    // There is no Cancel here: whatever isn't Yes leads to another place, so the answer that
    // permits overwriting needs a Yes.
    return VLMessageBox::show(request) == QMessageBox::Yes ? goOn : chooseAnotherPlace;
}

PortableFilePath VLSaveDocumentCopyWithSoundfileDialogs::chooseTarget(bool& withSoundfiles)
{
    PortableFilePath start = documentPath_;
    // A document with a path starts the dialog at that path. An untitled one has none, so the name
    // is put into the remembered document folder: with /music remembered, the start is
    // /music/Untitled.vlh.
    if (start.isEmpty()) {
        start = DialogDirectories::document();
        start.setFileName("Untitled.vlh");
    }
    const QString caption = withSoundfiles_ ? tr("Save a Copy with Sound Files") : tr("Save a Copy");
    const QString filter = withSoundfiles_ ? tr("Velmora Document, with sound files (*.vlh)")
                                           : tr("Velmora Document (*.vlh)");
    const QString chosen =
        runDocumentFileDialog(FileDialogKind::save, parent_, caption, pathToQString(start), filter);
    if (chosen.isEmpty())
        return PortableFilePath();
    const PortableFilePath path = pathFromQString(chosen);
    // Remembered only after a choice, so a cancelled dialog doesn't move the place where the next
    // one starts.
    DialogDirectories::setDocument(path);
    // The parameter serves purely as output: the kind of copy was settled at construction, and the
    // caller learns it here.
    withSoundfiles = withSoundfiles_;
    return path;
}

void VLSaveDocumentCopyWithSoundfileDialogs::showError(int error)
{
    QString text;
    switch (error) {
    case folderNotCreated:
        text = tr("An error occurred while creating a folder in which to save the referenced sound files.");
        break;
    case soundfilesNotCopied:
        text = tr("An error occurred while copying the referenced sound files.");
        break;
    // Any code besides the two above gets the general text, so an error code added later still
    // yields a message.
    default:
        text = tr("An error occurred while saving the document.");
        break;
    }
    VLMessageBox::critical(nullptr, text);
}

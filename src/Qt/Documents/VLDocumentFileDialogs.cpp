/*
 * Asks the user about saving, reverting and choosing files, for documents and for document sets.
 * Two shared objects answer the same questions through the helpers at the top; they differ in
 * texts, filters and proposed names, and documents add a save mode and a default file. A file
 * question passes through askOpen or askSave to runDocumentFileDialog, which runs a QFileDialog
 * through the dialog runner. Cancelling gives an empty string, which becomes an empty path; only a
 * real choice updates the remembered document folder.
 */
#include "Qt/Documents/VLDocumentFileDialogs.h"

#include "Qt/Documents/DocumentDialogRunner.h"
#include "Qt/Documents/DocumentPaths.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtFileDialogs.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

namespace {

// In the toolkit's syntax: "*.*" would miss names without a dot.
const char* const kDocumentFileFilter = "Velmora Document (*.vlh);;All Files (*)";
const char* const kDocumentSetFileFilter = "Velmora Document Set (*.vls);;All Files (*)";

QString tr(const char* text)
{
    // Translations are looked up under this context name. Without an entry the source text comes
    // back unchanged, so renaming the context would silently lose the translations.
    return QCoreApplication::translate("VLDocumentFileDialogs", text);
}

// The save-changes box of both kinds: true to save; cancelled set to abandon.
bool askSaveChangesInBox(QWidget* parent, const QString& text, bool& cancelled)
{
    // Asks for attention for 2000 ms if the window isn't the active one. Given null, Qt would
    // alert every top-level window.
    if (parent != nullptr)
        QApplication::alert(parent, 2000);
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Warning;
    request.parent = parent;
    request.title = tr("Velmora");
    request.text = text;
    request.buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    // False alone doesn't mean discard: it also comes back on cancel, so the caller has to look at
    // cancelled as well. The flag is only raised here and must be cleared beforehand.
    switch (VLMessageBox::show(request)) {
    case QMessageBox::Save:
        return true;
    case QMessageBox::Discard:
        return false;
    default:
        cancelled = true;
        return false;
    }
}

bool askSaveElsewhereInBox(QWidget* parent, const QString& text)
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Question;
    request.parent = parent;
    request.text = text;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    request.escapeButton = QMessageBox::No;
    return VLMessageBox::show(request) == QMessageBox::Yes;
}

PortableFilePath askOpen(QWidget* parent, const char* filter)
{
    const QString chosen = runDocumentFileDialog(FileDialogKind::open, parent, QStringLiteral("Open"),
                                                 pathToQString(DialogDirectories::document()),
                                                 QString::fromLatin1(filter));
    if (chosen.isEmpty())
        return PortableFilePath();
    const PortableFilePath path = pathFromQString(chosen);
    DialogDirectories::setDocument(path);
    return path;
}

PortableFilePath askSave(QWidget* parent, bool hasFilePath, const PortableFilePath& currentPath,
                         const char* untitledName, const char* filter)
{
    PortableFilePath start = currentPath;
    // Without a file of its own, the document's currentPath is ignored and the proposed name goes
    // into the remembered folder.
    if (!hasFilePath) {
        start = DialogDirectories::document();
        start.setFileName(untitledName);
    }
    const QString chosen = runDocumentFileDialog(FileDialogKind::save, parent, tr("Save As"), pathToQString(start),
                                                 QString::fromLatin1(filter));
    if (chosen.isEmpty())
        return PortableFilePath();
    const PortableFilePath path = pathFromQString(chosen);
    DialogDirectories::setDocument(path);
    return path;
}

} // namespace

QString runDocumentFileDialog(FileDialogKind kind, QWidget* parent, const QString& caption,
                              const QString& startPath, const QString& filter)
{
    // Declared outside the block so that the answer outlives the dialog. The dialog is destroyed
    // before the floating-point reset, which therefore also covers whatever its destruction leaves
    // changed.
    QString chosen;
    {
        QFileDialog dialog(parent, caption, startPath, filter);
        prepareFileDialog(dialog);
        if (kind == FileDialogKind::save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // AnyFile admits a name that doesn't exist yet, which saving needs; ExistingFile below
            // limits opening to files that are there.
            dialog.setFileMode(QFileDialog::AnyFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        // The result code is tested first, because a rejected dialog can still have a selection. A
        // runner that answers Accepted with nothing selected counts as a cancel.
        if (runDocumentDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    resetFloatingPointAfterFileDialog();
    return chosen;
}

// ---- Both kinds

void DocumentFileDialogsBase::beginBusy()
{
    // Pushed onto Qt's stack of override cursors, so each call needs a matching endBusy.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void DocumentFileDialogsBase::endBusy()
{
    QApplication::restoreOverrideCursor();
}

// ---- Documents

VLDocumentFileDialogs& VLDocumentFileDialogs::instance()
{
    // Created at the first call and shared from then on, so the save mode and the loading flag
    // hold for every caller.
    static VLDocumentFileDialogs dialogs;
    return dialogs;
}

bool VLDocumentFileDialogs::askSaveChanges(bool& cancelled)
{
    // Cleared first, because the modes without a box never touch it. Mode 0 asks, 1 saves without
    // asking, and any other value discards without asking.
    cancelled = false;
    switch (saveMode_) {
    case 0:
        return askSaveChangesInBox(parentWidget(),
                                   tr("The document has been modified.\nDo you want to save your changes?"),
                                   cancelled);
    case 1:
        return true;
    default:
        return false;
    }
}

bool VLDocumentFileDialogs::confirmRevert()
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Warning;
    request.parent = parentWidget();
    request.title = QStringLiteral("Velmora");
    request.text = tr("Reverting the document will discard all changes since the last save operation\n\n"
                      "Are you sure you want to revert?");
    request.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    // Enter and Escape both keep the changes, so discarding them takes a deliberate choice of
    // "Revert".
    request.defaultButton = QMessageBox::Cancel;
    request.escapeButton = QMessageBox::Cancel;
    request.buttonTexts = {{QMessageBox::Yes, QStringLiteral("&Revert")}};
    return VLMessageBox::show(request) == QMessageBox::Yes;
}

bool VLDocumentFileDialogs::askSaveElsewhere()
{
    return askSaveElsewhereInBox(parentWidget(),
                                 tr("The document could not be saved in the specified location because it is "
                                    "read-only.\n\nWould you like to save it with a different name?"));
}

PortableFilePath VLDocumentFileDialogs::askOpenFileName()
{
    return askOpen(parentWidget(), kDocumentFileFilter);
}

PortableFilePath VLDocumentFileDialogs::askSaveFileName(bool hasFilePath, const PortableFilePath& currentPath)
{
    return askSave(parentWidget(), hasFilePath, currentPath, "Untitled.vlh", kDocumentFileFilter);
}

PortableFilePath VLDocumentFileDialogs::defaultDocumentPath()
{
    // An empty answer covers both an unknown program folder and a missing Default.vlh, so the
    // caller needs just one test.
    const PortableFilePath folder = executableFolder();
    if (folder.isEmpty())
        return PortableFilePath();
    PortableFilePath path = folder;
    path.setFileName("Default.vlh");
    return fileExists(path) ? path : PortableFilePath();
}

void VLDocumentFileDialogs::beginLoadingDefault()
{
    // This is a flag and not a count: one endLoadingDefault lowers it however many begins came
    // before, so spans must not nest. It has to be lowered after a failed load too, or later
    // warnings about old files stay silent.
    loadingDefault_ = true;
}

void VLDocumentFileDialogs::endLoadingDefault()
{
    loadingDefault_ = false;
}

// ---- Document sets

DocumentSetFileDialogs& DocumentSetFileDialogs::instance()
{
    static DocumentSetFileDialogs dialogs;
    return dialogs;
}

bool DocumentSetFileDialogs::askSaveChanges(bool& cancelled)
{
    // Sets have no save mode, so the box comes up on every call.
    cancelled = false;
    return askSaveChangesInBox(parentWidget(),
                               tr("The document set has been modified.\nDo you want to save your changes?"),
                               cancelled);
}

bool DocumentSetFileDialogs::confirmRevert()
{
    VLMessageBox::Request request;
    request.icon = VLMessageBox::Warning;
    request.parent = parentWidget();
    request.title = QStringLiteral("Velmora");
    request.text = QStringLiteral("Reverting the document set will discard all changes since the last save "
                                  "operation\n\nAre you sure you want to revert?");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    // No does here what Cancel does for documents: it is both the default and the escape answer.
    request.defaultButton = QMessageBox::No;
    request.escapeButton = QMessageBox::No;
    return VLMessageBox::show(request) == QMessageBox::Yes;
}

bool DocumentSetFileDialogs::askSaveElsewhere()
{
    return askSaveElsewhereInBox(parentWidget(),
                                 QStringLiteral("The document set could not be saved in the specified location "
                                                "because it is read-only.\n\nWould you like to save it with a "
                                                "different name?"));
}

PortableFilePath DocumentSetFileDialogs::askOpenFileName()
{
    // The remembered folder is shared with documents, so choosing a set also moves the place where
    // the next document dialog starts.
    return askOpen(parentWidget(), kDocumentSetFileFilter);
}

PortableFilePath DocumentSetFileDialogs::askSaveFileName(bool hasFilePath, const PortableFilePath& currentPath)
{
    return askSave(parentWidget(), hasFilePath, currentPath, "Untitled.vls", kDocumentSetFileFilter);
}

PortableFilePath DocumentSetFileDialogs::defaultDocumentPath()
{
    // Sets have no default file; the empty path says so, just as for documents when Default.vlh is
    // missing.
    return PortableFilePath();
}

#pragma once

#include "Portable/Foundation/DocumentFileDialogs.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QFileDialog;
class QWidget;

// The GUI side of the document file commands, once for documents (".vlh",
// the main window's) and once for document sets (".vls", the document
// switcher's). Both share the remembered document folder. Boxes go through
// the message-box facade, file dialogs through the document dialog runner;
// the file dialogs are the toolkit's own, alike on every desktop. GUI thread.
//
// What the two kinds share: the parent of every box and dialog (null until
// their window sets it, and again once it goes) and the wait cursor around
// a load or save.
class DocumentFileDialogsBase : public QObject, public DocumentFileDialogs
{
    Q_OBJECT

public:
    void setParentWidget(QWidget* parent) { parentWidget_ = parent; }
    QWidget* parentWidget() const { return parentWidget_; }

    void beginBusy() override;
    void endBusy() override;

protected:
    DocumentFileDialogsBase() = default;

private:
    QWidget* parentWidget_ = nullptr;
};

// Documents: the main window's, which sets itself as the parent when it is
// built.
class VLDocumentFileDialogs : public DocumentFileDialogsBase
{
    Q_OBJECT

public:
    // The one object, made on first use and destroyed at exit.
    static VLDocumentFileDialogs& instance();

    // How askSaveChanges answers: 0 asks the user, 1 saves without asking, 2
    // (or anything else) discards without asking. 0 except around the main
    // window's open of a document for the document switcher.
    void setSaveMode(int mode) { saveMode_ = mode; }
    int saveMode() const { return saveMode_; }

    // Set while New loads the default document: its old-format warnings stay
    // silent.
    bool isLoadingDefault() const { return loadingDefault_; }

    bool askSaveChanges(bool& cancelled) override;
    bool confirmRevert() override;
    bool askSaveElsewhere() override;
    PortableFilePath askOpenFileName() override;
    PortableFilePath askSaveFileName(bool hasFilePath, const PortableFilePath& currentPath) override;
    // "Default.vlh" beside the executable, when it is there.
    PortableFilePath defaultDocumentPath() override;
    void beginLoadingDefault() override;
    void endLoadingDefault() override;

private:
    VLDocumentFileDialogs() = default;

    int saveMode_ = 0;
    bool loadingDefault_ = false;
};

// The same for document sets, whose parent is the document switcher window
// while it exists: no save mode and no default document.
class DocumentSetFileDialogs : public DocumentFileDialogsBase
{
    Q_OBJECT

public:
    static DocumentSetFileDialogs& instance();

    bool askSaveChanges(bool& cancelled) override;
    bool confirmRevert() override;
    bool askSaveElsewhere() override;
    PortableFilePath askOpenFileName() override;
    PortableFilePath askSaveFileName(bool hasFilePath, const PortableFilePath& currentPath) override;
    PortableFilePath defaultDocumentPath() override;
    void beginLoadingDefault() override {}
    void endLoadingDefault() override {}

private:
    DocumentSetFileDialogs() = default;
};

// Runs the toolkit's own file dialog (never the desktop's) through the
// document dialog runner and resets the floating-point state afterwards:
// the chosen file, or empty when cancelled. Save dialogs ask before
// replacing a file.
enum class FileDialogKind
{
    open,
    save,
};
QString runDocumentFileDialog(FileDialogKind kind, QWidget* parent, const QString& caption,
                              const QString& startPath, const QString& filter);

#pragma once

#include <functional>

class QDialog;

// How the document dialogs (file dialogs, the chooser of a missing sound
// file, the parse messages dialog) are run:
// modally by default. A test installs a runner that opens the real dialog
// without a modal loop, drives its widgets and closes it; the runner answers
// the dialog's result code. GUI thread.
using DocumentDialogRunner = std::function<int(QDialog& dialog)>;

// An empty runner brings the modal loop back; answers the previous one.
DocumentDialogRunner setDocumentDialogRunner(DocumentDialogRunner runner);
int runDocumentDialog(QDialog& dialog);

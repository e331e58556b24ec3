/*
 * Runs dialogs through one replaceable function kept in a static; it starts empty, which means
 * exec().
 */
#include "Qt/Documents/DocumentDialogRunner.h"

#include <QtWidgets/QDialog>

namespace {

DocumentDialogRunner& currentRunner()
{
    static DocumentDialogRunner runner;
    return runner;
}

} // namespace

DocumentDialogRunner setDocumentDialogRunner(DocumentDialogRunner runner)
{
    // Moved out before the assignment overwrites it, so the caller can put it back.
    DocumentDialogRunner previous = std::move(currentRunner());
    currentRunner() = std::move(runner);
    return previous;
}

int runDocumentDialog(QDialog& dialog)
{
    if (currentRunner()) {
        // A copy: the runner may replace itself while it runs.
        const DocumentDialogRunner runner = currentRunner();
        return runner(dialog);
    }
    return dialog.exec();
}

/*
 * Hands the main window four callbacks: binders that build the notes and document switcher
 * managers for a window and its View action, plus an opener and a closer for document sets.
 * Registering builds no window; the binders do their work once they are called. The adapters get
 * the main window as parent and are deleted with it, so their pointers are not kept.
 */
#include "Qt/ToolWindows/ToolWindowBindings.h"

#include "Portable/Application/Document/VLDocument.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/VLMainWindow.h"
#include "Qt/ToolWindows/DocumentSwitcher.h"
#include "Qt/ToolWindows/NotesWindow.h"

#include <QtGui/QAction>

void registerToolWindows()
{
    using mainWindowParts::ToolWindow;
    mainWindowParts::setToolWindowBinder(ToolWindow::notes, [](VLMainWindow& window, QAction* action) {
        // Made before the adapter, so it goes before it: the document lets go
        // of the notes before the adapter closes their window and deletes
        // the manager.
        auto* detach = new QObject(&window);
        QObject::connect(detach, &QObject::destroyed, [] {
            if (VLDocument* document = VLDocument::singleton())
                document->setNotesViewState(nullptr);
        });
        auto* manager = new NotesWindowVisibilityManager(&window);
        new ActionToggledWidgetVisibilityAdapter(manager, &window, action);
        // By now the adapter has made itself the manager's owner, so readXml on this state can
        // open the window through the action. With no document this step is skipped.
        if (VLDocument* document = VLDocument::singleton())
            document->setNotesViewState(manager);
    });
    mainWindowParts::setToolWindowBinder(ToolWindow::documentSwitcher, [](VLMainWindow& window, QAction* action) {
        new ActionToggledWidgetVisibilityAdapter(documentSwitcherManager(&window), &window, action);
    });
    mainWindowParts::setDocumentSetOpener(
        [](VLMainWindow&, const QByteArray& path) { return openDocumentSetFile(path.constData()); });
    mainWindowParts::setDocumentSetCloser([](VLMainWindow&) { return closeDocumentSet(); });
}

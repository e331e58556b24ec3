// The window's File, Edit and Help commands: thin slots over the document
// file operations and the focused view selection, plus what only the window
// knows (the audio stream to refresh after the patch was replaced, the
// missing-sound-file check after a load, the Control actions' state).

#include "Qt/MainWindow/VLMainWindow.h"
#include "Qt/Dialogs/SettingsDialog.h"
#include "Qt/Dialogs/QtExportToSoundfileDialogs.h"
#include "Qt/Dialogs/StandAloneDialogs.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"

#include "DiskIO/IoStatistics.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LocateMissingSoundfiles.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Interfaces/VLViewSelection.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/DocumentFileOperations.h"
#include "Portable/Foundation/ProductLinks.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Qt/Documents/DocumentMessageDialogs.h"
#include "Qt/Documents/VLDocumentFileDialogs.h"
#include "Qt/MainWindow/EngineSwitches.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/MainWindow/QtRecentFilesList.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/Startup/VLQtSplashScreen.h"
#include "Qt/VLQtPointerProperty.h"
#include "Win32/DialogDirectories.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

// Dereferences the singleton unchecked, so a document must exist whenever a command runs.
// tearDownDocumentCommands() asks VLDocument::singleton() itself instead, because the document may
// be gone by then.
VLDocument& document()
{
    return *VLDocument::singleton();
}

// The document's path before a command replaces it (empty when untitled).
PortableFilePath pathBefore()
{
    return documentHasFilePath(document()) ? document().filePath() : PortableFilePath();
}

// A replaced document's path joins the recent-files list that fills Reopen.
void rememberRecentFile(VLMainWindow& window, const PortableFilePath& path)
{
    // An untitled document has no path, so there is nothing to reopen later.
    if (path.isEmpty())
        return;
    window.recentFiles().addFile(path);
}

// File > Export to Sound File: the program's one export command (it keeps
// the last choices), rendering on this thread while the audio thread rests.
void exportToSoundFile(VLMainWindow& window)
{
    static ExportToSoundfileCommand command;
    // The render plays the transport and may switch the automation loop off
    // for its range, and puts both back; the document counts a switch of the
    // loop as an edit, but an export changes nothing in it.
    const bool wasModified = document().isModified();
    RealTimeEngine* engine = RealTimeEngine::instance();
    bool restart = false;
    try {
        // The chain stops at the first false, so stopAudio() is called only on an existing engine
        // whose audio is active. Audio that was already off leaves restart false and is not
        // switched on after the export.
        restart = engine != nullptr && engine->audioIsActive() && engine->stopAudio();
        // The audio switch shows the stream off while the render runs, so
        // that a standby and resume meanwhile do not start the stream under
        // the render; the export starts it again when it is done.
        if (engine != nullptr)
            window.updateControlActions();
        // The lambda narrows the general sound file dialog to the signature the export expects:
        // the parent and the two output pointers pass through, the other arguments are fixed here.
        runExportToSoundFile(&window, document().patch(), command,
                             [](QWidget* parent, int* sampleType, const SoundfileFormat** format) {
                                 return selectSoundFileToSave(parent, QString(), PortableFilePath(), true, nullptr,
                                                              sampleType, format);
                             });
        if (restart)
            engine->startAudio();
    } catch (const RealTimeEngineException& problem) {
        VLMessageBox::critical(&window, QStringLiteral("A problem was encountered while exporting to a sound "
                                                       "file:\r\n") +
                                            QString::fromUtf8(problem.what()));
    }
    // Reached after a finished export and after a reported engine problem alike, so the Control
    // actions show what the stream is really doing.
    if (engine != nullptr)
        window.updateControlActions();
    // The mark is removed only if the document was unmodified before the render. With wasModified
    // true the user still has unsaved edits, and clearing it would lose the question about saving
    // them.
    if (!wasModified && document().isModified())
        document().clearModified();
}

} // namespace

// Must run before any command of this file can be triggered, because the slots use fileOperations_
// without testing it, and after actions_ was created, because connectDocumentCommands()
// dereferences it. tearDownDocumentCommands() is the counterpart.
void VLMainWindow::setUpDocumentCommands()
{
    VLDocumentFileDialogs::instance().setParentWidget(this);
    fileOperations_ = std::make_unique<DocumentFileOperations>(document(), VLDocumentFileDialogs::instance());
    documentDialogs_ = std::make_unique<QtVLDocumentDialogs>(this);
    document().setDocumentDialogs(documentDialogs_.get());
    document().undoHistory().notifier().addListener(this, &VLMainWindow::undoHistoryChanged);

    // nullViewSelection_ stands for "no view has the focus", which keeps the pointer non-null so
    // that the edit commands can use it without a test. The listener is attached to it as to any
    // other selection, so the removal on the next change of focus always has its match.
    focusedViewSelection_ = &nullViewSelection_;
    focusedViewSelection_->changedNotifier().addListener(this, &VLMainWindow::focusedSelectionChanged);
    connect(qApp, &QApplication::focusChanged, this, &VLMainWindow::applicationFocusChanged);
    connectDocumentCommands();
    // No focus change has been reported yet, so the Edit actions get their first state here from
    // nullViewSelection_.
    updateEditActions();
}

// Detaches the window from objects that can outlive it: the focused selection, the document with
// its undo history, and the shared file dialogs. Each could otherwise call or use a window that no
// longer exists.
void VLMainWindow::tearDownDocumentCommands()
{
    focusedViewSelection_->changedNotifier().removeListener(this, &VLMainWindow::focusedSelectionChanged);
    focusedViewSelection_ = &nullViewSelection_;
    // Asked as a pointer because the document may have been destroyed first; its notifier is then
    // gone too and needs no removal.
    if (VLDocument* open = VLDocument::singleton()) {
        open->undoHistory().notifier().removeListener(this, &VLMainWindow::undoHistoryChanged);
        // Cleared only while the document still holds this window's dialogs, so dialogs installed
        // by someone else stay. The comparison needs documentDialogs_, so it has to come before
        // the reset below, which would leave the document with a dangling pointer.
        if (open->documentDialogs() == documentDialogs_.get())
            open->setDocumentDialogs(nullptr);
    }
    // From here on mayCloseDocument() answers true without asking about unsaved changes.
    fileOperations_.reset();
    documentDialogs_.reset();
    // The dialogs are shared, so the parent is taken away only if it is still this window.
    if (VLDocumentFileDialogs::instance().parentWidget() == this)
        VLDocumentFileDialogs::instance().setParentWidget(nullptr);
}

// To be called once per window: Qt does not merge repeated connections by default, so a second
// call would make each trigger run its command twice. The lambdas pass the window as context
// object, which ends their connections when it is destroyed.
void VLMainWindow::connectDocumentCommands()
{
    MainWindowActions& a = *actions_;
    connect(a.fileNew, &QAction::triggered, this, &VLMainWindow::fileNew);
    connect(a.fileOpen, &QAction::triggered, this, &VLMainWindow::fileOpen);
    connect(a.fileRevert, &QAction::triggered, this, &VLMainWindow::fileRevert);
    connect(a.fileSave, &QAction::triggered, this, &VLMainWindow::fileSave);
    connect(a.fileSaveAs, &QAction::triggered, this, &VLMainWindow::fileSaveAs);
    connect(a.fileSaveACopy, &QAction::triggered, this, &VLMainWindow::fileSaveACopy);
    connect(a.fileSaveACopyWithSoundFiles, &QAction::triggered, this, &VLMainWindow::fileSaveACopyWithSoundFiles);
    connect(a.editUndo, &QAction::triggered, this, &VLMainWindow::editUndo);
    connect(a.editRedo, &QAction::triggered, this, &VLMainWindow::editRedo);
    connect(a.editCut, &QAction::triggered, this, &VLMainWindow::editCut);
    connect(a.editCopy, &QAction::triggered, this, &VLMainWindow::editCopy);
    connect(a.editPaste, &QAction::triggered, this, &VLMainWindow::editPaste);
    connect(a.editClear, &QAction::triggered, this, &VLMainWindow::editClear);
    connect(a.editSelectAll, &QAction::triggered, this, &VLMainWindow::editSelectAll);
    connect(a.editDeleteTime, &QAction::triggered, this, &VLMainWindow::editDeleteTime);
    connect(a.helpVelmoraHelp, &QAction::triggered, this, &VLMainWindow::helpVelmoraHelp);
    connect(a.helpWhatsNewInThisVersion, &QAction::triggered, this, &VLMainWindow::helpWhatsNewInThisVersion);
    connect(a.helpCheckForUpdates, &QAction::triggered, this, &VLMainWindow::helpCheckForUpdates);
    connect(a.helpVelmoraWebSite, &QAction::triggered, this, &VLMainWindow::helpVelmoraWebSite);
    connect(a.helpAboutVelmora, &QAction::triggered, this, &VLMainWindow::helpAboutVelmora);
    connect(a.fileExportToSoundFile, &QAction::triggered, this, [this] { exportToSoundFile(*this); });
    connect(a.editInsertTime, &QAction::triggered, this, [this] {
        // The reference is taken before the dialog opens. The dialog takes the focus, and
        // applicationFocusChanged() may then point focusedViewSelection_ elsewhere, but the time
        // still goes into the view the command was meant for.
        VLViewSelection& selection = *focusedViewSelection_;
        const TimeSignature* signature = selection.insertTimeDefaults();
        double length = 0.0;
        // The dialog needs a time signature to start from, so a selection without one is skipped
        // like one that cannot insert time. The length is used only if the dialog returned true.
        if (selection.canInsertTime() && signature != nullptr && execInsertTimeDialog(*signature, this, length))
            selection.insertTime(length);
    });
    a.editInsertTime->setEnabled(false);
    connect(a.editSettings, &QAction::triggered, this, [this] {
        execSettingsDialog(this);
        // Applied settings reopen devices and switches, and a reopening
        // that failed leaves its switch off.
        updateControlActions();
    });
}

// ---- Opening

bool VLMainWindow::openDocumentInWindow(VLMainWindow& window, const QByteArray& path, int mode)
{
    return window.openDocumentFile(path.constData(), mode);
}

// Opens a file by path, without a file dialog to choose it. The mode applies to the shared dialogs
// for this one call and goes back to 0 at the end, so that later commands from the menus do not
// inherit it.
bool VLMainWindow::openDocumentFile(const char* path, int mode)
{
    VLDocumentFileDialogs& dialogs = VLDocumentFileDialogs::instance();
    dialogs.setSaveMode(mode);
    const PortableFilePath file(path, PortableFilePath::NATIVE_PATH);
    // Has to be read before the open, because afterwards the document answers with the path of the
    // new file.
    const PortableFilePath before = pathBefore();
    DialogDirectories::setDocument(file);
    const bool opened = fileOperations_->openDocumentFile(file);
    // An open that failed or was cancelled skips the stream refresh, the recent-files entry and
    // the missing-file check, but the Control actions are updated either way.
    if (opened) {
        restartAudioStream();
        rememberRecentFile(*this, before);
        // This only requests the check. The new patch's sound files may still be waiting for
        // identification, so scheduleMissingSoundFileCheck() decides when the check can run.
        checkMissingSoundFiles_ = true;
    }
    updateControlActions();
    dialogs.setSaveMode(0);
    return opened;
}

// An engine failure is reported here and goes no further, so a document that was replaced
// successfully stays open even when the audio device cannot be used.
void VLMainWindow::restartAudioStream()
{
    try {
        RealTimeEngine::instance()->refreshAudioStream();
    } catch (const RealTimeEngineException& problem) {
        reportEngineProblem(problem, "accessing an audio device");
    }
}

// Meant to be called repeatedly: while identification is still running it returns with the request
// kept, and a later call tries again. With 12 identifications requested and 9 completed nothing
// happens; at 12 of 12 the check is queued. Equal counts of 0 pass as well.
void VLMainWindow::scheduleMissingSoundFileCheck()
{
    if (!checkMissingSoundFiles_ || !SoundfileEngine::isInitialised())
        return;
    const IoStatistics& statistics = SoundfileEngine::statistics();
    if (statistics.value(IoStatistics::SoundfilePool_SoundfileIdentificationsCompleted) !=
        statistics.value(IoStatistics::SoundfilePool_SoundfileIdentificationsRequested))
        return;
    // Cleared before the timer is started, so that further calls do not queue a second check. The
    // zero timeout runs the check from the event loop, after the caller has returned, so its
    // dialogs do not open in the middle of the caller's work.
    checkMissingSoundFiles_ = false;
    QTimer::singleShot(0, this, &VLMainWindow::locateMissingSoundfiles);
}

void VLMainWindow::locateMissingSoundfiles()
{
    // Tested again because the engine may have been shut down between queuing the timer and this
    // call.
    if (!SoundfileEngine::isInitialised())
        return;
    VLLocateMissingSoundFilesDialogs dialogs(this);
    // The leading :: selects the free function; without it the name would find this member. Its
    // true answer marks the document as modified.
    if (::locateMissingSoundfiles(dialogs))
        document().setModified();
}

// Answers whether the window may go ahead and close. Without fileOperations_, before set-up or
// after tear-down, there is nothing to ask and the answer is yes.
bool VLMainWindow::mayCloseDocument()
{
    return fileOperations_ == nullptr || fileOperations_->maybeSaveChanges();
}

// ---- File

void VLMainWindow::fileNew()
{
    // Kept from before the command, since after newDocument() the old path can no longer be asked
    // for.
    const PortableFilePath before = pathBefore();
    if (fileOperations_->newDocument()) {
        restartAudioStream();
        rememberRecentFile(*this, before);
    }
    updateControlActions();
}

void VLMainWindow::fileMenuAboutToShow()
{
    // Reverting reads the file again, so an untitled document has nothing to revert to.
    actions_->fileRevert->setEnabled(documentHasFilePath(document()));
    // The Reopen list is read afresh: another copy of the program may have changed it.
    recentFiles_->updateMenu(actions_->fileReopen);
}

void VLMainWindow::editMenuAboutToShow()
{
    // The automation panel refills the snap-resolution group on this
    // trigger; the submenu then shows the group as it now is.
    actions_->editUpdateSnapResolution->trigger();
    // Emptied first, so that entries from the last showing which the refilled group no longer
    // holds disappear.
    snapResolutionMenu_->clear();
    for (QAction* action : actions_->automationMenuActions().snapResolutionGroup->actions())
        snapResolutionMenu_->addAction(action);
}

void VLMainWindow::fileOpen()
{
    const PortableFilePath before = pathBefore();
    if (fileOperations_->openDocument()) {
        restartAudioStream();
        rememberRecentFile(*this, before);
        checkMissingSoundFiles_ = true;
    }
    updateControlActions();
}

// Works only as a slot of a Reopen entry, because the path comes from the action that sent the
// signal. Called directly, sender() is null and nothing happens.
void VLMainWindow::fileReopen()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    // The entry holds the path's own bytes: a name need not be valid text.
    openDocument(action->data().toByteArray().constData(), 0);
}

void VLMainWindow::fileRevert()
{
    // Unlike New and Open, this keeps the document's path, so no path joins the recent files. The
    // sound files are loaded anew, though, and are checked again.
    if (fileOperations_->revert()) {
        restartAudioStream();
        checkMissingSoundFiles_ = true;
    }
    updateControlActions();
}

void VLMainWindow::fileSave()
{
    fileOperations_->save();
}

void VLMainWindow::fileSaveAs()
{
    // Saving "a" under the name "b" puts "a" on the recent-files list, as "b" is now the open
    // document. For a document that was untitled the path is empty and nothing is added.
    const PortableFilePath before = pathBefore();
    if (fileOperations_->saveAs())
        rememberRecentFile(*this, before);
}

void VLMainWindow::fileSaveACopy()
{
    saveACopy(false);
}

void VLMainWindow::fileSaveACopyWithSoundFiles()
{
    saveACopy(true);
}

void VLMainWindow::saveACopy(bool withSoundfiles)
{
    // Written from the document in memory, so unsaved edits are part of the copy. Nothing here
    // gives the open document another path or clears its modified mark.
    const InstancePtr<DOM::Document> copy = document().writeToNewDomDocument();
    VLSaveDocumentCopyWithSoundfileDialogs dialogs(this, document().filePath(), withSoundfiles);
    saveDocumentCopy(copy, dialogs);
}

// ---- Edit

void VLMainWindow::applicationFocusChanged(QWidget* old, QWidget* now)
{
    if (now != old) {
        VLViewSelection* selection = nullptr;
        // Qt reports a null widget when the application loses the focus. That case, like a widget
        // without the property, falls back to nullViewSelection_.
        if (now != nullptr)
            selection = static_cast<VLViewSelection*>(pointerProperty("VLViewSelection", now));
        if (selection == nullptr)
            selection = &nullViewSelection_;
        // Two widgets of one view may share a selection; moving between them leaves the listener
        // in place. On a real change it must be removed before the pointer is overwritten, or the
        // old selection would go on notifying this window.
        if (selection != focusedViewSelection_) {
            focusedViewSelection_->changedNotifier().removeListener(this, &VLMainWindow::focusedSelectionChanged);
            focusedViewSelection_ = selection;
            focusedViewSelection_->changedNotifier().addListener(this, &VLMainWindow::focusedSelectionChanged);
        }
    }
    // Runs even if the selection stayed the same, since an answer such as canPaste() can change
    // without a change of focus.
    updateEditActions();
}

void VLMainWindow::focusedSelectionChanged(const Notification<VLViewSelection>&)
{
    updateEditActions();
}

// Asks the focused selection afresh for each action. runSelectionOperation() asserts the same
// queries, so an action left enabled after its query turned false would trip that assertion.
void VLMainWindow::updateEditActions()
{
    MainWindowActions& a = *actions_;
    const VLViewSelection& s = *focusedViewSelection_;
    a.editCut->setEnabled(s.canCut());
    a.editCopy->setEnabled(s.canCopy());
    a.editPaste->setEnabled(s.canPaste());
    a.editClear->setEnabled(s.canClear());
    a.editSelectAll->setEnabled(s.canSelectAll());
    a.editDeleteTime->setEnabled(s.canDeleteTime());
    a.editInsertTime->setEnabled(s.canInsertTime());
}

// The verb names are read only when their stack has an entry. With a verb "Move" on the undo stack
// the item reads "Undo Move", the ampersand marking its shortcut letter; with an empty stack it is
// disabled.
void VLMainWindow::undoHistoryChanged(const Notification<UndoHistory>& notification)
{
    const UndoHistory& history = *notification.subject();
    MainWindowActions& a = *actions_;
    if (history.undoStackSize() > 0) {
        a.editUndo->setEnabled(true);
        a.editUndo->setText(QStringLiteral("&Undo ") + QString::fromStdString(history.undoVerbName()));
    } else {
        a.editUndo->setEnabled(false);
        a.editUndo->setText(QStringLiteral("Can't &Undo"));
    }
    if (history.redoStackSize() > 0) {
        a.editRedo->setEnabled(true);
        a.editRedo->setText(QStringLiteral("&Redo ") + QString::fromStdString(history.redoVerbName()));
    } else {
        a.editRedo->setEnabled(false);
        a.editRedo->setText(QStringLiteral("Can't &Redo"));
    }
}

void VLMainWindow::editUndo()
{
    UndoHistory& history = document().undoHistory();
    // Undoing in the middle of an unfinished verb would change the document beneath it, so the
    // command is ignored. The action can still be enabled then, because undoHistoryChanged() looks
    // only at the stack sizes.
    if (!history.isVerbOpen())
        history.undo();
}

void VLMainWindow::editRedo()
{
    UndoHistory& history = document().undoHistory();
    if (!history.isVerbOpen())
        history.redo();
}

// Common path of the Edit commands, given a query and its operation as member pointers. The
// assertion text is passed in because the expression tested here would not say which query failed.
void VLMainWindow::runSelectionOperation(bool (VLViewSelection::*query)() const,
                                         void (VLViewSelection::*operation)(), const char* assertion)
{
    // The action is enabled only while the query answers true.
    VL_ASSERT_MSG((focusedViewSelection_->*query)(), assertion);
    // A command that arrives during an unfinished verb is dropped without a message.
    if (document().undoHistory().isVerbOpen())
        return;
    (focusedViewSelection_->*operation)();
    // The operation may have changed the answers: after a copy, for instance, there may be
    // something to paste.
    updateEditActions();
}

void VLMainWindow::editCut()
{
    runSelectionOperation(&VLViewSelection::canCut, &VLViewSelection::cut, "focusedViewSelection_->canCut()");
}

void VLMainWindow::editCopy()
{
    runSelectionOperation(&VLViewSelection::canCopy, &VLViewSelection::copy, "focusedViewSelection_->canCopy()");
}

void VLMainWindow::editPaste()
{
    // The clipboard is every program's: another one may have replaced or
    // cleared the clipping since Paste was enabled, with this window keeping
    // the focus all the while. Then there is nothing to paste.
    if (!focusedViewSelection_->canPaste()) {
        // Brings the outdated Paste action back in line, and returning here keeps the assertion in
        // runSelectionOperation() for real mistakes.
        updateEditActions();
        return;
    }
    runSelectionOperation(&VLViewSelection::canPaste, &VLViewSelection::paste,
                          "focusedViewSelection_->canPaste()");
}

void VLMainWindow::editClear()
{
    runSelectionOperation(&VLViewSelection::canClear, &VLViewSelection::clear,
                          "focusedViewSelection_->canClear()");
}

void VLMainWindow::editSelectAll()
{
    runSelectionOperation(&VLViewSelection::canSelectAll, &VLViewSelection::selectAll,
                          "focusedViewSelection_->canSelectAll()");
}

void VLMainWindow::editDeleteTime()
{
    runSelectionOperation(&VLViewSelection::canDeleteTime, &VLViewSelection::deleteTime,
                          "focusedViewSelection_->canDeleteTime()");
}

// ---- Help

void VLMainWindow::helpVelmoraHelp()
{
    // A popup, then a modal dialog, then the active window may show help of
    // its own for what it shows.
    for (QWidget* candidate :
         {QApplication::activePopupWidget(), QApplication::activeModalWidget(), QApplication::activeWindow()}) {
        // The first candidate that has the method wins and the general topic is not shown. The
        // lookup needs the full signature with parentheses, while invokeMethod() takes the bare
        // name; the method must be a slot or invokable to be found.
        if (candidate != nullptr && candidate->metaObject()->indexOfMethod("vlDisplayF1Help()") >= 0) {
            QMetaObject::invokeMethod(candidate, "vlDisplayF1Help");
            return;
        }
    }
    displayHelpTopic("topics/welcome.htm");
}

void VLMainWindow::helpWhatsNewInThisVersion()
{
    displayHelpTopic("topics/whats_new.htm");
}

void VLMainWindow::helpCheckForUpdates()
{
    openUpdateCheckPage();
}

void VLMainWindow::helpVelmoraWebSite()
{
    // Qt keeps override cursors on a stack, so this needs exactly one restore afterwards, or the
    // wait cursor would stay.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(velmora::productWebSite)));
    QApplication::restoreOverrideCursor();
}

void VLMainWindow::helpAboutVelmora()
{
    showAboutBox(this);
}

// The window's File and Edit commands over the real application and
// document on a private JACK server: opening with the document switcher's
// save modes, the command-line document at start-up, Undo and Redo with
// their texts, the Edit actions following the focused widget's selection,
// the missing-sound-file question after an open and the file located, and a
// close that the save-changes box cancels. Boxes are answered through the
// message-box facade; file dialogs through the document dialog runner.
#include "Qt/MainWindow/VLMainWindow.h"

#include "DiskIO/Soundfile.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/LocateMissingSoundfiles.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/Interfaces/VLViewSelection.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Settings/StartupActionsSettings.h"
#include "Qt/Documents/DocumentDialogRunner.h"
#include "Qt/Documents/VLDocumentFileDialogs.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/QtRecentFilesList.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtClipboard.h"
#include "Qt/VLQtPointerProperty.h"
#include "Support/PrivateJackServer.h"
#include "Support/ScratchFolder.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 4000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t classIndex(const char* name)
{
    return Factory<SignalProcessor>::indexOf(name);
}

std::size_t contraptionCount()
{
    return VLDocument::singleton()->patch().graph().nodes().size();
}

class VLMainWindowFileCommandsTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        mainWindowParts::clearAll();
        mainWindowParts::setDocumentOpener(&VLMainWindow::openDocumentInWindow);
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        setMidiSystem(MidiSystem::jack);
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        startup_.setEnableAudio(false);
    }

    void TearDown() override
    {
        delete window_.data();
        delete VelmoraApplication::instance();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        mainWindowParts::clearAll();
        SettingsFolderFixture::TearDown();
    }

    VLMainWindow& makeWindow(const QString& commandLineDocument = QString())
    {
        writeStartupActionsSettings(startup_);
        forgetLoadedSettings();
        EXPECT_NE(VelmoraApplication::create(), nullptr);
        window_ = new VLMainWindow();
        window_->setCommandLinePaths(commandLineDocument, QString());
        QCoreApplication::processEvents();
        return *window_;
    }

    VLMessageBox::Answerer answering(QMessageBox::StandardButton answer)
    {
        return [this, answer](const VLMessageBox::Request& request) {
            boxes_.push_back(request.text);
            return answer;
        };
    }

    // A document saved by the program itself, with the given contraptions.
    std::string savedDocument(const std::string& name, const std::vector<const char*>& classes)
    {
        const std::string path = files_.path() + "/" + name;
        VLDocument& document = *VLDocument::singleton();
        document.clear();
        for (const char* c : classes)
            document.patch().createContraption(classIndex(c));
        document.setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        EXPECT_TRUE(document.save());
        document.clear();
        document.setFilePath(PortableFilePath());
        document.clearModified();
        return path;
    }

    // A hand-written document whose one file player names the sound file
    // at soundfile (a native path); its path.
    std::string playerDocument(const std::string& soundfile)
    {
        const std::string path = files_.path() + "/players.vlh";
        std::ofstream(path, std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmora-document version=\"1\"><patch>"
               "<contraption class=\"FilePlayer\" name=\"Player\"><properties><property index=\"0\" "
               "name=\"File\"><soundfile>"
            << PortableFilePath(soundfile, PortableFilePath::NATIVE_PATH).toFileUri()
            << "</soundfile></property></properties></contraption></patch></velmora-document>\n";
        return path;
    }

    testsupport::ScratchFolder files_{"window-documents"};
    std::unique_ptr<testsupport::PrivateJackServer> server_;
    StartupActionsSettings startup_;
    QPointer<VLMainWindow> window_;
    std::vector<QString> boxes_;
};

TEST_F(VLMainWindowFileCommandsTest, TheCommandLineDocumentOpensAtStartUp)
{
    // Made before the window: the application must exist to save it.
    writeStartupActionsSettings(startup_);
    forgetLoadedSettings();
    ASSERT_NE(VelmoraApplication::create(), nullptr);
    const std::string path = savedDocument("given.vlh", {"SoundOut", "FilePlayer"});
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Ok));
    window_ = new VLMainWindow();
    window_->setCommandLinePaths(QString::fromStdString(path), QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(VLDocument::singleton()->filePath().toNativePath(), path);
    EXPECT_EQ(contraptionCount(), 2u);
    EXPECT_FALSE(VLDocument::singleton()->isModified());
    EXPECT_TRUE(window_->windowFilePath().endsWith(QStringLiteral("given.vlh")));
    for (const QString& box : boxes_)
        ADD_FAILURE() << box.toStdString();
}

// The document switcher's modes: 1 saves the modified document silently, 2
// drops its changes; the mode is 0 again afterwards, also when the open
// failed.
TEST_F(VLMainWindowFileCommandsTest, SaveModesOfAnOpenApplyToThatOpenOnly)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Ok));
    VLMainWindow& window = makeWindow();
    const std::string first = savedDocument("first.vlh", {"SoundOut"});
    const std::string second = savedDocument("second.vlh", {"SoundOut", "FilePlayer"});
    const std::string firstText = readFile(first);
    struct Case
    {
        int mode;
        bool secondExists;
        bool opens;
        bool firstChangedOnDisk;
    };
    const Case cases[] = {
        {1, true, true, true},
        {2, true, true, false},
        {1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " exists " << c.secondExists);
        std::ofstream(first, std::ios::binary) << firstText;
        ASSERT_TRUE(window.openDocument(first.c_str()));
        ASSERT_EQ(contraptionCount(), 1u);
        VLDocument::singleton()->patch().createContraption(classIndex("FilePlayer"));
        VLDocument::singleton()->setModified();
        boxes_.clear();
        const std::string target = c.secondExists ? second : files_.path() + "/missing.vlh";
        EXPECT_EQ(window.openDocument(target.c_str(), c.mode), c.opens);
        EXPECT_EQ(VLDocumentFileDialogs::instance().saveMode(), 0);
        EXPECT_EQ(readFile(first) != firstText, c.firstChangedOnDisk);
        if (c.opens) {
            EXPECT_EQ(VLDocument::singleton()->filePath().toNativePath(), second);
            EXPECT_TRUE(boxes_.empty());
        } else {
            // Only the load error was told.
            ASSERT_EQ(boxes_.size(), 1u);
        }
        // The saved first document holds the added contraption.
        if (c.firstChangedOnDisk) {
            VLDocument::singleton()->clearModified();
            ASSERT_TRUE(window.openDocument(first.c_str()));
            EXPECT_EQ(contraptionCount(), 2u);
        }
        VLDocument::singleton()->clearModified();
    }
}

// Only a replaced document that had a path joins the recent files: the
// untitled one replaced by the second leaves nothing, the second replaced by
// the third is listed, and closing the window lists the third first.
TEST_F(VLMainWindowFileCommandsTest, ReplacedAndClosedDocumentsJoinTheRecentFiles)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Ok));
    VLMainWindow& window = makeWindow();
    const std::string second = savedDocument("second.vlh", {"SoundOut"});
    const std::string third = savedDocument("third.vlh", {"SoundOut"});
    const QStringList before = window.recentFiles().files();
    ASSERT_TRUE(window.openDocument(second.c_str()));
    EXPECT_EQ(window.recentFiles().files(), before);
    ASSERT_TRUE(window.openDocument(third.c_str()));
    ASSERT_FALSE(window.recentFiles().files().isEmpty());
    EXPECT_EQ(window.recentFiles().files().first().toStdString(), second);
    EXPECT_FALSE(window.recentFiles().files().contains(QString::fromStdString(third)));

    ASSERT_TRUE(window.close());
    ASSERT_FALSE(window.recentFiles().files().isEmpty());
    EXPECT_EQ(window.recentFiles().files().first().toStdString(), third);
    EXPECT_EQ(window.recentFiles().files().at(1).toStdString(), second);
}

// Opening the File menu enables Revert exactly for a document with a path
// and fills Reopen; opening the Edit menu shows the snap-resolution group
// as it stands after its refresh trigger.
TEST_F(VLMainWindowFileCommandsTest, OpeningTheMenusRefreshesWhatTheyShow)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Ok));
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    auto* file = window.menuBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    auto* edit = window.menuBar()->findChild<QMenu*>(QStringLiteral("editMenu"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(edit, nullptr);

    Q_EMIT file->aboutToShow();
    EXPECT_FALSE(a.fileRevert->isEnabled());
    const std::string first = savedDocument("first.vlh", {"SoundOut"});
    const std::string second = savedDocument("second.vlh", {"SoundOut"});
    ASSERT_TRUE(window.openDocument(first.c_str()));
    ASSERT_TRUE(window.openDocument(second.c_str()));
    Q_EMIT file->aboutToShow();
    EXPECT_TRUE(a.fileRevert->isEnabled());
    EXPECT_TRUE(a.fileExportToSoundFile->isEnabled());
    EXPECT_TRUE(a.fileReopen->isEnabled());
    ASSERT_NE(a.fileReopen->menu(), nullptr);
    EXPECT_EQ(a.fileReopen->menu()->actions().first()->data().toString().toStdString(), first);

    // What a refresh would add: the trigger runs before the submenu is made.
    QAction added(QStringLiteral("1/16"), nullptr);
    QObject::connect(a.editUpdateSnapResolution, &QAction::triggered, &window,
                     [&] { a.automationMenuActions().snapResolutionGroup->addAction(&added); });
    Q_EMIT edit->aboutToShow();
    const QList<QAction*> shown = window.snapResolutionMenu()->actions();
    EXPECT_EQ(shown, a.automationMenuActions().snapResolutionGroup->actions());
    EXPECT_TRUE(shown.contains(&added));
    a.automationMenuActions().snapResolutionGroup->removeAction(&added);
}

// Any byte but NUL and '/' may name a file: a document whose name is not
// UTF-8 is found again through the Reopen menu.
TEST_F(VLMainWindowFileCommandsTest, ReopenFindsADocumentWhoseNameIsNotUtf8)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Ok));
    VLMainWindow& window = makeWindow();
    const std::string latin1 = savedDocument("caf\xe9.vlh", {"SoundOut", "FilePlayer"});
    const std::string other = savedDocument("other.vlh", {"SoundOut"});
    ASSERT_TRUE(window.openDocument(latin1.c_str()));
    ASSERT_TRUE(window.openDocument(other.c_str()));
    auto* file = window.menuBar()->findChild<QMenu*>(QStringLiteral("fileMenu"));
    ASSERT_NE(file, nullptr);
    Q_EMIT file->aboutToShow();
    ASSERT_NE(window.actions().fileReopen->menu(), nullptr);
    window.actions().fileReopen->menu()->actions().first()->trigger();
    EXPECT_EQ(VLDocument::singleton()->filePath().toNativePath(), latin1);
    EXPECT_EQ(contraptionCount(), 2u);
}

// File > Export opens the export dialog over the window; Cancel ends the
// export without asking for a file.
TEST_F(VLMainWindowFileCommandsTest, ExportOpensTheExportDialogAndCancelEndsIt)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Ok));
    VLMainWindow& window = makeWindow();
    const std::string document = savedDocument("export.vlh", {"SoundOut"});
    ASSERT_TRUE(window.openDocument(document.c_str()));
    int opened = 0;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("ExportToSoundFileDialog"));
        EXPECT_EQ(dialog->parentWidget(), &window);
        ++opened;
        QMetaObject::invokeMethod(dialog, "reject");
    });
    window.actions().fileExportToSoundFile->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

class F1Dialog : public QDialog
{
    Q_OBJECT
public:
    int requests = 0;
public slots:
    void vlDisplayF1Help() { ++requests; }
};

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// F1 goes to the active window's own help when it offers one, else to the
// welcome page; What's New, the update check and the web site each open
// their page.
TEST_F(VLMainWindowFileCommandsTest, HelpCommandsShowTheirPages)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Ok));
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();

    // A stand-in help viewer that records the commands it reads.
    const std::string input = files_.path() + "/viewer-input";
    const std::string viewer = files_.path() + "/viewer";
    std::ofstream(viewer) << "#!/bin/sh\nwhile IFS= read -r line; do printf '%s\\n' \"$line\" >> '" << input
                          << "'; done\n";
    QFile::setPermissions(QString::fromStdString(viewer), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setHelpViewerProgram(QString::fromStdString(viewer));
    struct ViewerReset
    {
        ~ViewerReset() { setHelpViewerProgram(QString()); }
    } viewerReset;

    F1Dialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == &dialog; }));
    a.helpVelmoraHelp->trigger();
    EXPECT_EQ(dialog.requests, 1);
    dialog.hide();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));

    a.helpVelmoraHelp->trigger();
    a.helpWhatsNewInThisVersion->trigger();
    EXPECT_EQ(dialog.requests, 1);
    ASSERT_TRUE(waitFor([&] { return readFile(input).find("whats_new") != std::string::npos; }, 8000))
        << readFile(input);
    EXPECT_EQ(readFile(input), "setSource qthelp://org.velmora.help/doc/topics/welcome.htm;syncContents;\n"
                               "setSource qthelp://org.velmora.help/doc/topics/whats_new.htm;syncContents;\n");

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    a.helpCheckForUpdates->trigger();
    a.helpVelmoraWebSite->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(recorder.urls.size(), 2u);
    EXPECT_TRUE(recorder.urls[0].toString().endsWith(QStringLiteral("/update-pc?version=2.2.3")));
    EXPECT_EQ(recorder.urls[1], QUrl(QStringLiteral("https://velmora.example.org/")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(VLMainWindowFileCommandsTest, UndoAndRedoFollowTheHistoryAndWaitForAnOpenVerb)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Discard));
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    EXPECT_EQ(a.editUndo->text(), QStringLiteral("Can't &Undo"));
    EXPECT_FALSE(a.editUndo->isEnabled());
    EXPECT_EQ(a.editRedo->text(), QStringLiteral("Can't &Redo"));

    VLDocument& document = *VLDocument::singleton();
    const std::size_t before = contraptionCount();
    document.patcherSelection().createContraption(classIndex("FilePlayer"));
    ASSERT_EQ(contraptionCount(), before + 1);
    EXPECT_EQ(a.editUndo->text(), QStringLiteral("&Undo Create Contraption"));
    EXPECT_TRUE(a.editUndo->isEnabled());

    // While a gesture is being recorded, Undo does nothing.
    document.undoHistory().beginVerb("Move");
    a.editUndo->trigger();
    EXPECT_EQ(contraptionCount(), before + 1);
    document.undoHistory().cancelVerb();

    a.editUndo->trigger();
    EXPECT_EQ(contraptionCount(), before);
    EXPECT_EQ(a.editUndo->text(), QStringLiteral("Can't &Undo"));
    EXPECT_FALSE(a.editUndo->isEnabled());
    EXPECT_EQ(a.editRedo->text(), QStringLiteral("&Redo Create Contraption"));
    a.editRedo->trigger();
    EXPECT_EQ(contraptionCount(), before + 1);

    // Copy and Paste through the actions, with the patcher's selection on
    // the focused widget.
    QLineEdit patcher(&window);
    setPointerProperty(&patcher, "VLViewSelection", &document.patcherSelection());
    patcher.show();
    patcher.setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() == &document.patcherSelection(); }));
    document.patcherSelection().selectAll();
    ASSERT_TRUE(a.editCopy->isEnabled());
    a.editCopy->trigger();
    ASSERT_TRUE(waitFor([&] { return a.editPaste->isEnabled(); }, 2000));
    a.editPaste->trigger();
    EXPECT_EQ(contraptionCount(), before + 2);
    EXPECT_EQ(a.editUndo->text(), QStringLiteral("&Undo Paste"));
}

TEST_F(VLMainWindowFileCommandsTest, EditActionsFollowTheFocusedWidgetsSelection)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Discard));
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    VLDocument& document = *VLDocument::singleton();
    document.patch().createContraption(classIndex("FilePlayer"));
    PatcherSelection& selection = document.patcherSelection();

    QLineEdit plain(&window);
    QLineEdit patcher(&window);
    setPointerProperty(&patcher, "VLViewSelection", &selection);
    plain.show();
    patcher.show();
    window.activateWindow();
    QAction* const selectionActions[] = {a.editCut, a.editCopy, a.editPaste, a.editClear, a.editSelectAll,
                                         a.editDeleteTime};

    patcher.setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() == &selection; }));
    selection.deselectAll();
    EXPECT_TRUE(a.editSelectAll->isEnabled());
    EXPECT_FALSE(a.editCopy->isEnabled());
    // A change of the selection reaches the actions at once.
    selection.selectAll();
    EXPECT_TRUE(a.editCopy->isEnabled());
    EXPECT_TRUE(a.editCut->isEnabled());
    EXPECT_TRUE(a.editClear->isEnabled());
    EXPECT_EQ(a.editDeleteTime->isEnabled(), selection.canDeleteTime());

    plain.setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() != &selection; }));
    for (QAction* action : selectionActions) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    // The patcher's selection no longer drives them.
    selection.deselectAll();
    selection.selectAll();
    EXPECT_FALSE(a.editCopy->isEnabled());
}

// The clipboard is every program's: another one (a script, a password
// manager that clears it) may replace the clipping while the window keeps
// the focus and Paste stays enabled. Ctrl+V then pastes nothing.
TEST_F(VLMainWindowFileCommandsTest, APasteAfterAnotherProgramReplacedTheClippingPastesNothing)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Discard));
    // The system clipboard, as the program uses it.
    struct SystemClipboard
    {
        SystemClipboard() { VLQtClipboard::install(); }
        ~SystemClipboard() { VLQtClipboard::uninstall(); }
    } systemClipboard;
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    VLDocument& document = *VLDocument::singleton();
    document.patch().createContraption(classIndex("FilePlayer"));
    PatcherSelection& selection = document.patcherSelection();
    QLineEdit patcher(&window);
    setPointerProperty(&patcher, "VLViewSelection", &selection);
    patcher.show();
    patcher.setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() == &selection; }));

    const char* const texts[] = {
        "", "text another program copied",
        "<!-- Velmora clipboard hwnd: 0 seed: 900 -->\n<patcher-clipping><patch-sel"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        selection.selectAll();
        a.editCopy->trigger();
        ASSERT_TRUE(waitFor([&] { return a.editPaste->isEnabled(); }, 2000));
        const std::size_t before = contraptionCount();
        const QString undoText = a.editUndo->text();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(text), QClipboard::Clipboard);
        a.editPaste->trigger();
        EXPECT_EQ(contraptionCount(), before);
        EXPECT_EQ(a.editUndo->text(), undoText);
        EXPECT_FALSE(a.editPaste->isEnabled());
    }
}

// A selection that can take inserted time, in 6/8.
class InsertingSelection : public VLViewSelection
{
public:
    explicit InsertingSelection(TimeSignatureRef signature) : signature_(signature) {}
    bool canInsertTime() const override { return true; }
    const TimeSignature* insertTimeDefaults() const override { return signature_.get(); }
    void insertTime(double amount) override { inserted.push_back(amount); }
    std::vector<double> inserted;

private:
    TimeSignatureRef signature_;
};

// Insert Time is on while the focused selection can take time, asks for
// bars and beats of its signature and hands it the length.
TEST_F(VLMainWindowFileCommandsTest, InsertTimeAsksAndInsertsIntoTheFocusedSelection)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Discard));
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    VLDocument& document = *VLDocument::singleton();
    InsertingSelection selection(document.patch().timeSignaturePool().timeSignature(6, 8));
    QLineEdit plain(&window);
    QLineEdit lanes(&window);
    setPointerProperty(&lanes, "VLViewSelection", &selection);
    plain.show();
    lanes.show();
    window.activateWindow();
    plain.setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() != &selection; }));
    EXPECT_FALSE(a.editInsertTime->isEnabled());
    lanes.setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() == &selection; }));
    EXPECT_TRUE(a.editInsertTime->isEnabled());

    int asked = 0;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("InsertTimeDialog"));
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("beatsOfLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("beats of 6/8"));
        ++asked;
        // The default of one bar.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    a.editInsertTime->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(selection.inserted, (std::vector<double>{72.0}));
    // Unfocused again, nothing is asked.
    plain.setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() != &selection; }));
    EXPECT_FALSE(a.editInsertTime->isEnabled());
}

// Destroying the active window takes the focus away from its widgets once
// more, while its widget base hides it; by then the window has left the
// focus changes and its Edit actions stay as they were.
TEST_F(VLMainWindowFileCommandsTest, AWindowBeingDestroyedNoLongerFollowsTheFocus)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Discard));
    VLMainWindow& window = makeWindow();
    VLDocument& document = *VLDocument::singleton();
    document.patch().createContraption(classIndex("FilePlayer"));
    PatcherSelection& selection = document.patcherSelection();
    auto* patcher = new QLineEdit(&window);
    setPointerProperty(patcher, "VLViewSelection", &selection);
    patcher->show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    patcher->setFocus();
    ASSERT_TRUE(waitFor([&] { return window.focusedViewSelection() == &selection; }));
    selection.selectAll();
    ASSERT_TRUE(window.actions().editCopy->isEnabled());

    int copyChanges = 0;
    QObject::connect(window.actions().editCopy, &QAction::changed, [&copyChanges] { ++copyChanges; });
    delete window_.data();
    EXPECT_EQ(copyChanges, 0);
}

// The docks hide once more while the widget base destroys the window, which
// toggles their view actions; by then the window has left them, and its View
// actions stay as they were.
TEST_F(VLMainWindowFileCommandsTest, AWindowBeingDestroyedNoLongerFollowsItsDocks)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Discard));
    VLMainWindow& window = makeWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.patcherDock()->isVisible());
    ASSERT_TRUE(window.automationDock()->isVisible());

    int viewChanges = 0;
    for (QAction* view : {window.actions().viewPatcher, window.actions().viewAutomation})
        QObject::connect(view, &QAction::toggled, [&viewChanges] { ++viewChanges; });
    delete window_.data();
    EXPECT_EQ(viewChanges, 0);
}

// A document whose file player names a file that is not there: once the
// disk engine has identified it, the question comes once, naming the file;
// skipping it leaves the document unmodified, and nothing more is asked.
TEST_F(VLMainWindowFileCommandsTest, TheMissingSoundFileQuestionComesAfterTheOpen)
{
    std::vector<VLMessageBox::Request> asked;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        asked.push_back(request);
        return QMessageBox::No;
    });
    VLMainWindow& window = makeWindow();
    const std::string gone = files_.path() + "/gone/kick.wav";
    const std::string path = playerDocument(gone);
    ASSERT_TRUE(window.openDocument(path.c_str()));
    EXPECT_EQ(contraptionCount(), 1u);
    ASSERT_TRUE(waitFor([&] { return !asked.empty(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("The sound file kick.wav, previously located at:\r\n") +
                                 QString::fromStdString(gone) +
                                 QStringLiteral("\r\ncould not be found.\r\nWould you like to locate this file now?"));
    EXPECT_FALSE(window.missingSoundFileCheckPending());
    // Asked once only, and a skip changes nothing.
    QTest::qWait(300);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(VLDocument::singleton()->isModified());
}

// The same question answered with "&Locate File": the chooser opens through
// the document dialog runner on the missing file's name, a sound
// file made by sox is typed into it, and the document is modified, its
// player's file now found at the chosen place. A chooser that only ran in a
// modal loop of its own is closed after a while, which leaves the document
// unmodified.
TEST_F(VLMainWindowFileCommandsTest, LocatingAMissingSoundFileMarksTheDocumentModified)
{
    int questions = 0;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request&) {
        ++questions;
        return QMessageBox::Yes;
    });
    const std::string found = files_.path() + "/found/kick.wav";
    std::filesystem::create_directories(files_.path() + "/found");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + found + "' synth 0.2 sine 440").c_str()), 0);
    std::vector<QString> captions;
    std::vector<QString> proposed;
    // The previous runner comes back however the test ends.
    struct RunnerRestorer
    {
        DocumentDialogRunner previous;
        ~RunnerRestorer() { setDocumentDialogRunner(previous); }
    };
    const RunnerRestorer restorer{setDocumentDialogRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        if (files == nullptr)
            return static_cast<int>(QDialog::Rejected);
        files->show();
        QApplication::processEvents();
        auto* nameEdit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(nameEdit, nullptr);
        if (nameEdit == nullptr)
            return static_cast<int>(QDialog::Rejected);
        captions.push_back(files->windowTitle());
        proposed.push_back(nameEdit->text());
        nameEdit->setFocus();
        nameEdit->selectAll();
        QTest::keyClick(nameEdit, Qt::Key_Delete);
        QTest::keyClicks(nameEdit, QString::fromStdString(found));
        QTest::keyClick(nameEdit, Qt::Key_Return);
        // The dialog identifies the file before it accepts it.
        waitFor([&] { return !files->isVisible(); });
        return files->result();
    })};
    // Closes a chooser that opened in a modal loop of its own.
    QTimer modalGuard;
    QObject::connect(&modalGuard, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    modalGuard.start(3000);

    VLMainWindow& window = makeWindow();
    const std::string gone = files_.path() + "/gone/kick.wav";
    const std::string path = playerDocument(gone);
    ASSERT_TRUE(window.openDocument(path.c_str()));
    EXPECT_FALSE(VLDocument::singleton()->isModified());
    EXPECT_TRUE(waitFor([] { return VLDocument::singleton()->isModified(); }, 8000));
    modalGuard.stop();

    EXPECT_EQ(questions, 1);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], QStringLiteral("Locate Sound File \"kick.wav\""));
    EXPECT_EQ(proposed[0], QStringLiteral("kick.wav"));
    // The pool's file is the chosen one now, and no longer missing.
    SoundfilePool& pool = SoundfileEngine::soundfilePool();
    std::vector<std::string> paths;
    for (int i = 0; i < pool.soundfileCount(); ++i) {
        const Soundfile soundfile = pool.soundfileAt(i);
        paths.push_back(soundfile.path().toNativePath());
        EXPECT_FALSE(isSoundfileMissing(soundfile)) << paths.back();
    }
    EXPECT_EQ(paths, std::vector<std::string>{found});
}

TEST_F(VLMainWindowFileCommandsTest, CancellingTheSaveChangesBoxKeepsTheWindowItsTimersAndDevices)
{
    VLMessageBox::ScopedAnswerer answerer(answering(QMessageBox::Cancel));
    VLMainWindow& window = makeWindow();
    if (!VLDocument::singleton()->patch().soundOutExists())
        VLDocument::singleton()->patch().createContraption(classIndex("SoundOut"));
    VLDocument::singleton()->setModified();
    window.actions().controlEnableAudio->trigger();
    ASSERT_TRUE(RealTimeEngine::instance()->audioIsActive());
    boxes_.clear();

    EXPECT_FALSE(window.close());
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
    EXPECT_TRUE(RealTimeEngine::instance()->audioIsActive());
    EXPECT_TRUE(VLDocument::singleton()->isModified());
    EXPECT_GT(contraptionCount(), 0u);
    // The timers still run: the fast update keeps the window's updates going.
    int updates = 0;
    window.setUpdateObserver([&](VLMainWindow::Update kind) { updates += kind == VLMainWindow::Update::fast; });
    EXPECT_TRUE(waitFor([&] { return updates >= 2; }));
    window.setUpdateObserver({});
}

} // namespace

#include "VLMainWindowFileCommandsTest.moc"

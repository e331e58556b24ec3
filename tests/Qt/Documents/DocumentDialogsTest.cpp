// The document dialogs offscreen: the file dialogs of documents and sets
// (the toolkit's own, driven with QTest through the dialog runner), the
// save-changes, revert and read-only boxes by their texts and answers (the
// real box made from the facade's request and closed with keys), the
// document's messages, the missing-sound-file and save-a-copy questions, the
// parse messages dialog, New with and without a default document beside the
// program, and the gallery pictures in both schemes.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/DocumentFileOperations.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/Documents/DocumentDialogRunner.h"
#include "Qt/Documents/DocumentMessageDialogs.h"
#include "Qt/Documents/DocumentParseMessagesDialog.h"
#include "Qt/Documents/DocumentPaths.h"
#include "Qt/Documents/VLDocumentFileDialogs.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/VLMessageBox.h"
#include "Support/AppearanceSchemes.h"
#include "Support/FileDialogReads.h"
#include "Support/PythonPeer.h"
#include "Support/ScratchFolder.h"
#include "Win32/DialogDirectories.h"
#include "Win32/SettingsFolderFixture.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <cfenv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Wraps a path string in its native form, so that the tests can compare expected paths with what
// the dialogs return by PortableFilePath's own equality rather than by text.
PortableFilePath native(const std::string& path)
{
    return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
}

// Writes the text byte for byte: binary mode keeps each "\n" as it is. The temporary stream is
// closed at the end of the statement, so the file is complete before the next line of a test reads
// it. The parent folder has to exist already, because the stream does not create it.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Renders the widget with grab(), which needs no visible screen, and writes it under the gallery
// folder. The scheme's name is part of the file name, so the dark and the light picture of one
// dialog do not overwrite each other. mkpath creates missing parents and succeeds when the folder
// is already there.
void saveGallery(QWidget& widget, const QString& name, int scheme)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/document-dialogs");
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QLatin1Char('-') + QLatin1String(schemeName(scheme)) +
                       QStringLiteral(".png"));
}

// What a file dialog looked like when it opened.
struct SeenFileDialog
{
    QString caption;
    QString directory;
    QString fileName;
    QStringList filters;
    // Holds whether DontUseNativeDialog was set. The tests depend on it, because the driver can
    // type only into the toolkit's own dialog, whose line edit is a child widget.
    bool toolkitOwn = false;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
};

// Opens each file dialog without a modal loop, notes what it shows, and
// types the answer into its file-name field (Enter accepts), or presses
// Escape when the answer is empty.
class FileDialogDriver
{
public:
    // Takes one answer for each dialog, in the order the dialogs will open. An answer is best a
    // full path, since it is typed as it stands and then does not depend on the folder the dialog
    // opened in.
    explicit FileDialogDriver(std::vector<QString> answers) : answers_(std::move(answers))
    {
        // The installed runner captures this object's address, so the driver must neither be
        // copied nor outlive its registration: copying is deleted and the destructor puts the
        // former runner back. Nested drivers therefore have to end in the reverse order of their
        // creation.
        previous_ = setDocumentDialogRunner([this](QDialog& dialog) { return drive(dialog); });
    }
    ~FileDialogDriver() { setDocumentDialogRunner(previous_); }
    FileDialogDriver(const FileDialogDriver&) = delete;
    FileDialogDriver& operator=(const FileDialogDriver&) = delete;

    // Gets one entry for each file dialog, cancelled ones included, in opening order. Tests check
    // its size with ASSERT before they index it.
    std::vector<SeenFileDialog> seen;

private:
    // Stands in for the dialog's modal loop: shows the dialog, records its state before touching
    // it, sends the keys and returns the dialog's result code. The caller of the runner sees that
    // code as it would see the one from exec().
    int drive(QDialog& dialog)
    {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        // EXPECT is used here because ASSERT returns without a value and cannot be used in a
        // function that returns int. The check below then leaves by hand with Rejected, so another
        // kind of dialog fails the test without a null access.
        EXPECT_NE(files, nullptr);
        if (files == nullptr)
            return QDialog::Rejected;
        files->show();
        QApplication::processEvents();
        // This is the object name Qt gives the name field inside its own file dialog. The pointer
        // is null for a dialog without that field, which is why the two later uses test it and
        // fall back to an empty name and to Escape.
        auto* nameEdit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_NE(nameEdit, nullptr);
        SeenFileDialog shown;
        shown.caption = files->windowTitle();
        shown.directory = files->directory().absolutePath();
        shown.fileName = nameEdit != nullptr ? nameEdit->text() : QString();
        shown.filters = files->nameFilters();
        shown.toolkitOwn = files->testOption(QFileDialog::DontUseNativeDialog);
        shown.acceptMode = files->acceptMode();
        seen.push_back(shown);

        // When the answers run out the result is an empty string, which means Escape. A dialog the
        // test did not expect is thus cancelled and shows up as a wrong size of seen, instead of
        // reading past the vector.
        const QString answer = next_ < answers_.size() ? answers_[next_++] : QString();
        if (answer.isEmpty() || nameEdit == nullptr) {
            QTest::keyClick(files, Qt::Key_Escape);
        } else {
            nameEdit->setFocus();
            // A save dialog opens with a proposed name such as "Untitled.vlh". Without clearing
            // it, the typed path would be joined to that text.
            nameEdit->clear();
            QTest::keyClicks(nameEdit, answer);
            QTest::keyClick(nameEdit, Qt::Key_Return);
        }
        // Lets events queued by the key presses run before the result is read and the dialog goes
        // back to its owner.
        QApplication::processEvents();
        return files->result();
    }

    std::vector<QString> answers_;
    std::size_t next_ = 0;
    DocumentDialogRunner previous_;
};

// Answers every box by making the real box from the request, showing it and
// pressing the key (Escape, or Return for the default button) or clicking
// the button; records the requests and the buttons' texts.
class BoxDriver
{
public:
    enum class Press
    {
        escape,
        enter,
        button,
    };
    // The button matters only for Press::button. An answer written as {Press::enter} or
    // {Press::escape} leaves it at NoButton, and the driver does not look at it.
    struct Answer
    {
        Press press = Press::button;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
    };

    // The answerer captures this object, and the order of the members makes that work: scoped_ is
    // declared last, so it is registered after the answers and the index exist and is removed
    // before they are destroyed.
    explicit BoxDriver(std::vector<Answer> answers = {})
        : answers_(std::move(answers)), scoped_([this](const VLMessageBox::Request& request) { return answer(request); })
    {
    }

    std::vector<VLMessageBox::Request> requests;
    // Runs parallel to requests: buttonTexts[i] holds the sorted button texts of the box made for
    // requests[i].
    std::vector<QStringList> buttonTexts;

private:
    // Plays the user for one box. The request is recorded first, so a test can still count and
    // read it when the key or click has no effect on the box.
    QMessageBox::StandardButton answer(const VLMessageBox::Request& request)
    {
        requests.push_back(request);
        std::unique_ptr<QMessageBox> box(VLMessageBox::create(request));
        box->show();
        QApplication::processEvents();
        QStringList texts;
        for (QAbstractButton* button : box->buttons())
            texts << button->text();
        // Platforms lay out dialog buttons in different orders. Sorting makes the texts comparable
        // with a fixed list: "&Skip" comes before "Skip &All", since '&' sorts before 'S'.
        texts.sort();
        buttonTexts.push_back(texts);
        // A box beyond the prepared answers gets Escape, so it closes instead of waiting, and the
        // test notices it by the size of requests.
        const Answer a = next_ < answers_.size() ? answers_[next_++] : Answer{Press::escape};
        switch (a.press) {
        case Press::escape:
            QTest::keyClick(box.get(), Qt::Key_Escape);
            break;
        case Press::enter:
            QTest::keyClick(box.get(), Qt::Key_Return);
            break;
        case Press::button:
            // button() gives null when the box has no such standard button. Nothing is clicked
            // then, and the function ends with NoButton.
            if (QAbstractButton* button = box->button(a.button))
                QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        QApplication::processEvents();
        // Escape counts as a click on the box's escape button when the box has one, so
        // clickedButton() is set for it too. It is null if no button was activated, and that case
        // is reported as NoButton.
        return box->clickedButton() != nullptr ? box->standardButton(box->clickedButton()) : QMessageBox::NoButton;
    }

    std::vector<Answer> answers_;
    std::size_t next_ = 0;
    VLMessageBox::ScopedAnswerer scoped_;
};

// The dialogs under test are reached through instance(), so what one test sets on them would still
// be there in the next. SetUp therefore puts them into a known state before each test.
class DocumentDialogsTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        DialogDirectories::loadAll();
        // Mode 0 is the one in which the save-changes question appears for a document. Modes 1 and
        // 2 answer without a box, so a mode left over from another test would make the expected
        // box go missing.
        VLDocumentFileDialogs::instance().setSaveMode(0);
        VLDocumentFileDialogs::instance().setParentWidget(nullptr);
    }

    testsupport::ScratchFolder files_{"document-dialogs"};
};

using Press = BoxDriver::Press;

// Sends paths through QString and back and compares both the bytes and the path objects, so a
// conversion that loses or changes a character fails even if it does so in both directions.
TEST(DocumentPathsTest, PathsGoThroughTheFileSystemsEncodingUnchanged)
{
    // The samples cover spaces, two-byte and three-byte UTF-8 sequences, a name without an
    // extension, a backslash, which is an ordinary character in a POSIX name and must not become a
    // separator, a hidden folder and a name with two dots.
    const std::vector<std::string> paths = {
        "/home/user/song.vlh", "/tmp/with space/a b.vlh", "/srv/caf\xc3\xa9/\xe6\x9b\xb2.vlh",
        "/no/extension", "/back\\slash/kept.vlh", "/srv/.hidden/x.y.vlh"};
    for (const std::string& text : paths) {
        SCOPED_TRACE(text);
        const PortableFilePath path = native(text);
        const QString shown = pathToQString(path);
        // encodeName turns the string into the bytes the file system would receive. Comparing them
        // with the original text checks the first conversion by itself, before the next two lines
        // check the way back.
        EXPECT_EQ(QFile::encodeName(shown).toStdString(), text);
        EXPECT_EQ(pathFromQString(shown), path);
        EXPECT_EQ(pathFromQString(shown).toNativePath(), text);
    }
    // Empty has to stay empty both ways, because an empty path is how the dialogs report that
    // nothing was chosen.
    EXPECT_TRUE(pathToQString(PortableFilePath()).isEmpty());
    EXPECT_TRUE(pathFromQString(QString()).isEmpty());
}

// Runs a document open, a set open and a set save one after another under a single driver. Each
// step relies on the folder left by the one before, so their order matters.
TEST_F(DocumentDialogsTest, OpenRemembersTheFolderForDocumentsAndSetsAlike)
{
    const std::string folder = files_.path() + "/songs";
    std::filesystem::create_directories(folder);
    // The open dialog accepts only a file that exists, so the one to be chosen has to be written
    // first.
    writeFile(folder + "/first.vlh", "x");
    // A name without a dot is a file like any other under "All Files".
    writeFile(folder + "/nodot", "x");

    // The answers belong to the three calls below in order: choose a document, cancel, name a set.
    // "first.vls" does not exist, so the save dialog has no overwriting to ask about.
    FileDialogDriver driver({QString::fromStdString(folder + "/first.vlh"), QString(),
                             QString::fromStdString(folder + "/first.vls")});
    const PortableFilePath opened = VLDocumentFileDialogs::instance().askOpenFileName();
    EXPECT_EQ(opened, native(folder + "/first.vlh"));
    ASSERT_EQ(driver.seen.size(), 1u);
    EXPECT_EQ(driver.seen[0].caption, QStringLiteral("Open"));
    EXPECT_TRUE(driver.seen[0].toolkitOwn);
    EXPECT_EQ(driver.seen[0].acceptMode, QFileDialog::AcceptOpen);
    EXPECT_EQ(driver.seen[0].filters, (QStringList{QStringLiteral("Velmora Document (*.vlh)"),
                                                   QStringLiteral("All Files (*)")}));
    // Choosing folder/first.vlh stores only its folder, without the file name.
    EXPECT_EQ(DialogDirectories::document().toNativePath(), folder);

    // The set's open dialog starts there too; cancelled, it gives nothing
    // and keeps the folder.
    EXPECT_TRUE(DocumentSetFileDialogs::instance().askOpenFileName().isEmpty());
    ASSERT_EQ(driver.seen.size(), 2u);
    // This dialog belongs to sets, yet it opens in the folder that the document dialog stored,
    // which shows that both use the same remembered folder.
    EXPECT_EQ(driver.seen[1].directory.toStdString(), folder);
    EXPECT_EQ(driver.seen[1].filters, (QStringList{QStringLiteral("Velmora Document Set (*.vls)"),
                                                   QStringLiteral("All Files (*)")}));
    EXPECT_EQ(DialogDirectories::document().toNativePath(), folder);

    // The set's save dialog proposes an untitled set there.
    const PortableFilePath savedSet = DocumentSetFileDialogs::instance().askSaveFileName(false, PortableFilePath());
    ASSERT_EQ(driver.seen.size(), 3u);
    EXPECT_EQ(driver.seen[2].caption, QStringLiteral("Save As"));
    EXPECT_EQ(driver.seen[2].directory.toStdString(), folder);
    EXPECT_EQ(driver.seen[2].fileName, QStringLiteral("Untitled.vls"));
    EXPECT_EQ(savedSet, native(folder + "/first.vls"));
}

// Compares the two sources of a proposal: an untitled document takes the remembered folder and
// "Untitled.vlh", a titled one takes folder and name from its own path.
TEST_F(DocumentDialogsTest, SaveAsProposesUntitledInTheLastFolderOrTheDocumentsOwnPath)
{
    const std::string last = files_.path() + "/last";
    const std::string other = files_.path() + "/other";
    std::filesystem::create_directories(last);
    std::filesystem::create_directories(other);
    // Takes a file's path and keeps its folder, so the next dialog starts in "last". The file
    // previous.vlh is not created, as only the folder counts.
    DialogDirectories::setDocument(native(last + "/previous.vlh"));

    FileDialogDriver driver({QString::fromStdString(other + "/new name.vlh"), QString(), QString()});
    const PortableFilePath chosen = VLDocumentFileDialogs::instance().askSaveFileName(false, PortableFilePath());
    EXPECT_EQ(chosen, native(other + "/new name.vlh"));
    ASSERT_EQ(driver.seen.size(), 1u);
    EXPECT_EQ(driver.seen[0].caption, QStringLiteral("Save As"));
    EXPECT_EQ(driver.seen[0].acceptMode, QFileDialog::AcceptSave);
    EXPECT_TRUE(driver.seen[0].toolkitOwn);
    EXPECT_EQ(driver.seen[0].directory.toStdString(), last);
    EXPECT_EQ(driver.seen[0].fileName, QStringLiteral("Untitled.vlh"));
    // The user typed a path in another folder than the one the dialog opened in. The folder
    // remembered afterwards is that of the chosen file.
    EXPECT_EQ(DialogDirectories::document().toNativePath(), other);

    // A titled document proposes its own path; cancelling keeps the folder.
    writeFile(last + "/mine.vlh", "x");
    EXPECT_TRUE(VLDocumentFileDialogs::instance().askSaveFileName(true, native(last + "/mine.vlh")).isEmpty());
    ASSERT_EQ(driver.seen.size(), 2u);
    // The remembered folder is "other" at this point, so opening in "last" shows that the
    // document's own path takes precedence. The cancelled dialog then leaves "other" in place.
    EXPECT_EQ(driver.seen[1].directory.toStdString(), last);
    EXPECT_EQ(driver.seen[1].fileName, QStringLiteral("mine.vlh"));
    EXPECT_EQ(DialogDirectories::document().toNativePath(), other);
}

// Spoils the floating-point state before a dialog and expects it clean afterwards, so the dialog
// function has to reset it itself. The dialog is cancelled, which shows that the reset does not
// depend on a file being chosen.
TEST_F(DocumentDialogsTest, FileDialogsLeaveTheFloatingPointStateClean)
{
    FileDialogDriver driver({QString()});
    // Sets a rounding direction other than the default and raises a flag, so neither check below
    // can pass merely because nothing had changed.
    std::fesetround(FE_UPWARD);
    std::feraiseexcept(FE_INEXACT);
    VLDocumentFileDialogs::instance().askOpenFileName();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

// Opens each kind of dialog on a watched folder and lets it finish listing before closing it.
// Listing a folder must not open the files in it, whether the dialog opens or saves.
TEST_F(DocumentDialogsTest, FileDialogsListAFolderWithoutOpeningItsFiles)
{
    for (const FileDialogKind kind : {FileDialogKind::open, FileDialogKind::save}) {
        SCOPED_TRACE(kind == FileDialogKind::open ? "open" : "save");
        testsupport::ScratchFolder folder("document-dialog-listing");
        // The watch has to exist before the dialog does, so that accesses during the very first
        // listing are recorded as well.
        testsupport::FolderOpenWatch watch(folder.path());
        bool listed = false;
        // FileDialogDriver would close the dialog after one round of events. This runner waits for
        // the listing first; otherwise an empty list of touched files could just mean that the
        // dialog had not read the folder yet. The flag "listed" guards against that.
        const DocumentDialogRunner previous = setDocumentDialogRunner([&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            EXPECT_NE(files, nullptr);
            if (files != nullptr) {
                files->show();
                listed = testsupport::waitForTypedListing(*files, folder.path());
            }
            return int(QDialog::Rejected);
        });
        const QString chosen =
            runDocumentFileDialog(kind, nullptr, QStringLiteral("Open"),
                                  QString::fromStdString(folder.path()), QStringLiteral("All Files (*)"));
        // The runner refers to this iteration's locals, so it must be taken out before they go.
        setDocumentDialogRunner(previous);
        EXPECT_TRUE(listed);
        EXPECT_TRUE(chosen.isEmpty());
        EXPECT_EQ(watch.filesTouched(), std::vector<std::string>());
    }
}

// Each row fixes two separate outputs: the result says whether to save, and "cancelled" says
// whether to stop the whole action. Discard and Cancel both give false and differ only in the
// second value.
TEST_F(DocumentDialogsTest, SaveChangesAnswersByModeAndButton)
{
    const QString documentText = QStringLiteral("The document has been modified.\nDo you want to save your changes?");
    const QString setText = QStringLiteral("The document set has been modified.\nDo you want to save your changes?");
    struct Case
    {
        bool set;
        int mode;
        std::optional<BoxDriver::Answer> answer; // none: no box expected
        bool result;
        bool cancelled;
    };
    // For a document, mode 0 asks, mode 1 answers "save" without a box, and 2 answers "do not
    // save". The value 7 behaves like 2, so an unknown mode neither asks nor cancels.
    const Case cases[] = {
        {false, 0, BoxDriver::Answer{Press::button, QMessageBox::Save}, true, false},
        {false, 0, BoxDriver::Answer{Press::button, QMessageBox::Discard}, false, false},
        {false, 0, BoxDriver::Answer{Press::button, QMessageBox::Cancel}, false, true},
        {false, 0, BoxDriver::Answer{Press::escape}, false, true},
        {false, 1, std::nullopt, true, false},
        {false, 2, std::nullopt, false, false},
        {false, 7, std::nullopt, false, false},
        {true, 0, BoxDriver::Answer{Press::button, QMessageBox::Save}, true, false},
        {true, 0, BoxDriver::Answer{Press::button, QMessageBox::Discard}, false, false},
        {true, 0, BoxDriver::Answer{Press::escape}, false, true},
        // The set always asks.
        {true, 1, BoxDriver::Answer{Press::button, QMessageBox::Discard}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.set << " mode " << c.mode);
        // A case without an answer still installs a driver with an empty list. A box that appears
        // against expectation is then closed with Escape and caught by the count.
        BoxDriver boxes(c.answer ? std::vector<BoxDriver::Answer>{*c.answer} : std::vector<BoxDriver::Answer>{});
        VLDocumentFileDialogs::instance().setSaveMode(c.mode);
        // Starts as the opposite of the expected value, so the call has to write it in every case.
        // A path that leaves the argument alone would fail.
        bool cancelled = !c.cancelled;
        const bool result = c.set ? DocumentSetFileDialogs::instance().askSaveChanges(cancelled)
                                  : VLDocumentFileDialogs::instance().askSaveChanges(cancelled);
        // Put back before the checks, because a failing ASSERT leaves the function at once and
        // would pass the mode on to later tests.
        VLDocumentFileDialogs::instance().setSaveMode(0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(cancelled, c.cancelled);
        ASSERT_EQ(boxes.requests.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(boxes.requests[0].icon, VLMessageBox::Warning);
            EXPECT_EQ(boxes.requests[0].title, QStringLiteral("Velmora"));
            EXPECT_EQ(boxes.requests[0].text, c.set ? setText : documentText);
            EXPECT_EQ(boxes.requests[0].buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
            // The request names no default button and so leaves that choice to the message box.
            EXPECT_EQ(boxes.requests[0].defaultButton, QMessageBox::NoButton);
        }
    }
}

// Checks the yes-or-no boxes through the key a user would press without reading. Enter must not
// revert, so the default there is the refusing button, while in the read-only box Enter accepts
// saving elsewhere.
TEST_F(DocumentDialogsTest, RevertAndReadOnlyBoxesByTheirTextsAndKeys)
{
    struct Case
    {
        const char* name;
        std::function<bool()> ask;
        BoxDriver::Answer answer;
        bool result;
        // An empty text or button list means that this row does not check it.
        QString text;
        QStringList buttons;
    };
    // The document's revert box labels its accepting button "&Revert", the set's box says "Yes".
    // In both it remains the standard button Yes, so the click in these rows asks for
    // QMessageBox::Yes whatever the label reads.
    const Case cases[] = {
        {"document revert, Enter on the default", [] { return VLDocumentFileDialogs::instance().confirmRevert(); },
         {Press::enter}, false,
         QStringLiteral("Reverting the document will discard all changes since the last save operation\n\nAre you "
                        "sure you want to revert?"),
         {QStringLiteral("&Revert")}},
        {"document revert, Revert", [] { return VLDocumentFileDialogs::instance().confirmRevert(); },
         {Press::button, QMessageBox::Yes}, true, QString(), {}},
        {"document revert, Escape", [] { return VLDocumentFileDialogs::instance().confirmRevert(); },
         {Press::escape}, false, QString(), {}},
        {"set revert, Enter on the default", [] { return DocumentSetFileDialogs::instance().confirmRevert(); },
         {Press::enter}, false,
         QStringLiteral("Reverting the document set will discard all changes since the last save operation\n\nAre "
                        "you sure you want to revert?"),
         {QStringLiteral("Yes")}},
        {"set revert, Yes", [] { return DocumentSetFileDialogs::instance().confirmRevert(); },
         {Press::button, QMessageBox::Yes}, true, QString(), {}},
        {"document read-only, Enter on the default", [] { return VLDocumentFileDialogs::instance().askSaveElsewhere(); },
         {Press::enter}, true,
         QStringLiteral("The document could not be saved in the specified location because it is read-only.\n\n"
                        "Would you like to save it with a different name?"),
         {QStringLiteral("Yes")}},
        {"document read-only, Escape", [] { return VLDocumentFileDialogs::instance().askSaveElsewhere(); },
         {Press::escape}, false, QString(), {}},
        {"set read-only, Escape", [] { return DocumentSetFileDialogs::instance().askSaveElsewhere(); },
         {Press::escape}, false,
         QStringLiteral("The document set could not be saved in the specified location because it is read-only.\n\n"
                        "Would you like to save it with a different name?"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxDriver boxes({c.answer});
        EXPECT_EQ(c.ask(), c.result);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].title, QStringLiteral("Velmora"));
        if (!c.text.isEmpty()) {
            EXPECT_EQ(boxes.requests[0].text, c.text);
        }
        // Two buttons, among them the named texts (mnemonics aside, as the
        // platform adds them or not).
        if (!c.buttons.isEmpty()) {
            EXPECT_EQ(boxes.buttonTexts[0].size(), 2);
            // A copy without mnemonics, so that an expected "Yes" also matches a box that shows
            // "&Yes". The recorded texts stay unchanged for the exact comparison.
            QStringList plain = boxes.buttonTexts[0];
            plain.replaceInStrings(QStringLiteral("&"), QString());
            for (const QString& text : c.buttons) {
                // remove() changes the string it is called on, so it works on a copy. It runs only
                // if the exact text was not found, as || stops at the first true operand.
                QString wanted = text;
                EXPECT_TRUE(boxes.buttonTexts[0].contains(text) || plain.contains(wanted.remove(QLatin1Char('&'))))
                    << text.toStdString();
            }
            // A row that expects "Yes" must not find "Revert", which keeps the labels of the set's
            // box and the document's box from being mixed up.
            EXPECT_FALSE(plain.contains(QStringLiteral("Revert")) && c.buttons.contains(QStringLiteral("Yes")));
        }
    }
}

// Calls the same warnings twice, first in the ordinary state and then between beginLoadingDefault
// and endLoadingDefault. Each part has its own block, so the first driver is gone before the
// second one is installed.
TEST_F(DocumentDialogsTest, OldFormatWarningsAreSilentOnlyWhileTheDefaultLoads)
{
    QWidget parent;
    QtVLDocumentDialogs dialogs(&parent);
    {
        BoxDriver boxes({{Press::enter}, {Press::enter}, {Press::enter}});
        dialogs.warnOldFileFormat();
        dialogs.warnSSpatChanged();
        dialogs.showLoadError("The file could not be read.");
        ASSERT_EQ(boxes.requests.size(), 3u);
        EXPECT_EQ(boxes.requests[0].icon, VLMessageBox::Warning);
        // The box has to belong to the window given to QtVLDocumentDialogs, so that it is modal to
        // that window.
        EXPECT_EQ(boxes.requests[0].parent, &parent);
        EXPECT_EQ(boxes.requests[0].text,
                  QStringLiteral("This document was created with a previous version of Velmora and uses an old file "
                                 "format.\r\nIf you save it with the current version of Velmora you will no longer be "
                                 "able to open it with previous versions. To continue using this document with older "
                                 "versions of Velmora you will need to save it with a different name, or make a copy "
                                 "before saving."));
        EXPECT_TRUE(boxes.requests[1].text.startsWith(
            QStringLiteral("This document was created with a previous version of Velmora and uses the SSpat "
                           "contraption.\r\nDue to recent changes")));
        EXPECT_EQ(boxes.requests[2].icon, VLMessageBox::Information);
        EXPECT_EQ(boxes.requests[2].text, QStringLiteral("The file could not be read."));
        EXPECT_EQ(boxes.requests[2].buttons, QMessageBox::Ok);
    }
    {
        BoxDriver boxes;
        // Begin and end have to be paired. A missing end would keep the warnings silent for
        // documents the user opens afterwards.
        VLDocumentFileDialogs::instance().beginLoadingDefault();
        dialogs.warnOldFileFormat();
        dialogs.warnSSpatChanged();
        VLDocumentFileDialogs::instance().endLoadingDefault();
        EXPECT_TRUE(boxes.requests.empty());
    }
}

// The question has three outcomes but four ways to answer. Escape is the one to watch: it skips
// this one file, as No does, and not all the remaining files, as Cancel does.
TEST_F(DocumentDialogsTest, TheLocateQuestionAnswersByButtonAndEscapeSkips)
{
    const PortableFilePath missing = native("/srv/samples/kick drum.wav");
    struct Case
    {
        BoxDriver::Answer answer;
        int result;
    };
    const Case cases[] = {
        {{Press::enter}, LocateMissingSoundFilesDialogs::locateFile},
        {{Press::button, QMessageBox::No}, LocateMissingSoundFilesDialogs::skipFile},
        {{Press::button, QMessageBox::Cancel}, LocateMissingSoundFilesDialogs::skipAllFiles},
        {{Press::escape}, LocateMissingSoundFilesDialogs::skipFile},
    };
    QWidget parent;
    VLLocateMissingSoundFilesDialogs dialogs(&parent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        BoxDriver boxes({c.answer});
        EXPECT_EQ(dialogs.ask(missing), c.result);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].icon, VLMessageBox::Question);
        EXPECT_EQ(boxes.requests[0].parent, &parent);
        // The message holds the bare file name in its first line and the full former path in the
        // second, so the one argument is used in two forms.
        EXPECT_EQ(boxes.requests[0].text,
                  QStringLiteral("The sound file kick drum.wav, previously located at:\r\n/srv/samples/kick "
                                 "drum.wav\r\ncould not be found.\r\nWould you like to locate this file now?"));
        EXPECT_EQ(boxes.buttonTexts[0],
                  (QStringList{QStringLiteral("&Locate File"), QStringLiteral("&Skip"), QStringLiteral("Skip &All")}));
    }
}

// Covers the questions asked while saving a copy, with their numeric answers, and then the error
// texts by code. A single dialogs object serves all cases, so none of them may depend on the one
// before.
TEST_F(DocumentDialogsTest, SaveACopyQuestionsAndErrors)
{
    struct QuestionCase
    {
        const char* name;
        // The parameter lets every row call its own question on the shared object. The lambdas
        // take auto& and receive their type when they are stored here.
        std::function<int(VLSaveDocumentCopyWithSoundfileDialogs&)> ask;
        BoxDriver::Answer answer;
        int result;
    };
    // The numbers do not follow one scheme. Yes gives 0 in both questions, but Escape gives 1 in
    // the low-disk question, apart from No with 2, while in the folder question Escape gives 2.
    // Code that uses these values has to treat the two questions separately.
    const QuestionCase questions[] = {
        {"low disk, Yes", [](auto& d) { return d.askLowDiskSpace(); }, {Press::enter}, 0},
        {"low disk, No", [](auto& d) { return d.askLowDiskSpace(); }, {Press::button, QMessageBox::No}, 2},
        {"low disk, Escape", [](auto& d) { return d.askLowDiskSpace(); }, {Press::escape}, 1},
        {"folder, Yes", [](auto& d) { return d.askFolderExists("song_files"); }, {Press::enter}, 0},
        {"folder, Escape", [](auto& d) { return d.askFolderExists("song_files"); }, {Press::escape}, 2},
    };
    VLSaveDocumentCopyWithSoundfileDialogs dialogs(nullptr, PortableFilePath(), true);
    for (const QuestionCase& c : questions) {
        SCOPED_TRACE(c.name);
        BoxDriver boxes({c.answer});
        EXPECT_EQ(c.ask(dialogs), c.result);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].parent, nullptr);
        EXPECT_EQ(boxes.requests[0].icon, VLMessageBox::Question);
    }
    {
        BoxDriver boxes({{Press::enter}});
        dialogs.askFolderExists("song_files");
        EXPECT_EQ(boxes.requests[0].text,
                  QStringLiteral("The folder \"song_files\" already exists.\r\nVelmora will copy sound files used by "
                                 "the document into this folder.\r\nIf you continue, Velmora will overwrite files "
                                 "with the same names already in this folder.\r\nOther files will not be "
                                 "affected.\r\nDo you want to continue?"));
    }
    // Codes 0 and 1 have texts of their own. Code 2 and the unknown code 9 give the same general
    // text, so an unexpected code still produces a message.
    const std::pair<int, const char*> errors[] = {
        {0, "An error occurred while creating a folder in which to save the referenced sound files."},
        {1, "An error occurred while copying the referenced sound files."},
        {2, "An error occurred while saving the document."},
        {9, "An error occurred while saving the document."},
    };
    for (const auto& [code, text] : errors) {
        SCOPED_TRACE(code);
        BoxDriver boxes({{Press::enter}});
        dialogs.showError(code);
        ASSERT_EQ(boxes.requests.size(), 1u);
        EXPECT_EQ(boxes.requests[0].icon, VLMessageBox::Critical);
        EXPECT_EQ(boxes.requests[0].text, QString::fromLatin1(text));
    }
}

// chooseTarget has two outputs, the path and the flag passed by reference. Both have to agree: a
// chosen file sets the flag to the dialog's kind, a cancelled dialog leaves it as the caller had
// it.
TEST_F(DocumentDialogsTest, TheCopysFileDialogSetsTheFlagOnlyWhenAFileIsChosen)
{
    const std::string folder = files_.path() + "/copies";
    std::filesystem::create_directories(folder);
    // The rows without a document path take their folder from here. The row with a path lies in
    // the same folder, so one check of the directory serves all three.
    DialogDirectories::setDocument(native(folder + "/x.vlh"));
    struct Case
    {
        bool withSoundfiles;
        PortableFilePath documentPath;
        QString answer;
        QString caption;
        QString filter;
        QString proposed;
    };
    const Case cases[] = {
        {true, PortableFilePath(), QString(), QStringLiteral("Save a Copy with Sound Files"),
         QStringLiteral("Velmora Document, with sound files (*.vlh)"), QStringLiteral("Untitled.vlh")},
        {true, native(folder + "/mine.vlh"), QString::fromStdString(folder + "/copy.vlh"),
         QStringLiteral("Save a Copy with Sound Files"), QStringLiteral("Velmora Document, with sound files (*.vlh)"),
         QStringLiteral("mine.vlh")},
        {false, PortableFilePath(), QString::fromStdString(folder + "/plain.vlh"), QStringLiteral("Save a Copy"),
         QStringLiteral("Velmora Document (*.vlh)"), QStringLiteral("Untitled.vlh")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.caption + c.answer).toStdString());
        FileDialogDriver driver({c.answer});
        VLSaveDocumentCopyWithSoundfileDialogs dialogs(nullptr, c.documentPath, c.withSoundfiles);
        // The flag starts as the opposite of the dialog's kind, so that
        // a change shows.
        bool flag = !c.withSoundfiles;
        const PortableFilePath chosen = dialogs.chooseTarget(flag);
        ASSERT_EQ(driver.seen.size(), 1u);
        EXPECT_EQ(driver.seen[0].caption, c.caption);
        // A copy offers exactly one filter, without the "All Files" entry that the open dialogs
        // have.
        EXPECT_EQ(driver.seen[0].filters, QStringList{c.filter});
        EXPECT_EQ(driver.seen[0].fileName, c.proposed);
        EXPECT_EQ(driver.seen[0].directory.toStdString(), folder);
        if (c.answer.isEmpty()) {
            EXPECT_TRUE(chosen.isEmpty());
            EXPECT_EQ(flag, !c.withSoundfiles);
        } else {
            EXPECT_EQ(chosen, pathFromQString(c.answer));
            EXPECT_EQ(flag, c.withSoundfiles);
        }
    }
}

// Builds the list a load would hand to the dialog, one message for each name, repeats included.
// withOthers puts a message of another type in front, which the table of missing types has to pass
// over. The list owns its messages through unique_ptr, so it can be moved but not copied.
VLParseMessageList parseMessages(const std::vector<std::string>& unknownClasses, bool withOthers)
{
    VLParseMessageList messages;
    if (withOthers)
        messages.push_back(std::make_unique<VLNotAPatchParseMessage>("song"));
    for (const std::string& name : unknownClasses)
        messages.push_back(std::make_unique<VLUnknownContraptionTypeParseMessage>(name));
    return messages;
}

// Reads the first two columns as text. Every cell must have an item, since item() returns null for
// a cell that was never filled.
std::vector<std::pair<QString, QString>> rowsOf(const QTableWidget& table)
{
    std::vector<std::pair<QString, QString>> rows;
    for (int row = 0; row < table.rowCount(); ++row)
        rows.emplace_back(table.item(row, 0)->text(), table.item(row, 1)->text());
    return rows;
}

// The count goes by the text before the question mark. Three "VST?Reverb" and one "Delay" give the
// rows VST 3 and Delay 1, in the order of first appearance and not of the alphabet; "Plug?a.so"
// and "Plug?b.so" fall together as Plug 2.
TEST_F(DocumentDialogsTest, ParseMessagesCountUnknownTypesInFirstOccurrenceOrder)
{
    using Rows = std::vector<std::pair<QString, QString>>;
    struct Case
    {
        const char* name;
        std::vector<std::string> classes;
        Rows rows;
    };
    const Case cases[] = {
        {"three and one",
         {"VST?Reverb", "Delay", "VST?Reverb", "VST?Reverb"},
         {{QStringLiteral("VST"), QStringLiteral("3")}, {QStringLiteral("Delay"), QStringLiteral("1")}}},
        {"equal before the question mark",
         {"Plug?a.so", "Plug?b.so"},
         {{QStringLiteral("Plug"), QStringLiteral("2")}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other message is included every time, so the case "none" checks that a list with
        // messages but no unknown types yields an empty table.
        const VLParseMessageList messages = parseMessages(c.classes, true);
        DocumentParseMessagesDialog dialog(nullptr, messages);
        EXPECT_EQ(rowsOf(*dialog.table()), c.rows);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velmora"));
        EXPECT_TRUE(dialog.table()->verticalHeader()->isHidden());
        EXPECT_EQ(dialog.table()->horizontalHeaderItem(0)->text(), QStringLiteral("Contraption"));
        EXPECT_EQ(dialog.table()->horizontalHeaderItem(1)->text(), QStringLiteral("Times Used"));
    }
}

// The first column takes the width the second leaves over, and a vertical scroll bar takes part of
// that. Two rows fit without a bar and sixty do not, so both calculations are covered.
TEST_F(DocumentDialogsTest, ParseMessageColumnsFillTheTableWithAndWithoutAScrollBar)
{
    for (const int count : {2, 60}) {
        SCOPED_TRACE(count);
        std::vector<std::string> classes;
        for (int i = 0; i < count; ++i)
            classes.push_back("Missing" + std::to_string(i));
        const VLParseMessageList messages = parseMessages(classes, false);
        DocumentParseMessagesDialog dialog(nullptr, messages);
        dialog.show();
        // Column widths and the scroll range are settled only once the dialog has been shown and
        // laid out; reading them earlier would give provisional values.
        QApplication::processEvents();
        QTableWidget& table = *dialog.table();
        const QScrollBar* bar = table.verticalScrollBar();
        // A scroll bar with an empty range has nothing to scroll, so this tells whether the rows
        // overflow.
        const bool scrolls = bar->minimum() < bar->maximum();
        EXPECT_EQ(scrolls, count == 60);
        // contentsRect() leaves out the table's frame. The bar's width is subtracted only when it
        // is in use, because a hidden bar takes no space.
        const int available = table.contentsRect().width() - (scrolls ? bar->width() : 0);
        EXPECT_EQ(table.columnWidth(0) + table.columnWidth(1), available);
        const QFontMetrics metrics(table.font());
        // The second column is as wide as its heading with padding on both sides, measured in the
        // table's own font, so it holds for any font size.
        EXPECT_EQ(table.columnWidth(1), metrics.horizontalAdvance(QStringLiteral("www Times Used www")));
        EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);
    }
}

// The Help button opens the plug-ins page in the help viewer, here a
// stand-in that records the commands it reads.
TEST_F(DocumentDialogsTest, TheParseMessagesHelpButtonOpensThePlugInsPage)
{
    const std::string input = files_.path() + "/viewer-input";
    const std::string viewer = files_.path() + "/viewer";
    // The script reads one line from its input and writes it to a file. An empty IFS and -r keep
    // spaces and backslashes as they came. The temporary stream closes at once, which matters
    // because Linux refuses to run a file that is still open for writing.
    std::ofstream(viewer) << "#!/bin/sh\nIFS= read -r line; printf '%s\\n' \"$line\" > '" << input << "'\n";
    QFile::setPermissions(QString::fromStdString(viewer), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setHelpViewerProgram(QString::fromStdString(viewer));
    // Resets the viewer program in a destructor, so it also happens when an ASSERT below leaves
    // the test early.
    struct ViewerReset
    {
        ~ViewerReset() { setHelpViewerProgram(QString()); }
    } viewerReset;

    const VLParseMessageList messages = parseMessages({"VST?Reverb"}, false);
    DocumentParseMessagesDialog dialog(nullptr, messages);
    dialog.show();
    QPushButton* help = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help);
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(help, Qt::LeftButton);
    // Reads the file afresh on every call and gives an empty string while it does not exist yet.
    const auto recorded = [&] {
        std::ifstream in(input, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The shell creates the file before printf fills it, so its existence is not enough. The final
    // newline marks a complete command; the wait ends after five seconds at the latest and lets
    // events run meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorded().empty() && recorded().back() == '\n'; }, 5000));
    EXPECT_EQ(recorded(), "setSource qthelp://org.velmora.help/doc/topics/contraption_ref/VST_Plugins.htm;"
                          "syncContents;\n");
    // Help must leave the dialog open, unlike its other buttons.
    EXPECT_TRUE(dialog.isVisible());
}

// A load runs under a wait cursor, but a dialog that needs a click should show the arrow. The test
// reads the cursor from inside the runner, while the dialog would be open, and again after the
// call.
TEST_F(DocumentDialogsTest, TheParseMessagesDialogShowsTheArrowOverAWaitCursor)
{
    // Stays empty if no override cursor was set, and an empty optional is unequal to any shape, so
    // the comparison below fails in that case as well.
    std::optional<Qt::CursorShape> during;
    // The value -1 cannot be a row count, so it would show that the parse messages dialog never
    // reached the runner.
    int rows = -1;
    const DocumentDialogRunner previous = setDocumentDialogRunner([&](QDialog& dialog) {
        if (const QCursor* cursor = QApplication::overrideCursor())
            during = cursor->shape();
        if (auto* parse = qobject_cast<DocumentParseMessagesDialog*>(&dialog))
            rows = parse->table()->rowCount();
        return int(QDialog::Accepted);
    });
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QWidget parent;
    QtVLDocumentDialogs dialogs(&parent);
    dialogs.showParseMessages(parseMessages({"A", "B", "A"}, false));
    // Override cursors form a stack. The wait cursor must be on top again after the dialog, which
    // shows that the arrow was taken off; the pointer is checked before the next line uses it.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Removes the cursor set above, so that the stack is as it was before the test.
    QApplication::restoreOverrideCursor();
    setDocumentDialogRunner(previous);
    EXPECT_EQ(during, Qt::ArrowCursor);
    EXPECT_EQ(rows, 2);
}

// Documents written by Python whose connections the read drops (names that
// no contraption of the file bears, markup and ampersands among them): the
// dialog after the load lists each one in its own words, as written, rather
// than an empty table of missing plug-ins; with a missing class too, its
// table row stays and the dropped connection is listed below it.
TEST_F(DocumentDialogsTest, AfterALoadTheDialogListsTheDroppedConnectionsInTheirOwnWords)
{
    // The script takes the target path and the kind of document. quoteattr escapes '&' and '<' for
    // XML, so the file is well formed and the reader gets back the literal name with its markup
    // characters. In "unknown" the connection starts at P, whose class does not exist, so P counts
    // as absent too.
    const std::string script =
        "import sys\n"
        "from xml.sax.saxutils import quoteattr\n"
        "def connection(tag, source, target):\n"
        "    return '<%s from=%s from-outlet=\"0\" to=%s to-inlet=\"1\"/>' % (tag, quoteattr(source), "
        "quoteattr(target))\n"
        "body = {'dropped': connection('audio-connection', 'Osc <b>1</b> & Co', 'Out') + "
        "connection('midi-connection', 'Keys', 'Synth'),\n"
        "        'unknown': '<contraption class=\"NoSuchPlugIn?x.so\" name=\"P\"/>' + "
        "connection('audio-connection', 'P', 'Out')}[sys.argv[2]]\n"
        "open(sys.argv[1], 'w', encoding='utf-8').write('<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n'\n"
        "    '<velmora-document version=\"1\"><patch>%s</patch></velmora-document>\\n' % body)\n";
    const std::string writer = files_.path() + "/write_document.py";
    std::ofstream(writer) << script;

    struct Case
    {
        const char* kind;
        QStringList lines;
        QStringList rows;
    };
    const Case cases[] = {
        {"dropped",
         {QStringLiteral(
              "The audio connection from 'Osc <b>1</b> & Co' outlet 0 to 'Out' inlet 1 was dropped: "
              "there are no contraptions 'Osc <b>1</b> & Co' and 'Out'."),
          QStringLiteral(
              "The MIDI connection from 'Keys' outlet 0 to 'Synth' inlet 1 was dropped: there are no "
              "contraptions 'Keys' and 'Synth'.")},
         {}},
        {"unknown",
         {QStringLiteral("The audio connection from 'P' outlet 0 to 'Out' inlet 1 was dropped: there are no "
                         "contraptions 'P' and 'Out'.")},
         {QStringLiteral("NoSuchPlugIn")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = files_.path() + "/" + c.kind + ".vlh";
        // The two paths are in single quotes to keep each one a single argument even with spaces;
        // the kind is a plain word and needs none.
        testsupport::runPythonPeer("'" + writer + "' '" + path + "' " + c.kind);

        QStringList shownLines;
        QStringList shownRows;
        bool tableShown = false;
        QString explanation;
        // Counts the parse messages dialogs alone. The check for exactly one would also catch a
        // second dialog for the same load.
        int shown = 0;
        const DocumentDialogRunner previous = setDocumentDialogRunner([&](QDialog& dialog) {
            auto* parse = qobject_cast<DocumentParseMessagesDialog*>(&dialog);
            if (parse == nullptr)
                return int(QDialog::Rejected);
            ++shown;
            // The dialog has to be shown before visibility is read: isVisible() is false for any
            // child while its window is hidden, which would make the table look hidden in both
            // cases.
            parse->show();
            QApplication::processEvents();
            // The list of other messages is optional in the dialog. If it is absent, shownLines
            // stays empty and the comparison after the load fails with the expected texts.
            if (parse->otherMessages() != nullptr) {
                EXPECT_TRUE(parse->otherMessages()->isVisible());
                // Plain text separates the messages with newlines. Reading it this way also shows
                // that "<b>1</b>" is displayed as characters and not taken as formatting.
                shownLines = parse->otherMessages()->toPlainText().split(u'\n');
            }
            for (int row = 0; row < parse->table()->rowCount(); ++row)
                shownRows << parse->table()->item(row, 0)->text();
            tableShown = parse->table()->isVisible();
            explanation = parse->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
            return int(QDialog::Accepted);
        });
        VLDocument document;
        QtVLDocumentDialogs messages(nullptr);
        document.setDocumentDialogs(&messages);
        bool discarded = false;
        EXPECT_FALSE(document.load(native(path), discarded));
        // The document holds a bare pointer to "messages", which is declared later and therefore
        // destroyed first. Clearing it keeps the pointer from dangling during the document's own
        // destruction.
        document.setDocumentDialogs(nullptr);
        setDocumentDialogRunner(previous);

        EXPECT_EQ(shown, 1);
        // Joining the lines gives a single string for each side, so a failure prints the whole
        // list instead of only a difference in length.
        EXPECT_EQ(shownLines.join(u'|').toStdString(), c.lines.join(u'|').toStdString());
        EXPECT_EQ(shownRows.join(u'|').toStdString(), c.rows.join(u'|').toStdString());
        EXPECT_EQ(tableShown, !c.rows.isEmpty());
        EXPECT_EQ(explanation.contains(QStringLiteral("contraptions that are unavailable")),
                  !c.rows.isEmpty())
            << explanation.toStdString();
    }
}

// New loads "Default.vlh" beside the program, with its old-format warning
// silent; without one it gives an empty document.
TEST_F(DocumentDialogsTest, NewLoadsTheDefaultDocumentBesideTheProgramSilently)
{
    const PortableFilePath beside = [] {
        PortableFilePath path = executableFolder();
        path.setFileName("Default.vlh");
        return path;
    }();
    ASSERT_FALSE(beside.isEmpty());
    // Removes a file that an interrupted run may have left, which would otherwise be loaded in the
    // part that expects no default. remove() does not treat a missing file as an error.
    std::filesystem::remove(beside.toNativePath());
    EXPECT_TRUE(VLDocumentFileDialogs::instance().defaultDocumentPath().isEmpty());

    VLDocument document;
    QtVLDocumentDialogs messages(nullptr);
    document.setDocumentDialogs(&messages);
    DocumentFileOperations operations(document, VLDocumentFileDialogs::instance());
    BoxDriver boxes;
    // Gives the document a path first, so that the empty path after New is a visible change.
    document.setFilePath(native(files_.path() + "/earlier.vlh"));
    ASSERT_TRUE(operations.newDocument());
    EXPECT_TRUE(document.filePath().isEmpty());
    EXPECT_EQ(document.patch().graph().nodes().size(), 0u);

    // The version "0.9" is what calls for the old-format warning, as opening the same file shows
    // further down.
    writeFile(beside.toNativePath(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<velmora-document version=\"0.9\">\n"
                                     "\t<patch>\n\t\t<clock tempo=\"133\"/>\n\t</patch>\n"
                                     "</velmora-document>\n");
    EXPECT_EQ(VLDocumentFileDialogs::instance().defaultDocumentPath(), beside);
    ASSERT_TRUE(operations.newDocument());
    // The contents come from Default.vlh, but the document must not take over its path; otherwise
    // a later Save would overwrite the default. It also counts as unmodified.
    EXPECT_TRUE(document.filePath().isEmpty());
    EXPECT_FALSE(document.isModified());
    // New has to end the silent state itself. If it remained, the warning expected from the open
    // below would not appear.
    EXPECT_FALSE(VLDocumentFileDialogs::instance().isLoadingDefault());
    EXPECT_TRUE(boxes.requests.empty());

    // The same file opened as a document does warn.
    {
        // This inner driver takes the question while it is in scope; the outer one has to stay
        // empty up to here, which was checked just above.
        BoxDriver warned({{Press::enter}});
        ASSERT_TRUE(operations.openDocumentFile(beside));
        ASSERT_EQ(warned.requests.size(), 1u);
        EXPECT_TRUE(warned.requests[0].text.contains(QStringLiteral("uses an old file format")));
    }
    // The file lies beside the test program and not in the scratch folder, so nothing else would
    // clean it up, and other tests that create a new document would load it.
    std::filesystem::remove(beside.toNativePath());
    document.setDocumentDialogs(nullptr);
}

// Produces pictures for people to look at. What it asserts is that each dialog really came up to
// be pictured, not how it looks.
TEST_F(DocumentDialogsTest, Gallery)
{
    const VLParseMessageList messages = parseMessages({"VST?Reverb", "Delay", "VST?Reverb", "VST?Reverb"}, false);
    for (const int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        // The scheme is switched before any dialog of the round is built, so that each one is
        // created in its colours.
        useColourScheme(scheme);
        {
            DocumentParseMessagesDialog dialog(nullptr, messages);
            dialog.show();
            QApplication::processEvents();
            saveGallery(dialog, QStringLiteral("parse-messages"), scheme);
        }
        // With a dropped connection below the table, and with it alone.
        for (const bool unknownToo : {true, false}) {
            // Built anew in each round, because the list owns its messages and one more is added
            // to it below.
            VLParseMessageList mixed = parseMessages(
                unknownToo ? std::vector<std::string>{"VST?Reverb"} : std::vector<std::string>{}, false);
            mixed.push_back(std::make_unique<VLDroppedConnectionParseMessage>(
                false, "Osc", "0", "Reverb", "0",
                VLDroppedConnectionParseMessage::Reason::missingDestination));
            DocumentParseMessagesDialog dialog(nullptr, mixed);
            dialog.show();
            QApplication::processEvents();
            ASSERT_NE(dialog.otherMessages(), nullptr);
            saveGallery(dialog,
                        unknownToo ? QStringLiteral("parse-messages-dropped")
                                   : QStringLiteral("parse-messages-dropped-only"),
                        scheme);
        }
        // Each box: the real box made from the request, pictured.
        const std::pair<QString, std::function<void()>> boxes[] = {
            {QStringLiteral("save-changes"), [] { bool c = false; VLDocumentFileDialogs::instance().askSaveChanges(c); }},
            {QStringLiteral("set-save-changes"),
             [] { bool c = false; DocumentSetFileDialogs::instance().askSaveChanges(c); }},
            {QStringLiteral("revert"), [] { VLDocumentFileDialogs::instance().confirmRevert(); }},
            {QStringLiteral("set-revert"), [] { DocumentSetFileDialogs::instance().confirmRevert(); }},
            {QStringLiteral("read-only"), [] { VLDocumentFileDialogs::instance().askSaveElsewhere(); }},
            {QStringLiteral("set-read-only"), [] { DocumentSetFileDialogs::instance().askSaveElsewhere(); }},
            {QStringLiteral("old-format"), [] { QtVLDocumentDialogs(nullptr).warnOldFileFormat(); }},
            {QStringLiteral("sspat-changed"), [] { QtVLDocumentDialogs(nullptr).warnSSpatChanged(); }},
            {QStringLiteral("load-error"),
             [] { QtVLDocumentDialogs(nullptr).showLoadError("The file could not be read."); }},
            {QStringLiteral("locate-sound-file"),
             [] { VLLocateMissingSoundFilesDialogs(nullptr).ask(native("/srv/samples/kick.wav")); }},
            {QStringLiteral("low-disk-space"),
             [] { VLSaveDocumentCopyWithSoundfileDialogs(nullptr, PortableFilePath(), true).askLowDiskSpace(); }},
            {QStringLiteral("overwrite-folder"),
             [] { VLSaveDocumentCopyWithSoundfileDialogs(nullptr, PortableFilePath(), true).askFolderExists("song_files"); }},
            {QStringLiteral("copy-error"),
             [] { VLSaveDocumentCopyWithSoundfileDialogs(nullptr, PortableFilePath(), true).showError(1); }},
        };
        for (const auto& [name, ask] : boxes) {
            bool pictured = false;
            // The name is captured by an initialiser because C++17 does not let a lambda capture a
            // structured binding directly. The answerer lives for one iteration, so each box is
            // saved under its own name.
            VLMessageBox::ScopedAnswerer answerer([&, name = name](const VLMessageBox::Request& request) {
                std::unique_ptr<QMessageBox> box(VLMessageBox::create(request));
                box->show();
                QApplication::processEvents();
                saveGallery(*box, name, scheme);
                pictured = true;
                // No button is reported, so the caller gets whatever it makes of an unanswered
                // box. The entries ignore that result.
                return QMessageBox::NoButton;
            });
            ask();
            EXPECT_TRUE(pictured) << name.toStdString();
        }
        const std::pair<QString, std::function<void()>> fileDialogs[] = {
            {QStringLiteral("open"), [] { VLDocumentFileDialogs::instance().askOpenFileName(); }},
            {QStringLiteral("save-as"),
             [] { VLDocumentFileDialogs::instance().askSaveFileName(false, PortableFilePath()); }},
            {QStringLiteral("save-a-copy-with-sound-files"),
             [] {
                 bool withSoundfiles = false;
                 // chooseTarget writes its flag through a reference, so it needs a real variable
                 // even though the value is not used here.
                 VLSaveDocumentCopyWithSoundfileDialogs(nullptr, PortableFilePath(), true).chooseTarget(withSoundfiles);
             }},
        };
        for (const auto& [name, ask] : fileDialogs) {
            bool pictured = false;
            // Shows the dialog without a modal loop and reports it as rejected, so no file is
            // chosen and the remembered folder stays the same for the next pictures.
            const DocumentDialogRunner previous = setDocumentDialogRunner([&, name = name](QDialog& dialog) {
                dialog.show();
                QApplication::processEvents();
                saveGallery(dialog, name, scheme);
                pictured = true;
                return int(QDialog::Rejected);
            });
            ask();
            // Restored in each round before the next runner goes in, since this one refers to
            // "pictured", which ends with the iteration.
            setDocumentDialogRunner(previous);
            EXPECT_TRUE(pictured) << name.toStdString();
        }
    }
}

} // namespace

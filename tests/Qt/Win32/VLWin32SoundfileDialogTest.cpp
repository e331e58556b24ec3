// The sound-file open and save dialogs, opened non-modally on the offscreen
// platform and driven with QTest: the panel's description of files Python
// wrote, file names and filters, the settings the dialogs keep, files they
// refuse (the error box answered through the message-box facade), and their
// gallery pictures in both colour schemes.

#include "SoundfileDialogTestSupport.h"

#include "DiskIO/CanOpenSoundfileQueryListener.h"
#include "DiskIO/IoError.h"
#include "DiskIO/SoundfilePool.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "Qt/VLMessageBox.h"
#include "Support/AppearanceSchemes.h"
#include "Support/FileDialogReads.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace soundfiledialogtest;

// Every test gets its own settings folder and its own folder of files. Settings last for the whole
// test, so a second dialog can read what the first one stored.
class SoundfileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings_ = makeTemporaryFolder("velmora-dialog-settings");
        files_ = makeTemporaryFolder("velmora-dialog-files");
        ASSERT_FALSE(settings_.empty());
        ASSERT_FALSE(files_.empty());
        // Set before the engine starts and before any dialog is built, so that nothing reads or
        // writes settings elsewhere.
        Win32Registry::setSettingsFolder(settings_);
        SoundfileEngine::initialise();
    }

    void TearDown() override
    {
        SoundfileEngine::terminate();
        // The settings folder is shared by the whole process, so it must stop pointing at this
        // test's folder before that is removed.
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }

    // Shows a dialog without running it modally and returns while it is still open, so a test can
    // operate it and then look at result() and chosenPath(). Values stored through storeDialogInt
    // must be in place before the call.
    std::unique_ptr<VLWin32SoundfileDialog> openDialog(bool isSave,
                                                       const std::string& initialPath = std::string())
    {
        VLWin32SoundfileDialog::Request request;
        request.isSave = isSave;
        request.initialPath =
            initialPath.empty()
                ? PortableFilePath(files_, PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER)
                : PortableFilePath(initialPath, PortableFilePath::NATIVE_PATH);
        // Without a path, a save dialog starts at the name Untitled.wav in the files folder, while
        // an open dialog starts in the folder with no name. Several tests expect a variant of that
        // name.
        if (initialPath.empty() && isSave)
            request.initialPath = PortableFilePath(files_ + "/Untitled.wav", PortableFilePath::NATIVE_PATH);
        request.query = query_;
        auto dialog = std::make_unique<VLWin32SoundfileDialog>(request);
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }

    std::string settings_;
    std::string files_;
    // Not owned, and read when openDialog is called. A test sets it first and keeps the listener
    // alive longer than the dialog.
    CanOpenSoundfileQueryListener* query_ = nullptr;
};

TEST_F(SoundfileDialogTest, PanelDescribesWaveFilesWrittenByPython)
{
    struct Case
    {
        int channels;
        int width;
        int rate;
        int frames;
        const char* description;
        const char* duration;
    };
    // Bits are width × 8, and the duration is frames / rate: 4000 / 8000 gives 0.5 s. The third
    // row lasts 96024 / 48000 = 2.0005 s, and the half millisecond is dropped.
    const Case cases[] = {
        {2, 2, 44100, 44100, "stereo, 16 bit, 44100.00 Hz", "00:01.000"},
        {1, 1, 8000, 4000, "mono, 8 bit, 8000.00 Hz", "00:00.500"},
        {3, 3, 48000, 96024, "3 channels, 24 bit, 48000.00 Hz", "00:02.000"},
        {1, 4, 22050, 2205, "mono, 32 bit, 22050.00 Hz", "00:00.100"},
    };
    auto dialog = openDialog(false);
    for (const Case& c : cases) {
        // Each row gets a name of its own, such as take-3-3.wav, and its file is written while the
        // dialog is already open, so the panel has to find files that were not there at the start.
        const std::string name =
            "take-" + std::to_string(c.channels) + "-" + std::to_string(c.width) + ".wav";
        makeWave(files_ + "/" + name, c.channels, c.width, c.rate, c.frames);
        typeName(*dialog, QString::fromStdString(name));
        EXPECT_EQ(dialog->formatDescriptionLabel()->text().toStdString(), c.description) << name;
        EXPECT_EQ(dialog->durationLabel()->text().toStdString(), c.duration) << name;
        EXPECT_TRUE(dialog->playButton()->isEnabled()) << name;
        EXPECT_EQ(dialog->playButton()->text(), QStringLiteral("Play"));
    }
    // A name that is no file leaves nothing to describe or play.
    typeName(*dialog, QStringLiteral("nothing-here.wav"));
    EXPECT_EQ(dialog->formatDescriptionLabel()->text(), QStringLiteral("Unknown"));
    EXPECT_EQ(dialog->durationLabel()->text(), QString());
    EXPECT_FALSE(dialog->playButton()->isEnabled());
}

// Opened at a file (the contraption's current one), the panel describes it
// before anything else is selected, and auto-play leaves it silent.
TEST_F(SoundfileDialogTest, OpenedAtAFileThePanelDescribesThatFile)
{
    makeWave(files_ + "/current.wav", 2, 2, 44100, 22050);
    storeDialogInt("AutoPlay", 1);
    auto dialog = openDialog(false, files_ + "/current.wav");
    // Two seconds of events give anything that arrives late, such as the folder listing, the
    // chance to change the panel or start the preview before the checks.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end)
        QApplication::processEvents();
    EXPECT_EQ(dialog->formatDescriptionLabel()->text().toStdString(), "stereo, 16 bit, 44100.00 Hz");
    EXPECT_EQ(dialog->durationLabel()->text().toStdString(), "00:00.500");
    EXPECT_TRUE(dialog->playButton()->isEnabled());
    EXPECT_EQ(dialog->playButton()->text(), QStringLiteral("Play"));
}

TEST_F(SoundfileDialogTest, SaveDialogFollowsStoredFormatIndexAndSampleType)
{
    // Index 1 is AIFF in the save dialog, which has two filters. The open dialog puts a filter for
    // all sound files in front, so AIFF is index 2 there.
    storeDialogInt("SaveFormatIndex", 1);
    storeDialogInt("SampleType", 5);
    auto dialog = openDialog(true);
    EXPECT_EQ(dialog->sampleType(), 5);
    // The box lists the types from code 2 on, so code 5 stands at position 3.
    EXPECT_EQ(dialog->sampleFormatBox()->currentIndex(), 3) << "the format a save would take";
    // The request said Untitled.wav; the stored format replaces the extension before the user does
    // anything.
    EXPECT_EQ(dialog->typedFileName(), QStringLiteral("Untitled.aif"));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("aif"));
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("AIFF / AIFF-C (*.aif *.aiff *.aifc)"));
    EXPECT_EQ(dialog->nameFilters(), QStringList({QStringLiteral("Microsoft WAV (*.wav)"),
                                                  QStringLiteral("AIFF / AIFF-C (*.aif *.aiff *.aifc)")}));
}

TEST_F(SoundfileDialogTest, FilterChangesReplaceTheExtensionButAllFilesLeavesTheName)
{
    auto dialog = openDialog(false);
    EXPECT_EQ(dialog->nameFilters(),
              QStringList({QStringLiteral("All sound files (*.wav *.aif *.aiff *.aifc)"),
                           QStringLiteral("Microsoft WAV (*.wav)"),
                           QStringLiteral("AIFF / AIFF-C (*.aif *.aiff *.aifc)"),
                           QStringLiteral("All files (*)")}));
    typeName(*dialog, QStringLiteral("my.take.wav"));
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    types->setFocus();
    // Down to the AIFF entry: the name follows it.
    QTest::keyClick(types, Qt::Key_Down);
    // The second step: from all sound files past WAV to AIFF. Just the last extension of
    // my.take.wav is replaced, so the dot inside the name survives.
    QTest::keyClick(types, Qt::Key_Down);
    QApplication::processEvents();
    ASSERT_EQ(types->currentIndex(), 2);
    EXPECT_EQ(dialog->typedFileName(), QStringLiteral("my.take.aif"));
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("aif"));
    // "All files" stands for no format, so there is no extension to put in place and no default
    // suffix to add; the name keeps the .aif it got from the step before.
    QTest::keyClick(types, Qt::Key_Down);
    QApplication::processEvents();
    ASSERT_EQ(types->currentIndex(), 3);
    EXPECT_EQ(dialog->typedFileName(), QStringLiteral("my.take.aif"));
    EXPECT_EQ(dialog->defaultSuffix(), QString());
}

TEST_F(SoundfileDialogTest, ExistingFileThatIsNoSoundFileIsRefusedWithTheErrorBox)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the dialog looks at the file.
    std::ofstream(files_ + "/notes.wav") << "These are notes, not samples.\n";
    std::vector<VLMessageBox::Request> asked;
    // While this object lives, message boxes are answered by the lambda and recorded, so no box
    // waits for a user. It is declared before the dialog and therefore outlives it.
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        asked.push_back(request);
        return QMessageBox::Ok;
    });
    auto dialog = openDialog(true);
    typeName(*dialog, QStringLiteral("notes.wav"));
    EXPECT_EQ(dialog->formatDescriptionLabel()->text(), QStringLiteral("Unknown"));
    // An existing file keeps its own format, so there is no sample format to choose, even though
    // this one cannot be read.
    EXPECT_FALSE(dialog->sampleFormatBox()->isEnabled());
    QPushButton* save = acceptButton(*dialog);
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].icon, VLMessageBox::Critical);
    EXPECT_EQ(asked[0].parent, nullptr);
    // Built by the same function the dialog uses, so the test pins the error code and the two
    // words passed in, not the wording of the message.
    EXPECT_EQ(asked[0].text, soundFileErrorText(QStringLiteral("opened"), IoError::FORMAT_NOT_RECOGNISED,
                                                QStringLiteral("opening")));
    EXPECT_TRUE(dialog->isVisible());
    // A refusal leaves the dialog open with nothing chosen, and the test goes on with the same
    // dialog.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->chosenPath().isEmpty());

    // A new name is taken as it is, with the sample format chosen for it.
    typeName(*dialog, QStringLiteral("fresh.wav"));
    EXPECT_EQ(dialog->formatDescriptionLabel()->text(), QStringLiteral("Unknown"));
    ASSERT_TRUE(dialog->sampleFormatBox()->isEnabled());
    EXPECT_EQ(dialog->sampleFormatBox()->currentIndex(), 0);
    dialog->sampleFormatBox()->setFocus();
    // Two steps down from position 0 reach position 2, which is sample type 2 + 2 = 4.
    QTest::keyClick(dialog->sampleFormatBox(), Qt::Key_Down);
    QTest::keyClick(dialog->sampleFormatBox(), Qt::Key_Down);
    EXPECT_EQ(dialog->sampleType(), 4);
    QTest::mouseClick(save, Qt::LeftButton);
    QApplication::processEvents();
    // Still the one box from the first attempt: a file that does not exist yet raises no question.
    EXPECT_EQ(asked.size(), 1U);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->chosenPath().toNativePath(), files_ + "/fresh.wav");
    // Destroyed before the settings are read back, so values it stores as late as its closing are
    // seen too.
    dialog.reset();
    EXPECT_EQ(storedDialogInt("SampleType", -1), 4);
    EXPECT_EQ(storedDialogInt("SaveFormatIndex", -1), 0);
}

TEST_F(SoundfileDialogTest, SaveIntoAFolderThatIsNotThereIsRefusedWithAWarning)
{
    std::vector<VLMessageBox::Request> asked;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        asked.push_back(request);
        return QMessageBox::Ok;
    });
    auto dialog = openDialog(true);
    // Each path is pasted whole: typed a key at a time while the toolkit's
    // completion list has the focus, it would select every folder on the
    // way, which the toolkit then enters instead of taking the name.
    const auto paste = [&](const QString& path) {
        QLineEdit* edit = nameEdit(*dialog);
        edit->setFocus();
        edit->selectAll();
        edit->insert(path);
        QApplication::processEvents();
    };
    // One absolute and one relative path, the latter without an extension. In the relative row two
    // levels are missing, and the warning has to name the folder that would hold the file, not the
    // first one missing.
    const struct
    {
        QString typed;
        QString missingFolder;
    } missing[] = {
        {QString::fromStdString(files_ + "/gone/take.wav"), QString::fromStdString(files_ + "/gone")},
        {QStringLiteral("gone too/deeper/take"), QString::fromStdString(files_ + "/gone too/deeper")},
    };
    for (const auto& entry : missing) {
        SCOPED_TRACE(entry.typed.toStdString());
        // Emptied for each row, so exactly one warning per attempt is required.
        asked.clear();
        paste(entry.typed);
        QTest::keyClick(nameEdit(*dialog), Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].icon, VLMessageBox::Warning);
        // The newline after the folder makes sure that the whole path was named and not a longer
        // one that begins the same way.
        EXPECT_TRUE(asked[0].text.startsWith(entry.missingFolder + u'\n')) << asked[0].text.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(dialog->chosenPath().isEmpty());
        // The refusal must not create the folder on the side.
        EXPECT_FALSE(std::filesystem::exists(entry.missingFolder.toStdString()));
    }

    // The same name typed with a folder that is there is taken.
    asked.clear();
    paste(QString::fromStdString(files_ + "/take.wav"));
    QTest::keyClick(nameEdit(*dialog), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->chosenPath().toNativePath(), files_ + "/take.wav");
}

// Says no to every file.
class RefusingQuery : public CanOpenSoundfileQueryListener
{
public:
    // Keeps the path it was asked about, so a test can tell a refusal by the query from a dialog
    // that stayed open for some other reason.
    bool canOpenSoundfile(const Soundfile& soundfile) override
    {
        asked = soundfile.path().toNativePath();
        return false;
    }
    // Stays empty as long as the query is not asked.
    std::string asked;
};

TEST_F(SoundfileDialogTest, ExistingSoundFileNeedsTheQuerysConsent)
{
    makeWave(files_ + "/kept.wav", 2, 2, 44100, 441);
    RefusingQuery refusing;
    // Must be set before openDialog, which copies the pointer into the request. The query is
    // declared ahead of the dialog and so outlives it.
    query_ = &refusing;
    auto dialog = openDialog(true);
    typeName(*dialog, QStringLiteral("kept.wav"));
    // The file's own format shows, and cannot be changed.
    EXPECT_FALSE(dialog->sampleFormatBox()->isEnabled());
    // Position 0 is 16 bit, the width of 2 bytes the file was written with.
    EXPECT_EQ(dialog->sampleFormatBox()->currentIndex(), 0);
    QTest::mouseClick(acceptButton(*dialog), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(refusing.asked, files_ + "/kept.wav");
    // The query's no keeps the dialog open, although the file itself is a valid sound file.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // The open dialog gets no query and accepts the same file, while the refused save dialog is
    // still showing.
    query_ = nullptr;
    auto open = openDialog(false);
    typeName(*open, QStringLiteral("kept.wav"));
    QTest::mouseClick(acceptButton(*open), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(open->result(), QDialog::Accepted);
    EXPECT_EQ(open->chosenPath().toNativePath(), files_ + "/kept.wav");
}

// A document holds a file that was moved away; the user puts it back, and
// the dialog that locates it opens at its old path: taking that path is
// accepted without an error, and the document's handle is the file on disk
// again.
TEST_F(SoundfileDialogTest, AMissingFilePutBackAtItsOldPathIsTaken)
{
    const std::string file = makeWave(files_ + "/take.wav", 2, 2, 44100, 44100);
    const std::string away = files_ + "/away.wav";
    // With the file moved away, asking the pool for its old path yields a handle that ends in the
    // error state, which is the starting point this test needs.
    std::filesystem::rename(file, away);
    const Soundfile held =
        SoundfileEngine::soundfilePool().soundfile(PortableFilePath(file, PortableFilePath::NATIVE_PATH));
    // Loading has to be over before the file is put back; otherwise the load might still find it
    // and no error would ever be held.
    ASSERT_FALSE(Soundfile::waitWhileLoading(held, 10000));
    ASSERT_EQ(held.state(), Soundfile::sError);
    std::filesystem::rename(away, file);

    std::vector<VLMessageBox::Request> asked;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        asked.push_back(request);
        return QMessageBox::Ok;
    });
    auto dialog = openDialog(false, file);
    QTest::mouseClick(acceptButton(*dialog), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(asked.empty()) << (asked.empty() ? std::string() : asked[0].text.toStdString());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->chosenPath().toNativePath(), file);
    // The handle taken before the dialog opened is the one that recovers; it is not fetched from
    // the pool again. Its channel and frame counts show that the file was really read.
    EXPECT_EQ(held.state(), Soundfile::sReady);
    EXPECT_EQ(held.channelCount(), 2);
    EXPECT_EQ(held.frameCount(), 44100u);
}

TEST_F(SoundfileDialogTest, StoredValuesOutOfRangeOrOfTheWrongTypeReadAsDefaults)
{
    // Valid sample types run from 2 to 5 and the save formats are 0 and 1, so 7 and 5 are both out
    // of range. Each falls back on its own default, type 2 and format 0.
    storeDialogInt("SampleType", 7);
    storeDialogInt("SaveFormatIndex", 5);
    {
        // The inner block closes the key before the dialog opens it. The value is a string where
        // the dialog expects an integer, and it has to read as off.
        Win32Registry registry;
        ASSERT_TRUE(registry.openKey(kDialogKey, true));
        registry.writeString("AutoPlay", "yes");
    }
    auto dialog = openDialog(true);
    EXPECT_EQ(dialog->sampleType(), 2);
    EXPECT_EQ(dialog->formatIndex(), 0);
    EXPECT_FALSE(dialog->autoPlay());
    EXPECT_EQ(dialog->typedFileName(), QStringLiteral("Untitled.wav"));
    typeName(*dialog, QStringLiteral("new.wav"));
    EXPECT_EQ(dialog->sampleFormatBox()->currentIndex(), 0);
}

TEST_F(SoundfileDialogTest, CancelStoresAutoPlay)
{
    auto dialog = openDialog(false);
    EXPECT_FALSE(dialog->autoPlayBox()->isChecked());
    QTest::mouseClick(dialog->autoPlayBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog->autoPlay());
    // Cancelling gives up the file but keeps the auto-play choice, which is a setting and not part
    // of the selection.
    dialog->reject();
    EXPECT_TRUE(dialog->chosenPath().isEmpty());
    dialog.reset();
    EXPECT_EQ(storedDialogInt("AutoPlay", -1), 1);
    // The open dialog keeps no save choices.
    EXPECT_EQ(storedDialogInt("SampleType", -1), -1);

    auto again = openDialog(false);
    EXPECT_TRUE(again->autoPlayBox()->isChecked());
}

// The event loop goes on while a dialog runs modally, and a document switch
// may close the editor whose button asked for the file: the editor's frame is
// deleted (deferred) with the dialog it holds as a child. Both entry points
// answer nothing then, and destroy nothing twice.
TEST_F(SoundfileDialogTest, AParentDeletedWhileTheDialogRunsTakesItAndNothingIsChosen)
{
    const struct
    {
        const char* name;
        bool isSave;
    } cases[] = {{"open", false}, {"save", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created with new and not held by a smart pointer, because deleteLater destroys it while
        // the dialog runs; a second owner would delete it again.
        auto* parent = new QWidget;
        parent->show();
        const QPointer<QWidget> watched(parent);
        // Kept as a number, since the widget will be gone when the addresses are compared.
        const quintptr parentAddress = reinterpret_cast<quintptr>(parent);
        quintptr parentOfDialog = 0;
        // Replaces the call that runs the dialog, so the test can schedule the deletion just
        // before the modal loop starts. The previous runner is returned and has to be put back.
        const SoundfileDialogRunner previous = setSoundfileDialogRunner([&](QDialog& dialog) {
            parentOfDialog = reinterpret_cast<quintptr>(dialog.parentWidget());
            // Fires inside the loop that exec() starts, and deleteLater then leaves the deletion
            // itself to the event loop, so the parent goes while the dialog is running.
            QTimer::singleShot(0, parent, &QObject::deleteLater);
            // A dialog that outlived its parent would otherwise hold the
            // test for good.
            const QPointer<QDialog> running(&dialog);
            QTimer::singleShot(3000, qApp, [running] {
                if (running)
                    running->reject();
            });
            // Once this returns the dialog may be destroyed, so nothing after it may use the
            // reference.
            return dialog.exec();
        });
        // No valid sample type, so finding it unchanged proves that the output was not written
        // when nothing was chosen.
        int sampleType = -7;
        const PortableFilePath initial(files_ + "/Untitled.wav", PortableFilePath::NATIVE_PATH);
        PortableFilePath chosen;
        if (c.isSave)
            chosen = selectSoundFileToSave(parent, QString(), initial, false, nullptr, &sampleType, nullptr);
        else
            chosen = selectSoundFileToOpen(initial, QString(), parent);
        // Put back before the checks, since the lambda refers to variables of this loop pass and
        // must not stay installed after them.
        setSoundfileDialogRunner(previous);
        EXPECT_EQ(parentOfDialog, parentAddress);
        EXPECT_TRUE(watched.isNull());
        EXPECT_TRUE(chosen.isEmpty());
        EXPECT_EQ(sampleType, -7);
    }
}

// A failed save into /proc left it the remembered folder, and every dialog
// after that hung reading /proc/kmsg to learn what kind of file it was.
TEST_F(SoundfileDialogTest, BothDialogsListAFolderWithoutOpeningItsFiles)
{
    for (const bool isSave : {false, true}) {
        SCOPED_TRACE(isSave ? "save" : "open");
        const std::string folder = files_ + (isSave ? "/save" : "/open");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        // Watches before the dialog is built, so that files opened during its construction are
        // noticed as well.
        testsupport::FolderOpenWatch watch(folder);
        auto dialog = openDialog(isSave, folder + "/Untitled.wav");
        // Shows what the sound-file filters would hide.
        dialog->setNameFilter(QStringLiteral("All files (*)"));
        // The listing has to be complete first. Asked too early, an empty list of touched files
        // would prove nothing.
        ASSERT_TRUE(testsupport::waitForTypedListing(*dialog, folder));
        EXPECT_EQ(watch.filesTouched(), std::vector<std::string>());
        dialog->reject();
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST(SoundfileDialogTexts, ExtensionReplacementAndFormatTexts)
{
    struct Case
    {
        const char* name;
        const char* extension;
        const char* result;
    };
    // The part after the last dot is replaced, so my.take.wav keeps its first dot. A name without
    // an extension gets one, and a trailing dot counts as an empty extension, so no second dot
    // appears.
    const Case cases[] = {
        {"Untitled.wav", ".aif", "Untitled.aif"},
        {"my.take.wav", ".aif", "my.take.aif"},
        {"noextension", ".wav", "noextension.wav"},
        // A dot at the start is no extension.
        {".hidden", ".wav", ".hidden.wav"},
        {"trailing.", ".wav", "trailing.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replaceFileNameExtension(QString::fromLatin1(c.name), QString::fromLatin1(c.extension)),
                  QString::fromLatin1(c.result));
    }
    // A result that would not fit is not made.
    const QString longName = QString(255, u'n') + QStringLiteral(".wav");
    // 255 + 5 = 260 characters are too many and the name comes back unchanged, while 255 + 4 = 259
    // still fit.
    EXPECT_EQ(replaceFileNameExtension(longName, QStringLiteral(".aiff")), longName);
    EXPECT_EQ(replaceFileNameExtension(longName, QStringLiteral(".aif")).size(), 259);

    // Indexed by sample type code. Codes 0 and 1 share one text, and codes on either side of 0 to
    // 5 give "unknown format".
    const char* formats[] = {"8 bit", "8 bit", "16 bit", "24 bit", "32 bit", "32 bit floating point"};
    for (int code = 0; code < 6; ++code)
        EXPECT_EQ(sampleFormatText(code).toStdString(), formats[code]);
    EXPECT_EQ(sampleFormatText(6), QStringLiteral("unknown format"));
    EXPECT_EQ(sampleFormatText(-1), QStringLiteral("unknown format"));
    // Types 2 to 5 map to positions 0 to 3. Other codes give -1, which a combo box takes as no
    // selection; type 1 is among them although it has a text.
    EXPECT_EQ(sampleTypeComboPosition(2), 0);
    EXPECT_EQ(sampleTypeComboPosition(5), 3);
    EXPECT_EQ(sampleTypeComboPosition(1), -1);
    EXPECT_EQ(sampleTypeComboPosition(6), -1);
}

// The pictures people look at: both dialogs with their panels, and the
// error box, in both schemes.
TEST_F(SoundfileDialogTest, Gallery)
{
    // 88200 frames at 44100 Hz, so the pictures show a description and a length of two seconds.
    makeWave(files_ + "/drums.wav", 2, 2, 44100, 88200);
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/soundfile-dialogs");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        // Chosen before the dialogs and the box are created, so each picture is made wholly in one
        // scheme.
        useColourScheme(scheme);
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(schemeName(scheme)));
        for (bool isSave : {false, true}) {
            auto dialog = openDialog(isSave);
            // A fixed size keeps the pictures comparable and gives the check on the panel's
            // position a known height: its top must lie below 240.
            dialog->resize(720, 480);
            typeName(*dialog, QStringLiteral("drums.wav"));
            const QImage picture = dialog->grab().toImage();
            const QString path =
                folder + (isSave ? QStringLiteral("/save") : QStringLiteral("/open")) + suffix;
            EXPECT_TRUE(picture.save(path)) << path.toStdString();
            // The panel is laid out inside the dialog, below the file list.
            const QRect panel = dialog->panel()->geometry();
            EXPECT_TRUE(dialog->rect().contains(panel));
            EXPECT_GT(panel.top(), dialog->height() / 2);
        }
        VLMessageBox::Request request;
        request.text = soundFileErrorText(QStringLiteral("opened"), IoError::FORMAT_NOT_SUPPORTED,
                                          QStringLiteral("opening"));
        // The box is built directly and shown without being run, so no answer is needed. The
        // caller owns it, and the smart pointer deletes it after the picture is taken.
        std::unique_ptr<QMessageBox> box(VLMessageBox::create(request));
        box->show();
        QApplication::processEvents();
        const QString path = folder + QStringLiteral("/error-box") + suffix;
        EXPECT_TRUE(box->grab().toImage().save(path)) << path.toStdString();
    }
}

} // namespace

// The sound-file utilities of the editor forms with the real sound-file
// pool and disk engine, files made by sox, and the real sound-file dialogs
// driven without a modal loop: choosing files to record into, opening,
// dropping and closing files, the display states, and the wait for a file's
// identification, which runs events instead of sleeping.

#include "EditorTestSupport.h"

#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfileFormat.h"
#include "DiskIO/SoundfilePool.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace editortest {
namespace {

using soundfiledialogtest::makeTemporaryFolder;
using soundfiledialogtest::typeName;

const char* const kInUse =
    "The sound file can't be used for recording because it is being used elsewhere in the document.";
const char* const kRate =
    "The selected sound file cannot be used for recording because it's sample rate is different from the "
    "current Velmora sample rate. Please select a different file or create a new file for recording.";
const char* const kStereoOnly =
    "The selected sound file can't be used for recording because its channel count is not supported by this "
    "contraption. This contraption can only record to stereo files. Please select a different file or create a "
    "new file for recording.";

class SoundfileUtilsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        settings_ = makeTemporaryFolder("velmora-editor-settings");
        files_ = makeTemporaryFolder("velmora-editor-files");
        Win32Registry::setSettingsFolder(settings_);
        SoundfileEngine::initialise();
        deck_ = &make<DeckSP>("Deck");
        rate_ = static_cast<int>(engineSampleRate(*deck_));
        otherRate_ = rate_ == 48000 ? 44100 : 48000;
    }
    void TearDown() override
    {
        setSoundfileDialogRunner({});
        EditorFixture::TearDown();
        SoundfileEngine::terminate();
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(settings_);
        std::filesystem::remove_all(files_);
    }

    // A half-second sine written by sox.
    std::string sox(const std::string& name, int rate, int channels)
    {
        const std::string path = files_ + "/" + name;
        const std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b 16 '" + path + "' synth 0.5 sine 440 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    static PortableFilePath native(const std::string& path)
    {
        return PortableFilePath(path, PortableFilePath::NATIVE_PATH);
    }
    // The pool's file of path once identified.
    static Soundfile identified(const std::string& path)
    {
        Soundfile soundfile = SoundfileEngine::soundfilePool().soundfile(native(path));
        EXPECT_TRUE(waitForSoundfileIdentification(soundfile));
        return soundfile;
    }
    // The save or open dialog answered with name typed and accepted; a
    // refused file leaves the dialog open, which then counts as cancelled.
    void answerDialogsWith(const std::string& name)
    {
        setSoundfileDialogRunner([name](QDialog& dialog) {
            auto& fileDialog = static_cast<QFileDialog&>(dialog);
            dialog.show();
            QApplication::processEvents();
            typeName(fileDialog, QString::fromStdString(name));
            dialog.accept();
            const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
            dialog.hide();
            return result;
        });
    }
    std::vector<QString> boxTexts() const
    {
        std::vector<QString> texts;
        for (const AskedBox& box : boxes_)
            texts.push_back(box.text);
        return texts;
    }

    std::string settings_;
    std::string files_;
    DeckSP* deck_ = nullptr;
    int rate_ = 0;
    int otherRate_ = 0;
};

TEST_F(SoundfileUtilsTest, OnlyWaveAndAiffFilesFromOutsideAreOffered)
{
    const QStringList extensions = allowedSoundfileExtensions();
    EXPECT_TRUE(extensions.contains(QStringLiteral("wav"), Qt::CaseInsensitive));
    EXPECT_TRUE(extensions.contains(QStringLiteral("aiff"), Qt::CaseInsensitive));
    EXPECT_FALSE(extensions.contains(QStringLiteral("mp3"), Qt::CaseInsensitive));
    for (const QString& extension : extensions)
        EXPECT_FALSE(extension.isEmpty());

    const std::string wave = sox("a.wav", rate_, 2);
    const std::string aiff = sox("b.aiff", rate_, 2);
    const std::string text = files_ + "/notes.txt";
    const std::string mp3 = files_ + "/song.mp3";
    std::ofstream(text) << "not a sound";
    std::ofstream(mp3) << "not a sound either";
    auto urls = [](std::initializer_list<std::string> paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const std::string& path : paths)
            list << QUrl::fromLocalFile(QString::fromStdString(path));
        data->setUrls(list);
        return data;
    };
    QObject insideSource;
    const struct
    {
        const char* name;
        std::unique_ptr<QMimeData> data;
        const QObject* source;
        bool accepted;
    } cases[] = {
        {"a wave file from outside", urls({wave}), nullptr, true},
        {"an AIFF file after a text file", urls({text, aiff}), nullptr, true},
        {"a drag from inside the program", urls({wave}), &insideSource, false},
        {"only a text file", urls({text}), nullptr, false},
        {"an mp3 file", urls({mp3}), nullptr, false},
        {"a wave file that does not exist", urls({files_ + "/gone.wav"}), nullptr, false},
        {"no URLs", std::make_unique<QMimeData>(), nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acceptsSoundfileDrag(c.data.get(), c.source), c.accepted);
    }
    EXPECT_EQ(acceptedDropSoundfileNames(cases[1].data.get()),
              QList<QByteArray>{QByteArray::fromStdString(aiff)});

    // A dropped path goes to the file system as its own bytes, valid UTF-8 or not.
    const QString accented = QString::fromStdString(files_) + QStringLiteral("/caf\u00e9.wav");
    for (const QByteArray& path :
         {QFile::encodeName(accented), QByteArray::fromStdString(files_ + "/caf\xe9 \xff.wav")})
        EXPECT_EQ(droppedPathToNative(path).toNativePath(), path.toStdString());
}

TEST_F(SoundfileUtilsTest, DisplayStatesAndTheirIcons)
{
    const std::string wave = sox("ready.wav", rate_, 2);
    const Soundfile ready = identified(wave);
    const Soundfile missing = identified(files_ + "/missing.wav");
    const Soundfile created = SoundfileEngine::soundfilePool().createSoundfile(
        native(files_ + "/new.wav"), rate_, 2, 2, SoundfileFormat::formatForType(0));
    const struct
    {
        const char* name;
        Soundfile soundfile;
        int state;
    } cases[] = {
        {"no file", Soundfile::null(), 1},
        {"created for recording", created, 2},
        {"ready", ready, 4},
        {"missing", missing, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(soundfileDisplayState(c.soundfile), c.state);
    }
    EXPECT_NEAR(soundfileDurationSeconds(ready), 0.5, 0.001);
    EXPECT_EQ(soundfileDurationSeconds(missing), 0.0);
    EXPECT_TRUE(soundfileStatePixmap(1).isNull());
    const QImage fileImage = soundFileIcon().pixmap(16, 16, QIcon::Normal, QIcon::On).toImage();
    const QImage missingImage = missingFileIcon().pixmap(16, 16, QIcon::Normal, QIcon::On).toImage();
    ASSERT_NE(fileImage, missingImage);
    for (int state : {2, 3, 4})
        EXPECT_EQ(soundfileStatePixmap(state).toImage(), fileImage) << state;
    EXPECT_EQ(soundfileStatePixmap(5).toImage(), missingImage);

    // Closing: nothing to close, then the file goes and the state is 1.
    EXPECT_FALSE(closeSoundfileProperty(deck_->file_, *deck_));
    storeSoundfileProperty(*deck_, deck_->file_, ready);
    EXPECT_EQ(propertySoundfileDisplayState(deck_->file_), 4);
    EXPECT_TRUE(closeSoundfileProperty(deck_->file_, *deck_));
    EXPECT_EQ(propertySoundfileDisplayState(deck_->file_), 1);
}

TEST_F(SoundfileUtilsTest, ChoosingAFileToRecordInto)
{
    const std::string own = sox("own.wav", rate_, 2);
    const std::string played = sox("played.wav", rate_, 2);
    const std::string stereoWave = sox("stereo.wav", rate_, 2);
    const std::string stereoAiff = sox("stereo.aiff", rate_, 2);
    const std::string mono = sox("mono.wav", rate_, 1);
    const std::string otherRate = sox("other-rate.wav", otherRate_, 2);
    DeckSP& player = make<DeckSP>("Deck");
    storeSoundfileProperty(player, player.file_, identified(played));

    const struct
    {
        const char* name;
        std::string chosen;
        bool result;
        std::vector<QString> boxes;
        std::string fileAfter; // "" for none, "own" for the file the recorder had
    } cases[] = {
        {"its own file changes nothing", own, false, {}, "own"},
        {"a file played elsewhere", played, false, {QString::fromLatin1(kInUse)}, ""},
        {"stereo wave at the engine's rate", stereoWave, true, {}, stereoWave},
        {"stereo AIFF at the engine's rate", stereoAiff, true, {}, stereoAiff},
        {"mono", mono, false, {QString::fromLatin1(kStereoOnly)}, "own"},
        {"another rate", otherRate, false, {QString::fromLatin1(kRate)}, "own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSoundfileProperty(*deck_, deck_->file_, identified(own));
        boxes_.clear();
        answerDialogsWith(c.chosen);
        EXPECT_EQ(chooseRecordingSoundfileForProperty(nullptr, *deck_, deck_->file_, 2, 2), c.result);
        EXPECT_EQ(boxTexts(), c.boxes);
        const Soundfile after = deck_->file_.value();
        const std::string expected = c.fileAfter == "own" ? own : c.fileAfter;
        if (expected.empty())
            EXPECT_TRUE(after.isNull());
        else
            EXPECT_EQ(after.isNull() ? std::string() : after.path().toNativePath(), expected);
    }

    // A file that does not exist yet is created for recording at the
    // engine's rate with two channels.
    answerDialogsWith(files_ + "/take.wav");
    EXPECT_TRUE(chooseRecordingSoundfileForProperty(nullptr, *deck_, deck_->file_, 2, 2));
    const Soundfile take = deck_->file_.value();
    ASSERT_FALSE(take.isNull());
    EXPECT_EQ(soundfileDisplayState(take), 2);
    EXPECT_EQ(take.channelCount(), 2);
    EXPECT_EQ(take.sampleRate(), rate_);

    // Cancelling changes nothing and says nothing.
    boxes_.clear();
    setSoundfileDialogRunner([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_FALSE(chooseRecordingSoundfileForProperty(nullptr, *deck_, deck_->file_, 2, 2));
    EXPECT_EQ(deck_->file_.value().representation(), take.representation());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(SoundfileUtilsTest, OpeningAndDroppingFiles)
{
    const std::string stereo = sox("stereo.wav", rate_, 2);
    const std::string otherRate = sox("other.wav", otherRate_, 2);

    // Choosing a file to play through the open dialog.
    answerDialogsWith(stereo);
    EXPECT_TRUE(setSoundfileProperty(nullptr, *deck_, deck_->file_));
    EXPECT_EQ(deck_->file_.value().path().toNativePath(), stereo);
    EXPECT_TRUE(closeSoundfileProperty(deck_->file_, *deck_));

    int channels = 0;
    EXPECT_FALSE(openSoundfileForProperty(&channels, nullptr, *deck_, deck_->file_, native(otherRate), true));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(boxTexts(), std::vector<QString>{QString::fromLatin1(kRate)});
    EXPECT_TRUE(deck_->file_.value().isNull());
    EXPECT_TRUE(openSoundfileForProperty(nullptr, nullptr, *deck_, deck_->file_, native(otherRate), false));
    EXPECT_FALSE(openSoundfileForProperty(nullptr, nullptr, *deck_, deck_->file_, native(otherRate), false));

    EXPECT_TRUE(
        openDroppedSoundfileForPlaying(nullptr, *deck_, deck_->file_, QByteArray::fromStdString(stereo)));
    EXPECT_EQ(deck_->file_.value().path().toNativePath(), stereo);
    EXPECT_FALSE(openDroppedSoundfileForPlaying(nullptr, *deck_, deck_->file_, QByteArray()));
}

// A document's file that was moved away and is put back: the editors'
// select action, which opens the dialog at the file's old path, takes that
// path again, and the property plays the file on disk, for a sound-file
// property (the file players, the sound input) and a sample property (the
// loop player) alike.
TEST_F(SoundfileUtilsTest, AMissingFilePutBackIsChosenAgainAtItsOldPath)
{
    const std::string file = sox("take.wav", rate_, 2);
    const std::string away = files_ + "/away.wav";
    std::filesystem::rename(file, away);
    Property* const properties[] = {&deck_->file_, &deck_->sample_};
    for (Property* property : properties)
        storeSoundfileProperty(*deck_, *property, identified(file));
    ASSERT_EQ(propertySoundfile(deck_->file_).state(), Soundfile::sError);
    ASSERT_EQ(propertySoundfile(deck_->sample_).state(), Soundfile::sError);
    std::filesystem::rename(away, file);

    setSoundfileDialogRunner([](QDialog& dialog) {
        dialog.show();
        QApplication::processEvents();
        dialog.accept();
        const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
        dialog.hide();
        return result;
    });
    for (Property* property : properties) {
        SCOPED_TRACE(property->name());
        EXPECT_TRUE(setSoundfileProperty(nullptr, *deck_, *property));
        const Soundfile chosen = propertySoundfile(*property);
        EXPECT_TRUE(waitForSoundfileIdentification(chosen));
        EXPECT_EQ(chosen.state(), Soundfile::sReady);
        EXPECT_EQ(chosen.path().toNativePath(), file);
        EXPECT_EQ(propertySoundfileDisplayState(*property), 4);
    }
    EXPECT_TRUE(boxTexts().empty()) << (boxTexts().empty() ? std::string() : boxTexts()[0].toStdString());
}

TEST_F(SoundfileUtilsTest, ADroppedRecordingFileIsIdentifiedBeforeItIsChecked)
{
    // Fresh from sox and never seen by the pool: still being identified
    // when the drop looks at it.
    const std::string stereo = sox("dropped.wav", rate_, 2);
    boxes_.clear();
    EXPECT_TRUE(
        openDroppedSoundfileForRecording(nullptr, *deck_, deck_->file_, QByteArray::fromStdString(stereo)));
    EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_[0].text.toStdString());
    ASSERT_FALSE(deck_->file_.value().isNull());
    EXPECT_EQ(deck_->file_.value().path().toNativePath(), stereo);

    // The same file again changes nothing; a missing one is not taken.
    EXPECT_FALSE(
        openDroppedSoundfileForRecording(nullptr, *deck_, deck_->file_, QByteArray::fromStdString(stereo)));
    EXPECT_FALSE(openDroppedSoundfileForRecording(nullptr, *deck_, deck_->file_,
                                                  QByteArray::fromStdString(files_ + "/gone.wav")));
    // A file the pool holds for someone else is refused as in use.
    DeckSP& other = make<DeckSP>("Deck");
    const std::string shared = sox("shared.wav", rate_, 2);
    storeSoundfileProperty(other, other.file_, identified(shared));
    boxes_.clear();
    EXPECT_FALSE(
        openDroppedSoundfileForRecording(nullptr, *deck_, deck_->file_, QByteArray::fromStdString(shared)));
    EXPECT_EQ(boxTexts(), std::vector<QString>{QString::fromLatin1(kInUse)});
}

TEST_F(SoundfileUtilsTest, ADroppedRecordingFileOfAnotherFormatIsRefusedOnceIdentified)
{
    // Each file fresh from sox: its rate and channel count are known only
    // once the pool has identified it, and the refusal must name the right
    // one. The recorder is left without a file.
    const std::string own = sox("own.wav", rate_, 2);
    const struct
    {
        const char* name;
        int rate;
        int channels;
        const char* box;
    } cases[] = {
        {"mono at the engine's rate", rate_, 1, kStereoOnly},
        {"stereo at another rate", otherRate_, 2, kRate},
        {"mono at another rate", otherRate_, 1, kRate},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSoundfileProperty(*deck_, deck_->file_, identified(own));
        const std::string dropped = sox("dropped-" + std::to_string(++made) + ".wav", c.rate, c.channels);
        boxes_.clear();
        EXPECT_TRUE(openDroppedSoundfileForRecording(nullptr, *deck_, deck_->file_,
                                                     QByteArray::fromStdString(dropped)));
        EXPECT_EQ(boxTexts(), std::vector<QString>{QString::fromLatin1(c.box)});
        EXPECT_TRUE(deck_->file_.value().isNull());
    }
}

TEST_F(SoundfileUtilsTest, TheWaitForIdentificationRunsEventsInsteadOfSleeping)
{
    // A sound file that nobody identifies until the test's own timer says
    // so: the wait must keep the GUI thread's events going meanwhile.
    const std::string source = sox("source.wav", rate_, 2);
    Soundfile pending = Soundfile::createForReading(native(source), nullptr);
    ASSERT_EQ(soundfileDisplayState(pending), 3);
    int ticks = 0;
    QTimer identifier;
    identifier.setInterval(15);
    QObject::connect(&identifier, &QTimer::timeout, [&] {
        if (++ticks == 3)
            pending.setReady();
    });
    identifier.start();
    EXPECT_TRUE(waitForSoundfileIdentification(pending, 3000));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(soundfileDisplayState(pending), 4);
    identifier.stop();

    // One that never leaves loading ends the wait at its limit, with the
    // wait cursor gone again.
    Soundfile stuck = Soundfile::createForReading(native(source), nullptr);
    EXPECT_FALSE(waitForSoundfileIdentification(stuck, 50));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
} // namespace editortest

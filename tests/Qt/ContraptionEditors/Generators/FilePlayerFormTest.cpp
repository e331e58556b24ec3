// The file player's editor on a real file player with the disk engine
// running (audio off) and files made by sox and Python's wave: the position
// slider and seeking, the play button's enabled and checked states, the
// readiness poll, the wheel, a drop onto the file row, and a file that the
// player's stream found gone or rewritten.

#include "GeneratorEditorTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/IoError.h"
#include "Portable/Contraptions/InputOutput/FilePlayerSP.h"
#include "Portable/dsp/SignalVector.h"
#include "Qt/ContraptionEditors/Generators/FilePlayerForm.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/SpoiledSoundFiles.h"

#include <QtGui/QDropEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QSpontaneKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

#include <cstdlib>
#include <string>

namespace generatortest {
namespace {

// Counts the wheel events that reach a widget.
class WheelCounter : public QObject
{
public:
    int wheels = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        wheels += event->type() == QEvent::Wheel ? 1 : 0;
        return false;
    }
};

class FilePlayerEditor : public FileEditorFixture
{
protected:
    void SetUp() override
    {
        FileEditorFixture::SetUp();
        player_ = dynamic_cast<FilePlayerSP*>(make("FilePlayer"));
        ASSERT_NE(player_, nullptr);
        form_ = dynamic_cast<FilePlayerForm*>(open(player_, "FilePlayer"));
        ASSERT_NE(form_, nullptr);
    }

    // As a drag of the handle does: only then does the slider seek.
    void drag(int value)
    {
        form_->locationSlider->setSliderDown(true);
        form_->locationSlider->setSliderPosition(value);
        form_->locationSlider->setSliderDown(false);
    }

    void wheelOver(QWidget* widget)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // As the window system delivers it: only such wheel events travel
        // up to the parents of a widget that ignores them.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(widget, &wheel);
    }

    // The player plays into the sound output, so that the patch runs it.
    void connectToSoundOut()
    {
        SignalProcessor* out = make("SoundOut");
        ASSERT_NE(out, nullptr);
        VLPatch& patch = document_->patch();
        patch.connectAudio(player_, 0, out, 0);
        patch.connectAudio(player_, 1, out, 1);
    }

    template <class Predicate>
    void runPatchWhile(Predicate keepGoing)
    {
        editortest::runPatchWhile(document_->patch(), keepGoing);
    }

    static QImage pixmapImage(const QLabel* label) { return label->pixmap().toImage(); }
    static QImage iconImage(const QIcon& icon)
    {
        return icon.pixmap(16, 16, QIcon::Normal, QIcon::On).toImage();
    }

    FilePlayerSP* player_ = nullptr;
    FilePlayerForm* form_ = nullptr;
};

TEST_F(FilePlayerEditor, TheFormAsDesignedWithEveryWidgetBound)
{
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    EXPECT_EQ(form_->objectName(), QStringLiteral("FilePlayerForm"));
    for (const char* name : {"pr_File", "ps_File", "pn_File", "po_File", "pc_File", "p_AutoRewind", "pd_File",
                             "p_Loop", "pm_LoopDelay", "p_Active"})
        EXPECT_NE(bindingOfWidget(childOf<QWidget>(form_, name)), nullptr) << name;
    EXPECT_EQ(bindingOfWidget(form_->locationSlider), nullptr);
    EXPECT_EQ(form_->p_Active->toolTip(), QStringLiteral("Play / Stop"));
    EXPECT_TRUE(form_->p_Active->isCheckable());
    EXPECT_EQ(form_->locationSlider->maximum(), 10000);
    EXPECT_EQ(form_->locationSlider->pageStep(), 1000);
    EXPECT_EQ(form_->pr_File->height(), 21);
    EXPECT_GE(form_->pr_File->width(), 315);
}

TEST_F(FilePlayerEditor, WithoutAFileNothingPlaysOrSeeks)
{
    EXPECT_FALSE(form_->p_Active->isEnabled());
    EXPECT_FALSE(form_->isPollingReadiness());
    EXPECT_EQ(form_->locationSlider->value(), 0);
    const int32_t before = player_->location_.changeCounter();
    drag(5000);
    EXPECT_EQ(player_->location_.changeCounter(), before);
    EXPECT_EQ(player_->location_.value(), 0.0);
}

// Ten seconds written by Python's wave: the slider spans the file with the
// 1e-8 guard keeping an exact quotient below its step; a drag seeks, and the
// next refresh leaves the dragged slider where it is.
TEST_F(FilePlayerEditor, TheSliderFollowsAndSeeksTheLocation)
{
    hold(player_, "File", identified(wave("ten.wav", 1, 44100, 441000)));
    form_->updateUi();
    EXPECT_TRUE(form_->p_Active->isEnabled());
    EXPECT_EQ(player_->file_.value().frameCount(), 441000u);

    player_->location_.setValue(2500.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 2499);

    drag(7500);
    EXPECT_EQ(player_->location_.value(), 7500.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 7500);
    // The same place again writes nothing.
    const int32_t count = player_->location_.changeCounter();
    drag(7500);
    EXPECT_EQ(player_->location_.changeCounter(), count);
}

// A file that is still loading leaves the button disabled and is polled;
// the poll after it becomes ready enables the button without any change of
// "File", and stops.
TEST_F(FilePlayerEditor, ALoadingFileEnablesPlayAtThePollAfterItIsReady)
{
    const std::string path = sox("tone.wav", "-r 44100 -c 2 -b 16", "synth 1 sine 440");
    // Held back from the disk engine, so the loading state lasts until the
    // test ends it.
    Soundfile loading = Soundfile::createForReading(PortableFilePath(path, PortableFilePath::NATIVE_PATH), nullptr);
    hold(player_, "File", loading);
    form_->updateUi();
    EXPECT_FALSE(form_->p_Active->isEnabled());
    EXPECT_TRUE(form_->isPollingReadiness());
    QTest::qWait(120);
    EXPECT_FALSE(form_->p_Active->isEnabled());
    EXPECT_TRUE(form_->isPollingReadiness());

    // Identified as the disk engine does it, from the pool's own handle on
    // the same file.
    const Soundfile identifiedCopy = identified(path);
    ASSERT_EQ(identifiedCopy.state(), Soundfile::sReady);
    const int32_t fileCount = player_->file_.changeCounter();
    loading.setFormatInfo(identifiedCopy.format(), identifiedCopy.header(), identifiedCopy.sampleRate(),
                          identifiedCopy.significantBits(), identifiedCopy.byteOrder(), identifiedCopy.frameCount(),
                          identifiedCopy.dataStart(), identifiedCopy.channelCount(), identifiedCopy.sampleFormat());
    loading.setReady();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->p_Active->isEnabled(); }, 10000));
    EXPECT_FALSE(form_->isPollingReadiness());
    EXPECT_EQ(player_->file_.changeCounter(), fileCount);

    // And with the real pool: a file handed over before its identification
    // ends enabled, whichever way the race went.
    hold(player_, "File",
         SoundfileEngine::soundfilePool().soundfile(PortableFilePath(
             sox("other.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 220"), PortableFilePath::NATIVE_PATH)));
    form_->updateUi();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->p_Active->isEnabled(); }, 20000));
    EXPECT_FALSE(form_->isPollingReadiness());
}

// A missing file (error codes 1, 2 and 12) may be located again and is
// polled; any other error is final.
TEST_F(FilePlayerEditor, MissingFilesArePolledOtherErrorsAreNot)
{
    struct Case
    {
        IoError::ErrorCode code;
        bool polled;
    };
    const Case cases[] = {{IoError::FILE_NOT_FOUND, true},        {IoError::CANNOT_ACCESS_FILE, true},
                          {IoError::OTHER_SYSTEM_ERROR, true},    {IoError::FORMAT_NOT_RECOGNISED, false},
                          {IoError::MALFORMED_FORMAT, false},     {IoError::READ_ERROR, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        Soundfile failed =
            Soundfile::createForReading(PortableFilePath(files_ + "/gone.wav", PortableFilePath::NATIVE_PATH), nullptr);
        failed.setError(c.code);
        hold(player_, "File", failed);
        form_->updateUi();
        EXPECT_FALSE(form_->p_Active->isEnabled());
        EXPECT_EQ(form_->isPollingReadiness(), c.polled);
        QTest::qWait(120);
        EXPECT_EQ(form_->isPollingReadiness(), c.polled);
        EXPECT_FALSE(form_->p_Active->isEnabled());
    }
    // A file closed while polled stops the poll.
    hold(player_, "File", Soundfile::null());
    form_->updateUi();
    EXPECT_FALSE(form_->isPollingReadiness());
}

// A file deleted, or rewritten by another program into another layout,
// after it was chosen: the player's stream cannot read it and the player
// stops. The editor must then show the file as it shows one a document
// names but that is not there, not as a file that is ready to play.
TEST_F(FilePlayerEditor, AFileThePlayersStreamCouldNotReadIsShownAsMissing)
{
    connectToSoundOut();
    for (const auto& c : testsupport::soundFileSpoilings) {
        SCOPED_TRACE(c.what);
        const std::string path = sox(c.name, "-r 44100 -c 2 -b 16", "synth 2 sine 440");
        hold(player_, "File", identified(path));
        form_->updateUi();
        ASSERT_EQ(pixmapImage(form_->ps_File), iconImage(soundFileIcon()));

        ASSERT_EQ(testsupport::spoil(c, path), 0) << testsupport::spoilingCommand(c, path);
        player_->active_.setValue(true);
        runPatchWhile([&] { return player_->active_.value(); });
        ASSERT_FALSE(player_->active_.value()) << "the player kept playing";

        form_->updateUi();
        EXPECT_EQ(pixmapImage(form_->ps_File), iconImage(missingFileIcon()));
        // Still the file the document names.
        EXPECT_TRUE(form_->pn_File->text().endsWith(QString::fromLatin1(c.name)))
            << form_->pn_File->text().toStdString();
    }
}

// After the player's stream failed on its file, play tries the file again.
// Put back where it was, by sox or from a copy that kept its size and time,
// or rewritten into another layout that reads as a sound file of its own,
// the file is shown ready and plays; still gone, it is shown missing, and
// the press is taken back rather than left to start the file whenever it
// turns up.
TEST_F(FilePlayerEditor, PlayOnAFileItsStreamCouldNotReadTriesItAgain)
{
    const auto& deleted = testsupport::soundFileSpoilings[0];
    const auto& rewritten = testsupport::soundFileSpoilings[1];
    const struct
    {
        const char* what;
        const testsupport::SoundFileSpoiling& spoiling;
        // Run after the failure; FILE and COPY stand for the file's path and
        // for a copy cp -p made of it before it was spoiled.
        const char* then;
        bool plays;
    } cases[] = {
        {"deleted and left so", deleted, "", false},
        {"deleted and made again by sox", deleted, "sox -D -r 44100 -n -c 2 -b 16 FILE synth 2 sine 440",
         true},
        {"deleted and put back by cp -p", deleted, "cp -p COPY FILE", true},
        {"rewritten in another layout", rewritten, "", true},
    };
    connectToSoundOut();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = std::to_string(n++) + c.spoiling.name;
        const std::string path = sox(name, "-r 44100 -c 2 -b 16", "synth 2 sine 440");
        const std::string copy = path + ".copy";
        ASSERT_EQ(std::system(("cp -p '" + path + "' '" + copy + "'").c_str()), 0);
        hold(player_, "File", identified(path));
        form_->updateUi();

        ASSERT_EQ(testsupport::spoil(c.spoiling, path), 0);
        player_->active_.setValue(true);
        runPatchWhile([&] { return player_->active_.value(); });
        ASSERT_FALSE(player_->active_.value()) << "the player kept playing";
        form_->updateUi();
        ASSERT_EQ(pixmapImage(form_->ps_File), iconImage(missingFileIcon()));
        ASSERT_FALSE(form_->p_Active->isChecked());

        std::string then = c.then;
        if (const auto at = then.find("COPY"); at != std::string::npos)
            then.replace(at, 4, "'" + copy + "'");
        if (const auto at = then.find("FILE"); at != std::string::npos)
            then.replace(at, 4, "'" + path + "'");
        if (!then.empty()) {
            ASSERT_EQ(std::system(then.c_str()), 0) << then;
        }

        ASSERT_TRUE(form_->p_Active->isEnabled());
        form_->p_Active->click();
        // The form's answer to the click, which it posts to itself.
        QCoreApplication::sendPostedEvents(form_, QEvent::MetaCall);
        form_->updateUi();
        // The file the document names, whatever became of it.
        EXPECT_EQ(player_->file_.value().path().toNativePath(), path);
        if (c.plays) {
            EXPECT_EQ(pixmapImage(form_->ps_File), iconImage(soundFileIcon()));
            EXPECT_TRUE(player_->active_.value());
            // Heard: the player starts and its position moves.
            runPatchWhile([&] { return player_->state_.value() != 0 || player_->location_.value() <= 0.0; });
            EXPECT_EQ(player_->state_.value(), 0);
            EXPECT_GT(player_->location_.value(), 0.0);
            player_->active_.setValue(false);
            runPatchWhile([&] { return player_->state_.value() != 2; });
        } else {
            EXPECT_EQ(pixmapImage(form_->ps_File), iconImage(missingFileIcon()));
            EXPECT_FALSE(player_->active_.value());
            EXPECT_FALSE(form_->p_Active->isChecked());
            EXPECT_FALSE(form_->p_Active->isEnabled());
            int blocks = 0;
            runPatchWhile([&] { return ++blocks <= 50; });
            EXPECT_EQ(player_->state_.value(), 2);
        }
    }
}

TEST_F(FilePlayerEditor, TheButtonIsCheckedUnlessStopped)
{
    struct Case
    {
        int32_t state;
        bool checked;
    };
    for (const Case& c : {Case{2, false}, Case{0, true}, Case{2, false}, Case{1, true}}) {
        SCOPED_TRACE(c.state);
        player_->state_.setValue(c.state);
        form_->updateUi();
        EXPECT_EQ(form_->p_Active->isChecked(), c.checked);
    }
}

// The wheel over the slider or a bound value reaches the enclosing widgets
// and changes nothing; page steps and keys move the slider without seeking,
// and the next change of "Location" puts it back.
TEST_F(FilePlayerEditor, WheelPageStepsAndKeysNeverSeek)
{
    hold(player_, "File", identified(sox("minute.wav", "-r 44100 -c 1 -b 16", "trim 0 60")));
    player_->location_.setValue(30000.0);
    form_->updateUi();
    ASSERT_EQ(form_->locationSlider->value(), 4999);
    const int32_t locationCount = player_->location_.changeCounter();

    WheelCounter parent;
    form_->installEventFilter(&parent);
    wheelOver(form_->locationSlider);
    EXPECT_EQ(parent.wheels, 1);
    EXPECT_EQ(form_->locationSlider->value(), 4999);
    auto* delay = childOf<VLNumberEdit>(form_, "pm_LoopDelay");
    const double delayBefore = player_->loopDelay_.value();
    for (QWidget* target : {static_cast<QWidget*>(delay), static_cast<QWidget*>(delay->findChild<QLineEdit*>())})
        if (target != nullptr)
            wheelOver(target);
    EXPECT_GE(parent.wheels, 2);
    EXPECT_EQ(player_->loopDelay_.value(), delayBefore);

    // A page step, then a single step, from the keyboard.
    form_->locationSlider->setFocus();
    QTest::keyClick(form_->locationSlider, Qt::Key_PageUp);
    EXPECT_EQ(form_->locationSlider->value(), 5999);
    QTest::keyClick(form_->locationSlider, Qt::Key_Right);
    EXPECT_EQ(form_->locationSlider->value(), 6000);
    EXPECT_EQ(player_->location_.changeCounter(), locationCount);
    EXPECT_EQ(player_->location_.value(), 30000.0);

    player_->location_.setValue(12000.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 1999);
}

// The content widget's gestures stay: a file dropped from outside the
// program onto the file row opens.
TEST_F(FilePlayerEditor, AFileDroppedOnTheRowOpens)
{
    const std::string path = sox("dropped.wav", "-r 44100 -c 2 -b 16", "synth 0.5 sine 330");
    const std::unique_ptr<QMimeData> data = urls(path);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->pr_File, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_->pr_File, &drop);
    ASSERT_FALSE(player_->file_.value().isNull());
    EXPECT_EQ(player_->file_.value().path().toNativePath(), path);
    form_->updateUi();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->p_Active->isEnabled(); }, 20000));
    EXPECT_TRUE(form_->pn_File->text().endsWith(QStringLiteral("dropped.wav"))) << form_->pn_File->text().toStdString();
}

} // namespace
} // namespace generatortest

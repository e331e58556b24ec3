// The file recorder's editor while the program's engine runs at 48 kHz on a
// private JACK server (dummy backend): a 1 kHz test tone feeds the recorder,
// whose outlets go to the program's outputs. A target at another rate is
// refused with the rate it would need; one at the engine's rate records. A
// new target chosen through the save dialog records two seconds of timed
// punch-in, which soxi, Python's wave and numpy check, and Play plays it
// back into a jack_rec recording that numpy matches with the file.

#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/FileRecorderSP.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "DiskIO/SoundfileEngine.h"
#include "DiskIO/SoundfilePool.h"
#include "Qt/ContraptionEditors/Generators/FileRecorderForm.h"
#include "Qt/ContraptionEditors/LiveEditorFixture.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/LiveSoundChecks.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr double kRate = 48000.0;

class FileRecorderOnJack : public editortest::LiveEditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveEditorFixture::SetUp());
        VLPatch& patch = document_->patch();
        tone_ = dynamic_cast<TestGenSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen")));
        recorder_ = dynamic_cast<FileRecorderSP*>(
            patch.createContraption(Factory<SignalProcessor>::indexOf("FileRecorder")));
        SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        ASSERT_TRUE(tone_ != nullptr && recorder_ != nullptr && out != nullptr);
        tone_->waveform_.setValue(1);
        tone_->frequency_.setValue(1000.0);
        tone_->amplitude_.setValue(0.5);
        patch.connectAudio(tone_, 0, recorder_, 0);
        patch.connectAudio(tone_, 0, recorder_, 1);
        patch.connectAudio(recorder_, 0, out, 0);
        patch.connectAudio(recorder_, 1, out, 1);
        form_ = open<FileRecorderForm>(recorder_, "FileRecorder");
        ASSERT_NE(form_, nullptr);
    }
    void TearDown() override
    {
        setSoundfileDialogRunner({});
        LiveEditorFixture::TearDown();
    }

    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::string sox(const std::string& name, double rate)
    {
        const std::string path = folder_ + "/" + name;
        const std::string command = "sox -n -r " + std::to_string(static_cast<int>(rate)) + " -c 2 -b 16 '" + path +
                                    "' synth 1 sine 300 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    void holdTarget(const std::string& path)
    {
        Soundfile file =
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        ASSERT_TRUE(waitForSoundfileIdentification(file));
        storeSoundfileProperty(*recorder_, recorder_->file_, file);
        // The audio thread takes the new target before anything is pressed.
        pump(200);
    }
    int state() const { return recorder_->state_.value(); }
    std::vector<double> check(const std::string& file, const std::string& heard = std::string())
    {
        std::vector<std::string> arguments{file};
        if (!heard.empty())
            arguments.push_back(heard);
        return testsupport::numpyPeerNumbers("Qt/ContraptionEditors/Generators", "recording_check.py",
                                             arguments);
    }

    std::vector<VLMessageBox::Request> boxes_;
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        boxes_.push_back(request);
        return QMessageBox::Ok;
    }};
    TestGenSP* tone_ = nullptr;
    FileRecorderSP* recorder_ = nullptr;
    FileRecorderForm* form_ = nullptr;
};

TEST_F(FileRecorderOnJack, ATargetAtAnotherRateThanTheEnginesIsRefused)
{
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    ASSERT_EQ(engineSampleRate(*recorder_), kRate);

    holdTarget(sox("cd.wav", 44100.0));
    click(form_->m_RecordActive);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Velmora"));
    EXPECT_TRUE(boxes_[0].text.endsWith(QStringLiteral("change the Velmora sample rate to 44.1 kHz and try again.")))
        << boxes_[0].text.toStdString();
    EXPECT_FALSE(recorder_->recordActive_.value());
    pump(200);
    EXPECT_EQ(state(), 0);

    holdTarget(sox("studio.wav", kRate));
    click(form_->m_RecordActive);
    EXPECT_EQ(boxes_.size(), 1u);
    ASSERT_TRUE(pump(5000, [&] { return state() == 1 || state() == 2; }));
    EXPECT_FALSE(form_->m_PlayActive->isEnabled());
    click(form_->m_RecordActive);
    ASSERT_TRUE(pump(5000, [&] { return state() == 0; }));
    EXPECT_TRUE(form_->m_PlayActive->isEnabled());
}

TEST_F(FileRecorderOnJack, TwoTimedSecondsRecordedIntoANewTargetAndPlayedBack)
{
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    pump(100);

    // A new target, named in the save dialog as the user does.
    const std::string take = folder_ + "/take.wav";
    int dialogs = 0;
    setSoundfileDialogRunner([&](QDialog& dialog) {
        ++dialogs;
        auto& fileDialog = static_cast<QFileDialog&>(dialog);
        dialog.show();
        QApplication::processEvents();
        soundfiledialogtest::typeName(fileDialog, QString::fromStdString(take));
        dialog.accept();
        const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
        dialog.hide();
        return result;
    });
    form_->findChild<QAbstractButton*>(QStringLiteral("pO_File"))->click();
    setSoundfileDialogRunner({});
    EXPECT_EQ(dialogs, 1);
    ASSERT_FALSE(recorder_->file_.value().isNull());
    EXPECT_EQ(recorder_->file_.value().state(), Soundfile::sPendingCreation);
    EXPECT_EQ(recorder_->file_.value().sampleRate(), kRate);
    pump(200);
    EXPECT_TRUE(form_->m_RecordActive->isEnabled());
    EXPECT_TRUE(form_->isWaitingForFile());

    // Timed punch-in for two seconds.
    form_->p_PunchMode->setCurrentIndex(2);
    emit form_->p_PunchMode->activated(2);
    pump(60);
    ASSERT_TRUE(form_->pm_RecordDuration->isEnabled());
    QLineEdit* seconds = form_->pm_RecordDuration->findChild<QLineEdit*>();
    ASSERT_NE(seconds, nullptr);
    seconds->setFocus();
    seconds->selectAll();
    QTest::keyClicks(seconds, QStringLiteral("2"));
    QTest::keyClick(seconds, Qt::Key_Return);
    EXPECT_EQ(recorder_->recordDuration_.value(), 2000.0);

    click(form_->m_RecordActive);
    ASSERT_TRUE(pump(5000, [&] { return state() == 1 || state() == 2; }));
    // It ends by itself; the file becomes ready and playable.
    ASSERT_TRUE(pump(20000, [&] { return state() == 0 && !form_->isWaitingForFile(); }));
    EXPECT_TRUE(form_->m_PlayActive->isEnabled());
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    // The engine is idle once the last frame is handed to the disk engine,
    // which writes the file's tail (and counts it) a moment later: on a busy
    // machine, later than the editor's refresh.
    pump(20000, [&] { return recorder_->file_.value().frameCount() >= 96000u; });
    const Soundfile made = recorder_->file_.value();
    ASSERT_EQ(made.state(), Soundfile::sReady);
    EXPECT_EQ(made.frameCount(), 96000u);

    EXPECT_EQ(testsupport::soxi("-r", take), "48000\n");
    EXPECT_EQ(testsupport::soxi("-c", take), "2\n");
    EXPECT_EQ(testsupport::soxi("-s", take), "96000\n");
    const std::vector<double> file = check(take);
    ASSERT_EQ(file.size(), 5u);
    EXPECT_EQ(file[0], 96000.0) << "Python's wave";
    EXPECT_EQ(file[1], 2.0);
    EXPECT_EQ(file[2], kRate);
    EXPECT_NEAR(file[3], 1000.0, 5.0) << "the tone";
    EXPECT_NEAR(file[4], 0.5 / std::sqrt(2.0), 0.05);

    // Only the file is heard now: the tone at the inlets is silenced.
    tone_->amplitude_.setValue(0.0);
    tone_->frequency_.setValue(300.0);
    click(form_->m_PlayActive);
    ASSERT_TRUE(pump(5000, [&] { return state() == 3; }));
    const std::string heard = folder_ + "/heard.wav";
    EXPECT_EQ(testsupport::recordProgramOutputs(heard, 2, 32), 0);
    const std::vector<double> compared = check(take, heard);
    ASSERT_EQ(compared.size(), 8u);
    EXPECT_NEAR(compared[5], 1000.0, 5.0) << "the file's tone played back";
    EXPECT_NEAR(compared[6], file[4], 0.05) << "at the file's level";
    EXPECT_GT(compared[7], 0.95) << "what was heard is what the file holds";
}

} // namespace

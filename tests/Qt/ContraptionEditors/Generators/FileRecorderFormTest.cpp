// The editor of the file recorder and of the sound output on real
// contraptions with the disk engine running (audio off) and files made by
// sox and Python's wave: the punch mode, the location slider, the transport
// buttons over the target file and "State", the requests they raise under
// the patch lock, the sample-rate refusal and the recording error box.

#include "GeneratorEditorTestSupport.h"

#include "DiskIO/IoError.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/SoundfileFormat.h"
#include "Portable/Contraptions/InputOutput/FileRecorderSP.h"
#include "Portable/Contraptions/InputOutput/SoundOutSP.h"
#include "Qt/ContraptionEditors/Generators/FileRecorderForm.h"
#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QSpontaneKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QSlider>

#include <atomic>
#include <thread>
#include <typeinfo>

namespace generatortest {
namespace {

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Both contraption types, one form: every test runs for each.
class FileRecorderEditor : public FileEditorFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        FileEditorFixture::SetUp();
        recorder_ = make(GetParam());
        ASSERT_NE(recorder_, nullptr);
        form_ = dynamic_cast<FileRecorderForm*>(open(recorder_, GetParam()));
        ASSERT_NE(form_, nullptr);
    }

    EnumProperty& enumProperty(const char* name) { return dynamic_cast<EnumProperty&>(property(recorder_, name)); }
    BoolProperty& boolProperty(const char* name) { return dynamic_cast<BoolProperty&>(property(recorder_, name)); }
    DoubleProperty& location() { return dynamic_cast<DoubleProperty&>(property(recorder_, "Location")); }
    double engineRate() { return engineSampleRate(*recorder_); }
    std::string atRate(const std::string& name, double rate, const char* effects = "synth 1 sine 440")
    {
        return sox(name, "-r " + std::to_string(static_cast<int>(rate)) + " -c 2 -b 16", effects);
    }
    Soundfile pending(const std::string& name, double rate)
    {
        return Soundfile::createForCreation(PortableFilePath(files_ + "/" + name, PortableFilePath::NATIVE_PATH),
                                            nullptr, SoundfileFormat::formatForType(0), rate, 2, sfInt16);
    }
    void setState(int32_t state)
    {
        enumProperty("State").setValue(state);
        form_->updateUi();
    }
    void drag(int value)
    {
        form_->locationSlider->setSliderDown(true);
        form_->locationSlider->setSliderPosition(value);
        form_->locationSlider->setSliderDown(false);
    }
    int recordingErrorBoxes(int code) const
    {
        const QString text = soundFileErrorText(QStringLiteral("recorded"), code, QStringLiteral("recording"));
        int n = 0;
        for (const VLMessageBox::Request& box : boxes_)
            n += box.text == text ? 1 : 0;
        return n;
    }

    SignalProcessor* recorder_ = nullptr;
    FileRecorderForm* form_ = nullptr;
};

TEST_P(FileRecorderEditor, TheFormAsDesignedWithEveryWidgetBound)
{
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text.toStdString();
    EXPECT_EQ(form_->objectName(), QStringLiteral("FileRecorderForm"));
    for (const char* name : {"pR_File", "ps_File", "pn_File", "pO_File", "pc_File", "p_FileMode", "pd_File",
                             "p_PunchMode", "pm_RecordDuration", "m_RecordActive", "m_PlayActive"})
        EXPECT_NE(bindingOfWidget(childOf<QWidget>(form_, name)), nullptr) << name;
    EXPECT_EQ(bindingOfWidget(form_->locationSlider), nullptr);
    EXPECT_EQ(form_->m_PlayActive->toolTip(), QStringLiteral("Play / Stop"));
    EXPECT_EQ(form_->m_RecordActive->toolTip(), QStringLiteral("Record / Stop"));
    EXPECT_FALSE(form_->m_PlayActive->isCheckable());
    EXPECT_EQ(form_->p_PunchMode->count(), 3);
    EXPECT_EQ(form_->p_PunchMode->itemText(1), QStringLiteral("SoundIn Sync"));
    EXPECT_EQ(form_->p_FileMode->itemText(1), QStringLiteral("Overwrite"));
    // No target yet: nothing to play or record.
    EXPECT_FALSE(form_->m_PlayActive->isEnabled());
    EXPECT_FALSE(form_->m_RecordActive->isEnabled());
}

TEST_P(FileRecorderEditor, TheDurationIsEnabledOnlyForTimedPunchIn)
{
    for (int32_t mode : {0, 2, 1, 2, 0}) {
        SCOPED_TRACE(mode);
        enumProperty("PunchMode").setValue(mode);
        form_->updateUi();
        EXPECT_EQ(form_->pm_RecordDuration->isEnabled(), mode == 2);
        EXPECT_EQ(form_->recordDurationSecsLabel->isEnabled(), mode == 2);
    }
    // Chosen in the box, as the user does.
    form_->p_PunchMode->setCurrentIndex(2);
    emit form_->p_PunchMode->activated(2);
    form_->updateUi();
    EXPECT_EQ(enumProperty("PunchMode").value(), 2);
    EXPECT_TRUE(form_->pm_RecordDuration->isEnabled());
}

TEST_P(FileRecorderEditor, TheSliderSpansTheTargetFile)
{
    // Without a ready target the slider rests and a drag does nothing.
    location().setValue(30000.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 0);
    const int32_t before = location().changeCounter();
    drag(10000);
    EXPECT_EQ(location().changeCounter(), before);

    hold(recorder_, "File", identified(wave("minute.wav", 2, int(engineRate()), int(engineRate()) * 60)));
    location().setValue(30000.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 4999);
    drag(10000);
    EXPECT_EQ(location().value(), 60000.0);
    form_->updateUi();
    EXPECT_EQ(form_->locationSlider->value(), 10000);
}

TEST_P(FileRecorderEditor, TheButtonsFollowTheTargetAndState)
{
    const QImage play = iconImage(playIcon());
    const QImage stop = iconImage(stopIcon());
    const QImage record = iconImage(recordIcon());
    struct Case
    {
        bool usable;
        int32_t state;
        bool playEnabled;
        bool recordEnabled;
        const QImage* playPicture;
        const QImage* recordPicture;
    };
    const Case cases[] = {
        {false, 0, false, false, &play, &record}, {true, 0, true, true, &play, &record},
        {true, 1, false, true, &play, &stop},     {true, 3, true, false, &stop, &record},
        {true, 2, false, true, &play, &stop},     {false, 3, false, false, &play, &record},
        {true, 3, true, false, &stop, &record},
    };
    const Soundfile ready = identified(atRate("target.wav", engineRate()));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "usable " << c.usable << " state " << c.state);
        hold(recorder_, "File", c.usable ? ready : Soundfile::null());
        setState(c.state);
        EXPECT_EQ(form_->m_PlayActive->isEnabled(), c.playEnabled);
        EXPECT_EQ(form_->m_RecordActive->isEnabled(), c.recordEnabled);
        EXPECT_EQ(iconImage(form_->m_PlayActive->icon()), *c.playPicture);
        EXPECT_EQ(iconImage(form_->m_RecordActive->icon()), *c.recordPicture);
    }
    // A state outside the table leaves the buttons as they were.
    setState(-1);
    EXPECT_TRUE(form_->m_PlayActive->isEnabled());
    EXPECT_FALSE(form_->m_RecordActive->isEnabled());
    EXPECT_EQ(iconImage(form_->m_PlayActive->icon()), stop);
}

// A target about to be created can be recorded into at once; play waits
// until the file is ready, which the 50 ms poll notices.
TEST_P(FileRecorderEditor, APendingTargetArmsAtOnceAndPlaysOnceReady)
{
    Soundfile target = pending("new.wav", engineRate());
    hold(recorder_, "File", target);
    setState(0);
    EXPECT_TRUE(form_->m_PlayActive->isEnabled());
    EXPECT_TRUE(form_->m_RecordActive->isEnabled());
    EXPECT_TRUE(form_->isWaitingForFile());

    QTest::mouseClick(form_->m_PlayActive, Qt::LeftButton);
    EXPECT_FALSE(boolProperty("PlayActive").value());
    EXPECT_FALSE(boolProperty("RecordActive").value());

    // Created, as the disk engine does once recording starts.
    target.setReady();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->isWaitingForFile(); }, 10000));
    EXPECT_TRUE(form_->m_PlayActive->isEnabled());
    QTest::mouseClick(form_->m_PlayActive, Qt::LeftButton);
    EXPECT_TRUE(boolProperty("PlayActive").value());
    EXPECT_FALSE(boolProperty("RecordActive").value());
}

// Record pressed while playing clears play and raises record in one step
// under the patch lock: while another thread holds the lock neither request
// moves, and a thread taking the lock meanwhile never finds one changed
// without the other.
TEST_P(FileRecorderEditor, RecordWhilePlayingFlipsBothRequestsUnderTheLock)
{
    hold(recorder_, "File", identified(atRate("target.wav", engineRate())));
    boolProperty("PlayActive").setValue(true);
    setState(3);
    form_->m_RecordActive->setEnabled(true);

    std::atomic<bool> locked{false};
    std::atomic<bool> clicked{false};
    bool playSeenUnderLock = false;
    bool recordSeenUnderLock = true;
    int halfMadeChanges = 0;
    std::thread holder([&] {
        recorder_->lockPatch();
        locked = true;
        // Long enough for an unlocked write to land meanwhile; a slow
        // machine only makes the check weaker, never wrong.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        playSeenUnderLock = boolProperty("PlayActive").value();
        recordSeenUnderLock = boolProperty("RecordActive").value();
        recorder_->unlockPatch();
        // Then as the audio thread sees the requests, block after block:
        // never both off (nor both on) while the click makes its change.
        while (!clicked) {
            recorder_->lockPatch();
            halfMadeChanges += boolProperty("PlayActive").value() == boolProperty("RecordActive").value() ? 1 : 0;
            recorder_->unlockPatch();
        }
    });
    while (!locked)
        std::this_thread::yield();
    QTest::mouseClick(form_->m_RecordActive, Qt::LeftButton);
    clicked = true;
    holder.join();
    EXPECT_TRUE(playSeenUnderLock);
    EXPECT_FALSE(recordSeenUnderLock);
    EXPECT_EQ(halfMadeChanges, 0);
    EXPECT_FALSE(boolProperty("PlayActive").value());
    EXPECT_TRUE(boolProperty("RecordActive").value());

    // Pressed while recording: both requests cleared, whatever the file.
    hold(recorder_, "File", Soundfile::null());
    setState(1);
    form_->m_RecordActive->setEnabled(true);
    QTest::mouseClick(form_->m_RecordActive, Qt::LeftButton);
    EXPECT_FALSE(boolProperty("PlayActive").value());
    EXPECT_FALSE(boolProperty("RecordActive").value());
    // And play pressed while playing, likewise.
    boolProperty("PlayActive").setValue(true);
    setState(3);
    form_->m_PlayActive->setEnabled(true);
    QTest::mouseClick(form_->m_PlayActive, Qt::LeftButton);
    EXPECT_FALSE(boolProperty("PlayActive").value());
}

// A target at another rate than the engine's is refused with the rate it
// would need, after the lock is left; the requests stay.
TEST_P(FileRecorderEditor, ATargetAtAnotherRateIsRefused)
{
    const double other = engineRate() == 44100.0 ? 48000.0 : 44100.0;
    hold(recorder_, "File", identified(atRate("other.wav", other)));
    setState(0);
    QTest::mouseClick(form_->m_RecordActive, Qt::LeftButton);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(boxes_[0].parent, nullptr);
    EXPECT_EQ(boxes_[0].icon, VLMessageBox::Critical);
    EXPECT_EQ(boxes_[0].text, FileRecorderForm::sampleRateMismatchText(other));
    EXPECT_TRUE(boxes_[0].text.contains(other == 44100.0 ? QStringLiteral("rate to 44.1 kHz and try again.")
                                                         : QStringLiteral("rate to 48 kHz and try again.")));
    EXPECT_FALSE(boolProperty("RecordActive").value());

    hold(recorder_, "File", identified(atRate("same.wav", engineRate())));
    form_->updateUi();
    QTest::mouseClick(form_->m_RecordActive, Qt::LeftButton);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boolProperty("RecordActive").value());
    EXPECT_FALSE(form_->m_PlayActive->isEnabled());
    EXPECT_EQ(iconImage(form_->m_RecordActive->icon()), iconImage(stopIcon()));
}

TEST(FileRecorderEditorTexts, TheMismatchTextNamesTheFilesRate)
{
    const QString head = QStringLiteral(
        "Velmora can't record to the selected soundfile because it's sample rate is different from the current "
        "Velmora sample rate.\r\nPlease select a different sound file, or change the Velmora sample rate to ");
    for (auto [rate, shown] : {std::pair{44100.0, "44.1"}, std::pair{48000.0, "48"}, std::pair{96000.0, "96"},
                               std::pair{22050.0, "22.05"}, std::pair{11025.0, "11.025"}})
        EXPECT_EQ(FileRecorderForm::sampleRateMismatchText(rate),
                  head + QString::fromLatin1(shown) + QStringLiteral(" kHz and try again."));
}

// A recording error is told once per change of "ErrorReason", after the
// refresh has returned; a code that stays is not told again.
TEST_P(FileRecorderEditor, ARecordingErrorIsToldOncePerChange)
{
    EnumProperty& reason = enumProperty("ErrorReason");
    reason.setValue(IoError::CANNOT_ACCESS_FILE);
    form_->updateUi();
    EXPECT_EQ(recordingErrorBoxes(IoError::CANNOT_ACCESS_FILE), 0) << "not inside the refresh";
    QApplication::processEvents();
    EXPECT_EQ(recordingErrorBoxes(IoError::CANNOT_ACCESS_FILE), 1);
    for (int i = 0; i < 3; ++i) {
        form_->updateUi();
        QApplication::processEvents();
    }
    EXPECT_EQ(recordingErrorBoxes(IoError::CANNOT_ACCESS_FILE), 1);
    reason.setValue(0);
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(boxes_.size(), 1u);
    reason.setValue(IoError::CANNOT_ACCESS_FILE);
    form_->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(recordingErrorBoxes(IoError::CANNOT_ACCESS_FILE), 2);

    // A form closed before its box came up shows none.
    reason.setValue(IoError::WRITE_ERROR);
    form_->updateUi();
    frames_.clear();
    QApplication::processEvents();
    EXPECT_EQ(recordingErrorBoxes(IoError::WRITE_ERROR), 0);
}

TEST_P(FileRecorderEditor, AnErrorStandingAtOpeningIsToldOnce)
{
    // Closed, then the error comes; the editor opened again tells it.
    frames_.clear();
    enumProperty("ErrorReason").setValue(IoError::CANNOT_ACCESS_FILE);
    VLContraptionEditorContentWidget* editor = open(recorder_, GetParam());
    QApplication::processEvents();
    editor->updateUi();
    QApplication::processEvents();
    EXPECT_EQ(recordingErrorBoxes(IoError::CANNOT_ACCESS_FILE), 1);
    EXPECT_EQ(boxes_.size(), 1u);
}

// The wheel over the slider, a combo box or the duration changes nothing.
TEST_P(FileRecorderEditor, TheWheelChangesNoValue)
{
    enumProperty("PunchMode").setValue(2);
    enumProperty("FileMode").setValue(0);
    form_->updateUi();
    const double duration = dynamic_cast<DoubleProperty&>(property(recorder_, "RecordDuration")).value();
    for (QWidget* target :
         {static_cast<QWidget*>(form_->locationSlider), static_cast<QWidget*>(form_->p_PunchMode),
          static_cast<QWidget*>(form_->p_FileMode), static_cast<QWidget*>(form_->pm_RecordDuration)}) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(target, &wheel);
    }
    form_->updateUi();
    EXPECT_EQ(enumProperty("PunchMode").value(), 2);
    EXPECT_EQ(enumProperty("FileMode").value(), 0);
    EXPECT_EQ(dynamic_cast<DoubleProperty&>(property(recorder_, "RecordDuration")).value(), duration);
    EXPECT_EQ(form_->locationSlider->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothContraptions, FileRecorderEditor, ::testing::Values("FileRecorder", "SoundOut"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace generatortest

// The multi-file recorder's editor, built through the editor registry on a
// real 4FileRecorder of the program's document. The recorder does not run
// here, so the test writes its state as the recorder would.

#include "MultiFileTestSupport.h"

#include "DiskIO/SoundfileFormat.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Contraptions/InputOutput/MultiFileRecorderSP.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileRecorderForm.h"
#include "Qt/Dialogs/SoundfileErrorMessage.h"
#include "Qt/VLQtThemedIcons.h"

#include <QtWidgets/QToolButton>

#include <memory>

namespace multifiletest {
namespace {

class RecorderFormTest : public MultiFileFormFixture<MultiFileRecorderForm>
{
protected:
    void SetUp() override
    {
        MultiFileFormFixture::SetUp();
        recorder_ = dynamic_cast<MultiFileRecorderSP*>(&make("4FileRecorder"));
        ASSERT_NE(recorder_, nullptr);
        rate_ = static_cast<int>(engineSampleRate(*recorder_));
        otherRate_ = rate_ == 48000 ? 44100 : 48000;
        openForm(*recorder_, "4FileRecorder");
    }
    void setFile(int row, const Soundfile& soundfile)
    {
        storeSoundfileProperty(*recorder_, recorder_->fileProperty(row), soundfile);
        form_->updateUi();
    }
    void setState(int state)
    {
        recorder_->state_.setValue(state);
        form_->updateUi();
    }
    static bool sameIcon(const QIcon& a, const QIcon& b)
    {
        return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
    }

    MultiFileRecorderSP* recorder_ = nullptr;
    int rate_ = 0;
    int otherRate_ = 0;
};

TEST_F(RecorderFormTest, TheControlsFollowTheStateAndWhetherAnythingCanBeRecorded)
{
    // Without files nothing can be recorded: the table stays editable.
    EXPECT_EQ(form_->appliedControlState(), -1);
    EXPECT_FALSE(form_->m_PlayActive->isEnabled());
    EXPECT_FALSE(form_->m_RecordActive->isEnabled());
    EXPECT_FALSE(form_->p_FileMode->isEnabled());
    EXPECT_FALSE(form_->p_PunchMode->isEnabled());
    EXPECT_TRUE(form_->filesTable->isEnabled());

    setFile(0, identified(sox("take.wav", rate_, 1)));
    struct Case
    {
        int state;
        bool playStop, playEnabled, recordStop, recordEnabled, fileMode, punchMode, table;
    };
    const Case cases[] = {
        {0, false, true, false, true, true, true, true},    {1, false, false, true, true, false, true, false},
        {2, false, false, true, true, false, true, false},  {3, true, true, false, false, false, true, false},
        {-1, false, false, false, false, false, false, true}, {0, false, true, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        setState(c.state);
        EXPECT_EQ(form_->appliedControlState(), c.state);
        EXPECT_TRUE(sameIcon(form_->m_PlayActive->icon(), c.playStop ? stopIcon() : playIcon())) << c.state;
        EXPECT_EQ(form_->m_PlayActive->isEnabled(), c.playEnabled) << c.state;
        EXPECT_TRUE(sameIcon(form_->m_RecordActive->icon(), c.recordStop ? stopIcon() : recordIcon())) << c.state;
        EXPECT_EQ(form_->m_RecordActive->isEnabled(), c.recordEnabled) << c.state;
        EXPECT_EQ(form_->p_FileMode->isEnabled(), c.fileMode) << c.state;
        EXPECT_EQ(form_->p_PunchMode->isEnabled(), c.punchMode) << c.state;
        EXPECT_EQ(form_->filesTable->isEnabled(), c.table) << c.state;
    }
    // A value the table does not know is remembered and changes nothing
    // (the recorder's own writes are not clamped to the declared range).
    form_->m_PlayActive->setEnabled(false);
    recorder_->state_.setValue(7);
    ASSERT_EQ(recorder_->state_.value(), 7);
    form_->updateUi();
    EXPECT_EQ(form_->appliedControlState(), 7);
    EXPECT_FALSE(form_->m_PlayActive->isEnabled());
    EXPECT_TRUE(form_->m_RecordActive->isEnabled());
}

TEST_F(RecorderFormTest, RefusalsAreToldExactlyAndNothingIsWritten)
{
    setFile(0, identified(sox("other-rate.wav", otherRate_, 1)));
    form_->m_RecordActive->click();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              QStringLiteral("Velmora can't record to the selected sound file(s) because their sample rate is different "
                             "from the current Velmora sample rate.\r\nPlease select a different sound file, or change "
                             "the Velmora sample rate to match the soundfile's sample rate."));
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Velmora"));
    EXPECT_EQ(boxes_[0].parent, nullptr);
    EXPECT_FALSE(recorder_->recordActive_.value());

    setFile(0, identified(sox("ten.wav", rate_, 1, 1.0)));
    setFile(1, identified(sox("twelve.wav", rate_, 1, 1.2)));
    recorder_->fileMode_.setValue(0);
    form_->updateUi();
    form_->m_RecordActive->click();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text,
              QStringLiteral("The MultiFileRecorder can't append to multiple sound files which have different "
                             "durations. \r\n Please ensure that all sound files have the same duration, or switch "
                             "to the overwrite record mode."));
    EXPECT_FALSE(recorder_->recordActive_.value());

    recorder_->fileMode_.setValue(1);
    recorder_->playActive_.setValue(true);
    form_->updateUi();
    form_->m_RecordActive->click();
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(recorder_->recordActive_.value());
    EXPECT_FALSE(recorder_->playActive_.value());
    EXPECT_FALSE(form_->m_RecordActive->isEnabled()) << "both wait for the recorder's next state";
    EXPECT_FALSE(form_->m_PlayActive->isEnabled());
}

TEST_F(RecorderFormTest, AFilePendingCreationRecordsButDoesNotPlay)
{
    const Soundfile created = SoundfileEngine::soundfilePool().createSoundfile(
        native(files_ + "/new.wav"), rate_, 2, 2, SoundfileFormat::formatForType(0));
    setFile(0, created);
    EXPECT_TRUE(form_->canRecord());
    EXPECT_FALSE(form_->canPlay());
    form_->m_PlayActive->click();
    EXPECT_FALSE(recorder_->playActive_.value());
    form_->m_RecordActive->click();
    EXPECT_TRUE(recorder_->recordActive_.value());
    // The pending stereo file asks its row for two channels.
    EXPECT_EQ(recorder_->requestedChannelCountProperty(0).value(), 2);
}

TEST_F(RecorderFormTest, OnlyTimedPunchingEnablesTheDuration)
{
    setFile(0, identified(sox("take.wav", rate_, 1)));
    for (int mode : {0, 1, 2, 0}) {
        recorder_->punchMode_.setValue(mode);
        form_->updateUi();
        EXPECT_EQ(form_->pm_RecordDuration->isEnabled(), mode == 2) << mode;
        EXPECT_EQ(form_->secsLabel->isEnabled(), mode == 2) << mode;
    }
    // Nothing to record: disabled in every mode.
    recorder_->punchMode_.setValue(2);
    setFile(0, Soundfile());
    EXPECT_FALSE(form_->pm_RecordDuration->isEnabled());
}

TEST_F(RecorderFormTest, ARecordingErrorIsShownOncePerChangeAfterTheRefresh)
{
    recorder_->errorReason_.setValue(2);
    form_->updateUi();
    EXPECT_TRUE(boxes_.empty()) << "the box waits until the refresh has returned";
    ASSERT_TRUE(waitUntil([this] { return !boxes_.empty(); }));
    EXPECT_EQ(boxes_[0].text, soundFileErrorText(QStringLiteral("recorded"), 2, QStringLiteral("recording")));
    for (int i = 0; i < 3; ++i)
        form_->updateUi();
    QTest::qWait(30);
    EXPECT_EQ(boxes_.size(), 1u);
    recorder_->errorReason_.setValue(0);
    form_->updateUi();
    QTest::qWait(30);
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(RecorderFormTest, RecordWhileRecordingStopsRecordingAndPlaying)
{
    setFile(0, identified(sox("take.wav", rate_, 1)));
    recorder_->recordActive_.setValue(true);
    recorder_->playActive_.setValue(true);
    setState(1);
    form_->m_RecordActive->click();
    EXPECT_FALSE(recorder_->recordActive_.value());
    EXPECT_FALSE(recorder_->playActive_.value());
    // Playing back, play stops both as well and gives record back.
    recorder_->playActive_.setValue(true);
    setState(3);
    form_->m_PlayActive->click();
    EXPECT_FALSE(recorder_->playActive_.value());
    EXPECT_TRUE(form_->m_RecordActive->isEnabled());
}

// A start the recorder never makes, or ends before the next refresh, leaves
// "State" idle: the recorder switches its requests off when a file was
// replaced since its last block (with audio off, in the first block once
// audio starts), and a short timed recording or file may end between two
// refreshes. The buttons the click disabled must come back once no request
// is left, or nothing could be started again.
TEST_F(RecorderFormTest, AStartSwitchedOffBeforeTheStateMovedGivesTheButtonsBack)
{
    setFile(0, identified(sox("take.wav", rate_, 1)));
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "record" : "play");
        (record ? form_->m_RecordActive : form_->m_PlayActive)->click();
        ASSERT_EQ(record ? recorder_->recordActive_.value() : recorder_->playActive_.value(), true);
        form_->updateUi();
        EXPECT_FALSE(form_->m_RecordActive->isEnabled()) << "the request is still on its way";
        // The recorder switches the request off, "State" staying 0.
        recorder_->recordActive_.setValue(false);
        recorder_->playActive_.setValue(false);
        form_->updateUi();
        EXPECT_TRUE(form_->m_RecordActive->isEnabled());
        EXPECT_TRUE(form_->m_PlayActive->isEnabled());
        EXPECT_TRUE(sameIcon(form_->m_RecordActive->icon(), recordIcon()));
        EXPECT_TRUE(sameIcon(form_->m_PlayActive->icon(), playIcon()));
        EXPECT_EQ(form_->appliedControlState(), 0);
    }
}

// A document opened with its recorder's editor shown: the files are already
// identified when the table first makes its row buttons, and the first look
// at the rows finds a stereo file in a row that asks for one channel. Its
// button must show the file's count, as the saved document has it, and be
// off while the file is there.
TEST_F(RecorderFormTest, AFileIdentifiedBeforeTheEditorOpensShowsItsCountOnItsRowsButton)
{
    frame_.reset();
    storeSoundfileProperty(*recorder_, recorder_->fileProperty(0), identified(sox("stereo.wav", rate_, 2)));
    storeSoundfileProperty(*recorder_, recorder_->fileProperty(2), identified(sox("mono.wav", rate_, 1)));
    ASSERT_EQ(PropertyRef<int32_t>(&recorder_->requestedChannelCountProperty(0)).value(), 1);
    openForm(*recorder_, "4FileRecorder");

    EXPECT_EQ(PropertyRef<int32_t>(&recorder_->requestedChannelCountProperty(0)).value(), 2);
    MultiFilePlayerRecorderTableView* table = form_->filesTable;
    const int column = table->requestedChannelCountColumnIndex_;
    struct Row
    {
        int row;
        const char* shown;
        bool enabled;
    };
    for (const Row& r : {Row{0, "2", false}, Row{1, "1", true}, Row{2, "1", false}, Row{3, "1", true}}) {
        auto* button = qobject_cast<QToolButton*>(table->rowWidget(column, r.row));
        ASSERT_NE(button, nullptr) << r.row;
        EXPECT_EQ(button->text(), QString::fromLatin1(r.shown)) << r.row;
        EXPECT_EQ(button->isEnabled(), r.enabled) << r.row;
    }
}

} // namespace
} // namespace multifiletest

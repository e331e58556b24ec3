// Knobs of an editor dragged with the mouse while the program's engine plays
// the contraption on a private JACK server (dummy backend): every drag
// reaches the property the audio thread reads, and the knobs follow what the
// engine does. Under ThreadSanitizer this is the check that the editor's
// writes and refreshes and the audio thread's reads do not race.

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/FileRecorderSP.h"
#include "Portable/Contraptions/InputOutput/SoundfileRecordingEngine.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/ContraptionPresetsPanel.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/SoundfilePropertyUiUtils.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/ContraptionEditors/VLContraptionPresetWindow.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"
#include "Support/ChildProcess.h"
#include "Support/LiveApplicationFixture.h"
#include "Support/ScratchFolder.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A form of knobs named for the stereo delay's properties.
class DelayKnobsForm : public VLContraptionEditorContentWidget
{
public:
    DelayKnobsForm(QWidget* parent, ContraptionView* view) : VLContraptionEditorContentWidget(parent, view)
    {
        auto* row = new QHBoxLayout(this);
        for (const char* name : {"p_Feedback", "p_WetDryMix", "p_LeftDelay"}) {
            auto* knob = new VLKnob(this);
            knob->setObjectName(QString::fromLatin1(name));
            knob->setFixedSize(48, 48);
            row->addWidget(knob);
            knobs.push_back(knob);
        }
    }
    std::vector<VLKnob*> knobs;
};

class EditorLiveTest : public testsupport::LiveApplicationFixture
{
protected:
    // The program's application on a private JACK server, audio off, with a
    // stereo delay in its document.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveApplicationFixture::SetUp());
        delay_ = document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SDelay"));
        ASSERT_NE(delay_, nullptr);
    }
    void TearDown() override
    {
        frame_.reset();
        pane_.reset();
        LiveApplicationFixture::TearDown();
    }

    SignalProcessor* delay_ = nullptr;
    std::unique_ptr<QWidget> frame_;
    std::unique_ptr<VLContraptionEditorsPane> pane_;
};

TEST_F(EditorLiveTest, DraggingKnobsOfAPlayingContraption)
{
    ASSERT_NE(document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    frame_ = std::make_unique<QWidget>();
    auto* form = new DelayKnobsForm(frame_.get(), document_->contraptionViews().viewOf(delay_));
    frame_->resize(200, 80);
    form->resize(200, 80);
    frame_->show();
    QApplication::setActiveWindow(frame_.get());
    QApplication::processEvents();
    ASSERT_EQ(form->bindings().size(), 3u);

    Property* feedback = delay_->propertyTable().rep().findProperty("Feedback");
    const int32_t before = feedback->changeCounter();
    // Drags up and down on each knob, refreshing as the frame's timer would,
    // for about half a second of playing.
    QElapsedTimer elapsed;
    elapsed.start();
    int drags = 0;
    while (elapsed.elapsed() < 600) {
        for (VLKnob* knob : form->knobs) {
            const QPoint centre = knob->rect().center();
            QTest::mousePress(knob, Qt::LeftButton, Qt::NoModifier, centre);
            for (int step = 1; step <= 5; ++step)
                QTest::mouseMove(knob, centre + QPoint(0, (drags % 2 == 0 ? -6 : 6) * step));
            QTest::mouseRelease(knob, Qt::LeftButton, Qt::NoModifier,
                                centre + QPoint(0, (drags % 2 == 0 ? -30 : 30)));
            form->updateUi();
            QApplication::processEvents();
        }
        ++drags;
    }
    EXPECT_TRUE(engine_->audioIsActive());
    // The drags reached the property the audio thread reads, and the knob
    // shows what the property holds.
    EXPECT_GT(feedback->changeCounter(), before);
    form->updateUi();
    EXPECT_DOUBLE_EQ(form->knobs[0]->value(), PropertyRef<double>(feedback).value());
    engine_->stopAudio();
}

// The presets button of an editor frame while the engine runs with audio
// off, its housekeeping taking the presets over as the audio thread would.
TEST_F(EditorLiveTest, ThePresetsButtonShowsTheCurrentPreset)
{
    ASSERT_FALSE(engine_->audioIsActive());
    ContraptionView* view = document_->contraptionViews().viewOf(delay_);

    pane_ = std::make_unique<VLContraptionEditorsPane>();
    pane_->resize(600, 400);
    pane_->show();
    auto* frame = new VLContraptionEditorFrame(pane_->canvas(), view);
    auto* form = new DelayKnobsForm(frame, view);
    frame->setContentWidget(form);
    frame->show();
    QApplication::setActiveWindow(pane_.get());
    QApplication::processEvents();
    VLToolButton* button = frame->presetsButton();
    const auto refresh = [&] {
        engine_->serviceWhileAudioInactive();
        frame->updateContent();
    };

    // No preset: "--", not bold, from the first refresh on.
    refresh();
    EXPECT_EQ(button->text(), QStringLiteral("--"));
    EXPECT_EQ(button->font().weight(), QFont::Normal);

    PresetBank& bank = delay_->presetBank();
    bank.storePreset(2);
    refresh();
    PropertyRef<double> feedback(delay_->propertyTable().rep().findProperty("Feedback"));
    feedback.set(feedback.value() * 0.5 + 0.1);
    refresh();
    bank.recallPreset(3);
    refresh();
    ASSERT_EQ(bank.currentPreset(), 3);
    EXPECT_EQ(button->text(), QStringLiteral("3"));
    EXPECT_EQ(button->font().weight(), QFont::Bold);

    // A knob of a presettable parameter moved: still preset 3, no longer
    // exactly.
    VLKnob* knob = form->knobs[0];
    const QPoint centre = knob->rect().center();
    QTest::mousePress(knob, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseMove(knob, centre + QPoint(0, -20));
    QTest::mouseRelease(knob, Qt::LeftButton, Qt::NoModifier, centre + QPoint(0, -20));
    refresh();
    EXPECT_EQ(button->text(), QStringLiteral("3"));
    EXPECT_EQ(button->font().weight(), QFont::Normal);

    // Hidden, the frame refreshes nothing.
    bank.recallPreset(3);
    engine_->serviceWhileAudioInactive();
    frame->hide();
    frame->updateContent();
    EXPECT_EQ(button->font().weight(), QFont::Normal);
    frame->show();
    frame->updateContent();
    EXPECT_EQ(button->font().weight(), QFont::Bold);
}

// "+" in a pinned preset window: the store reaches the engine as a command,
// and the new preset becomes current only in the engine's next block (here
// the service the program runs while audio is off). The name the user then
// types is the new preset's, also for a contraption that had no current
// preset before.
TEST_F(EditorLiveTest, TheNameTypedAfterAddingAPresetNamesTheNewPreset)
{
    ASSERT_FALSE(engine_->audioIsActive());
    frame_ = std::make_unique<QWidget>();
    frame_->resize(300, 200);
    auto* window = new VLContraptionPresetWindow(delay_, frame_.get());
    ContraptionPresetsPanel* panel = window->panel();
    panel->pinButton()->setChecked(true);
    window->show();
    QApplication::setActiveWindow(window);
    QApplication::processEvents();
    PresetBank& bank = delay_->presetBank();

    for (int32_t added : {1, 2}) {
        SCOPED_TRACE(added);
        QTest::mouseClick(panel->addButton(), Qt::LeftButton);
        // The panel's polls run before the engine has taken the store.
        QTest::qWait(250);
        EXPECT_EQ(panel->numberLabel()->text(), QString::number(added));
        EXPECT_EQ(QApplication::focusWidget(), panel->nameField());
        engine_->serviceWhileAudioInactive();
        QTest::qWait(150);
        ASSERT_EQ(bank.currentPreset(), added);
        EXPECT_EQ(panel->numberLabel()->text(), QString::number(added));
        const QString name = QStringLiteral("Lead %1").arg(added);
        // Typed where the keyboard focus is, as a user types.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, panel->nameField());
        if (focus != nullptr)
            QTest::keyClicks(focus, name);
        EXPECT_EQ(bank.presetName(added), name.toStdString());
    }
}

// A new file chosen for recording through the save dialog (AIFF, 24 bit)
// while audio is off, then recorded into on the private JACK server: soxi
// reads the chosen format, two channels and the rate the engine played at.
// The file is made before any stream ran, so its rate is the one the next
// stream will open at, or the recorder would refuse it.
TEST_F(EditorLiveTest, ANewFileChosenForRecordingHasTheChosenFormatOnceRecorded)
{
    auto* recorder = dynamic_cast<FileRecorderSP*>(
        document_->patch().createContraption(Factory<SignalProcessor>::indexOf("FileRecorder")));
    ASSERT_NE(recorder, nullptr);
    ASSERT_NE(document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
    const testsupport::ScratchFolder folder("editor-recording");
    const std::string take = folder.path() + "/take.aiff";

    setSoundfileDialogRunner([&](QDialog& dialog) {
        auto& fileDialog = static_cast<VLWin32SoundfileDialog&>(dialog);
        dialog.show();
        QApplication::processEvents();
        // The second file type, AIFF; the second sample format, 24 bit.
        auto* types = fileDialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        EXPECT_NE(types, nullptr);
        if (types != nullptr) {
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Down);
        }
        soundfiledialogtest::typeName(fileDialog, QString::fromStdString(take));
        fileDialog.sampleFormatBox()->setFocus();
        QTest::keyClick(fileDialog.sampleFormatBox(), Qt::Key_Down);
        QTest::mouseClick(soundfiledialogtest::acceptButton(fileDialog), Qt::LeftButton);
        QApplication::processEvents();
        const int result = dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
        dialog.hide();
        return result;
    });
    const bool chosen = chooseRecordingSoundfileForProperty(nullptr, *recorder, recorder->file_, 2, 2);
    setSoundfileDialogRunner({});
    ASSERT_TRUE(chosen);
    ASSERT_FALSE(recorder->file_.value().isNull());
    EXPECT_EQ(recorder->file_.value().path().toNativePath(), take);
    // The rate the stream will play at, not the one the patch kept from its
    // default while no stream ran.
    EXPECT_EQ(recorder->file_.value().sampleRate(), 48000);

    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    // The audio thread's first look at the newly chosen file switches
    // recording off, as any change of file does: Record is pressed again
    // until a block after that one takes it.
    const auto state = [&] { return recorder->state_.value(); };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!recorder->recordActive_.value())
                recorder->recordActive_.setValue(true);
            return state() == SoundfileRecordingEngine::recording;
        },
        5000))
        << "state " << state() << ", error " << recorder->errorReason_.value();
    QTest::qWait(400);
    recorder->recordActive_.setValue(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state() == SoundfileRecordingEngine::idle; }, 5000));
    engine_->stopAudio();
    EXPECT_EQ(recorder->errorReason_.value(), 0);
    // The recorder lets go of the file: its header is complete.
    EXPECT_TRUE(closeSoundfileProperty(recorder->file_, *recorder));

    std::string soxi;
    const bool read = QTest::qWaitFor(
        [&] {
            soxi = testsupport::commandOutput("soxi -t '" + take + "' && soxi -c '" + take + "' && soxi -r '" +
                                              take + "' && soxi -b '" + take + "' 2>&1");
            return soxi.rfind("aifc\n", 0) == 0;
        },
        5000);
    EXPECT_TRUE(read) << soxi;
    // The AIFF type's files are written as AIFF-C without compression.
    EXPECT_EQ(soxi, "aifc\n2\n48000\n24\n");
    EXPECT_GT(std::stol("0" + testsupport::commandOutput("soxi -s '" + take + "' 2>/dev/null")), 0L);
}

} // namespace

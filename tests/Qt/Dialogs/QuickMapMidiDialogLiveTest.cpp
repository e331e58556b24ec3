// The Quick-Map MIDI dialog over the program's engine on a private JACK
// server (dummy backend): control changes from a JACK MIDI port of the
// test's own (jack_midiseq sends only notes), notes from jack_midiseq. The
// dialog is shown without exec and closes itself, as for the user.
#include "Qt/Dialogs/QuickMapMidiDialog.h"

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/LivePeers.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Qt/ParameterControlDialog/MidiMappingCurveEditorWidget.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ChildProcess.h"
#include "Support/ManualWidgetClock.h"
#include "Support/PrivateJackServer.h"
#include "Support/RtMidiJackSource.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace dialogtest;

// Slots of the engine's MIDI ports, set in useDevices. The same numbers come back as the port of a
// learned message, which tells the test's control changes from the sequencer's notes.
constexpr int32_t kControlPort = 0;
constexpr int32_t kSequencerPort = 1;

// Runs the dialog against real MIDI traffic. The JACK server starts first, then the two senders,
// then the application, which can find their ports only if they exist; TearDown takes them down in
// reverse. Tests read a mapping through target(), and send control changes with sendControl or
// playUntil.
class QuickMapMidiDialogLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        // Chosen before the application is created, and put back to the default in TearDown
        // because the choice is shared by the whole process.
        setMidiSystem(MidiSystem::jack);
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        // Settings already in memory are dropped, so that the application reads the JACK settings
        // just stored.
        forgetLoadedSettings();
        // Note 64 every tenth of a second, held for half of it.
        ASSERT_TRUE(enginetest::LivePeers::start(
            sequencer_, {"jack_midiseq", "quickmap-notes", "4800", "0", "64", "2400"}, "quickmap-notes:"));
        // Opened before the application, so that its port can be found among the devices below.
        // With the sequencer's 4800 frames at 48 kHz, a note comes every 0.1 seconds.
        source_ = std::make_unique<testsupport::RtMidiJackSource>("quickmap-controls");

        // Creating the application brings the engine and the document; the fixture merely borrows
        // both and must not delete them.
        VelmoraApplication::create();
        engine_ = RealTimeEngine::instance();
        document_ = VLDocument::singleton();
        ASSERT_NE(engine_, nullptr);
        ASSERT_NE(document_, nullptr);
        controls_ = enginetest::findMidiDevice(true, "quickmap-controls:");
        notes_ = enginetest::findMidiDevice(true, "quickmap-notes");
        // An empty unique name means that the device was not found.
        ASSERT_FALSE(controls_.uniqueName().empty());
        ASSERT_FALSE(notes_.uniqueName().empty());
        // The ports are assigned before MIDI is switched on.
        useDevices(controls_, notes_);
        ASSERT_TRUE(engine_->enableMidi());
        // Null if the contraption could not be created or is of another type.
        kinds_ = dynamic_cast<KindsSP*>(
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf("Kinds")));
        ASSERT_NE(kinds_, nullptr);
        // The dialog's label starts with this name, as in "Kinds.High".
        kinds_->setName("Kinds");
        ASSERT_NE(document_->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")), nullptr);
        engine_->startAudio();
        ASSERT_TRUE(engine_->audioIsActive());
        // Building the patch changed the document. The flag is cleared last, so that a modified
        // document in a test is the doing of that test.
        document_->clearModified();
    }

    void TearDown() override
    {
        // engine_ is still null if SetUp stopped before the application was created.
        if (engine_ != nullptr && engine_->audioIsActive())
            engine_->stopAudio();
        // The application goes before the senders and the server that it is connected to.
        delete VelmoraApplication::instance();
        source_.reset();
        sequencer_.stop();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        SettingsFolderFixture::TearDown();
    }

    // The engine's MIDI ports: the test's control changes and the notes.
    void useDevices(const DeviceDescriptor& controls, const DeviceDescriptor& notes)
    {
        // Writes every slot, so a later call also clears what an earlier one assigned: passing
        // none for the notes silences the sequencer for the engine. The settings object is
        // borrowed from the source and must be handed back with releaseSettings.
        auto& midiSource = engine_->midiAndSyncSettingsSource();
        MidiAndSyncSettings* settings = midiSource.currentSettings();
        for (int32_t slot = 0; slot < MidiMessageSpec::PORT_COUNT; ++slot)
            settings->setControllerDevice(slot, slot == kControlPort    ? controls
                                                : slot == kSequencerPort ? notes
                                                                         : DeviceDescriptor::none());
        midiSource.applySettings(*settings);
        midiSource.releaseSettings(settings);
    }

    void sendControl(int channel, int number, int value)
    {
        // Channels count from 0 here. Channel 2, number 7, value 100 is sent as the bytes B2 07
        // 64, that is control change 7 on the channel users call 3. The channel must be 0 to 15,
        // and number and value 0 to 127.
        std::vector<unsigned char> message = {static_cast<unsigned char>(0xB0 | channel),
                                              static_cast<unsigned char>(number), static_cast<unsigned char>(value)};
        source_->sendMessage(message);
    }

    // Plays the control change every 100 ms until done holds (the engine's
    // port may take a moment to be connected); false after ten seconds.
    bool playUntil(int channel, int number, int value, const std::function<bool()>& done)
    {
        // A hundred rounds of up to 100 ms make the ten seconds. qWaitFor handles events while it
        // waits, so the dialog can react in between. The message can arrive more than once, so use
        // this where repeats do no harm.
        for (int i = 0; i < 100; ++i) {
            sendControl(channel, number, value);
            if (QTest::qWaitFor(done, 100))
                return true;
        }
        return false;
    }

    ParameterControlSources::TargetSources& target(int32_t index)
    {
        // The targets must exist before one is asked for. Ask again after each change of the
        // mapping rather than keep a controller pointer, since choosing "(None)" deletes the
        // controller.
        kinds_->parameterControlSources().ensurePropertyTargets();
        return kinds_->parameterControlSources().propertyTarget(index);
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    testsupport::ChildProcess sequencer_;
    std::unique_ptr<testsupport::RtMidiJackSource> source_;
    RealTimeEngine* engine_ = nullptr;
    VLDocument* document_ = nullptr;
    KindsSP* kinds_ = nullptr;
    DeviceDescriptor controls_;
    DeviceDescriptor notes_;
};

TEST_F(QuickMapMidiDialogLiveTest, AScalarClosesOnTheNextControlChangeWhichThenMovesIt)
{
    // Quick-Map takes whatever comes next: with the notes still flowing, one
    // of them could come before the first control change on a slow machine.
    useDevices(controls_, DeviceDescriptor::none());
    // Without a parent the dialog belongs to the test. Closing only hides it, so its result can
    // still be read before the delete.
    auto* dialog = new QuickMapMidiDialog(nullptr, {kinds_, kHigh});
    EXPECT_EQ(dialog->objectName(), "QuickMapMidiDialog");
    EXPECT_EQ(dialog->windowTitle(), "Quick-Map MIDI Control");
    EXPECT_EQ(dialog->parameterNameLabel()->text(), "Kinds.High");
    EXPECT_FALSE(dialog->secondaryGroup()->isVisibleTo(dialog)) << "a scalar has one source";
    EXPECT_FALSE(dialog->rangeModeComboBox()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->size(), dialog->minimumSizeHint()) << "sized without the hidden rows";
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_TRUE(dialog->primaryGroup()->learnButton()->isEnabled());
    EXPECT_TRUE(dialog->primaryGroup()->learnButton()->isChecked()) << "listening from the start";

    // Control change 7 on channel 3.
    ASSERT_TRUE(playUntil(2, 7, 100, [&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    delete dialog;
    MidiController* controller = target(kHigh).midiController();
    ASSERT_NE(controller, nullptr);
    // The port is the slot of the test's own sender, and the 2 is the channel counted from 0.
    EXPECT_EQ(controller->messageSpec().value(),
              MidiMessageSpec(kControlPort, 2, MidiMessageSpec::controlChange7Bit, 7).value());
    EXPECT_TRUE(document_->isModified());

    // Later values move the parameter through the curve, turned upside down.
    MidiParameterControlDialogFacade facade(kinds_, kHigh);
    // The audio thread maps through this same curve, so its points are changed under the lock.
    facade.lock();
    MidiMappingCurve& curve = *facade.mappingCurve();
    // Point 0 is the low end of the input and point 1 the high end. With their outputs exchanged,
    // value 127 gives output 0 and High's lower end, 7000, while value 0 gives output 1 and 20000.
    curve.point(0).output = 1.0;
    curve.point(1).output = 0.0;
    facade.unlock();
    const struct
    {
        int value;
        double expected;
    } cases[] = {{127, 7000.0}, {0, 20000.0}};
    for (const auto& c : cases) {
        // Sent once is enough here: the messages learned above have shown that the port is
        // connected.
        sendControl(2, 7, c.value);
        EXPECT_TRUE(testsupport::waitUntil([&] { return std::abs(kinds_->high_.value() - c.expected) < 1.0; },
                                           std::chrono::seconds(10), testsupport::HEAVY_POLL))
            << c.value << " left High at " << kinds_->high_.value();
    }
}

TEST_F(QuickMapMidiDialogLiveTest, ARangeTakesTwoMessagesTheSecondAfterTheDelay)
{
    // Handed to the dialog, so that the delay before the second message passes only when the test
    // advances this clock, however slow the machine is.
    ManualWidgetClock clock;
    // Cancelled after the first message: no mapping at all, as before.
    {
        auto* dialog = new QuickMapMidiDialog(nullptr, {kinds_, kBand}, &clock);
        EXPECT_TRUE(dialog->secondaryGroup()->isVisibleTo(dialog));
        EXPECT_TRUE(dialog->rangeModeComboBox()->isVisibleTo(dialog));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // The sequencer's next note is taken as the first message, and the controller exists at
        // once, while the dialog is still open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return target(kBand).midiController() != nullptr; }, 10000));
        EXPECT_TRUE(dialog->isVisible()) << "a range waits for its second message";
        dialog->reject();
        delete dialog;
        // There was no mapping before, so cancelling has to remove the controller that the first
        // note made, and the document must not count as changed.
        EXPECT_EQ(target(kBand).midiController(), nullptr);
        EXPECT_FALSE(document_->isModified());
    }
    auto* dialog = new QuickMapMidiDialog(nullptr, {kinds_, kBand}, &clock);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // Without a kind until a message has been learned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->facade()->editedPrimarySpec().hasKind(); }, 10000));
    // A note is learned by its velocity: channel 0 and note 64, as the sequencer was started with.
    EXPECT_EQ(dialog->facade()->editedPrimarySpec().value(),
              MidiMessageSpec(kSequencerPort, 0, MidiMessageSpec::noteVelocity, 64).value());
    EXPECT_TRUE(dialog->primaryGroup()->title().contains("Minimum")) << dialog->primaryGroup()->title().toStdString();
    // Notes keep coming; before the delay nothing more is taken.
    QTest::qWait(300);
    // About three more notes arrived in those 300 ms of real time, but the manual clock has not
    // moved, so none of them may be taken.
    EXPECT_FALSE(dialog->secondaryGroup()->learnButton()->isChecked());
    EXPECT_FALSE(dialog->facade()->editedSecondarySpec().hasKind());
    // The next line checks the button without a wait: learning the second message starts as soon
    // as the clock passes the delay.
    clock.advance(MidiParameterControlWidgetsAdapter::kSecondaryQuickMapDelay);
    EXPECT_TRUE(dialog->secondaryGroup()->learnButton()->isChecked());
    // The next note is the second message and closes the dialog. As the sequencer plays one note,
    // both ends of the range get the same message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    delete dialog;
    MidiController* controller = target(kBand).midiController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->secondaryMessageSpec().value(),
              MidiMessageSpec(kSequencerPort, 0, MidiMessageSpec::noteVelocity, 64).value());
    EXPECT_TRUE(document_->isModified());
}

TEST_F(QuickMapMidiDialogLiveTest, CancelPutsAnEarlierMappingBackExactly)
{
    // Gives the parameter a mapping for the dialog to find; the second argument is the message
    // that the controller ends up with.
    MidiParameterControlDialogFacade before(kinds_, kSteps);
    const MidiMessageSpec earlier(kControlPort, 4, MidiMessageSpec::controlChange7Bit, 20);
    before.setMessageSpecs(MidiMessageSpec(), earlier, 0);
    // Setting up the mapping modified the document, so the flag is cleared before the dialog
    // opens, or the check after Cancel would say nothing.
    document_->clearModified();
    auto* dialog = new QuickMapMidiDialog(nullptr, {kinds_, kSteps});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // A choice by hand changes the controller at once.
    dialog->primaryGroup()->typeComboBox()->setCurrentIndex(5);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so it is
    // emitted here.
    emit dialog->primaryGroup()->typeComboBox()->activated(5);
    ASSERT_NE(target(kSteps).midiController(), nullptr);
    EXPECT_NE(target(kSteps).midiController()->messageSpec().value(), earlier.value());
    dialog->reject();
    delete dialog;
    ASSERT_NE(target(kSteps).midiController(), nullptr);
    // Cancel must restore the message and also leave the document unmodified, though the choice
    // had already changed the controller.
    EXPECT_EQ(target(kSteps).midiController()->messageSpec().value(), earlier.value());
    EXPECT_FALSE(document_->isModified());
    // No mapping stays no mapping.
    dialog = new QuickMapMidiDialog(nullptr, {kinds_, kLevel});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->reject();
    delete dialog;
    EXPECT_EQ(target(kLevel).midiController(), nullptr);
    // Nothing is captured once the dialog has gone.
    sendControl(0, 30, 5);
    // Time for a message to get through, since a check made at once would pass even if something
    // were still listening.
    QTest::qWait(300);
    EXPECT_EQ(target(kLevel).midiController(), nullptr);
}

TEST_F(QuickMapMidiDialogLiveTest, CancelAfterNoneBringsBackTheWholeMapping)
{
    // "(None)" deletes the controller with its curve, limits and smoothing;
    // choosing a message again makes one with defaults. Cancel must bring
    // back the mapping as it was, not only its message.
    MidiParameterControlDialogFacade before(kinds_, kLevel);
    const MidiMessageSpec earlier(kControlPort, 2, MidiMessageSpec::controlChange7Bit, 11);
    before.setMessageSpecs(MidiMessageSpec(), earlier, 0);
    // The smoothing, the limits and the extra point are set by hand so that a controller made anew
    // with defaults would be told apart from the restored one.
    before.setSmoothingTime(0.25);
    before.setLowerLimit(-12.0);
    before.setUpperLimit(3.0);
    before.lock();
    // Goes between the two end points, at an input of 4000 out of 16383, and makes three points in
    // all.
    before.mappingCurve()->insertPoint(1, {4000, 0.75});
    before.unlock();
    // Copied out now, because "(None)" in the dialog deletes the controller and its curve. The
    // limits are read back as displayed, and are compared in that form later.
    const double lower = before.displayLowerLimit();
    const double upper = before.displayUpperLimit();
    const int32_t points = before.mappingCurve()->pointCount();
    ASSERT_EQ(points, 3);
    document_->clearModified();

    // In the first round Cancel finds no controller at all; in the second it finds a new one with
    // defaults, which has to give way to the earlier mapping.
    for (const bool chooseAgain : {false, true}) {
        SCOPED_TRACE(chooseAgain ? "(None), then a message, then Cancel" : "(None), then Cancel");
        auto* dialog = new QuickMapMidiDialog(nullptr, {kinds_, kLevel});
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Entry 0 is "(None)"; the signal is emitted by hand, as setCurrentIndex does not send
        // activated.
        dialog->primaryGroup()->typeComboBox()->setCurrentIndex(0);
        emit dialog->primaryGroup()->typeComboBox()->activated(0);
        ASSERT_EQ(target(kLevel).midiController(), nullptr);
        if (chooseAgain) {
            dialog->primaryGroup()->typeComboBox()->setCurrentIndex(5);
            emit dialog->primaryGroup()->typeComboBox()->activated(5);
            ASSERT_NE(target(kLevel).midiController(), nullptr);
        }
        dialog->reject();
        delete dialog;

        ASSERT_NE(target(kLevel).midiController(), nullptr);
        EXPECT_EQ(target(kLevel).midiController()->messageSpec().value(), earlier.value());
        // A new facade, so that the values are read from the restored controller.
        MidiParameterControlDialogFacade after(kinds_, kLevel);
        EXPECT_DOUBLE_EQ(after.smoothingTime(), 0.25);
        EXPECT_DOUBLE_EQ(after.displayLowerLimit(), lower);
        EXPECT_DOUBLE_EQ(after.displayUpperLimit(), upper);
        ASSERT_EQ(after.mappingCurve()->pointCount(), points);
        EXPECT_EQ(after.mappingCurve()->point(1).input, 4000);
        EXPECT_DOUBLE_EQ(after.mappingCurve()->point(1).output, 0.75);
        EXPECT_FALSE(document_->isModified());
    }
    // The restored controller is live: its message still moves the level.
    const double start = kinds_->level_.value();
    // The same channel and number as the earlier mapping; any change of the level will do.
    EXPECT_TRUE(playUntil(2, 11, 127, [&] { return kinds_->level_.value() != start; }));
}

TEST_F(QuickMapMidiDialogLiveTest, WithMidiOffNothingIsCaptured)
{
    // Switched off before the dialog is made, so it opens with its learn button disabled and not
    // listening.
    ASSERT_TRUE(engine_->disableMidi());
    auto* dialog = new QuickMapMidiDialog(nullptr, {kinds_, kHigh});
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_FALSE(dialog->primaryGroup()->learnButton()->isEnabled());
    EXPECT_FALSE(dialog->primaryGroup()->learnButton()->isChecked());
    EXPECT_TRUE(dialog->isVisible());
    // Accepting without a message must not leave an empty controller behind.
    dialog->accept();
    delete dialog;
    EXPECT_EQ(target(kHigh).midiController(), nullptr);
}

TEST_F(QuickMapMidiDialogLiveTest, TheSeamReachesTheDialog)
{
    // With the hook emptied, exec must return false without showing anything.
    setQuickMapMidiDialog({});
    EXPECT_FALSE(execQuickMapMidiDialog(nullptr, {kinds_, kHigh})) << "nothing installed: cancelled";
    registerQuickMapMidiDialog();
    // The installed dialog runs modally: answer it from the event loop.
    QTimer::singleShot(0, [] {
        // exec creates the dialog itself, so the test looks for it by type among the top-level
        // windows, from a timer that fires in the dialog's own event loop.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QuickMapMidiDialog*>(widget))
                dialog->reject();
    });
    EXPECT_FALSE(execQuickMapMidiDialog(nullptr, {kinds_, kHigh}));
    // Emptied again, as the hook is shared with the tests that follow.
    setQuickMapMidiDialog({});
}

TEST_F(QuickMapMidiDialogLiveTest, AMarkupLikeNameShowsAsItIsWritten)
{
    // A QLabel that guesses its format would take this as rich text and draw an italic K. text()
    // returns the same string either way, so the width is compared too: the label must have room
    // for every character, tags included.
    kinds_->setName("<i>K</i>");
    QuickMapMidiDialog dialog(nullptr, {kinds_, kHigh});
    auto* name = dialog.findChild<QLabel*>(QStringLiteral("parameterNameLabel"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(name->text().startsWith(QStringLiteral("<i>K</i>."))) << name->text().toStdString();
    EXPECT_GE(name->sizeHint().width(), name->fontMetrics().horizontalAdvance(name->text()));
}

// A contraption's editor closes with its view, taking its children along:
// this stands for it.
class ClosingEditor
{
public:
    // Owns the widget through a QPointer, which turns null when the widget is deleted elsewhere.
    explicit ClosingEditor(VLDocument& document) : document_(document), widget_(new QWidget)
    {
        document_.contraptionViews().destroyedNotifier_.addListener(this, &ClosingEditor::viewDestroyed);
    }
    // The listener is removed first, so that no notification can reach an object on its way out.
    // If the view's end already deleted the widget, the pointer is null and the delete does
    // nothing.
    ~ClosingEditor()
    {
        document_.contraptionViews().destroyedNotifier_.removeListener(this, &ClosingEditor::viewDestroyed);
        delete widget_.data();
    }
    QWidget* widget() const { return widget_.data(); }

private:
    // Does not look at which view went: the first one to go closes the editor, and later ones
    // delete null, which does nothing.
    void viewDestroyed(const Notification<ContraptionView>&) { delete widget_.data(); }

    VLDocument& document_;
    QPointer<QWidget> widget_;
};

// MIDI document switching opens another document while the dialog runs:
// its contraption leaves the patch, and the editor the dialog was opened
// from closes. The dialog ends as cancelled and touches nothing of the
// contraption that went; a parent that stays is left as it was.
TEST_F(QuickMapMidiDialogLiveTest, AContraptionThatLeavesWhileTheDialogRunsCancelsIt)
{
    registerQuickMapMidiDialog();
    // In the first round the dialog's parent is deleted while exec is still running, and the
    // dialog as its child with it; in the second the parent survives.
    for (const bool parentCloses : {true, false}) {
        // Each round makes its own contraption, as the round destroys it and the fixture's kinds_
        // has to stay.
        auto* kinds = dynamic_cast<KindsSP*>(
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf("Kinds")));
        ASSERT_NE(kinds, nullptr);
        ClosingEditor editor(*document_);
        QWidget stays;
        QWidget* parent = parentCloses ? editor.widget() : &stays;
        bool left = false;
        QTimer::singleShot(0, [&] {
            QuickMapMidiDialog* dialog = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QuickMapMidiDialog*>(widget))
                    dialog = found;
            if (dialog == nullptr)
                return;
            // A choice by hand makes the controller at once.
            dialog->primaryGroup()->typeComboBox()->setCurrentIndex(5);
            emit dialog->primaryGroup()->typeComboBox()->activated(5);
            // The dialog may already be deleted when this returns, so its pointer is not used
            // again.
            document_->patch().destroyContraption(kinds);
            // Shows that the timer found the dialog and got to the end; otherwise a false from
            // exec would prove little.
            left = true;
        });
        EXPECT_FALSE(execQuickMapMidiDialog(parent, {kinds, kHigh})) << parentCloses;
        EXPECT_TRUE(left) << parentCloses;
        // The editor closes in both rounds, whether or not it was the dialog's parent.
        EXPECT_EQ(editor.widget(), nullptr) << "the view went, and the editor with it";
        // Nothing is captured for the contraption that went.
        sendControl(0, 30, 5);
        // Gives the message time to arrive before the next round, or the end, goes on.
        QTest::qWait(200);
    }
    setQuickMapMidiDialog({});
}

// The curve editor drags a point while the audio thread maps a stream of
// control changes through the same curve: every edit is made under the
// dispatcher's lock (a thread-sanitizer build of this test watches it), and
// the parameter ends where the final curve puts the last value.
TEST_F(QuickMapMidiDialogLiveTest, DraggingTheCurveWhileTheAudioThreadMapsThroughIt)
{
    MidiParameterControlDialogFacade facade(kinds_, kHigh);
    facade.setMessageSpecs(MidiMessageSpec(), MidiMessageSpec(kControlPort, 5, MidiMessageSpec::controlChange7Bit, 11),
                           0);
    // The curve belongs to the controller, so there is none until the message has been set.
    ASSERT_NE(facade.mappingCurve(), nullptr);
    MidiMappingCurveEditorWidget editor;
    // A fixed size, because the drag below is given in pixels: output 0 lies at the plot's origin
    // and output 1 lies 127 pixels to its right.
    editor.setFixedSize(150, 150);
    editor.setDialogFacade(&facade);
    editor.setMappingCurve(facade.mappingCurve());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The stream is flowing before the drag starts.
    ASSERT_TRUE(playUntil(5, 11, 127, [&] { return std::abs(kinds_->high_.value() - 20000.0) < 1.0; }));

    // Sends the events straight to the editor, so each one is handled before the call returns and
    // the real pointer plays no part.
    const auto mouse = [&](QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(pos), editor.mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&editor, &event);
    };
    const QPoint origin = editor.plotOrigin();
    // The top end (input 16383), dragged along the output and back.
    const QPoint top = origin + QPoint(127, 0);
    // The mouse moves over the point before the press, as it does in real use.
    mouse(QEvent::MouseMove, top, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, top, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(editor.manipulationState(), MidiMappingCurveEditorWidget::MANIPULATION_STATE_DRAGGING);
    // Sweeps from 127 pixels down to 0, then jumps back to 127 at step 128 and ends at 127 - 71 =
    // 56. Each step also sends a control change, so edits and mapping overlap; the short waits let
    // other events through.
    for (int i = 0; i < 200; ++i) {
        sendControl(5, 11, 127);
        mouse(QEvent::MouseMove, origin + QPoint(127 - (i % 128), 0), Qt::NoButton, Qt::LeftButton);
        if (i % 20 == 0)
            QTest::qWait(5);
    }
    // Ends at output 64 / 127: the end follows the mouse from where it was
    // grabbed, and the mouse went 63 pixels to the left.
    const QPoint end = origin + QPoint(64, 0);
    mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    // 64 / 127 is about 0.504, so High should settle near 7000 + 13000 * 0.504, about 13551.
    const double out = facade.mappingCurve()->point(1).output;
    EXPECT_NEAR(out, 64.0 / 127.0, 1e-9);
    const double expected = 7000.0 + (20000.0 - 7000.0) * out;
    // Sent once more after the release, because the values before it may have been mapped through
    // a curve still being dragged.
    sendControl(5, 11, 127);
    EXPECT_TRUE(testsupport::waitUntil([&] { return std::abs(kinds_->high_.value() - expected) < 1.0; },
                                       std::chrono::seconds(10), testsupport::HEAVY_POLL))
        << "High stayed at " << kinds_->high_.value() << ", not " << expected;
}

TEST_F(QuickMapMidiDialogLiveTest, Gallery)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/dialogs");
    // Creates the missing folders, as saving a picture does not.
    QDir().mkpath(folder);
    ASSERT_TRUE(engine_->disableMidi()) << "no message may close the dialogs while they are drawn";
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        // The casts give both pairs the same type, which the braced list needs for the loop.
        for (const auto& [name, index] : {std::pair{"scalar", int32_t{kHigh}}, std::pair{"range", int32_t{kBand}}}) {
            QuickMapMidiDialog dialog(nullptr, {kinds_, index});
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            const QImage picture = dialog.grab().toImage();
            // The picture is counted in device pixels and the dialog in logical ones, so this
            // holds at a scale of 1.
            EXPECT_EQ(picture.size(), dialog.size());
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/quick-map-") + QLatin1String(name) + "-" +
                                     QLatin1String(schemeName(scheme)) + QStringLiteral(".png")));
            dialog.reject();
        }
    }
    ASSERT_TRUE(engine_->enableMidi());
}

} // namespace

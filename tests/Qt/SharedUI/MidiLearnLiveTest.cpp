// MIDI learn end to end: the program's engine takes MIDI from a private JACK
// server (dummy backend), where the test plays a JACK MIDI port of its own
// into the engine's third MIDI input ("MidiIn3"); the document's dispatcher
// captures the message on the MIDI driver's thread and the groups show it.

#include "Qt/SharedUI/MidiGroupTestSupport.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"

#include "Portable/Application/LivePeers.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/LentSettings.h"
#include "Support/ManualWidgetClock.h"
#include "Support/PrivateJackServer.h"
#include "Support/RtMidiJackSource.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace dialogtest;
using midigrouptest::choose;
using midigrouptest::ParameterForm;

constexpr int32_t kSourcePort = 2;

class MidiLearnLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        setMidiSystem(MidiSystem::jack);
        ASSERT_TRUE(server_->start());

        source_ = std::make_unique<testsupport::RtMidiJackSource>("learn-source");
        const DeviceDescriptor device = enginetest::findMidiDevice(true, "learn-source:");
        ASSERT_FALSE(device.uniqueName().empty());

        RealTimeEngine::initialise();
        engine_ = RealTimeEngine::instance();
        document_ = VLDocument::createSingleton();
        engine_->setPatch(&document_->patch());
        {
            auto& midiSource = engine_->midiAndSyncSettingsSource();
            LentSettings<MidiAndSyncSettings> settings(midiSource);
            // The defaults put the first input on "MidiIn1" as well.
            for (int32_t slot = 0; slot < MidiMessageSpec::PORT_COUNT; ++slot)
                settings->setControllerDevice(slot, slot == kSourcePort ? device : DeviceDescriptor::none());
            midiSource.applySettings(*settings);
        }
        ASSERT_TRUE(engine_->enableMidi());
    }

    void TearDown() override
    {
        if (engine_ != nullptr) {
            engine_->setPatch(nullptr);
            RealTimeEngine::terminate();
        }
        if (document_ != nullptr)
            VLDocument::deleteSingleton();
        source_.reset();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        SettingsFolderFixture::TearDown();
    }

    // Plays the message every 100 ms until done holds (the engine's port
    // may take a moment to be connected); false after ten seconds.
    bool playUntil(std::vector<unsigned char> message, const std::function<bool()>& done)
    {
        for (int i = 0; i < 100; ++i) {
            source_->sendMessage(message);
            if (QTest::qWaitFor(done, 100))
                return true;
        }
        return false;
    }

    SignalProcessor& makeKinds()
    {
        SignalProcessor* made =
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf("Kinds"));
        EXPECT_NE(made, nullptr);
        return *made;
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    std::unique_ptr<testsupport::RtMidiJackSource> source_;
    RealTimeEngine* engine_ = nullptr;
    VLDocument* document_ = nullptr;
};

// The learn button armed, a control change played: the group shows its
// type, port, channel and number, once.
TEST_F(MidiLearnLiveTest, LearningTakesTheNextMessage)
{
    VLMidiMessageGroup group;
    MidiMessageSpecWidgetsAdapter adapter(group.widgets());
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    ASSERT_TRUE(group.learnButton()->isEnabled()) << "MIDI is on";
    QSignalSpy starting(&adapter, &MidiMessageSpecWidgetsAdapter::startingMidiCapture);
    QSignalSpy completed(&adapter, &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted);

    QTest::mouseClick(group.learnButton(), Qt::LeftButton);
    ASSERT_TRUE(group.learnButton()->isChecked());
    EXPECT_EQ(starting.count(), 1);

    // Control change 74 on channel 4.
    ASSERT_TRUE(playUntil({0xB3, 74, 10}, [&] { return completed.count() > 0; }));
    const MidiMessageSpec expected(kSourcePort, 3, MidiMessageSpec::controlChange7Bit, 74);
    EXPECT_EQ(adapter.spec().value(), expected.value());
    EXPECT_EQ(completed.at(0).at(0).value<MidiMessageSpec>().value(), expected.value());
    EXPECT_FALSE(group.learnButton()->isChecked());
    EXPECT_EQ(group.typeComboBox()->currentIndex(), 1);
    EXPECT_EQ(group.typeComboBox()->currentText(), "7 bit Control Change");
    EXPECT_EQ(group.portComboBox()->currentText(), "MidiIn3");
    EXPECT_EQ(group.channelComboBox()->currentText(), "4");
    EXPECT_EQ(group.numberEdit()->value(), 74.0);
    EXPECT_TRUE(group.numberEdit()->isEnabled());

    // One message per arming: a note played now changes nothing.
    const std::vector<unsigned char> note = {0x90, 60, 100};
    source_->sendMessage(note);
    QTest::qWait(300);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(adapter.spec().value(), expected.value());
}

// Switching MIDI off unchecks the learn button, disables it and disarms the
// dispatcher; switching it on offers learning again, unarmed.
TEST_F(MidiLearnLiveTest, MidiSwitchedOffDisablesLearningAndDisarms)
{
    VLMidiMessageGroup group;
    MidiMessageSpecWidgetsAdapter adapter(group.widgets());
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    QSignalSpy heard(adapter.listener(), &QtAsynchronousMidiMessageListener::midiMessageReceived);
    MidiControllerDispatcher& dispatcher = document_->patch().midiDispatcher();

    QTest::mouseClick(group.learnButton(), Qt::LeftButton);
    ASSERT_TRUE(group.learnButton()->isChecked());
    ASSERT_TRUE(engine_->disableMidi());
    EXPECT_FALSE(group.learnButton()->isChecked());
    EXPECT_FALSE(group.learnButton()->isEnabled());
    // What the MIDI thread would hand the dispatcher next reaches no one.
    dispatcher.postIncomingMessage(0, 0xB0, 7, 1, 0.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.count(), 0) << "the capture stayed armed";

    ASSERT_TRUE(engine_->enableMidi());
    EXPECT_TRUE(group.learnButton()->isEnabled());
    EXPECT_FALSE(group.learnButton()->isChecked());
    dispatcher.postIncomingMessage(0, 0xB0, 7, 1, 0.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.count(), 0);
    EXPECT_FALSE(adapter.spec().hasKind());

    // A group made while MIDI is off offers no learning until it is on.
    ASSERT_TRUE(engine_->disableMidi());
    VLMidiMessageGroup later;
    MidiMessageSpecWidgetsAdapter laterAdapter(later.widgets());
    EXPECT_FALSE(later.learnButton()->isEnabled());
    ASSERT_TRUE(engine_->enableMidi());
    EXPECT_TRUE(later.learnButton()->isEnabled());
}

// A group that goes while it waits for a message takes its capture with it:
// the dispatcher never calls a listener that is gone.
TEST_F(MidiLearnLiveTest, AGroupThatGoesWhileArmedDisarms)
{
    MidiControllerDispatcher& dispatcher = document_->patch().midiDispatcher();
    {
        VLMidiMessageGroup group;
        MidiMessageSpecWidgetsAdapter adapter(group.widgets());
        group.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
        QTest::mouseClick(group.learnButton(), Qt::LeftButton);
        ASSERT_TRUE(group.learnButton()->isChecked());
    }
    // What the MIDI thread would hand the dispatcher next, and a real
    // message after it.
    dispatcher.postIncomingMessage(0, 0xB0, 7, 1, 0.0);
    VLMidiMessageGroup next;
    MidiMessageSpecWidgetsAdapter nextAdapter(next.widgets());
    QSignalSpy completed(&nextAdapter, &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    QTest::mouseClick(next.learnButton(), Qt::LeftButton);
    ASSERT_TRUE(playUntil({0xB2, 9, 3}, [&] { return completed.count() > 0; }));
    EXPECT_EQ(nextAdapter.spec().value(),
              MidiMessageSpec(kSourcePort, 2, MidiMessageSpec::controlChange7Bit, 9).value());
}

// Only one capture at a time: checking the secondary learn button unchecks
// the primary one, and the message goes to the secondary group.
TEST_F(MidiLearnLiveTest, CheckingTheSecondaryLearnUnchecksThePrimary)
{
    SignalProcessor& kinds = makeKinds();
    ParameterForm form;
    MidiParameterControlDialogFacade facade(&kinds, kBand);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    QSignalSpy primaryDone(&form.adapter.primary(), &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted);
    QSignalSpy secondaryDone(&form.adapter.secondary(), &MidiMessageSpecWidgetsAdapter::midiCaptureCompleted);

    QTest::mouseClick(form.primary.learnButton(), Qt::LeftButton);
    ASSERT_TRUE(form.primary.learnButton()->isChecked());
    QTest::mouseClick(form.secondary.learnButton(), Qt::LeftButton);
    EXPECT_FALSE(form.primary.learnButton()->isChecked());
    EXPECT_TRUE(form.secondary.learnButton()->isChecked());

    ASSERT_TRUE(playUntil({0xE5, 0, 64}, [&] { return secondaryDone.count() > 0; }));
    EXPECT_EQ(primaryDone.count(), 0);
    const MidiMessageSpec bend(kSourcePort, 5, MidiMessageSpec::pitchBend, 0);
    EXPECT_EQ(facade.editedSecondarySpec().value(), bend.value());
    EXPECT_FALSE(facade.editedPrimarySpec().hasKind());
    EXPECT_TRUE(facade.midiIsEnabled()) << "the secondary message alone maps a range";
    EXPECT_EQ(form.secondary.typeComboBox()->currentText(), "Pitch Bend");
    EXPECT_FALSE(form.secondary.numberEdit()->isEnabled());
}

// Quick map of a range parameter: the first controller fills the primary
// group, the secondary capture is armed only after the delay, the next
// controller fills it and the sequence is complete.
TEST_F(MidiLearnLiveTest, QuickMapOfARangeFillsBothGroupsWithTheDelayBetween)
{
    SignalProcessor& kinds = makeKinds();
    ManualWidgetClock clock;
    ParameterForm form(clock);
    MidiParameterControlDialogFacade facade(&kinds, kBand);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    QSignalSpy completed(&form.adapter, &MidiParameterControlWidgetsAdapter::quickMapCompleted);
    QSignalSpy enabled(&form.adapter, &MidiParameterControlWidgetsAdapter::midiEnabled);

    form.adapter.startQuickMapCapture();
    EXPECT_TRUE(form.adapter.quickMapIsActive());
    EXPECT_FALSE(form.adapter.userEdited());
    ASSERT_TRUE(form.primary.learnButton()->isChecked());

    const MidiMessageSpec low(kSourcePort, 0, MidiMessageSpec::controlChange7Bit, 20);
    const MidiMessageSpec high(kSourcePort, 0, MidiMessageSpec::controlChange7Bit, 21);
    ASSERT_TRUE(playUntil({0xB0, 20, 1}, [&] { return facade.editedPrimarySpec().hasKind(); }));
    EXPECT_EQ(facade.editedPrimarySpec().value(), low.value());
    EXPECT_TRUE(facade.midiIsEnabled());
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(form.primary.numberEdit()->value(), 20.0);
    // Messages of the same movement still on their way find nothing armed.
    QTest::qWait(200);
    EXPECT_FALSE(form.secondary.learnButton()->isChecked());
    EXPECT_EQ(completed.count(), 0);

    clock.advance(MidiParameterControlWidgetsAdapter::kSecondaryQuickMapDelay - 1);
    EXPECT_FALSE(form.secondary.learnButton()->isChecked()) << "armed before the delay ran out";
    clock.advance(1);
    EXPECT_TRUE(form.secondary.learnButton()->isChecked());
    EXPECT_FALSE(form.adapter.userEdited()) << "arming by the sequence is no manual change";

    ASSERT_TRUE(playUntil({0xB0, 21, 1}, [&] { return completed.count() > 0; }));
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(facade.editedSecondarySpec().value(), high.value());
    EXPECT_EQ(facade.editedPrimarySpec().value(), low.value());
    EXPECT_EQ(form.secondary.numberEdit()->value(), 21.0);
    EXPECT_FALSE(form.secondary.learnButton()->isChecked());
    EXPECT_TRUE(facade.isModified());
}

// A manual change during the delay ends the sequence quietly: nothing is
// armed when it runs out, and nothing completes.
TEST_F(MidiLearnLiveTest, AManualChangeDuringQuickMapEndsItQuietly)
{
    SignalProcessor& kinds = makeKinds();
    ManualWidgetClock clock;
    ParameterForm form(clock);
    MidiParameterControlDialogFacade facade(&kinds, kBand);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    QSignalSpy completed(&form.adapter, &MidiParameterControlWidgetsAdapter::quickMapCompleted);

    form.adapter.startQuickMapCapture();
    ASSERT_TRUE(playUntil({0xB1, 30, 5}, [&] { return facade.editedPrimarySpec().hasKind(); }));
    choose(&form.rangeModeComboBox, 1);
    EXPECT_TRUE(form.adapter.userEdited());
    clock.advance(MidiParameterControlWidgetsAdapter::kSecondaryQuickMapDelay);
    EXPECT_FALSE(form.secondary.learnButton()->isChecked());
    EXPECT_FALSE(form.adapter.quickMapIsActive());
    EXPECT_EQ(completed.count(), 0);
    // A second start does nothing after a manual change.
    form.adapter.startQuickMapCapture();
    EXPECT_FALSE(form.primary.learnButton()->isChecked());
}

// Quick map of a parameter that is not a range ends with the primary
// message; no delay is started.
TEST_F(MidiLearnLiveTest, QuickMapOfANonRangeEndsWithThePrimary)
{
    SignalProcessor& kinds = makeKinds();
    ManualWidgetClock clock;
    ParameterForm form(clock);
    MidiParameterControlDialogFacade facade(&kinds, kCutoff);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    EXPECT_EQ(form.primary.title(), "MIDI Control Source");
    EXPECT_FALSE(form.secondary.isVisible());
    QSignalSpy completed(&form.adapter, &MidiParameterControlWidgetsAdapter::quickMapCompleted);

    form.adapter.startQuickMapCapture();
    ASSERT_TRUE(playUntil({0x9A, 61, 90}, [&] { return completed.count() > 0; }));
    EXPECT_EQ(facade.editedPrimarySpec().value(),
              MidiMessageSpec(kSourcePort, 10, MidiMessageSpec::noteVelocity, 61).value());
    EXPECT_EQ(form.primary.numberLabel()->text(), "Note number:");
    EXPECT_EQ(clock.activeTimerCount(), 0);
    EXPECT_TRUE(facade.midiIsEnabled());
}

// With MIDI off, quick map arms nothing and disables the primary learn
// button; the user may still choose the message by hand.
TEST_F(MidiLearnLiveTest, QuickMapWithMidiOffArmsNothing)
{
    SignalProcessor& kinds = makeKinds();
    ParameterForm form;
    MidiParameterControlDialogFacade facade(&kinds, kCutoff);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    ASSERT_TRUE(engine_->disableMidi());
    form.adapter.startQuickMapCapture();
    EXPECT_FALSE(form.adapter.quickMapIsActive());
    EXPECT_FALSE(form.primary.learnButton()->isEnabled());
    EXPECT_FALSE(form.primary.learnButton()->isChecked());
    choose(form.primary.typeComboBox(), 1);
    EXPECT_TRUE(facade.midiIsEnabled());
}

} // namespace

// A MIDI mapping made through the Parameter Control dialog's facade moves a
// parameter of the document's patch while the program's engine runs on a
// private JACK server, with jack_midiseq or a JACK MIDI port of the test's
// own as the MIDI source.

#include "../LiveEngineSupport.h"
#include "../LivePeers.h"
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/Interfaces/SettingsSourceInterface.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Settings/MidiAndSyncSettings.h"
#include "Support/ChildProcess.h"
#include "Support/JackMidiSourcePeer.h"
#include "Support/PrivateJackServer.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

class MidiMappingLiveTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        setMidiSystem(MidiSystem::jack);
    }

    void TearDown() override
    {
        delete VelmoraApplication::instance();
        sequencer_.stop();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        SettingsFolderFixture::TearDown();
    }

    // The program on the server with an SDelay and the sound output, the
    // MIDI port whose name starts with portName as controller device 0, MIDI
    // on and audio running; feedback_ is the delay's "Feedback".
    void startProgramWithDelayControlledFrom(const char* portName)
    {
        VelmoraApplication::create();
        engine_ = RealTimeEngine::instance();
        VLDocument* document = VLDocument::singleton();
        delay_ = document->patch().createContraption(Factory<SignalProcessor>::indexOf("SDelay"));
        ASSERT_NE(delay_, nullptr);
        for (int32_t i = 0; i < delay_->propertyTable().rep().propertyCount(); ++i)
            if (delay_->propertyName(i) == "Feedback")
                feedback_ = i;
        ASSERT_GE(feedback_, 0);

        const DeviceDescriptor port = enginetest::findMidiDevice(true, portName);
        ASSERT_FALSE(port.uniqueName().empty());
        auto& midiSource = engine_->midiAndSyncSettingsSource();
        MidiAndSyncSettings* settings = midiSource.currentSettings();
        settings->setControllerDevice(0, port);
        midiSource.applySettings(*settings);
        midiSource.releaseSettings(settings);
        ASSERT_TRUE(engine_->enableMidi());
        ASSERT_NE(document->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut")),
                  nullptr);
        engine_->startAudio();
        ASSERT_TRUE(engine_->audioIsActive());
    }

    // As the dialog maps it: controller 7 of channel 3 drives Feedback from 0
    // to 1 without smoothing.
    static void mapController7OfChannel3(MidiParameterControlDialogFacade& facade)
    {
        facade.setEditedPrimarySpec(MidiMessageSpec(0, 2, MidiMessageSpec::controlChange7Bit, 7));
        facade.setMessageSpecs(facade.editedSecondarySpec(), facade.editedPrimarySpec(), 0);
        ASSERT_TRUE(facade.midiIsEnabled());
        facade.setSmoothingTime(0.0);
        facade.setLowerLimit(facade.toDisplayValue(0.0));
        facade.setUpperLimit(facade.toDisplayValue(1.0));
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    testsupport::ChildProcess sequencer_;
    RealTimeEngine* engine_ = nullptr;
    SignalProcessor* delay_ = nullptr;
    int32_t feedback_ = -1;
};

TEST_F(MidiMappingLiveTest, AMessageMappedThroughTheFacadeMovesTheParameter)
{
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
    forgetLoadedSettings();
    // Note 64 every tenth of a second, held for half of it.
    ASSERT_TRUE(enginetest::LivePeers::start(
        sequencer_, {"jack_midiseq", "sequencer", "4800", "0", "64", "2400"}, "sequencer:"));

    // The sequencer's port is MIDI input 1 of the engine.
    ASSERT_NO_FATAL_FAILURE(startProgramWithDelayControlledFrom("sequencer"));
    const PropertyRef<double> feedbackValue(delay_->propertyTable().rep().property(feedback_));
    ASSERT_LT(feedbackValue.value(), 0.9);

    // As the dialog maps it: the note's velocity drives Feedback between
    // 90 % and 100 %, so that any message (a note off is velocity 0) moves
    // it above where it stands.
    MidiParameterControlDialogFacade facade(delay_, feedback_);
    facade.setEditedPrimarySpec(MidiMessageSpec(0, 0, MidiMessageSpec::noteVelocity, 64));
    facade.setMessageSpecs(facade.editedSecondarySpec(), facade.editedPrimarySpec(), 0);
    ASSERT_TRUE(facade.midiIsEnabled());
    facade.setLowerLimit(facade.toDisplayValue(0.9));
    facade.setUpperLimit(facade.toDisplayValue(1.0));

    EXPECT_TRUE(testsupport::waitUntil([&] { return feedbackValue.value() >= 0.9; }, std::chrono::seconds(8),
                                       testsupport::HEAVY_POLL))
        << "Feedback stayed at " << feedbackValue.value();
    EXPECT_LE(feedbackValue.value(), 1.0);
    engine_->stopAudio();
}

// A source may fill a whole JACK period with controller messages, as many as
// a JACK MIDI buffer holds: the mapping ends where the last one put it, the
// upper limit, however many came before it.
TEST_F(MidiMappingLiveTest, TheLastOfAPeriodFullOfControllerMessagesSetsTheParameter)
{
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
    forgetLoadedSettings();
    testsupport::JackMidiSourcePeer source("fader-source");
    ASSERT_EQ(source.start(), "");

    ASSERT_NO_FATAL_FAILURE(startProgramWithDelayControlledFrom("fader-source"));
    const PropertyRef<double> feedbackValue(delay_->propertyTable().rep().property(feedback_));

    MidiParameterControlDialogFacade facade(delay_, feedback_);
    ASSERT_NO_FATAL_FAILURE(mapController7OfChannel3(facade));

    // Each message is written into the peer's next cycle, all of them into
    // one: 2500 of them stay below what a JACK MIDI buffer holds.
    for (int32_t i = 0; i < 2499; ++i)
        source.send({0xB2, 7, static_cast<uint8_t>(i % 100)});
    source.send({0xB2, 7, 127});
    ASSERT_TRUE(source.waitUntilSent()) << "the burst did not fit into one cycle";
    EXPECT_TRUE(testsupport::waitUntil([&] { return feedbackValue.value() == 1.0; }, std::chrono::seconds(8),
                                       testsupport::HEAVY_POLL))
        << "Feedback stayed at " << feedbackValue.value();
    engine_->stopAudio();
}

// Messages wait in the mapping's queue until the stream's time reaches
// theirs. Those stamped in the last moments of a stream that is switched off
// must not hold up the ones that come while audio is off, which carry no
// stream time at all: a controller turned then still moves its parameter.
TEST_F(MidiMappingLiveTest, AMappingStillAnswersWhileAudioIsOffAfterItStoppedAmidMessages)
{
    ASSERT_TRUE(server_->start());
    ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
    forgetLoadedSettings();
    testsupport::JackMidiSourcePeer source("knob-source");
    ASSERT_EQ(source.start(), "");

    ASSERT_NO_FATAL_FAILURE(startProgramWithDelayControlledFrom("knob-source"));
    const PropertyRef<double> feedbackValue(delay_->propertyTable().rep().property(feedback_));
    MidiParameterControlDialogFacade facade(delay_, feedback_);
    ASSERT_NO_FATAL_FAILURE(mapController7OfChannel3(facade));

    // The knob turns in every cycle while audio goes off.
    std::atomic<bool> turning{true};
    std::thread knob([&] {
        while (turning.load()) {
            source.send({0xB2, 7, 20});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine_->stopAudio();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    turning = false;
    knob.join();
    ASSERT_TRUE(source.waitUntilSent());
    ASSERT_FALSE(engine_->audioIsActive());

    source.send({0xB2, 7, 127});
    ASSERT_TRUE(source.waitUntilSent());
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            engine_->serviceWhileAudioInactive();
            return feedbackValue.value() == 1.0;
        },
        std::chrono::seconds(8), testsupport::HEAVY_POLL))
        << "Feedback stayed at " << feedbackValue.value();
}

} // namespace

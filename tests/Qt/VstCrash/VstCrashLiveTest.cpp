// Plug-ins that crash in their processing while the engine plays live on a
// private JACK server (dummy backend): the crash guard installed around the
// event loop shows one dialog per crashed instance, naming it, and none for
// an instance deleted before its turn came.

#include "Qt/VstCrash/VstCrashDialogs.h"
#include "Qt/VstCrash/VstCrashGuard.h"
#include "Qt/VstCrash/VstCrashInformationDialog.h"

#include "../../Portable/Application/EngineTestSupport.h"
#include "../../Portable/Application/LiveEngineSupport.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/VstCrashNotification.h"
#include "VST/VstSPTestSupport.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <thread>

namespace {

using namespace enginetest;

// Sets the fault from the GUI thread while the engine may be processing the same instance, so the
// crash comes in one of the next audio blocks and not in this call.
void setFault(AEffect* effect, TestPluginFault fault, TestPluginCall call)
{
    // Finds the library already loaded for the instances and never loads it itself, so it needs an
    // instance to exist.
    void* handle = dlopen(VELMORA_TEST_GAIN_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto setFaultProc = reinterpret_cast<TestPluginSetFaultProc>(dlsym(handle, kTestPluginSetFaultSymbol));
    ASSERT_NE(setFaultProc, nullptr);
    setFaultProc(effect, TestPluginFaultSwitch{fault, call, -1});
    dlclose(handle);
}

// Waits, without letting the event loop run, until the instance crashed.
bool crashedWithin(VstSP& sp, std::chrono::seconds limit)
{
    // The steady clock does not jump when the system time is changed, so the limit holds.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (sp.isHealthy()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Sleeps instead of handling events: the displayer gets no turn, and a caller can still
        // act between the crash and its dialog.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Adds to the engine fixture a running JACK server and a runner that records the message of each
// dialog.
class VstCrashLiveTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        setGuiThreadIdentity(std::this_thread::get_id());
        // The order matters: the server runs and its settings are stored, the settings read
        // earlier are forgotten, and only then is the engine made, so that it starts from the
        // stored ones.
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(storeJackSettings(48000.0));
        forgetLoadedSettings();
        makeEngine();
        setVstCrashDialogRunner(
            [this](VstCrashInformationDialog& dialog) { shown_.push_back(dialog.messageLabel->text()); });
    }
    void TearDown() override
    {
        setVstCrashDialogRunner({});
        // The engine is null if an assertion in SetUp ended it early. Otherwise the audio stops
        // before the base class takes the rest down.
        if (engine_ != nullptr)
            engine_->stopAudio();
        EngineFixture::TearDown();
    }

    VstSP* makeGain(VLPatch& patch, const char* name)
    {
        auto* sp = dynamic_cast<VstSP*>(patch.createContraption(gain_.index()));
        EXPECT_NE(sp, nullptr);
        if (sp != nullptr)
            sp->setName(name);
        return sp;
    }

    vsptest::TestPluginBuilder gain_{"Plugins.TestGain", VELMORA_TEST_GAIN_PLUGIN};
    std::vector<QString> shown_;
};

// Three instances crash one after another under live audio, and the last is deleted before its
// dialog could appear, so two dialogs are expected.
TEST_F(VstCrashLiveTest, EachCrashInTheAudioCallbackGivesOneDialogNamingItsInstance)
{
    VLPatch& patch = linkPatch();
    auto* in = create<TestSoundInSP>(patch, "SoundIn");
    auto* out = create<TestSoundOutSP>(patch, "SoundOut");
    VstSP* first = makeGain(patch, "Left Gain");
    VstSP* second = makeGain(patch, "Right Gain");
    VstSP* doomed = makeGain(patch, "Doomed Gain");
    ASSERT_TRUE(first != nullptr && second != nullptr && doomed != nullptr);
    // Channel 0 runs from the input through Doomed Gain and Left Gain to the output, channel 1
    // through Right Gain alone. Each instance is thus in the played path and gets its blocks.
    patch.connectAudio(in, 0, doomed, 0);
    patch.connectAudio(doomed, 0, first, 0);
    patch.connectAudio(first, 0, out, 0);
    patch.connectAudio(in, 1, second, 1);
    patch.connectAudio(second, 1, out, 1);
    engine_->serviceWhileAudioInactive();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());

    bool done = false;
    // The steps run from inside the event loop, since the call that starts it below returns only
    // when it ends and the displayer works only meanwhile.
    QTimer::singleShot(0, [&] {
        setFault(first->effect(), TestPluginFault::nullWrite, TestPluginCall::processReplacing);
        EXPECT_TRUE(crashedWithin(*first, std::chrono::seconds(20)));
        // Here events are handled again, so the waiting crash can become a dialog.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown_.size() >= 1; }, 5000));
        EXPECT_EQ(shown_.size(), 1U);

        // A different kind of fault, to show that the audio goes on after the first crash and that
        // this one is caught too.
        setFault(second->effect(), TestPluginFault::divideByZero, TestPluginCall::processReplacing);
        EXPECT_TRUE(crashedWithin(*second, std::chrono::seconds(20)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown_.size() >= 2; }, 5000));

        // Crashed and deleted before the displayer's turn: no dialog.
        setFault(doomed->effect(), TestPluginFault::nullWrite, TestPluginCall::processReplacing);
        EXPECT_TRUE(crashedWithin(*doomed, std::chrono::seconds(20)));
        // Follows the crash with no events handled in between, so the dialog cannot have been
        // shown yet.
        patch.destroyContraption(doomed);
        // Six polling periods give a wrong third dialog ample time to appear.
        QTest::qWait(6 * VstCrashErrorDisplayer::pollMilliseconds);
        done = true;
        QApplication::quit();
    });
    VstCrashRecoveryHooks hooks;
    EXPECT_EQ(runApplicationWithVstCrashGuard(hooks), 0);
    // Shows that the steps ran to their end and that the loop did not stop for another reason.
    EXPECT_TRUE(done);
    // The listener lives only while the loop runs.
    EXPECT_EQ(vstCrashListener.load(), nullptr);
    ASSERT_EQ(shown_.size(), 2U) << shown_.back().toStdString();
    EXPECT_TRUE(shown_[0].startsWith("The VST plugin Left Gain crashed and has been disabled.")) << shown_[0].toStdString();
    EXPECT_TRUE(shown_[1].startsWith("The VST plugin Right Gain crashed and has been disabled.")) << shown_[1].toStdString();
}

} // namespace

// The engine switches with the real application on a private JACK server
// (dummy backend); the program's ports are read with jack_lsp, and the boxes
// through the message-box facade's answerer.
#include "Qt/MainWindow/EngineSwitches.h"

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/VLMessageBox.h"
#include "Support/ChildProcess.h"
#include "Support/PrivateJackServer.h"
#include "Win32/Midi/MidiSystem.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Asks the server through jack_lsp, one port a line, and keeps all but blank lines and names
// starting with "system:". So "system:capture_1" is dropped and any other client counts as ours,
// which holds only because the server is private to the test.
std::vector<std::string> portsOfOurs()
{
    std::vector<std::string> ours;
    std::istringstream lines(testsupport::jackToolOutput("jack_lsp"));
    for (std::string line; std::getline(lines, line);) {
        // With a start position of 0, rfind can match only at the front, so this is a prefix test.
        if (!line.empty() && line.rfind("system:", 0) != 0)
            ours.push_back(line);
    }
    return ours;
}

// Order matters here: the server object exists before the application, and startApplication
// decides whether it runs. Tests install the recording answerer only after that call, so boxes_
// holds what the switches ask and nothing from start-up.
class EngineSwitchesTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        // Only constructed, not started, so a test can run with no server to reach.
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        setMidiSystem(MidiSystem::jack);
    }

    void TearDown() override
    {
        // The application goes before the server it may still be connected to. Deleting null does
        // nothing, so a test that never created one is fine too.
        delete VelmoraApplication::instance();
        server_.reset();
        setMidiSystem(defaultMidiSystem());
        SettingsFolderFixture::TearDown();
    }

    // The application over the JACK slot, its document playing a sound
    // output (so that the stream has ports to show).
    void startApplication(bool withServer)
    {
        if (withServer) {
            ASSERT_TRUE(server_->start());
        }
        // Stored first, then the loaded copy is dropped, so that the application created next
        // works from these settings.
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        forgetLoadedSettings();
        ASSERT_NE(VelmoraApplication::create(), nullptr);
        VLDocument::singleton()->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        engine_ = RealTimeEngine::instance();
    }

    // Answers every box with OK, remembering its request and whether the
    // wait cursor was still up while it asked.
    VLMessageBox::Answerer recordingAnswerer()
    {
        // The lambda holds this, so it must not outlive the fixture; the tests keep it in a local
        // ScopedAnswerer that ends before TearDown.
        return [this](const VLMessageBox::Request& request) {
            boxes_.push_back(request);
            // Once true it stays true, so one box under a wait cursor shows even if later ones are
            // clean.
            cursorUpDuringBox_ = cursorUpDuringBox_ || QGuiApplication::overrideCursor() != nullptr;
            return QMessageBox::Ok;
        };
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    // Not owned; null until startApplication has run.
    RealTimeEngine* engine_ = nullptr;
    std::vector<VLMessageBox::Request> boxes_;
    bool cursorUpDuringBox_ = false;
};

TEST_F(EngineSwitchesTest, AudioComesUpAndGoesDownOnTheServer)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());
    // The baseline: ports seen after activation must come from activateAudio.
    ASSERT_TRUE(portsOfOurs().empty());

    EXPECT_TRUE(activateAudio());
    EXPECT_TRUE(engine_->audioIsActive());
    EXPECT_FALSE(portsOfOurs().empty()) << testsupport::jackToolOutput("jack_lsp");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    EXPECT_TRUE(deactivateAudio());
    EXPECT_FALSE(engine_->audioIsActive());
    EXPECT_TRUE(portsOfOurs().empty()) << testsupport::jackToolOutput("jack_lsp");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(EngineSwitchesTest, WithoutAServerTheBoxSaysWhyAndTheAudioStaysOff)
{
    startApplication(false);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());

    EXPECT_FALSE(activateAudio());
    EXPECT_FALSE(engine_->audioIsActive());
    // Fatal, because boxes_[0] is read next.
    ASSERT_EQ(boxes_.size(), 1u);
    const VLMessageBox::Request& box = boxes_[0];
    EXPECT_EQ(box.icon, VLMessageBox::Critical);
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_TRUE(box.title.isEmpty() || box.title == QStringLiteral("Velmora"));
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    const QString prefix = QStringLiteral("A problem was encountered while activating an audio device:\r\n");
    ASSERT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
    EXPECT_FALSE(box.text.mid(prefix.size()).trimmed().isEmpty()) << "the engine's own text follows";
    // Taken while the box was asking; the next line checks only the state afterwards.
    EXPECT_FALSE(cursorUpDuringBox_);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(EngineSwitchesTest, ChasingMidiWhileChasingTheNetworkShowsTheEnginesReason)
{
    startApplication(true);
    VLMessageBox::ScopedAnswerer answerer(recordingAnswerer());

    ASSERT_TRUE(activateChaseNetworkSync());
    ASSERT_TRUE(boxes_.empty()) << boxes_[0].text.toStdString();

    // What the engine itself says when asked directly.
    std::string reason;
    // Bypasses the switch, so the refusal arrives as an exception and adds nothing to boxes_.
    try {
        engine_->enableChaseMidiSync();
    } catch (const RealTimeEngineException& problem) {
        reason = problem.what();
    }
    // Empty if nothing was thrown, and the text comparison below would then prove little.
    ASSERT_FALSE(reason.empty());

    EXPECT_FALSE(activateChaseMidiSync());
    EXPECT_FALSE(engine_->chaseMidiSyncIsActive());
    // The refused MIDI chase must leave the network chase running.
    EXPECT_TRUE(engine_->chaseNetworkSyncIsActive());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text,
              QStringLiteral("A problem was encountered while activating the chase MIDI sync device:\r\n") +
                  QString::fromStdString(reason));

    EXPECT_TRUE(deactivateChaseNetworkSync());
    EXPECT_FALSE(engine_->chaseNetworkSyncIsActive());
    // Still the one box from the refusal: switching off asked nothing.
    EXPECT_EQ(boxes_.size(), 1u);
}

} // namespace

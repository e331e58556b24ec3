// Play and "Auto play" in the open dialog, heard for real: the engine runs on
// a private JACK server (dummy backend) with the preview on its first two
// outputs, and jack_rec records them for a comparison with the file sox made.

#include "SoundfileDialogTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/SoxPeer.h"
#include "Portable/Application/EngineTestSupport.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Support/ChildProcess.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace enginetest {
namespace {

using namespace soundfiledialogtest;

// Adds a running JACK server, preview settings and the sound-file engine to the engine fixture.
// The order in SetUp matters: server and settings first, then the engine that uses them.
class SoundfileDialogLiveTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        files_ = makeTemporaryFolder("velmora-dialog-live");
        ASSERT_FALSE(files_.empty());
        SoundfileEngine::initialise();
        ASSERT_TRUE(server_->start());
        // The same rate as the files made by makeWithSox, so a recording can be compared with its
        // source sample by sample.
        ASSERT_TRUE(storeJackSettings(48000.0));
        Win32Registry jack;
        ASSERT_TRUE(jack.openKey("\\Software\\Orvendel\\Velmora\\2.0\\Audio Settings\\ASIO", true));
        jack.writeString("SoundfilePreviewDevice_0", "system");
        writeRegistryInt(jack, "SoundfilePreviewLeftChannel_0", 0);
        writeRegistryInt(jack, "SoundfilePreviewRightChannel_0", 1);
        // Comes after the last write and before makeEngine, so that the engine starts from the
        // values just stored.
        forgetLoadedSettings();
        makeEngine();
        applyMidi(noDevices);
    }

    void TearDown() override
    {
        // Taken down from the user inwards: the dialog, then the preview and audio, then both
        // engines, and the files once nothing plays them. googletest runs TearDown even when an
        // assertion ended SetUp early, hence the checks for an engine that was never made.
        dialog_.reset();
        if (engine_ != nullptr) {
            engine_->stopSoundfilePreview();
            engine_->stopAudio();
        }
        destroyEngine();
        if (SoundfileEngine::isInitialised())
            SoundfileEngine::terminate();
        std::filesystem::remove_all(files_);
        EngineFixture::TearDown();
    }

    // Writes a two-channel, 16 bit file without dither. The sources text names one generator for
    // each channel and stays unquoted, because its words must reach sox as separate arguments.
    std::string makeWithSox(const std::string& name, const std::string& seconds, const std::string& sources)
    {
        const std::string file = files_ + "/" + name;
        runPeerCommand("sox -D -r 48000 -c 2 -b 16 -n " + shellQuoted(file) + " synth " + seconds + " " +
                       sources + " gain -3");
        return file;
    }

    void openDialog()
    {
        VLWin32SoundfileDialog::Request request;
        request.initialPath =
            PortableFilePath(files_, PortableFilePath::NATIVE_PATH | PortableFilePath::FOLDER);
        dialog_ = std::make_unique<VLWin32SoundfileDialog>(request);
        dialog_->show();
        QApplication::processEvents();
    }

    // The main window's fast update and the toolkit's events, until
    // condition holds; false after a minute.
    bool serviceUntil(const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            // The deadline is looked at after the condition, so a condition that has come true
            // counts even if the minute is over.
            if (std::chrono::steady_clock::now() > end)
                return false;
            engine_->serviceWhileAudioInactive();
            SoundfileEngine::guiPort().receiveReturned();
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Asks the engine instead of the button, so the tests can check that the two agree.
    bool previewing() { return engine_->streamController().soundfilePreviewIsActive(); }

    std::string files_;
    std::unique_ptr<VLWin32SoundfileDialog> dialog_;
};

TEST_F(SoundfileDialogLiveTest, PlayButtonPlaysTheSelectedFile)
{
    // Four seconds leave room for the recorder to start and still take its two seconds while the
    // file plays. White noise, unlike a steady tone, lines up with a copy of itself at one offset
    // only.
    const std::string file = makeWithSox("noise.wav", "4", "whitenoise sine 440");
    openDialog();
    typeName(*dialog_, QStringLiteral("noise.wav"));
    ASSERT_TRUE(dialog_->playButton()->isEnabled())
        << dialog_->formatDescriptionLabel()->text().toStdString() << " " << std::filesystem::exists(file)
        << " " << dialog_->directory().absolutePath().toStdString();
    QTest::mouseClick(dialog_->playButton(), Qt::LeftButton);
    EXPECT_EQ(dialog_->playButton()->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(previewing());

    const std::string recording = files_ + "/recording.wav";
    testsupport::ChildProcess recorder;
    // Records the engine's two output ports for two seconds and then exits by itself, which is
    // what the wait below relies on.
    ASSERT_TRUE(recorder.start({"/usr/bin/jack_rec", "-f", recording, "-d", "2", "-b", "32", "-B", "262144",
                                "PortAudio:out_0", "PortAudio:out_1"}));
    // The test keeps serving the engine and the dialog while the recorder runs, as it would block
    // both by simply waiting for the process.
    ASSERT_TRUE(serviceUntil([&] { return !recorder.isRunning(); })) << recorder.output();
    const std::string lines = testsupport::runPythonPeer(
        "'" + testsupport::testSourceFile("Portable/Application", "preview_check.py") + "' '" + file + "' '" +
            recording + "'",
        {"numpy"});
    ASSERT_NE(lines.rfind("none", 0), 0U) << "the file was not heard: " << lines;
    const std::vector<double> numbers = testsupport::numberLines(lines);
    // Two of the numbers are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(numbers.size(), 5U) << lines;
    EXPECT_GT(numbers[1], 10000.0) << lines;
    EXPECT_LT(numbers[2], 1e-6) << lines;

    // Stop ends the preview.
    QTest::mouseClick(dialog_->playButton(), Qt::LeftButton);
    EXPECT_EQ(dialog_->playButton()->text(), QStringLiteral("Play"));
    EXPECT_FALSE(previewing());
}

TEST_F(SoundfileDialogLiveTest, AutoPlaySkipsTheFirstSelectionOnly)
{
    makeWithSox("first.wav", "2", "sine 300 sine 300");
    makeWithSox("second.wav", "2", "sine 500 sine 500");
    // Stored before the dialog exists, since its check box must come up ticked.
    storeDialogInt("AutoPlay", 1);
    openDialog();
    ASSERT_TRUE(dialog_->autoPlayBox()->isChecked());
    // The selection the dialog makes as it opens.
    dialog_->selectionChanged(QString::fromStdString(files_ + "/first.wav"));
    EXPECT_EQ(dialog_->playButton()->text(), QStringLiteral("Play"));
    EXPECT_FALSE(previewing());

    // This is the second selection, and typing the name is enough to start the preview; nothing
    // presses the button.
    typeName(*dialog_, QStringLiteral("second.wav"));
    EXPECT_EQ(dialog_->playButton()->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(previewing());

    // A file played to its end brings the button back.
    makeWithSox("short.wav", "0.2", "sine 700 sine 700");
    typeName(*dialog_, QStringLiteral("short.wav"));
    EXPECT_EQ(dialog_->playButton()->text(), QStringLiteral("Stop"));
    // The end of the file reaches the button through the engine service and the returned messages,
    // so the test has to keep serving until the text changes.
    EXPECT_TRUE(serviceUntil([&] { return dialog_->playButton()->text() == QStringLiteral("Play"); }));
    EXPECT_FALSE(previewing());
}

} // namespace
} // namespace enginetest

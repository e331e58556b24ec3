// The sound input's editor while the program's engine runs on a private JACK
// server (dummy backend). The stream's reopenings are counted from outside,
// by jack_evmon: a reopened stream unregisters its ports and registers them
// again. Opening the editor must reopen nothing (no drop-out); switching
// from the input file back to the device, which needs the input channels,
// reopens the stream once.

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/LiveEngineSupport.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/Foundation/Factory.h"
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"
#include "Support/PrivateJackServer.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SoundInOnJack : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        server_ = std::make_unique<testsupport::PrivateJackServer>();
        ASSERT_TRUE(server_->start());
        ASSERT_TRUE(enginetest::storeJackSettings(48000.0));
        forgetLoadedSettings();
        VelmoraApplication::create();
        engine_ = RealTimeEngine::instance();
        VLPatch& patch = VLDocument::singleton()->patch();
        soundIn_ = dynamic_cast<SoundInSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("SoundIn")));
        SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        ASSERT_TRUE(soundIn_ != nullptr && out != nullptr);
        patch.connectAudio(soundIn_, 0, out, 0);
        patch.connectAudio(soundIn_, 1, out, 1);
    }
    void TearDown() override
    {
        stopWatching();
        if (engine_ != nullptr && engine_->audioIsActive())
            engine_->stopAudio();
        frame_.reset();
        delete VelmoraApplication::instance();
        server_.reset();
        SettingsFolderFixture::TearDown();
    }

    void startWatching()
    {
        evmon_.setProcessChannelMode(QProcess::MergedChannels);
        // Line-buffered, so that each event arrives as it happens.
        evmon_.start(QStringLiteral("/usr/bin/stdbuf"), {QStringLiteral("-oL"), QStringLiteral("/usr/bin/jack_evmon")});
        ASSERT_TRUE(evmon_.waitForStarted(10000));
        // It listens once it reports another client coming and going.
        ASSERT_TRUE(waitFor(
            [this] {
                QProcess::execute(QStringLiteral("/usr/bin/timeout"),
                                  {QStringLiteral("10"), QStringLiteral("/usr/bin/jack_lsp")});
                events_ += evmon_.readAll();
                return events_.contains("Client");
            },
            20000))
            << events_.toStdString();
        pump(100);
        events_.clear();
    }
    void stopWatching()
    {
        if (evmon_.state() != QProcess::NotRunning) {
            evmon_.kill();
            evmon_.waitForFinished(5000);
        }
    }
    bool waitFor(const std::function<bool()>& done, int ms)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done()) {
            if (elapsed.elapsed() > ms)
                return false;
            QTest::qWait(20);
            events_ += evmon_.readAll();
        }
        return true;
    }
    // Ports unregistered since the watch began: a reopened stream gives up
    // every port it had.
    int unregistrations()
    {
        events_ += evmon_.readAll();
        return static_cast<int>(events_.count("unregistered"));
    }
    void pump(int ms)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            if (form_ != nullptr)
                form_->updateUi();
            QTest::qWait(20);
            events_ += evmon_.readAll();
        }
    }

    std::unique_ptr<testsupport::PrivateJackServer> server_;
    RealTimeEngine* engine_ = nullptr;
    SoundInSP* soundIn_ = nullptr;
    std::unique_ptr<QWidget> frame_;
    SoundInForm* form_ = nullptr;
    QProcess evmon_;
    QByteArray events_;
};

TEST_F(SoundInOnJack, OpeningTheEditorReopensNothingAndTheInputChoiceReopensOnce)
{
    soundIn_->useAdc_.setValue(false);
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    startWatching();
    pump(300);
    ASSERT_EQ(unregistrations(), 0) << events_.toStdString();

    frame_ = std::make_unique<QWidget>();
    form_ = dynamic_cast<SoundInForm*>(
        Factory<VLContraptionEditorContentWidget>::builderNamed("SoundIn")->constructor->create(
            frame_.get(), VLDocument::singleton()->contraptionViews().viewOf(soundIn_)));
    ASSERT_NE(form_, nullptr);
    form_->ensurePolished();
    form_->adjustSize();
    frame_->resize(form_->size());
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
    pump(500);
    EXPECT_EQ(unregistrations(), 0) << "opening the editor reopened the stream: " << events_.toStdString();
    EXPECT_TRUE(engine_->audioIsActive());

    // Back to the device: the input channels are needed now.
    ASSERT_TRUE(form_->pi_UseADC->isChecked());
    form_->pi_UseADC->click();
    ASSERT_TRUE(soundIn_->useAdc_.value());
    ASSERT_TRUE(waitFor([this] { return unregistrations() > 0; }, 10000)) << events_.toStdString();
    pump(500);
    const int once = unregistrations();
    pump(500);
    EXPECT_EQ(unregistrations(), once) << "the stream reopened again";
    EXPECT_TRUE(engine_->audioIsActive());
    engine_->stopAudio();
}

} // namespace

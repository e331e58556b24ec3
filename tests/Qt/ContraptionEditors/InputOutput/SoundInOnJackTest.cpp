// The sound input's editor while the program's engine runs on a private JACK
// server (dummy backend). The stream's reopenings are counted from outside,
// by jack_evmon: a reopened stream unregisters its ports and registers them
// again. Opening the editor must reopen nothing (no drop-out); switching
// from the input file back to the device, which needs the input channels,
// reopens the stream once.

#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"
#include "Qt/ContraptionEditors/LiveEditorFixture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

class SoundInOnJack : public editortest::LiveEditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveEditorFixture::SetUp());
        VLPatch& patch = document_->patch();
        soundIn_ = dynamic_cast<SoundInSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("SoundIn")));
        SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        ASSERT_TRUE(soundIn_ != nullptr && out != nullptr);
        patch.connectAudio(soundIn_, 0, out, 0);
        patch.connectAudio(soundIn_, 1, out, 1);
    }
    void TearDown() override
    {
        stopWatching();
        LiveEditorFixture::TearDown();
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
    // Refreshes the editor, once open, while the watch's events come in.
    void pump(int ms)
    {
        LiveEditorFixture::pump(ms, [this] {
            events_ += evmon_.readAll();
            return false;
        });
    }

    SoundInSP* soundIn_ = nullptr;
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

    form_ = open<SoundInForm>(soundIn_, "SoundIn");
    ASSERT_NE(form_, nullptr);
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

// The live looper played from its editor while the program's engine runs on
// a private JACK server (dummy backend): a noise generator feeds the looper,
// whose first two tracks go to the program's outputs. The buttons record
// track 1, chain track 2 and stop the chain on the second cycle of track 1;
// the editor follows (glyphs, lengths, turning rings), and jack_rec hears
// each track repeat with its own length (numpy's autocorrelation).

#include "Portable/Application/VLPatch.h"
#include "Portable/Contraptions/Loopers/LiveLooperSP.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "Qt/ContraptionEditors/LiveEditorFixture.h"
#include "Qt/ContraptionEditors/Loopers/LiveLooperForm.h"
#include "Qt/ContraptionEditors/Loopers/LoopLocationIndicatorWidget.h"
#include "Qt/VLQtThemedIcons.h"
#include "Support/LiveSoundChecks.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class LiveLooperOnJack : public editortest::LiveEditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveEditorFixture::SetUp());
        VLPatch& patch = document_->patch();
        auto* noise =
            dynamic_cast<TestGenSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen")));
        looper_ = dynamic_cast<LiveLooperSP*>(
            patch.createContraption(Factory<SignalProcessor>::indexOf("LiveLooper")));
        SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        ASSERT_TRUE(noise != nullptr && looper_ != nullptr && out != nullptr);
        noise->waveform_.setValue(0);
        noise->amplitude_.setValue(0.5);
        patch.connectAudio(noise, 0, looper_, 0);
        patch.connectAudio(looper_, 0, out, 0);
        patch.connectAudio(looper_, 1, out, 1);
        form_ = open<LiveLooperForm>(looper_, "LiveLooper");
        ASSERT_NE(form_, nullptr);
    }

    template <class W>
    W* child(const QString& name)
    {
        W* widget = form_->findChild<W*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void click(const char* name)
    {
        auto* button = child<QAbstractButton>(QString::fromLatin1(name));
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QImage status(int track)
    {
        return child<QLabel>(QStringLiteral("track%1StatusLabel").arg(track))->pixmap().toImage();
    }
    static QImage glyph(const char* name)
    {
        const QByteArray path = QByteArray(":/images/Looper_TrackStateGlyph_") + name + ".png";
        return themedIcon(path.constData(), nullptr, true)
            .pixmap(16, 16, QIcon::Normal, QIcon::Off)
            .toImage();
    }
    int state(int track) const { return looper_->trackState_[track - 1].value(); }

    std::vector<double> recordAndMeasure(int seconds, int32_t length)
    {
        const std::string file = folder_ + "/loops.wav";
        EXPECT_EQ(testsupport::recordProgramOutputs(file, seconds, 32), 0);
        return testsupport::numpyPeerNumbers("Qt/ContraptionEditors/Loopers", "loop_period.py",
                                             {file, std::to_string(length)});
    }

    LiveLooperSP* looper_ = nullptr;
    LiveLooperForm* form_ = nullptr;
};

TEST_F(LiveLooperOnJack, TracksRecordedFromTheEditorRepeatWithTheirLengths)
{
    initialiseImageResources();
    engine_->startAudio();
    ASSERT_TRUE(engine_->audioIsActive());
    pump(100);
    EXPECT_TRUE(child<QLabel>("track1StatusLabel")->pixmap().toImage() == glyph("recordnext"));

    click("p_RecordMonitor");
    click("m_RecordActive");
    ASSERT_TRUE(pump(2000, [&] { return state(1) == 1; }));
    EXPECT_EQ(status(1), glyph("recording"));
    EXPECT_EQ(child<QAbstractButton>("m_RecordActive")->text(), QStringLiteral("Stop"));
    pump(400);
    click("p_AdvanceToNextTrack");
    ASSERT_TRUE(pump(2000, [&] { return state(1) == 2 && state(2) == 1; }));
    EXPECT_EQ(status(1), glyph("playing"));
    EXPECT_EQ(status(2), glyph("recording"));
    // Stop waits for the chain's next switch point: the end of track 1's
    // second cycle from track 2's start. (Both tracks fit twice into the
    // recording below, which the peer's search for a period needs.) The
    // click waits for track 1's ring to be well into its second turn, in
    // the engine's time: on a busy machine the dummy backend runs slower
    // than the clock on the wall. (A click on the very frame of the turn
    // would stop track 2 there, at track 1's length.)
    double lastLocation = looper_->trackLocation_[0].value();
    bool turned = false;
    ASSERT_TRUE(pump(4000, [&] {
        const double location = looper_->trackLocation_[0].value();
        turned = turned || location < lastLocation;
        lastLocation = location;
        return turned && location > 0.1;
    }));
    click("m_RecordActive");
    ASSERT_TRUE(pump(3000, [&] { return state(2) == 2; }));
    const int32_t l1 = looper_->trackLength_[0].value();
    const int32_t l2 = looper_->trackLength_[1].value();
    ASSERT_GT(l1, 4800);
    EXPECT_EQ(l2, 2 * l1);
    EXPECT_EQ(child<QLabel>("track1LengthLabel")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLabel>("track2LengthLabel")->text(), QStringLiteral("2"));
    EXPECT_EQ(child<QAbstractButton>("m_RecordActive")->text(), QStringLiteral("Start"));

    // The rings turn: several locations are seen within a cycle.
    std::set<float> seen;
    auto* ring = child<LoopLocationIndicatorWidget>(QStringLiteral("track1LocationIndicator"));
    pump(600, [&] {
        seen.insert(ring->location_);
        return false;
    });
    EXPECT_GE(seen.size(), 5u);
    EXPECT_FALSE(ring->empty_);

    const std::vector<double> measured = recordAndMeasure(2, l1);
    ASSERT_EQ(measured.size(), 6u);
    EXPECT_NEAR(measured[0], l1, 2) << "track 1's period";
    EXPECT_GT(measured[1], 0.9);
    EXPECT_NEAR(measured[3], l2, 2) << "track 2's period";
    EXPECT_LT(measured[4], 0.3) << "track 2 does not repeat at track 1's length";
    EXPECT_GT(measured[2], 0.05);
    EXPECT_GT(measured[5], 0.05);

    // Track 1's control stops it at the end of its cycle.
    click("m_TrackEnable_1");
    ASSERT_TRUE(pump(3000, [&] { return state(1) == 4; }));
    EXPECT_EQ(status(1), glyph("stopped"));
    const std::vector<double> stopped = recordAndMeasure(1, l1);
    ASSERT_EQ(stopped.size(), 6u);
    EXPECT_LT(stopped[2], 1e-4) << "track 1 still plays";
    EXPECT_GT(stopped[5], 0.05) << "track 2 stopped too";
    engine_->stopAudio();
}

} // namespace

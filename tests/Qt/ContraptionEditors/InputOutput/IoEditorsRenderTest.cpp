// The player's and the sound input's controls heard: the document's patch
// renders offline on the test's thread in 64-frame blocks, as an export
// renders it, while the editor is refreshed as its frame would refresh it.
// The test thread also stands for the audio thread of the disk engine: it
// runs the engine's messages before every block. The file, made by Python's
// wave module, plays 440 Hz for its first second and 880 Hz for its second,
// so where the player reads is heard.

#include "Qt/ContraptionEditors/SignalGenerators/MultiFileTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Contraptions/InputOutput/MultiFilePlayerSP.h"
#include "Portable/Contraptions/InputOutput/SoundInSP.h"
#include "Portable/PatchCore/EndpointList.h"
// Qt's "signals" keyword would rewrite a parameter name of the schedule.
#pragma push_macro("signals")
#undef signals
#include "Portable/PatchCore/SequentialGraphEvaluationSchedule.h"
#pragma pop_macro("signals")
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

#include <cmath>
#include <memory>

namespace multifiletest {
namespace {

constexpr int32_t kBlock = 64;

class RenderTest : public MultiFileFixture
{
protected:
    void SetUp() override
    {
        MultiFileFixture::SetUp();
        SoundfileEngine::audioContext().claim();
        SoundInForm::setStreamRefreshHook([](QWidget*) {});
    }
    void TearDown() override
    {
        frame_.reset();
        SoundInForm::setStreamRefreshHook({});
        MultiFileFixture::TearDown();
    }

    // The contraption of type with its first two outlets on the sound
    // output, and its editor.
    template <class Form>
    Form* build(const char* type)
    {
        contraption_ = &make(type);
        SignalProcessor& out = make("SoundOut");
        document_->patch().connectAudio(contraption_, 0, &out, 0);
        document_->patch().connectAudio(contraption_, 1, &out, 1);
        rate_ = document_->patch().sampleRate();
        frame_ = std::make_unique<QWidget>();
        editor_ = Factory<VLContraptionEditorContentWidget>::builderNamed(type)->constructor->create(
            frame_.get(), document_->contraptionViews().viewOf(contraption_));
        editor_->ensurePolished();
        editor_->adjustSize();
        frame_->resize(editor_->size());
        frame_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
        editor_->updateUi();
        return dynamic_cast<Form*>(editor_);
    }
    // 440 Hz for a second, then 880 Hz for a second, mono 16-bit.
    std::string twoTones()
    {
        const std::string path = files_ + "/two-tones.wav";
        const std::string script =
            "import wave,math,struct\n"
            "r=" + std::to_string(static_cast<int>(rate_)) + "\n"
            "w=wave.open('" + path + "','wb')\nw.setnchannels(1)\nw.setsampwidth(2)\nw.setframerate(r)\n"
            "w.writeframes(b''.join(struct.pack('<h',int(16000*math.sin(2*math.pi*(440 if i<r else 880)*i/r)))"
            " for i in range(2*r)))\nw.close()\n";
        FILE* f = std::fopen((path + ".py").c_str(), "w");
        std::fputs(script.c_str(), f);
        std::fclose(f);
        EXPECT_EQ(std::system(("/usr/bin/python3 '" + path + ".py'").c_str()), 0);
        return path;
    }

    void render(double seconds)
    {
        VLPatch& patch = document_->patch();
        EndpointSignalList endpoints;
        const int64_t frames = static_cast<int64_t>(seconds * rate_);
        for (int64_t done = 0; done < frames; done += kBlock) {
            SoundfileEngine::audioContext().executeAll();
            SoundfileEngine::guiPort().receiveReturned();
            patch.lockPatch();
            patch.prepareBlock(false);
            patch.evaluate(kBlock);
            endpoints.clear();
            if (const SequentialGraphEvaluationSchedule* schedule = patch.rtEvaluationSchedule())
                schedule->collectOutputEndpointSignalPtrs(endpoints);
            const float* channel = nullptr;
            for (int32_t i = 0; i < endpoints.size(); ++i) {
                const auto& entry = endpoints.at(i);
                if (entry.value != nullptr && *entry.value != nullptr && entry.index == 0)
                    channel = *entry.value;
            }
            for (int32_t k = 0; k < kBlock; ++k)
                out_.push_back(channel != nullptr ? channel[k] : 0.0f);
            patch.finishBlock();
            patch.unlockPatch();
            if (++blocks_ % 15 == 0) {
                editor_->updateUi();
                QApplication::processEvents();
            }
        }
        editor_->updateUi();
        QApplication::processEvents();
    }
    // Renders until the last 20 ms sound, at most seconds; whether they do.
    bool renderUntilSound(double seconds)
    {
        for (double t = 0.0; t < seconds; t += 0.02) {
            render(0.02);
            if (rms(0.02) > 0.1)
                return true;
            QTest::qWait(1); // the disk thread's turn
        }
        return false;
    }
    double rms(double seconds) const
    {
        const auto n = std::min<size_t>(out_.size(), static_cast<size_t>(seconds * rate_));
        double sum = 0.0;
        for (size_t i = out_.size() - n; i < out_.size(); ++i)
            sum += double(out_[i]) * out_[i];
        return n == 0 ? 0.0 : std::sqrt(sum / double(n));
    }
    // The frequency of the last seconds rendered, from their zero crossings.
    double frequency(double seconds) const
    {
        const auto n = std::min<size_t>(out_.size(), static_cast<size_t>(seconds * rate_));
        int crossings = 0;
        for (size_t i = out_.size() - n + 1; i < out_.size(); ++i)
            if ((out_[i - 1] < 0.0f) != (out_[i] < 0.0f))
                ++crossings;
        return crossings / 2.0 / seconds;
    }
    void typeInto(const char* name, const char* text)
    {
        auto* edit = editor_->findChild<VLNumberEdit*>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->lineEdit()->selectAll();
        QTest::keyClick(edit->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(edit->lineEdit(), QString::fromLatin1(text));
        QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
    }

    SignalProcessor* contraption_ = nullptr;
    double rate_ = 44100.0;
    std::unique_ptr<QWidget> frame_;
    VLContraptionEditorContentWidget* editor_ = nullptr;
    std::vector<float> out_;
    int64_t blocks_ = 0;
};

class PlayerRender : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        form_ = build<MultiFilePlayerForm>("4FilePlayer");
        ASSERT_NE(form_, nullptr);
        player_ = dynamic_cast<MultiFilePlayerSP*>(contraption_);
        storeSoundfileProperty(*player_, player_->fileProperty(0), identified(twoTones()));
        editor_->updateUi();
    }
    void play()
    {
        ASSERT_TRUE(form_->p_Active->isEnabled());
        form_->p_Active->click();
        ASSERT_TRUE(renderUntilSound(5.0));
    }

    MultiFilePlayerForm* form_ = nullptr;
    MultiFilePlayerSP* player_ = nullptr;
};

TEST_F(PlayerRender, PlayStartsTheFileAndTheSliderSeeksInIt)
{
    render(0.2);
    EXPECT_LT(rms(0.2), 1e-4);
    play();
    EXPECT_TRUE(player_->active_.value());
    render(0.2);
    EXPECT_NEAR(frequency(0.2), 440.0, 15.0);
    // The slider at three quarters of the two seconds: the second tone.
    form_->locationSlider->setSliderDown(true);
    form_->locationSlider->setSliderPosition(7500);
    form_->locationSlider->setSliderDown(false);
    EXPECT_DOUBLE_EQ(player_->location_.value(), 1500.0);
    // A seek is silent until the data at the new place has come.
    ASSERT_TRUE(renderUntilSound(5.0));
    render(0.2);
    EXPECT_NEAR(frequency(0.2), 880.0, 15.0);
    // Play again stops it.
    form_->p_Active->click();
    render(0.3);
    EXPECT_LT(rms(0.2), 1e-4);
}

TEST_F(PlayerRender, LoopAndItsDelayPlayTheFileAgain)
{
    play();
    render(2.3);
    EXPECT_LT(rms(0.2), 1e-4) << "without Loop the file ends";

    form_->p_Loop->click();
    EXPECT_TRUE(player_->loop_.value());
    form_->p_Active->click();
    if (!player_->active_.value())
        form_->p_Active->click();
    ASSERT_TRUE(renderUntilSound(5.0));
    render(2.3);
    EXPECT_GT(rms(0.2), 0.1) << "with Loop the file plays again";

    typeInto("pm_LoopDelay", "1");
    EXPECT_DOUBLE_EQ(player_->loopDelay_.value(), 1000.0);
    // Somewhere in the next pass's end the pause comes: a silent half
    // second within the next two and a half.
    bool silentStretch = false;
    for (int i = 0; i < 25 && !silentStretch; ++i) {
        render(0.1);
        silentStretch = out_.size() > static_cast<size_t>(0.4 * rate_) && rms(0.4) < 1e-4;
    }
    EXPECT_TRUE(silentStretch) << "the delay pauses between passes";
}

TEST_F(PlayerRender, AutoRewindStartsEveryPlayFromTheBeginning)
{
    play();
    render(1.3);
    EXPECT_NEAR(frequency(0.2), 880.0, 15.0);
    form_->p_Active->click();
    render(0.1);
    play();
    render(0.1);
    EXPECT_NEAR(frequency(0.1), 880.0, 20.0) << "without Auto Rewind play goes on where it stopped";

    form_->p_AutoRewind->click();
    EXPECT_TRUE(player_->autoRewind_.value());
    form_->p_Active->click();
    render(0.1);
    play();
    render(0.1);
    EXPECT_NEAR(frequency(0.1), 440.0, 20.0) << "with Auto Rewind play starts again";
}

TEST_F(RenderTest, TheSoundInputPlaysItsFileOnlyWhenUsed)
{
    auto* form = build<SoundInForm>("SoundIn");
    ASSERT_NE(form, nullptr);
    auto* soundIn = dynamic_cast<SoundInSP*>(contraption_);
    soundIn->useAdc_.setValue(true);
    storeSoundfileProperty(*soundIn, soundIn->file_, identified(twoTones()));
    editor_->updateUi();
    render(0.2);
    EXPECT_LT(rms(0.2), 1e-4) << "offline the device input is silent";
    form->pi_UseADC->click();
    EXPECT_FALSE(soundIn->useAdc_.value());
    editor_->updateUi();
    ASSERT_TRUE(form->p_Active->isEnabled());
    form->p_Active->click();
    ASSERT_TRUE(renderUntilSound(5.0));
    render(0.2);
    EXPECT_NEAR(frequency(0.2), 440.0, 15.0);
    // Back to the device input the form stops the file (offline nothing
    // writes the device's channels, so there is nothing to hear then).
    form->pi_UseADC->click();
    EXPECT_TRUE(soundIn->useAdc_.value());
    editor_->updateUi();
    EXPECT_FALSE(soundIn->active_.value());
    EXPECT_FALSE(form->p_Active->isChecked());
}

} // namespace
} // namespace multifiletest

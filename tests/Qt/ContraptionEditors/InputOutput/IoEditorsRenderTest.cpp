// The player's and the sound input's controls heard: the document's patch
// renders offline on the test's thread in 64-frame blocks, as an export
// renders it, while the editor is refreshed as its frame would refresh it.
// The test thread also stands for the audio thread of the disk engine: it
// runs the engine's messages before every block. The file, made by Python's
// wave module, plays 440 Hz for its first second and 880 Hz for its second,
// so where the player reads is heard. Every size of player plays it from its
// last row, whose open and close buttons are pressed too (the open button's
// dialog answered as a person answers it).
//
// The seven recorders' controls are judged by what they write: test tones
// at the inlets (440 Hz on the even ones, 880 Hz on the odd ones) are
// recorded into files made at the render's rate, which Python's wave module
// reads back once the streams are freed. A replaced file switches the
// recorder's controls off in the recorder's next block (one file a block),
// so every scenario renders a block per slot after storing its files before
// it presses anything.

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
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileRecorderForm.h"
#include "Portable/Contraptions/InputOutput/MultiFileRecorderSP.h"
#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "DiskIO/SampleFormat.h"
#include "DiskIO/WaveSoundfileFormat.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"

#include <QtCore/QElapsedTimer>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>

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

    // The contraption of type with two outlets on the sound output, the
    // heard one (the last for -1) on its first channel, and its editor.
    template <class Form>
    Form* build(const char* type, int32_t heardOutlet = 0)
    {
        contraption_ = &make(type);
        SignalProcessor& out = make("SoundOut");
        const int32_t outlets = contraption_->audioOutletCount();
        const int32_t heard = heardOutlet < 0 ? outlets - 1 : heardOutlet;
        document_->patch().connectAudio(contraption_, heard, &out, 0);
        document_->patch().connectAudio(contraption_, heard + 1 < outlets ? heard + 1 : 0, &out, 1);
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
        if (std::filesystem::exists(path))
            return path;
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

const char* const kPlayers[] = {"4FilePlayer", "6FilePlayer", "8FilePlayer", "10FilePlayer",
                                "16FilePlayer", "24FilePlayer", "32FilePlayer"};

// Each size of player, its file in its last row and that row's outlet heard,
// so that every size's far end is played.
class PlayerRender : public RenderTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        form_ = build<MultiFilePlayerForm>(GetParam(), -1);
        ASSERT_NE(form_, nullptr);
        player_ = dynamic_cast<MultiFilePlayerSP*>(contraption_);
        ASSERT_NE(player_, nullptr);
        row_ = player_->fileCount() - 1;
        ASSERT_EQ(row_, contraption_->audioOutletCount() - 1);
    }
    void TearDown() override
    {
        setSoundfileDialogRunner({});
        RenderTest::TearDown();
    }
    void storeFile() { storeSoundfileProperty(*player_, player_->fileProperty(row_), identified(twoTones())); }
    void play()
    {
        editor_->updateUi();
        ASSERT_TRUE(form_->p_Active->isEnabled());
        form_->p_Active->click();
        ASSERT_TRUE(renderUntilSound(5.0));
    }
    // The open (0) or close (1) button of the file's row, scrolled into view
    // as a person would have to.
    QToolButton* fileButton(int which)
    {
        form_->filesTable->scrollToRow(row_);
        QApplication::processEvents();
        MultiFilePlayerRecorderTableView* table = form_->filesTable;
        EXPECT_GE(row_, table->beginAllocatedRows());
        EXPECT_LT(row_, table->endAllocatedRows()) << "the row holds no buttons";
        const auto& widgets = table->columnInfo(0).widgets_;
        const auto entry = static_cast<size_t>(row_ * 2 + which);
        return entry < widgets.size() ? qobject_cast<QToolButton*>(widgets[entry]) : nullptr;
    }

    MultiFilePlayerForm* form_ = nullptr;
    MultiFilePlayerSP* player_ = nullptr;
    int32_t row_ = 0;
};

TEST_P(PlayerRender, PlayStartsTheFileAndTheSliderSeeksInIt)
{
    storeFile();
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

TEST_P(PlayerRender, LoopAndItsDelayPlayTheFileAgain)
{
    storeFile();
    play();
    render(2.3);
    EXPECT_LT(rms(0.2), 1e-4) << "without Loop the file ends";

    form_->p_Loop->click();
    EXPECT_TRUE(player_->loop_.value());
    form_->p_Active->click();
    if (!player_->active_.value())
        form_->p_Active->click();
    ASSERT_TRUE(renderUntilSound(5.0));
    // Past the file's end. The render runs faster than real time, and on a
    // loaded machine the next pass's data can come later than it asks for
    // it, so the sound is waited for; without Loop it never comes.
    render(2.1);
    EXPECT_TRUE(renderUntilSound(5.0)) << "with Loop the file plays again";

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

TEST_P(PlayerRender, AutoRewindStartsEveryPlayFromTheBeginning)
{
    storeFile();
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

// The open button's dialog, answered as a person answers it (the name typed
// and accepted, or cancelled), puts the file into the row's slot, which then
// plays at the row's outlet.
TEST_P(PlayerRender, TheOpenButtonPutsTheChosenFileWherePlayPlaysIt)
{
    const std::string path = twoTones();
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        setSoundfileDialogRunner([&](QDialog& dialog) {
            auto& fileDialog = static_cast<QFileDialog&>(dialog);
            dialog.show();
            QApplication::processEvents();
            auto* name = fileDialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            EXPECT_NE(name, nullptr);
            if (name == nullptr || !accept)
                return int(QDialog::Rejected);
            name->setFocus();
            name->selectAll();
            QTest::keyClick(name, Qt::Key_Delete);
            QTest::keyClicks(name, QString::fromStdString(path));
            dialog.accept();
            const int result = dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
            dialog.hide();
            return result;
        });
        const int32_t before = player_->fileProperty(row_).changeCounter();
        QToolButton* open = fileButton(0);
        ASSERT_NE(open, nullptr);
        open->click();
        EXPECT_EQ(player_->fileProperty(row_).changeCounter() != before, accept);
        if (!accept) {
            editor_->updateUi();
            EXPECT_FALSE(form_->p_Active->isEnabled()) << "nothing to play";
            render(0.2);
            EXPECT_LT(rms(0.2), 1e-4);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] {
            editor_->updateUi();
            return form_->p_Active->isEnabled();
        }));
        play();
        render(0.2);
        EXPECT_NEAR(frequency(0.2), 440.0, 15.0);
    }
}

// The close button empties the row's slot while it plays: the file that
// played on without it is silent after it.
TEST_P(PlayerRender, TheCloseButtonSilencesThePlayingFile)
{
    storeFile();
    play();
    render(0.5);
    EXPECT_GT(rms(0.2), 0.1) << "the file plays on";
    const int32_t before = player_->fileProperty(row_).changeCounter();
    QToolButton* close = fileButton(1);
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(close->isEnabled());
    close->click();
    EXPECT_NE(player_->fileProperty(row_).changeCounter(), before);
    EXPECT_TRUE(propertySoundfile(player_->fileProperty(row_)).isNull());
    render(0.3);
    EXPECT_LT(rms(0.2), 1e-4) << "the closed file is no longer heard";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlayerRender, ::testing::ValuesIn(kPlayers));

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

// ---- The recorders -----------------------------------------------------------

const char* const kRecorders[] = {"4FileRecorder", "6FileRecorder", "8FileRecorder", "10FileRecorder",
                                  "16FileRecorder", "24FileRecorder", "32FileRecorder"};

// A file as Python's wave module reads it back; frames -1 when there is no
// file.
struct Take
{
    int frames = -1;
    int channels = 0;
    // Each channel's frequency over its first and its last tenth of a second,
    // from zero crossings.
    std::vector<double> firstHz;
    std::vector<double> lastHz;
};

// What a scenario left: the takes of its files, and the frequency heard at
// the sound output over its last tenth of a second.
struct Outcome
{
    std::vector<Take> takes;
    double heardHz = 0.0;
};

class RecorderRender : public RenderTest
{
public:
    // Run by the table's rows, twice each.
    void SetUp() override { RenderTest::SetUp(); }
    void TearDown() override
    {
        soundfiles_.clear();
        RenderTest::TearDown();
    }
    void TestBody() override {}
    using RenderTest::boxes_;
    using RenderTest::contraption_;
    using RenderTest::editor_;
    using RenderTest::frequency;
    using RenderTest::identified;
    using RenderTest::rate_;
    using RenderTest::render;
    using RenderTest::renderUntilSound;
    using RenderTest::twoTones;
    using RenderTest::typeInto;

    void buildRecorder(const char* type)
    {
        form_ = build<MultiFileRecorderForm>(type);
        ASSERT_NE(form_, nullptr);
        recorder_ = dynamic_cast<MultiFileRecorderSP*>(contraption_);
        ASSERT_NE(recorder_, nullptr);
        for (double hz : {440.0, 880.0}) {
            auto* tone = dynamic_cast<TestGenSP*>(&make("TestGen"));
            ASSERT_NE(tone, nullptr);
            tone->waveform_.setValue(TestGenSP::sine);
            tone->frequency_.setValue(hz);
            tone->amplitude_.setValue(0.5);
            tones_.push_back(tone);
        }
        for (int32_t i = 0; i < recorder_->channelCount(); ++i)
            document_->patch().connectAudio(tones_[size_t(i % 2)], 0, contraption_, i);
    }
    // A new file of channels for slot k, made at the render's rate and not
    // yet on disk.
    std::string newTarget(int32_t k, int channels)
    {
        const std::string path = files_ + "/take" + std::to_string(k + 1) + ".wav";
        const Soundfile created = SoundfileEngine::soundfilePool().createSoundfile(
            native(path), rate_, channels, sfInt16, WaveSoundfileFormat::instance());
        storeSoundfileProperty(*recorder_, recorder_->fileProperty(k), created);
        paths_.push_back(path);
        soundfiles_.push_back(created);
        return path;
    }
    // An existing file made by sox for slot k.
    std::string existing(int32_t k, double seconds, int hz)
    {
        const std::string path = sox("take" + std::to_string(k + 1) + ".wav", int(rate_), 1, seconds, hz);
        const Soundfile file = identified(path);
        storeSoundfileProperty(*recorder_, recorder_->fileProperty(k), file);
        paths_.push_back(path);
        soundfiles_.push_back(file);
        return path;
    }
    // The recorder takes its replaced files, one a block.
    void takeFiles()
    {
        render(double(recorder_->channelCount() + 2) * kBlock / rate_);
        editor_->updateUi();
    }
    void click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->click();
    }
    // Blocks until the recorder is in state, at most 30 s: its streams come
    // from the maker thread and the disk, however long they take here.
    void renderUntilState(int32_t state)
    {
        QDeadlineTimer deadline(30000);
        while (recorder_->state_.value() != state && !deadline.hasExpired()) {
            render(double(kBlock) / rate_);
            QTest::qWait(1);
        }
    }
    // Record pressed, the recording under way once its streams have come.
    void startRecording()
    {
        click(form_->m_RecordActive);
        renderUntilState(1);
        ASSERT_EQ(recorder_->state_.value(), 1) << "the recording never began";
    }
    // Play pressed, the play-back under way and sounding once the disk
    // has delivered.
    void startPlayback()
    {
        click(form_->m_PlayActive);
        renderUntilState(3);
        ASSERT_EQ(recorder_->state_.value(), 3) << "the play-back never began";
        ASSERT_TRUE(renderUntilSound(5.0));
    }
    void stopRecording()
    {
        if (recorder_->state_.value() == 1 || recorder_->state_.value() == 2) {
            editor_->updateUi();
            click(form_->m_RecordActive);
        }
        render(0.02);
        ASSERT_EQ(recorder_->state_.value(), 0);
    }
    void chooseItem(QComboBox* combo, int index)
    {
        ASSERT_TRUE(combo->isEnabled()) << combo->objectName().toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // The recording's streams freed and their files closed, then each file
    // read back. The disk thread creates, extends and closes the files after
    // the blocks that asked for it: the files are taken once every file
    // created reads back with the length its sound file records and nothing
    // has changed for a second of blocks, so that a file still to be created
    // on a loaded machine is waited for.
    std::vector<Take> takes()
    {
        const auto look = [this] {
            render(0.01);
            SoundfileStreamHandOver::waitUntilIdle();
            std::vector<Take> all;
            bool consistent = true;
            for (size_t i = 0; i < paths_.size(); ++i) {
                all.push_back(read(paths_[i]));
                const Soundfile& file = soundfiles_[i];
                if (file.state() != Soundfile::sPendingCreation)
                    consistent = consistent && all.back().frames == int(file.frameCount());
            }
            return std::make_pair(all, consistent);
        };
        auto [previous, consistent] = look();
        QElapsedTimer unchanged;
        unchanged.start();
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
            QTest::qWait(20);
            auto [now, nowConsistent] = look();
            bool same = nowConsistent == consistent;
            for (size_t i = 0; same && i < now.size(); ++i)
                same = now[i].frames == previous[i].frames && now[i].channels == previous[i].channels;
            if (!same)
                unchanged.restart();
            previous = now;
            consistent = nowConsistent;
            if (consistent && unchanged.elapsed() >= 1000)
                break;
        }
        EXPECT_TRUE(consistent) << "the files never settled";
        return previous;
    }
    Take read(const std::string& path)
    {
        Take take;
        if (!std::filesystem::exists(path))
            return take;
        const std::string script = path + ".read.py";
        FILE* f = std::fopen(script.c_str(), "w");
        std::fputs("import sys,wave,struct\n"
                   "w=wave.open(sys.argv[1],'rb')\n"
                   "n=w.getnframes();c=w.getnchannels();r=w.getframerate()\n"
                   "d=struct.unpack('<%dh'%(n*c),w.readframes(n))\n"
                   "def hz(ch,a,b):\n"
                   "  x=[d[i*c+ch] for i in range(max(a,0),min(b,n))]\n"
                   "  k=sum(1 for i in range(1,len(x)) if (x[i-1]<0)!=(x[i]<0))\n"
                   "  return k/2.0/(len(x)/r) if len(x)>1 else 0.0\n"
                   "t=int(r/10)\n"
                   "print(n,c,' '.join('%f %f'%(hz(ch,0,t),hz(ch,n-t,n)) for ch in range(c)))\n",
                   f);
        std::fclose(f);
        FILE* pipe = ::popen(("/usr/bin/python3 '" + script + "' '" + path + "' 2>/dev/null").c_str(), "r");
        std::string text;
        char buffer[512];
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        if (pipe == nullptr || ::pclose(pipe) != 0)
            return take;
        std::istringstream in(text);
        in >> take.frames >> take.channels;
        for (int ch = 0; ch < take.channels; ++ch) {
            double first = 0.0, last = 0.0;
            in >> first >> last;
            take.firstHz.push_back(first);
            take.lastHz.push_back(last);
        }
        return take;
    }

    MultiFileRecorderForm* form_ = nullptr;
    MultiFileRecorderSP* recorder_ = nullptr;
    std::vector<TestGenSP*> tones_;
    std::vector<std::string> paths_;
    std::vector<Soundfile> soundfiles_;
};

struct RecorderRow
{
    const char* type;
    // The widget gestured, or a description of a row widget of the table.
    const char* widget;
    const char* property;
    // Runs the same in both renders but for the gesture; then the outcome.
    std::function<void(RecorderRender&, bool)> scenario;
    // Set for controls whose effect cannot be rendered offline.
    const char* why;
    // Tells the outcome without the gesture from the one with it.
    std::function<void(const Outcome&, const Outcome&)> judge;
};

std::vector<RecorderRow> recorderRows();

class RecorderGestures : public ::testing::TestWithParam<int>
{
};

TEST_P(RecorderGestures, EachControlMovesItsPropertyAndChangesWhatIsRecorded)
{
    const RecorderRow row = recorderRows()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(testing::Message() << row.type << " " << row.widget);
    Outcome outcome[2];
    int32_t moved[2] = {0, 0};
    for (int with = 0; with < 2; ++with) {
        RecorderRender run;
        run.SetUp();
        run.buildRecorder(row.type);
        Property& property = *run.contraption_->propertyTable().rep().findProperty(row.property);
        const int32_t before = property.changeCounter();
        row.scenario(run, with == 1);
        moved[with] = property.changeCounter() - before;
        // Heard before the files are waited for, which renders on.
        outcome[with].heardHz = run.frequency(0.1);
        outcome[with].takes = run.takes();
        for (const VLMessageBox::Request& box : run.boxes_)
            ADD_FAILURE() << box.text.toStdString();
        run.TearDown();
    }
    // The recorder publishes "Location" itself while it plays back, and
    // switches its requests off when a recording ends: the rows of those
    // properties check the gesture's own write where it is made.
    const std::string name = row.property;
    if (name != "Location" && name != "RecordActive" && name != "PlayActive") {
        EXPECT_GT(moved[1], moved[0]) << "the gesture did not write " << row.property;
    }
    if (row.why != nullptr) {
        RecordProperty("why", row.why);
        return;
    }
    row.judge(outcome[0], outcome[1]);
}

// The frames of a recording of seconds, give or take the blocks in which its
// start and stop are taken.
void expectFramesNear(const Take& take, double frames)
{
    EXPECT_GE(take.frames, frames - 4 * kBlock);
    EXPECT_LE(take.frames, frames + 4 * kBlock);
}

std::vector<RecorderRow> recorderRows()
{
    std::vector<RecorderRow> table;
    // Every size records its first slot's stereo file from inlets 1 and 2.
    for (const char* type : kRecorders)
        table.push_back({type, "m_RecordActive", "State",
                         [](RecorderRender& r, bool with) {
                             r.newTarget(0, 2);
                             r.takeFiles();
                             if (with) {
                                 r.startRecording();
                                 r.render(0.3);
                                 r.stopRecording();
                             } else {
                                 r.render(0.3);
                             }
                         },
                         nullptr,
                         [](const Outcome& without, const Outcome& with) {
                             EXPECT_EQ(without.takes[0].frames, -1) << "nothing was to be written";
                             const Take& take = with.takes[0];
                             ASSERT_EQ(take.channels, 2);
                             expectFramesNear(take, 0.3 * 44100.0);
                             EXPECT_NEAR(take.firstHz[0], 440.0, 15.0);
                             EXPECT_NEAR(take.firstHz[1], 880.0, 15.0);
                             EXPECT_NEAR(take.lastHz[0], 440.0, 15.0);
                             EXPECT_NEAR(take.lastHz[1], 880.0, 15.0);
                         }});
    // Record pressed while recording stops it.
    table.push_back({"8FileRecorder", "m_RecordActive", "RecordActive",
                     [](RecorderRender& r, bool with) {
                         r.newTarget(0, 1);
                         r.takeFiles();
                         r.startRecording();
                         r.render(0.2);
                         if (with) {
                             const int32_t before = r.recorder_->recordActive_.changeCounter();
                             r.editor_->updateUi();
                             r.click(r.form_->m_RecordActive);
                             EXPECT_NE(r.recorder_->recordActive_.changeCounter(), before);
                             EXPECT_FALSE(r.recorder_->recordActive_.value());
                         }
                         r.render(0.3);
                         r.stopRecording();
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         expectFramesNear(with.takes[0], 0.2 * 44100.0);
                         expectFramesNear(without.takes[0], 0.5 * 44100.0);
                     }});
    // Timed: the default duration would outlast the render; the duration
    // is set beforehand, so that the mode alone is the gesture.
    table.push_back({"8FileRecorder", "p_PunchMode", "PunchMode",
                     [](RecorderRender& r, bool with) {
                         r.newTarget(0, 1);
                         r.recorder_->recordDuration_.setValue(100.0);
                         r.takeFiles();
                         if (with)
                             r.chooseItem(r.form_->p_PunchMode, 2);
                         r.startRecording();
                         r.render(0.3);
                         r.stopRecording();
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         EXPECT_EQ(with.takes[0].frames, 4410) << "a timed recording is as long as its duration";
                         expectFramesNear(without.takes[0], 0.3 * 44100.0);
                     }});
    // While the sound input plays: offline no sound input plays here, so
    // the recorder stays armed and writes nothing.
    table.push_back({"8FileRecorder", "p_PunchMode", "PunchMode",
                     [](RecorderRender& r, bool with) {
                         r.newTarget(0, 1);
                         r.takeFiles();
                         if (with) {
                             r.chooseItem(r.form_->p_PunchMode, 1);
                             r.click(r.form_->m_RecordActive);
                             r.render(0.3);
                             EXPECT_EQ(r.recorder_->state_.value(), 2) << "armed";
                         } else {
                             r.startRecording();
                             r.render(0.3);
                         }
                         r.stopRecording();
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         EXPECT_EQ(with.takes[0].frames, -1) << "an armed recorder writes nothing";
                         expectFramesNear(without.takes[0], 0.3 * 44100.0);
                     }});
    table.push_back({"8FileRecorder", "pm_RecordDuration", "RecordDuration",
                     [](RecorderRender& r, bool with) {
                         r.newTarget(0, 1);
                         r.takeFiles();
                         r.chooseItem(r.form_->p_PunchMode, 2);
                         r.editor_->updateUi();
                         if (with) {
                             r.typeInto("pm_RecordDuration", "0.15");
                             EXPECT_DOUBLE_EQ(r.recorder_->recordDuration_.value(), 150.0);
                         }
                         r.startRecording();
                         r.render(0.3);
                         r.stopRecording();
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         EXPECT_EQ(with.takes[0].frames, 6615) << "0.15 s at 44.1 kHz";
                         expectFramesNear(without.takes[0], 0.3 * 44100.0);
                     }});
    // Append (the default) or overwrite, over a sox-made file of 1 kHz.
    table.push_back({"8FileRecorder", "p_FileMode", "FileMode",
                     [](RecorderRender& r, bool with) {
                         r.existing(0, 0.2, 1000);
                         r.takeFiles();
                         if (with)
                             r.chooseItem(r.form_->p_FileMode, 1);
                         r.startRecording();
                         r.render(0.3);
                         r.stopRecording();
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         expectFramesNear(without.takes[0], 0.5 * 44100.0);
                         EXPECT_NEAR(without.takes[0].firstHz[0], 1000.0, 20.0) << "appending keeps the file";
                         EXPECT_NEAR(without.takes[0].lastHz[0], 440.0, 15.0);
                         expectFramesNear(with.takes[0], 0.3 * 44100.0);
                         EXPECT_NEAR(with.takes[0].firstHz[0], 440.0, 15.0) << "overwriting starts anew";
                     }});
    // The second row's new file is covered when the empty first row asks
    // for two channels: only the third row's file is recorded then.
    table.push_back({"8FileRecorder", "requested-channel-count button of row 1", "RequestedChannelCounts_1",
                     [](RecorderRender& r, bool with) {
                         r.newTarget(1, 1);
                         r.newTarget(2, 1);
                         r.takeFiles();
                         if (with) {
                             auto* button = qobject_cast<QToolButton*>(r.form_->filesTable->rowWidget(2, 0));
                             ASSERT_NE(button, nullptr);
                             ASSERT_TRUE(button->isEnabled());
                             QMenu* menu = r.form_->filesTable->requestedChannelCountMenu();
                             emit button->triggered(menu->actions().at(1));
                             r.editor_->updateUi();
                         }
                         r.startRecording();
                         r.render(0.3);
                         r.stopRecording();
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         expectFramesNear(without.takes[0], 0.3 * 44100.0);
                         EXPECT_NEAR(without.takes[0].firstHz[0], 880.0, 15.0) << "row 2 records inlet 2";
                         EXPECT_EQ(with.takes[0].frames, -1) << "row 2 is covered by row 1's request";
                         for (const Outcome* o : {&without, &with}) {
                             expectFramesNear(o->takes[1], 0.3 * 44100.0);
                             EXPECT_NEAR(o->takes[1].firstHz[0], 440.0, 15.0) << "row 3 records inlet 3";
                         }
                     }});
    // Play-back replaces the tone at the first outlet by the file.
    table.push_back({"8FileRecorder", "m_PlayActive", "State",
                     [](RecorderRender& r, bool with) {
                         r.existing(0, 2.0, 1000);
                         r.takeFiles();
                         if (with)
                             r.startPlayback();
                         r.render(0.3);
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         EXPECT_NEAR(without.heardHz, 440.0, 15.0) << "the inlet passes through";
                         EXPECT_NEAR(with.heardHz, 1000.0, 20.0) << "the file plays back";
                     }});
    // The slider seeks the play-back into the two tones' second one; the
    // inlets are silent, so that only the file is heard.
    table.push_back({"8FileRecorder", "locationSlider", "Location",
                     [](RecorderRender& r, bool with) {
                         for (TestGenSP* tone : r.tones_)
                             tone->amplitude_.setValue(0.0);
                         const std::string two = r.twoTones();
                         storeSoundfileProperty(*r.recorder_, r.recorder_->fileProperty(0), r.identified(two));
                         r.takeFiles();
                         r.startPlayback();
                         if (with) {
                             const int32_t before = r.recorder_->location_.changeCounter();
                             r.form_->locationSlider->setSliderDown(true);
                             r.form_->locationSlider->setSliderPosition(7500);
                             r.form_->locationSlider->setSliderDown(false);
                             EXPECT_EQ(r.recorder_->location_.changeCounter(), before + 1);
                             EXPECT_DOUBLE_EQ(r.recorder_->location_.value(), 1500.0);
                             // A seek is silent until the data at the new
                             // place has come.
                             r.render(0.01);
                             ASSERT_TRUE(r.renderUntilSound(5.0));
                         }
                         r.render(0.2);
                         EXPECT_EQ(r.recorder_->state_.value(), 3) << "still playing back";
                     },
                     nullptr,
                     [](const Outcome& without, const Outcome& with) {
                         EXPECT_NEAR(without.heardHz, 440.0, 15.0);
                         EXPECT_NEAR(with.heardHz, 880.0, 15.0);
                     }});
    // The file buttons of the table.
    for (const char* widget : {"open button of a row", "close button of a row"})
        table.push_back({"8FileRecorder", widget, "File_1",
                         [](RecorderRender& r, bool with) {
                             if (with)
                                 r.newTarget(0, 1);
                             r.takeFiles();
                         },
                         "the open and close buttons only choose the file through the sound-file dialogs "
                         "(driven by the table's own tests); the file chosen is what the rows above record "
                         "into",
                         {}});
    return table;
}


// Record pressed before the recorder's next block after a file change (as
// with audio off) is switched off by that block, as for every replaced
// file: nothing is written, and the buttons the click disabled come back,
// so that a second press records.
TEST(RecorderBeforeItsBlock, ARecordPressedBeforeTheRecorderTookItsFileIsSwitchedOffAndTheButtonsComeBack)
{
    RecorderRender r;
    r.SetUp();
    r.buildRecorder("4FileRecorder");
    const std::string path = r.newTarget(0, 1);
    r.editor_->updateUi();
    r.click(r.form_->m_RecordActive);
    r.render(0.1);
    EXPECT_EQ(r.recorder_->state_.value(), 0);
    EXPECT_FALSE(r.recorder_->recordActive_.value());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(r.form_->m_RecordActive->isEnabled());
    EXPECT_TRUE(r.form_->m_PlayActive->isEnabled());
    r.startRecording();
    r.render(0.2);
    r.stopRecording();
    const std::vector<Take> takes = r.takes();
    expectFramesNear(takes[0], 0.2 * 44100.0);
    r.TearDown();
}

INSTANTIATE_TEST_SUITE_P(Rows, RecorderGestures, ::testing::Range(0, static_cast<int>(recorderRows().size())));

} // namespace
} // namespace multifiletest

// Both looper editors played by their widgets while the document's patch
// renders offline on the test's thread, as an export renders it: a test
// generator's tone feeds the looper, whose first two tracks go to the sound
// output. Each gesture must move its property and change what the looper
// plays; the gestures that cannot change anything say why. The test thread
// stands for the audio thread: it drains the loopers' block allocator before
// every block, so recordings get their memory.

#include "LooperEditorTestSupport.h"

#include "Portable/Contraptions/Loopers/CanonLooperSP.h"
#include "Portable/Contraptions/Loopers/LiveLooperSP.h"
#include "Portable/Contraptions/SignalGenerators/TestGenSP.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Qt/ContraptionEditors/Loopers/CanonLooperForm.h"
#include "Qt/ContraptionEditors/EditorFrameSupport.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/ContraptionEditors/Loopers/LiveLooperForm.h"
#include "Qt/Widgets/VLNumberEdit.h"

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr int64_t kRate = 48000;
constexpr int32_t kBlock = 64;

// The document's patch with a tone, a looper and the sound output, rendered
// block by block; the editor refreshes every 15 blocks (20 ms), as its frame
// would.
class LooperRender : public ::testing::Test
{
public:
    // Public: the gesture table runs each row in fixtures of its own.
    void SetUp() override
    {
        AsyncMemoryAllocator::initialise();
        AsyncMemoryAllocator::clientContext().claim();
        document_ = VLDocument::createSingleton();
    }
    void TearDown() override
    {
        frame_.reset();
        VLDocument::deleteSingleton();
        AsyncMemoryAllocator::clientContext().executeAll();
        AsyncMemoryAllocator::terminate();
    }

    template <class Form>
    Form* build(const char* looperType)
    {
        VLPatch& patch = document_->patch();
        auto* tone =
            dynamic_cast<TestGenSP*>(patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen")));
        looper_ = patch.createContraption(Factory<SignalProcessor>::indexOf(looperType));
        SignalProcessor* out = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        EXPECT_TRUE(tone != nullptr && looper_ != nullptr && out != nullptr);
        tone->amplitude_.setValue(0.5);
        patch.connectAudio(tone, 0, looper_, 0);
        patch.connectAudio(looper_, 0, out, 0);
        patch.connectAudio(looper_, 1, out, 1);
        Form* form = editortest::openInFrame<Form>(frame_, document_->contraptionViews().viewOf(looper_),
                                                   looperType);
        editor_ = form;
        if (form != nullptr)
            form->updateUi();
        return form;
    }

    void render(int64_t frames)
    {
        VLPatch& patch = document_->patch();
        for (int64_t done = 0; done < frames; done += kBlock) {
            AsyncMemoryAllocator::clientContext().executeAll();
            editortest::renderBlock(patch, kBlock, out_);
            if (++blocks_ % 15 == 0) {
                editor_->updateUi();
                QApplication::processEvents();
            }
        }
        editor_->updateUi();
    }

    void seconds(double s) { render(static_cast<int64_t>(s * kRate)); }

    // The RMS of a track's outlet over the last s seconds rendered.
    double recentRms(int track, double s) const
    {
        const std::vector<float>& o = out_[track - 1];
        const auto n = std::min<std::size_t>(o.size(), static_cast<std::size_t>(s * kRate));
        double sum = 0.0;
        for (std::size_t i = o.size() - n; i < o.size(); ++i)
            sum += double(o[i]) * o[i];
        return n == 0 ? 0.0 : std::sqrt(sum / double(n));
    }

    template <class W>
    W* child(const char* name)
    {
        W* widget = editor_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char* name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QAbstractButton* button = child<QAbstractButton>(name);
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton, modifiers);
    }
    Property& property(const char* name) { return *looper_->propertyTable().rep().findProperty(name); }

    // Starts the patch's transport as the program's play button does. At
    // 240 beats a minute a bar of 4/4 lasts about a second, one of 2/4 half
    // of that.
    void startClock()
    {
        GuiThreadTransportState& transport = document_->patch().transportState();
        transport.setTempo(240.0);
        transport.play();
    }
    // Picks a time signature from the combo box the binding filled.
    void chooseTimeSignature(const char* text)
    {
        auto* combo = child<QComboBox>("p_TimeSignature");
        const int index = combo->findText(QString::fromLatin1(text));
        ASSERT_GE(index, 0) << text << " is not among " << combo->count() << " items";
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Picks an item of the enable-mode menu that the button pops up.
    void pickEnableMode(const char* button, int mode)
    {
        bool picked = false;
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                for (int step = 0; step <= mode; ++step)
                    QTest::keyClick(popup, Qt::Key_Down);
                QTest::keyClick(popup, Qt::Key_Return);
                picked = true;
            }
        });
        QTimer::singleShot(2000, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        QTest::mousePress(child<QToolButton>(button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(picked, 3000);
    }

    std::vector<VLMessageBox::Request> questions_;
    VLMessageBox::ScopedAnswerer answerer_{[this](const VLMessageBox::Request& request) {
        questions_.push_back(request);
        return QMessageBox::Yes;
    }};
    VLDocument* document_ = nullptr;
    SignalProcessor* looper_ = nullptr;
    std::unique_ptr<QWidget> frame_;
    VLContraptionEditorContentWidget* editor_ = nullptr;
    std::vector<float> out_[2];
    int64_t blocks_ = 0;
};

constexpr double kSilent = 1e-4;
constexpr double kSounding = 0.1; // the tone's RMS is about 0.35

class LiveLooperRender : public LooperRender
{
public:
    void SetUp() override
    {
        LooperRender::SetUp();
        form_ = build<LiveLooperForm>("LiveLooper");
        ASSERT_NE(form_, nullptr);
    }
    // Records track 1 for half a second with the monitor off, then plays it.
    void recordFirstTrack()
    {
        click("p_RecordMonitor");
        click("m_RecordActive");
        seconds(0.5);
        click("p_AdvanceToNextTrack");
        seconds(0.3);
    }
    void chooseRecordMode(int mode)
    {
        auto* combo = child<QComboBox>("m_RecordMode");
        combo->setCurrentIndex(mode);
        emit combo->activated(mode);
    }
    LiveLooperForm* form_ = nullptr;
};

TEST_F(LiveLooperRender, NothingComesFromTheBinderAndEveryNamedWidgetIsBound)
{
    EXPECT_TRUE(questions_.empty());
    for (const auto& pattern : {VLContraptionEditorContentWidget::propertyBindingPattern(),
                                VLContraptionEditorContentWidget::controlOnlyBindingPattern()})
        for (QWidget* widget : findChildWidgetsMatching(editor_, pattern))
            EXPECT_NE(bindingOfWidget(widget), nullptr) << widget->objectName().toStdString();
}

// Each row runs in a fresh document, once with its gesture and once without.
class LiveLooperGestures : public ::testing::TestWithParam<int>
{
};

struct LiveRow
{
    const char* what;
    const char* property;
    std::function<void(LiveLooperRender&, bool)> scenario;
    int track;
    double window;
    bool soundsWith; // whether the outlet sounds with the gesture (and not without)
};

std::vector<LiveRow> liveRows();

TEST_P(LiveLooperGestures, EachControlMovesItsPropertyAndChangesTheSound)
{
    const LiveRow row = liveRows()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(row.what);
    double rms[2] = {0.0, 0.0};
    int32_t moved[2] = {0, 0};
    for (int with = 0; with < 2; ++with) {
        struct Run : LiveLooperRender
        {
            void TestBody() override {}
        } run;
        run.SetUp();
        Property& property = *run.looper_->propertyTable().rep().findProperty(row.property);
        const int32_t before = property.changeCounter();
        row.scenario(run, with == 1);
        moved[with] = property.changeCounter() - before;
        rms[with] = run.recentRms(row.track, row.window);
        run.TearDown();
    }
    EXPECT_GE(moved[1], 1) << "the gesture did not write " << row.property;
    EXPECT_EQ(moved[1] - moved[0], 1);
    if (row.soundsWith) {
        EXPECT_GT(rms[1], kSounding);
        EXPECT_LT(rms[0], kSilent);
    } else {
        EXPECT_LT(rms[1], kSilent);
        EXPECT_GT(rms[0], kSounding);
    }
}

std::vector<LiveRow> liveRows()
{
    return {
        {"Start records track 1, which plays after Next", "RecordActive",
         [](LiveLooperRender& r, bool with) {
             r.click("p_RecordMonitor");
             if (with)
                 r.click("m_RecordActive");
             r.seconds(0.5);
             if (with)
                 r.click("p_AdvanceToNextTrack");
             r.seconds(0.3);
         },
         1, 0.2, true},
        {"Next closes track 1, which then plays", "AdvanceToNextTrack",
         [](LiveLooperRender& r, bool with) {
             r.click("p_RecordMonitor");
             r.click("m_RecordActive");
             r.seconds(0.5);
             if (with)
                 r.click("p_AdvanceToNextTrack");
             r.seconds(0.3);
         },
         1, 0.2, true},
        {"the record monitor passes the input while recording", "RecordMonitor",
         [](LiveLooperRender& r, bool with) {
             // The looper starts with the monitor on; the gesture turns it off.
             if (with)
                 r.click("p_RecordMonitor");
             r.click("m_RecordActive");
             r.seconds(0.3);
         },
         1, 0.2, false},
        {"the control button stops a playing track at its end", "TrackEnable_1",
         [](LiveLooperRender& r, bool with) {
             r.recordFirstTrack();
             if (with)
                 r.click("m_TrackEnable_1");
             r.seconds(0.8);
         },
         1, 0.2, false},
        {"\"Immediate (i)\" stops the track at once", "TrackEnableMode_1",
         [](LiveLooperRender& r, bool with) {
             r.recordFirstTrack();
             if (with)
                 r.pickEnableMode("m_TrackEnableMode_1", 0);
             r.click("m_TrackEnable_1");
             r.seconds(0.1);
         },
         1, 0.05, false},
        {"End all stops every track", "DisableAllTracks",
         [](LiveLooperRender& r, bool with) {
             r.recordFirstTrack();
             if (with)
                 r.click("p_DisableAllTracks");
             r.seconds(0.8);
         },
         1, 0.2, false},
        {"Reset discards the loops", "Reset",
         [](LiveLooperRender& r, bool with) {
             r.recordFirstTrack();
             if (with)
                 r.click("m_Reset");
             r.seconds(0.2);
         },
         1, 0.1, false},
        // Track 2 stops recording on the next switch point after Stop: the
        // end of track 1's cycle, or in subdivisions of 4 the next quarter
        // of it, after which it plays.
        {"\"Subdivisions of track 1\" closes track 2 on a quarter cycle", "TrackSyncMode",
         [](LiveLooperRender& r, bool with) {
             dynamic_cast<IntProperty&>(r.property("TrackSync1stTrackMultiplierDivisor")).setValue(4);
             r.recordFirstTrack();
             if (with) {
                 auto* mode = r.child<QComboBox>("m_TrackSyncMode");
                 mode->setCurrentIndex(1);
                 emit mode->activated(1);
             }
             r.seconds(0.05);
             r.click("m_RecordActive");
             r.seconds(0.3);
         },
         2, 0.05, true},
        // In multiples of track 1, a multiplier of 4 keeps track 2 recording
        // until four cycles of track 1 have passed; 1 closes it after one.
        {"the multiplier typed into the sync edit", "TrackSync1stTrackMultiplierDivisor",
         [](LiveLooperRender& r, bool with) {
             r.recordFirstTrack();
             if (with) {
                 auto* edit = r.child<VLNumberEdit>("trackSyncMultiplierDivisorNumberEdit");
                 edit->lineEdit()->selectAll();
                 QTest::keyClicks(edit->lineEdit(), QStringLiteral("4"));
                 QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
             }
             r.seconds(0.05);
             r.click("m_RecordActive");
             r.seconds(0.3);
         },
         2, 0.05, false},
        // In "Auto-chain (fixed)" track 2 closes by itself after one cycle
        // of track 1 and plays; by hand it goes on recording.
        {"\"Auto-chain (fixed)\" closes the chained track by itself", "RecordMode",
         [](LiveLooperRender& r, bool with) {
             if (with)
                 r.chooseRecordMode(1);
             r.recordFirstTrack();
             r.seconds(0.5);
         },
         2, 0.1, true},
        // A chain limit of 1 ends the chain with track 1: track 2 does not
        // record, so the monitor has nothing to pass on.
        {"a chain limit of 1 records no second track", "ChainedTrackLimit",
         [](LiveLooperRender& r, bool with) {
             r.chooseRecordMode(1);
             if (with) {
                 auto* edit = r.child<VLNumberEdit>("p_ChainedTrackLimit");
                 edit->lineEdit()->selectAll();
                 QTest::keyClick(edit->lineEdit(), Qt::Key_Backspace);
                 QTest::keyClicks(edit->lineEdit(), QStringLiteral("1"));
                 QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
             }
             r.click("m_RecordActive");
             r.seconds(0.5);
             r.click("p_AdvanceToNextTrack");
             r.seconds(0.2);
         },
         2, 0.1, false},
        // In clock bars a first recording waits for the next bar; with the
        // monitor on, the track passes its input once it records.
        {"a shorter bar starts the clock-synchronised recording sooner", "TimeSignature",
         [](LiveLooperRender& r, bool with) {
             auto* mode = r.child<QComboBox>("m_TrackSyncMode");
             mode->setCurrentIndex(2);
             emit mode->activated(2);
             if (with)
                 r.chooseTimeSignature("2/4");
             r.startClock();
             r.seconds(0.05);
             r.click("m_RecordActive");
             r.seconds(0.7);
         },
         1, 0.15, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, LiveLooperGestures, ::testing::Range(0, int(liveRows().size())));

TEST_F(LiveLooperRender, ResetAndClearOnAnEmptyLooperChangeNothing)
{
    // Nothing is recorded, so Reset has nothing to discard: it fires, and
    // the outlets stay silent.
    const int32_t before = property("Reset").changeCounter();
    click("p_RecordMonitor");
    click("m_Reset");
    EXPECT_EQ(property("Reset").changeCounter(), before + 1);
    ASSERT_EQ(questions_.size(), 1u);
    seconds(0.2);
    EXPECT_LT(recentRms(1, 0.2), kSilent);
    EXPECT_LT(recentRms(2, 0.2), kSilent);
    // An empty track's clear button is disabled: a click asks nothing and
    // fires nothing.
    auto* clear = child<QAbstractButton>("m_ClearTrack_2");
    EXPECT_FALSE(clear->isEnabled());
    const int32_t clears = property("ClearTrack_2").changeCounter();
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(property("ClearTrack_2").changeCounter(), clears);
    EXPECT_EQ(questions_.size(), 1u);
}

// The live looper's tracks are recorded, chained, played, stopped and
// cleared from the editor, which follows what the looper does.
TEST_F(LiveLooperRender, ATrackRecordedTwiceAsLongReadsTwo)
{
    click("p_RecordMonitor");
    click("m_RecordActive");
    seconds(0.25);
    EXPECT_EQ(child<QAbstractButton>("m_RecordActive")->text(), QStringLiteral("Stop"));
    click("p_AdvanceToNextTrack");
    seconds(0.35);
    // Track 2 records from track 1's cycle start; Stop, more than one cycle
    // later, waits for the second multiple of track 1.
    click("m_RecordActive");
    seconds(0.8);
    const int32_t l1 = dynamic_cast<IntProperty&>(property("TrackLength_1")).value();
    const int32_t l2 = dynamic_cast<IntProperty&>(property("TrackLength_2")).value();
    EXPECT_NEAR(l1, 12000, 2 * kBlock);
    EXPECT_NEAR(l2, 2 * l1, 2);
    EXPECT_EQ(child<QLabel>("track1LengthLabel")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLabel>("track2LengthLabel")->text(), QStringLiteral("2"));
    EXPECT_GT(recentRms(2, 0.2), kSounding);
    // Ctrl-click clears without a question.
    click("m_ClearTrack_2", Qt::ControlModifier);
    seconds(0.1);
    EXPECT_TRUE(questions_.empty());
    EXPECT_LT(recentRms(2, 0.05), kSilent);
    EXPECT_TRUE(child<QLabel>("track2LengthLabel")->text().isEmpty());
}

// ---------------------------------------------------------------- canon

class CanonLooperRender : public LooperRender
{
protected:
    void SetUp() override
    {
        LooperRender::SetUp();
        form_ = build<CanonLooperForm>("CanonLooper");
        ASSERT_NE(form_, nullptr);
    }
    CanonLooperForm* form_ = nullptr;
};

TEST_F(CanonLooperRender, AdvancingThroughThePhasesStartsTheCanonTracks)
{
    EXPECT_TRUE(questions_.empty());
    for (QWidget* widget :
         findChildWidgetsMatching(editor_, VLContraptionEditorContentWidget::propertyBindingPattern()))
        EXPECT_NE(bindingOfWidget(widget), nullptr) << widget->objectName().toStdString();
    auto& phase = dynamic_cast<EnumProperty&>(property("Phase"));
    auto* advance = child<QAbstractButton>("p_AdvanceToNextPhase");
    click("p_RecordMonitor");
    seconds(0.1);
    EXPECT_LT(recentRms(1, 0.1), kSilent);
    EXPECT_LT(recentRms(2, 0.1), kSilent);

    click("p_AdvanceToNextPhase");
    seconds(0.3);
    EXPECT_EQ(phase.value(), 1);
    EXPECT_EQ(advance->text(), QStringLiteral("Start first canon track"));
    EXPECT_LT(recentRms(2, 0.1), kSilent);

    click("p_AdvanceToNextPhase");
    seconds(0.4);
    EXPECT_EQ(phase.value(), 2);
    EXPECT_EQ(advance->text(), QStringLiteral("Stop adding canon tracks"));
    // The first canon track plays what was recorded.
    EXPECT_GT(recentRms(2, 0.1), kSounding);
    EXPECT_FALSE(child<QLabel>("recordingActivatingVoicesPhaseLabel")->styleSheet().isEmpty());

    // Reset ends it all.
    click("p_Reset");
    seconds(0.2);
    EXPECT_EQ(phase.value(), 0);
    EXPECT_LT(recentRms(1, 0.1), kSilent);
    EXPECT_LT(recentRms(2, 0.1), kSilent);
    EXPECT_EQ(advance->text(), QStringLiteral("Start recording"));
}

class CanonLooperGestures : public ::testing::TestWithParam<int>
{
};

struct CanonRow
{
    const char* what;
    const char* property;
    std::function<void(LooperRender&, bool)> scenario;
    int track;
    double window;
    bool soundsWith;
};

// Types a value into a bound number edit and commits it.
void type(LooperRender& r, const char* edit, const char* text)
{
    auto* widget = r.child<VLNumberEdit>(edit);
    widget->lineEdit()->selectAll();
    QTest::keyClick(widget->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(widget->lineEdit(), QString::fromLatin1(text));
    QTest::keyClick(widget->lineEdit(), Qt::Key_Return);
}

std::vector<CanonRow> canonRows()
{
    return {
        {"the record monitor plays the recording on track 1", "RecordMonitor",
         [](LooperRender& r, bool with) {
             if (with)
                 r.click("p_RecordMonitor");
             r.click("p_AdvanceToNextPhase");
             r.seconds(0.3);
         },
         1, 0.2, false},
        {"advancing starts the first canon track", "AdvanceToNextPhase",
         [](LooperRender& r, bool with) {
             r.click("p_RecordMonitor");
             r.click("p_AdvanceToNextPhase");
             r.seconds(0.3);
             if (with)
                 r.click("p_AdvanceToNextPhase");
             r.seconds(0.3);
         },
         2, 0.1, true},
        {"a track limit of 1 leaves no canon track", "TrackLimit",
         [](LooperRender& r, bool with) {
             r.click("p_RecordMonitor");
             if (with)
                 type(r, "p_TrackLimit", "1");
             r.click("p_AdvanceToNextPhase");
             r.seconds(0.3);
             r.click("p_AdvanceToNextPhase");
             r.seconds(0.3);
         },
         2, 0.1, false},
        {"\"End immediately\" silences the tracks at the end", "EndingType",
         [](LooperRender& r, bool with) {
             r.click("p_RecordMonitor");
             for (int phase = 1; phase <= 4; ++phase) {
                 r.click("p_AdvanceToNextPhase");
                 r.seconds(0.3);
             }
             if (with)
                 r.click("p3_EndingType");
             r.click("p_AdvanceToNextPhase");
             r.seconds(0.05);
         },
         2, 0.02, false},
        {"a repeat limit ends the looping", "LimitRepeats",
         [](LooperRender& r, bool with) {
             r.click("p_RecordMonitor");
             if (with) {
                 r.click("p_LimitRepeats");
                 type(r, "p_RepeatLimit", "1");
             }
             for (int phase = 1; phase <= 4; ++phase) {
                 r.click("p_AdvanceToNextPhase");
                 r.seconds(0.3);
             }
             r.seconds(1.5);
         },
         2, 0.1, false},
        // Following the clock's bars, the recording starts on the next bar;
        // with the monitor on, track 1 passes its input once it records.
        {"following the clock's bars delays the recording to the bar", "SyncToClockBars",
         [](LooperRender& r, bool with) {
             if (with)
                 r.click("p_SyncToClockBars");
             r.startClock();
             r.seconds(0.05);
             r.click("p_AdvanceToNextPhase");
             r.seconds(0.7);
         },
         1, 0.15, false},
        // The edit applies what is typed as it is typed, so a one-digit
        // value makes a single write.
        {"two bars as the multiplier start the recording later", "ClockSyncBarsMultiplier",
         [](LooperRender& r, bool with) {
             r.click("p_SyncToClockBars");
             if (with)
                 type(r, "p_ClockSyncBarsMultiplier", "2");
             r.startClock();
             r.seconds(0.05);
             r.click("p_AdvanceToNextPhase");
             r.seconds(1.25);
         },
         1, 0.15, false},
        {"a shorter bar starts the recording sooner", "TimeSignature",
         [](LooperRender& r, bool with) {
             r.click("p_SyncToClockBars");
             if (with)
                 r.chooseTimeSignature("2/4");
             r.startClock();
             r.seconds(0.05);
             r.click("p_AdvanceToNextPhase");
             r.seconds(0.7);
         },
         1, 0.15, true},
    };
}

TEST_P(CanonLooperGestures, EachControlMovesItsPropertyAndChangesTheSound)
{
    const CanonRow row = canonRows()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(row.what);
    double rms[2] = {0.0, 0.0};
    int32_t moved[2] = {0, 0};
    for (int with = 0; with < 2; ++with) {
        struct Run : LooperRender
        {
            void TestBody() override {}
        } run;
        run.SetUp();
        ASSERT_NE(run.build<CanonLooperForm>("CanonLooper"), nullptr);
        Property& property = run.property(row.property);
        const int32_t before = property.changeCounter();
        row.scenario(run, with == 1);
        moved[with] = property.changeCounter() - before;
        rms[with] = run.recentRms(row.track, row.window);
        run.TearDown();
    }
    EXPECT_GE(moved[1], 1) << "the gesture did not write " << row.property;
    EXPECT_EQ(moved[1] - moved[0], 1);
    if (row.soundsWith) {
        EXPECT_GT(rms[1], kSounding);
        EXPECT_LT(rms[0], kSilent);
    } else {
        EXPECT_LT(rms[1], kSilent);
        EXPECT_GT(rms[0], kSounding);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CanonLooperGestures, ::testing::Range(0, int(canonRows().size())));

TEST_F(CanonLooperRender, ResetOnAnEmptyLooperChangesNothing)
{
    // Nothing is recorded: the trigger fires and the outlets stay silent.
    const int32_t before = property("Reset").changeCounter();
    click("p_Reset");
    EXPECT_EQ(property("Reset").changeCounter(), before + 1);
    seconds(0.2);
    EXPECT_LT(recentRms(1, 0.2), kSilent);
    EXPECT_LT(recentRms(2, 0.2), kSilent);
    EXPECT_EQ(dynamic_cast<EnumProperty&>(property("Phase")).value(), 0);
}

} // namespace

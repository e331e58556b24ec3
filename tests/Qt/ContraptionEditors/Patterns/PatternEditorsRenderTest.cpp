// The four pattern editors on their real contraptions, played by their
// widgets while the document's patch renders offline in blocks of 64 frames
// with the transport playing: nothing comes from the binder, every widget
// whose name asks for a binding has one, and each control and each lane's
// cell moves its property and changes what the sound output hears. Each
// gesture's render is compared with one of the same editor left alone;
// the generator's draws are seeded the same in both.

#include "PatternEditorTestSupport.h"

#include "Portable/Contraptions/SignalGenerators/SequencerSupport.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/Automation/MidiNoteMatrixTimelineEditWidget.h"
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"
#include "Qt/ContraptionEditors/Patterns/DrumsForm.h"
#include "Qt/ContraptionEditors/Patterns/VLDrumsChannelBreakpointEdit.h"
#include "Support/LiveSoundChecks.h"
#include "Qt/Widgets/PitchSelectionForm.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLPianoKeyboard.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace patterntest {
namespace {

constexpr double kBpm = 240.0;
constexpr double kBefore = 0.3;
constexpr double kAfter = 2.4;

// One run: the edited contraption, what feeds it, the sound output and the
// editor.
class PatternRender : public PatternEditorFixture
{
public:
    void build(const std::string& type)
    {
        type_ = type;
        VLPatch& patch = document_->patch();
        out_ = make("SoundOut");
        contraption_ = make(type.c_str());
        patch.connectAudio(contraption_, 0, out_, 0);
        patch.connectAudio(contraption_, contraption_->audioOutletCount() > 1 ? 1 : 0, out_, 1);
        if (type == "Bassline") {
            setDouble(contraption_, "Volume", 0.7);
            setDouble(contraption_, "Accent", 0.5);
            setDouble(contraption_, "LFODepth", 0.5);
            setDouble(contraption_, "Overdrive", 0.3);
            editPattern(contraption_, [](Pattern& p) {
                *p.matrixText(1) = "x  24x!-30.  24x  2Bx! 24x -30x  18. -24";
            });
        } else if (type == "Arpeggiator") {
            setDouble(contraption_, "Volume", 0.7);
            setDouble(contraption_, "RandomSkip", 0.3);
            setDouble(contraption_, "RandomRepeat", 0.3);
            dynamic_cast<IntProperty&>(property(contraption_, "Range")).setValue(3);
            editPattern(contraption_, [](Pattern& p) { *p.matrixText(1) = "x x-x x x-. x x x-x . x x x "; });
        } else if (type == "Drums") {
            setDouble(contraption_, "Volume", 0.8);
            for (int n = 1; n <= 8; ++n) {
                setDouble(contraption_, "Volume_" + std::to_string(n), 0.6);
                loadDrum(contraption_, n,
                         sound("drum" + std::to_string(n) + ".wav",
                               "synth 0.08 sine " + std::to_string(150 * n) + " fade 0 0.08 0.04"));
            }
            editPattern(contraption_, [](Pattern& p) {
                for (int n = 1; n <= 8; ++n)
                    for (double t : {0.0, 48.0 + 3 * n, 96.0, 150.0 + n})
                        p.triggerTimepoints(n)->insertTimepointUnnotified(TriggerTimepoint{t, Trigger{}});
            });
        } else if (type == "VudevIzav") {
            // A bassline feeds both inputs: notes with gaps, which the
            // detectors and followers follow.
            source_ = make("Bassline");
            setDouble(source_, "Volume", 0.8);
            editPattern(source_, [](Pattern& p) { *p.matrixText(1) = "x  24.  24x  30.  24x! 2B.  24x  24.  24"; });
            patch.connectAudio(source_, 0, contraption_, 0);
            patch.connectAudio(source_, 0, contraption_, 1);
            setDouble(contraption_, "BaseCutoffFrequency", 40.0);
            for (const char* target : {"CutoffFrequency", "Resonance", "Gain"}) {
                for (const char* from : {"InputFollower", "SideChainFollower", "Envelope1", "Envelope2", "Envelope3",
                                         "LFO1", "LFO2"})
                    setDouble(contraption_, std::string(from) + target + "Amount", 0.3);
            }
            dynamic_cast<EnumProperty&>(property(contraption_, "Envelope2TriggerSource")).setValue(1);
            dynamic_cast<EnumProperty&>(property(contraption_, "Envelope3TriggerSource")).setValue(2);
            dynamic_cast<EnumProperty&>(property(contraption_, "LFO2Mode")).setValue(1);
            dynamic_cast<EnumProperty&>(property(contraption_, "LFO2Waveform")).setValue(1);
            editPattern(contraption_, [](Pattern& p) {
                for (int c = 1; c <= 3; ++c)
                    *p.matrixText(c) = c == 1 ? "x . x-. x . . . " : c == 2 ? ". x . x . x-. x " : "x . . . x-. . . ";
            });
        }
        editor_ = open(contraption_, type.c_str());
    }

    void start()
    {
        play(kBpm);
        render(kBefore, editor_);
    }

    template <class W>
    W* child(const QString& name)
    {
        return childOf<W>(editor_, name);
    }

    std::string type_;
    SignalProcessor* contraption_ = nullptr;
    SignalProcessor* source_ = nullptr;
    SignalProcessor* out_ = nullptr;
    VLContraptionEditorContentWidget* editor_ = nullptr;
};

// A gesture on one widget of a run's editor, and the property it must move.
struct Gesture
{
    QString widget;
    std::string property;
    std::function<void(PatternRender&)> act;
    // Set where nothing heard can change offline, saying why.
    const char* silentBecause = nullptr;
};

// A click where the user clicks a check box: on its indicator, which stands
// right of the text in a right-to-left box.
void clickBox(QAbstractButton* button)
{
    const int x = button->layoutDirection() == Qt::RightToLeft ? button->width() - 6 : 6;
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(x, button->height() / 2));
}

// The tab holding widget, brought up as the user would before using it.
void bringUp(QWidget* widget)
{
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() != nullptr ? w->parentWidget()->parentWidget()
                                                                                 : nullptr)) {
            const int index = tabs->indexOf(w);
            if (index >= 0)
                tabs->setCurrentIndex(index);
        }
    QApplication::processEvents();
}

// The gesture the user makes on a bound widget of its kind: a knob turned
// far, another item chosen, a box or button clicked, a number typed, a sound
// file dropped.
std::function<void(PatternRender&)> gestureFor(QWidget* widget, const QString& name)
{
    if (qobject_cast<VLKnob*>(widget) != nullptr) {
        return [name](PatternRender& r) {
            auto* knob = r.child<VLKnob>(name);
            bringUp(knob);
            const bool high = knob->value() > (knob->minimum() + knob->maximum()) / 2.0;
            ASSERT_TRUE(knob->setNormalisedValue(high ? 0.05 : 0.95));
        };
    }
    if (qobject_cast<QComboBox*>(widget) != nullptr) {
        return [name](PatternRender& r) {
            auto* box = r.child<QComboBox>(name);
            bringUp(box);
            // Another item, never "Other..." (a dialog).
            int index = box->currentIndex() == 1 ? 2 : 1;
            if (index >= box->count() - 1 && box->itemText(box->count() - 1) == QStringLiteral("Other..."))
                index = 0;
            if (index >= box->count())
                index = 0;
            box->setCurrentIndex(index);
            emit box->activated(index);
        };
    }
    if (qobject_cast<VLNumberEdit*>(widget) != nullptr) {
        return [name](PatternRender& r) {
            auto* edit = r.child<VLNumberEdit>(name);
            bringUp(edit);
            const double target = edit->value() + 1.0 <= edit->maximum() ? edit->value() + 1.0 : edit->value() - 1.0;
            QLineEdit* field = edit->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, QString::number(target));
            QTest::keyClick(field, Qt::Key_Return);
        };
    }
    if (name.startsWith(QStringLiteral("pf_File_"))) {
        return [name](PatternRender& r) {
            const std::string path = r.sound("dropped.wav", "synth 0.2 square 97 vol 0.9");
            auto data = std::make_unique<QMimeData>();
            data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
            QWidget* button = r.child<QWidget>(name);
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &enter);
            ASSERT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(button, &drop);
            const std::string drum = "File_" + name.mid(8).toStdString();
            PatternEditorFixture::waitForSample(
                dynamic_cast<SampleProperty&>(PatternEditorFixture::property(r.contraption_, drum)));
        };
    }
    return [name](PatternRender& r) {
        auto* button = r.child<QAbstractButton>(name);
        bringUp(button);
        ASSERT_TRUE(button->isEnabled());
        clickBox(button);
    };
}

// The property a bound widget's name gives: the part after its prefix.
std::string boundProperty(const QString& name)
{
    return name.mid(name.indexOf(QLatin1Char('_')) + 1).toStdString();
}

// A click on step `step` of the matrix lane labelled `label` in timeline
// `timeline` (the form's own container, or an envelope's).
std::function<void(PatternRender&)> cellClick(const QString& timeline, const QString& label, int step)
{
    return [=](PatternRender& r) {
        auto* container = r.child<VLTimelineChannelContainer>(timeline);
        bringUp(container);
        for (int i = 0; i < container->countChannelPanels(); ++i) {
            auto* panel = qobject_cast<LabledTimelineChannelPanel*>(container->channelPanel(i));
            if (panel == nullptr || panel->label()->text() != label)
                continue;
            auto* lane = dynamic_cast<VLStepMatrixTimelineEditWidget*>(panel->editWidget());
            ASSERT_NE(lane, nullptr);
            // The pointer comes over the cell before it presses.
            const QPoint at = lane->stepCell(step).center().toPoint();
            QTest::mouseMove(lane, at);
            QTest::mouseClick(lane, Qt::LeftButton, Qt::NoModifier, at);
            return;
        }
        FAIL() << "no lane " << label.toStdString();
    };
}

// A click on step `step` of the bassline's "Notes" lane, answered on the
// real pitch popup by releasing the mouse on `key`; the step's record must
// then hold the key as two hexadecimal digits, its other fields as before.
std::function<void(PatternRender&)> noteChoice(int step, int key)
{
    return [=](PatternRender& r) {
        auto* container = r.child<VLTimelineChannelContainer>(QStringLiteral("timelineChannelContainer"));
        MidiNoteMatrixTimelineEditWidget* lane = nullptr;
        for (int i = 0; i < container->countChannelPanels() && lane == nullptr; ++i) {
            auto* panel = qobject_cast<LabledTimelineChannelPanel*>(container->channelPanel(i));
            if (panel != nullptr && panel->label()->text() == QStringLiteral("Notes"))
                lane = dynamic_cast<MidiNoteMatrixTimelineEditWidget*>(panel->editWidget());
        }
        ASSERT_NE(lane, nullptr) << "no Notes lane";
        const std::string before = PatternEditorFixture::matrix(r.contraption_, 1);
        ASSERT_GE(before.size(), std::size_t(5 * step + 5));

        // The popup runs its own event loop inside the lane's press; a timer
        // finds it there and plays the user's part.
        bool answered = false;
        QTimer popupWatch;
        popupWatch.setInterval(10);
        QObject::connect(&popupWatch, &QTimer::timeout, [&] {
            PitchSelectionForm* form = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<PitchSelectionForm*>(top); candidate && candidate->isVisible())
                    form = candidate;
            if (form == nullptr)
                return;
            popupWatch.stop();
            answered = true;
            VLPianoKeyboard* keys = form->pianoKeyboard();
            EXPECT_TRUE(keys->leftmostKey() <= key && key < keys->leftmostKey() + keys->keyRange());
            // Low on a natural key, below the black keys.
            const QPoint at(keys->keyPosition(key) + keys->naturalKeyWidth() / 2, keys->height() - 3);
            QTest::mousePress(keys, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(keys, Qt::LeftButton, Qt::NoModifier, at);
            if (form->isVisible()) {
                ADD_FAILURE() << "releasing on a key left the popup open";
                form->close();
            }
        });
        popupWatch.start();
        const QPoint at = lane->stepCell(step).center().toPoint();
        QTest::mouseMove(lane, at);
        QTest::mouseClick(lane, Qt::LeftButton, Qt::NoModifier, at);
        popupWatch.stop();
        ASSERT_TRUE(answered) << "the Notes lane opened no popup";

        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", key);
        std::string expected = before;
        expected.replace(std::size_t(5 * step + 3), 2, digits);
        EXPECT_EQ(PatternEditorFixture::matrix(r.contraption_, 1), expected);
    };
}

// A click on drum n's line at time t, adding a hit there.
std::function<void(PatternRender&)> hitClick(int n, double t)
{
    return [=](PatternRender& r) {
        auto* container = r.child<VLTimelineChannelContainer>(QStringLiteral("timelineChannelContainer"));
        auto* panel = qobject_cast<DrumsTimelineChannelPanel*>(container->channelPanel(n - 1));
        ASSERT_NE(panel, nullptr);
        VLDrumsChannelBreakpointEdit* lane = panel->lane();
        const QPoint at(static_cast<int>(lane->timeToX(t)), lane->centreY());
        QTest::mouseMove(lane, at);
        QTest::mouseClick(lane, Qt::LeftButton, Qt::NoModifier, at);
    };
}

// What stays unheard offline, and why.
const std::map<std::string, const char*>& silentWidgets()
{
    static const std::map<std::string, const char*> silent{
        {"VudevIzav p_LFO1AsynchronousRate", "LFO 1 runs clock-synchronous, where its free rate is not used"},
        {"VudevIzav p_LFO2SynchronousPeriod", "LFO 2 runs asynchronous, where its period is not used"},
        {"VudevIzav p_LFO2SynchronousPhase", "LFO 2 runs asynchronous, where its phase is not used"},
        {"VudevIzav p_LFO2SynchronousUnit", "LFO 2 runs asynchronous, where its unit is not used"},
    };
    return silent;
}

std::vector<Gesture> gesturesOf(PatternRender& r)
{
    std::vector<Gesture> gestures;
    std::set<QString> seen;
    for (const auto& pattern : {VLContraptionEditorContentWidget::propertyBindingPattern(),
                                VLContraptionEditorContentWidget::controlOnlyBindingPattern()})
        for (QWidget* widget : findChildWidgetsMatching(r.editor_, pattern)) {
            const QString name = widget->objectName();
            if (!seen.insert(name).second)
                continue;
            // A selected choice button changes nothing when clicked again;
            // its siblings choose the others.
            if (auto* button = qobject_cast<QAbstractButton*>(widget);
                button != nullptr && button->isCheckable() && button->isChecked() &&
                (name.startsWith(QStringLiteral("p0_")) || name.startsWith(QStringLiteral("p1_"))))
                continue;
            Gesture g{name, boundProperty(name), gestureFor(widget, name)};
            const auto silent = silentWidgets().find(r.type_ + " " + name.toStdString());
            if (silent != silentWidgets().end())
                g.silentBecause = silent->second;
            gestures.push_back(g);
        }
    const QString main = QStringLiteral("timelineChannelContainer");
    if (r.type_ == "Bassline") {
        for (const char* lane : {"On / Off", "Accents", "Ties"})
            gestures.push_back({QString::fromLatin1(lane), "Pattern", cellClick(main, QString::fromLatin1(lane), 1)});
        // Step 1 plays 0x30 (48); middle C instead.
        gestures.push_back({QStringLiteral("Notes"), "Pattern", noteChoice(1, 60)});
    } else if (r.type_ == "Arpeggiator") {
        for (const char* lane : {"Triggers", "Ties"})
            gestures.push_back({QString::fromLatin1(lane), "Pattern", cellClick(main, QString::fromLatin1(lane), 3)});
        gestures.push_back({QStringLiteral("pitchSetPianoKeyboard"), "PitchSet", [](PatternRender& run) {
                                auto* keys = run.child<VLPianoKeyboard>(QStringLiteral("pitchSetPianoKeyboard"));
                                const QRect key(keys->keyPosition(12 + 9), 0, keys->naturalKeyWidth(), keys->height());
                                QTest::mouseClick(keys, Qt::LeftButton, Qt::NoModifier,
                                                  QPoint(key.center().x(), keys->height() - 3));
                            }});
    } else if (r.type_ == "VudevIzav") {
        for (int e = 1; e <= 3; ++e)
            for (const char* lane : {"Triggers", "Ties"})
                gestures.push_back({QStringLiteral("envelope%1 %2").arg(e).arg(QLatin1String(lane)), "Pattern",
                                    cellClick(QStringLiteral("envelope%1TimelineChannelContainer").arg(e),
                                              QString::fromLatin1(lane), lane[1] == 'r' ? 1 : 0)});
    } else if (r.type_ == "Drums") {
        for (int n = 1; n <= 8; ++n)
            gestures.push_back({QStringLiteral("drum lane %1").arg(n), "Pattern", hitClick(n, 24.0 + 6 * n)});
    }
    return gestures;
}

// Samples that differ by more than a hair.
int differing(const std::vector<float>& a, const std::vector<float>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += std::fabs(a[i] - b[i]) > 1e-4f ? 1 : 0;
    return n;
}

class PatternEditorRender : public ::testing::TestWithParam<const char*>
{
};

TEST_P(PatternEditorRender, EveryControlAndCellMovesItsPropertyAndChangesTheSound)
{
    const std::string type = GetParam();
    std::vector<float> alone;
    std::vector<Gesture> gestures;
    {
        PatternRender run;
        run.SetUp();
        run.build(type);
        int named = 0;
        for (const auto& pattern : {VLContraptionEditorContentWidget::propertyBindingPattern(),
                                    VLContraptionEditorContentWidget::controlOnlyBindingPattern()})
            for (QWidget* widget : findChildWidgetsMatching(run.editor_, pattern)) {
                ++named;
                EXPECT_NE(bindingOfWidget(widget), nullptr) << widget->objectName().toStdString();
            }
        EXPECT_GE(named, 10);
        EXPECT_TRUE(run.boxes_.empty()) << run.boxes_.front().text.toStdString();
        gestures = gesturesOf(run);
        const std::map<std::string, std::size_t> least{{"Bassline", 15}, {"Drums", 35}, {"Arpeggiator", 19},
                                                       {"VudevIzav", 69}};
        EXPECT_EQ(gestures.size(), least.at(type));
        run.start();
        run.render(kAfter, run.editor_);
        alone = run.recent(kAfter);
        EXPECT_GT(PatternEditorFixture::rms(alone), 0.005) << "the editor's contraption plays nothing";
        run.TearDown();
    }
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(type + " " + gesture.widget.toStdString());
        PatternRender run;
        run.SetUp();
        run.build(type);
        run.start();
        Property& property = PatternEditorFixture::property(run.contraption_, gesture.property);
        const int32_t before = property.changeCounter();
        gesture.act(run);
        run.editor_->updateUi();
        EXPECT_GT(property.changeCounter(), before) << "the gesture did not write " << gesture.property;
        run.render(kAfter, run.editor_);
        const std::vector<float> heard = run.recent(kAfter);
        if (gesture.silentBecause != nullptr)
            RecordProperty(gesture.widget.toStdString(), gesture.silentBecause);
        else
            EXPECT_GT(differing(alone, heard), 100) << "the sound did not change";
        EXPECT_TRUE(run.boxes_.empty());
        run.TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, PatternEditorRender,
                         ::testing::Values("Bassline", "Drums", "Arpeggiator", "VudevIzav"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace patterntest

namespace patterntest {
namespace {

// Drum hits rendered offline at 120 BPM start where the clock reaches them,
// found by numpy in what the output heard; after a reframe right by a
// quarter note they all start a quarter note later.
TEST(DrumOnsets, HitsStartOnTheirSamplesAndMoveByTheStepAfterAReframe)
{
    constexpr std::size_t kLead = 1000;
    std::vector<double> onsets[2];
    double samplesPerTick = 0.0;
    for (int reframed = 0; reframed < 2; ++reframed) {
        PatternRender run;
        run.SetUp();
        run.build("Drums");
        // One drum, hits at 0, 24 and 60 clocks of a 96-clock pattern.
        PatternEditorFixture::editPattern(run.contraption_, [](Pattern& p) {
            p.setDuration(96.0);
            for (int n = 1; n <= 8; ++n)
                p.triggerTimepoints(n)->clear();
            for (double t : {0.0, 24.0, 60.0})
                p.triggerTimepoints(1)->insertTimepointUnnotified(TriggerTimepoint{t, Trigger{}});
        });
        run.editor_->updateUi();
        if (reframed == 1) {
            auto* form = dynamic_cast<DrumsForm*>(run.editor_);
            ASSERT_NE(form, nullptr);
            QComboBox* box = form->snapComboBox();
            const int quarter = box->findText(QStringLiteral("1/4"));
            ASSERT_GE(quarter, 0);
            box->setCurrentIndex(quarter);
            emit box->activated(quarter);
            form->reframeRightButton()->click();
        }
        const double rate = run.document_->patch().sampleRate();
        samplesPerTick = rate * 60.0 / (120.0 * 24.0);
        run.play(120.0);
        run.render(96.0 * samplesPerTick / rate, run.editor_);
        const std::string file = run.files_ + "/heard.f32";
        {
            // Silence ahead, so that a hit on the first sample follows
            // some.
            const std::vector<float> lead(kLead, 0.0f);
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(lead.data()), static_cast<std::streamsize>(kLead * sizeof(float)));
            out.write(reinterpret_cast<const char*>(run.heard_[0].data()),
                      static_cast<std::streamsize>(run.heard_[0].size() * sizeof(float)));
        }
        std::vector<double> found =
            testsupport::numpyPeerNumbers("Qt/ContraptionEditors/Patterns", "drum_onsets.py", {file});
        for (double& at : found)
            at -= kLead;
        onsets[reframed] = found;
        run.TearDown();
    }
    const double expected[2][3] = {{0.0, 24.0, 60.0}, {24.0, 48.0, 84.0}};
    for (int r = 0; r < 2; ++r) {
        // The render's last block may reach the next cycle's first hit.
        ASSERT_GE(onsets[r].size(), 3u) << "run " << r;
        ASSERT_LE(onsets[r].size(), 4u) << "run " << r;
        for (int i = 0; i < 3; ++i)
            // The drum's sine starts at 0: its first loud sample is the
            // hit's second.
            EXPECT_NEAR(onsets[r][std::size_t(i)], expected[r][i] * samplesPerTick + 1.0, 1.0)
                << "run " << r << " hit " << i;
    }
}

} // namespace
} // namespace patterntest

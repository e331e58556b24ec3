// The five combs, Risset filters, ten harmonics, Risset tones, Rodazovad and
// bubble blower editors on their real contraptions, played by their widgets
// while the document's patch renders offline in blocks of 64 frames: the
// filters fed by the test generator's noise, the generators alone. The
// program-wide random generator is seeded alike before each render, so a
// render without the gesture repeats exactly and any difference heard is
// the gesture's (but for rounding dust). Then what is heard is checked against numpy: the comb's
// resonance where a picked note put it, and the harmonics the sliders set.

#include "GeneratorRenderSupport.h"

#include "Portable/Property/SampleProperty.h"
#include "Portable/Utility/MinimalStandardRandom.h"
#include "Qt/ContraptionEditors/Generators/_10HarmonicsForm.h"
#include "Qt/Widgets/PitchSelectionForm.h"
#include "Qt/Widgets/VLPitchLabel.h"
#include "Qt/Widgets/VLRangeSlider.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Win32/SoundfileDialogTestSupport.h"
#include "Qt/Win32/VLWin32SoundfileDialog.h"
#include "Support/LiveSoundChecks.h"

#include <QtGui/QDropEvent>
#include <QtWidgets/QFileDialog>

#include <fstream>
#include <set>

namespace generatortest {
namespace {

// Both renders of a compared pair start from this same value. The figure itself matters less than
// its being the same in each, since Rig::start stores it anew for every render.
constexpr int32_t kSeed = 76076;

// The types that the binding test and the repeat test walk through. Row tables name their types
// separately, in rows().
const char* const kTypes[] = {"5Combs",      "RissetFilters", "10Harmonics",
                              "RissetTones", "Rodazovad",     "BubbleBlower"};

// Tells build whether the contraption needs a source in front of it. Rodazovad belongs here
// although it is granular, because it works on incoming sound, while the bubble blower plays a
// sample.
bool isFilter(const std::string& type)
{
    return type == "5Combs" || type == "RissetFilters" || type == "Rodazovad";
}

// The patch around the editor, the way every row starts: a filter behind
// the test generator's noise, a generator alone, the bubble blower with a
// sweep loaded unless the row brings its own file; the random generator
// seeded last.
struct Rig : EditorRender
{
    // SetUp is called by hand because tests create a Rig as a plain local object, so the test
    // framework does not run its fixture steps. For the same reason whoever calls start must call
    // TearDown when finished.
    void start(const char* type, bool withSample)
    {
        SetUp();
        build(type, isFilter(type));
        if (tone_ != nullptr) {
            dynamic_cast<EnumProperty&>(EditorFixture::property(tone_, "Waveform")).setValue(0);
            editor_->updateUi();
        }
        // A row later slides this gain to its top. Starting at 0.5 leaves that gesture something
        // to change; the same holds for Gain of the ten harmonics below.
        if (std::string(type) == "5Combs")
            setDouble("InputGain", 0.5);
        if (std::string(type) == "10Harmonics")
            setDouble("Gain", 0.5);
        // Rows that bring their own file pass false, so that their gesture is what first puts a
        // sample into the property.
        if (std::string(type) == "BubbleBlower" && withSample)
            loadSample(sweep("grains.wav"));
        // The properties above were set directly, so the editor is brought into line with them
        // before a gesture works on its widgets.
        editor_->updateUi();
        // The generator is shared by the whole program, so a number drawn by the set-up after
        // seeding would shift the random sequence of the render. Keep new set-up steps above this
        // line.
        minimalStandardRandomSeed().store(kSeed);
    }
    std::string sweep(const char* name) { return file(name, 1.0); }
    // The sample in "File", loaded before anything plays.
    void loadSample(const std::string& path)
    {
        // The steps have a fixed order: the sound file must be identified before it is stored in
        // the property, and the loading of its sample is waited for after that. An ASSERT that
        // fails leaves just this helper, which is why it returns void.
        Soundfile soundfile =
            SoundfileEngine::soundfilePool().soundfile(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
        ASSERT_TRUE(waitForSoundfileIdentification(soundfile));
        storeSoundfileProperty(*contraption_, EditorFixture::property(contraption_, "File"), soundfile);
        waitForSample();
    }
    // Expects the property to hold a sample already, so it also proves that a drop or a dialog
    // stored one. It then polls for up to 20 seconds until loading has finished; rendering earlier
    // could miss the sound.
    void waitForSample()
    {
        auto& sample = dynamic_cast<SampleProperty&>(EditorFixture::property(contraption_, "File"));
        ASSERT_FALSE(sample.sample().isNull());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Runs on each poll, in addition to the event handling that qWaitFor does between
                // polls.
                service();
                return sample.sample().isLoadFinished();
            },
            20000));
    }
    // Starts the clock that the quantising rows need. At 240 beats a minute a beat lasts 0.25 s,
    // so the 0.6 s that renderRow plays spans 2.4 beats.
    void play()
    {
        GuiThreadTransportState& transport = document_->patch().transportState();
        transport.setTempo(240.0);
        transport.play();
    }
    // Moves the widget, not the property, so the binding between them is exercised. The position
    // is a fraction of the slider's travel, not a value in the property's unit: 0.15 on a
    // frequency slider does not mean 0.15 Hz. The widget must report success.
    void slide(const char* name, double position)
    {
        ASSERT_TRUE(child<VLSlider>(name)->setNormalisedValue(position)) << name;
    }
    void slideRange(const char* name, double lower, double upper)
    {
        ASSERT_TRUE(child<VLRangeSlider>(name)->setNormalisedValues(lower, upper)) << name;
    }
    // A note picked on a pitch label's pop-up.
    void pick(const char* name, int note)
    {
        setPitchSelectionPopupFunction([note](int, int, const QPoint&, int) { return note; });
        QTest::mouseClick(child<VLPitchLabel>(name), Qt::LeftButton);
        setPitchSelectionPopupFunction({});
    }
    // A sound file dropped from outside onto a drop area.
    void drop(const char* name, const std::string& path)
    {
        QWidget* row = child<QWidget>(name);
        // The drag and drop events hold a plain pointer to this data and do not own it, so it must
        // live until both have been delivered.
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so the answer can be read on the next line. The
        // drop is sent only if the row accepted the drag, as in a real drag and drop.
        QApplication::sendEvent(row, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(3, 3), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &dropped);
    }
    // The open button's dialog, answered with path.
    void openThroughDialog(const char* name, const std::string& path)
    {
        // The runner replaces the wait for a person: it shows the dialog, types the path and
        // accepts. It captures path by reference, so it must not outlast this call; the previous
        // runner is put back below.
        const SoundfileDialogRunner previous = setSoundfileDialogRunner([&](QDialog& dialog) {
            auto& fileDialog = static_cast<QFileDialog&>(dialog);
            dialog.show();
            QApplication::processEvents();
            soundfiledialogtest::typeName(fileDialog, QString::fromStdString(path));
            dialog.accept();
            // accept can leave a file dialog open, for instance when the typed file does not
            // exist. A dialog still visible here therefore counts as rejected, and its result is
            // not read.
            const int result = dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
            dialog.hide();
            return result;
        });
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
        setSoundfileDialogRunner(previous);
    }
    // Returns the end of the recording with the second output appended to the first, not
    // interleaved. At 44100 frames a second, 0.3 s gives 13230 samples from each output, 26460
    // together. A shorter recording is returned whole. The second output must be at least as long
    // as the first, whose size sets the count.
    std::vector<float> both(double seconds) const
    {
        const auto n = std::min<std::size_t>(heard_[0].size(), static_cast<std::size_t>(seconds * rate()));
        std::vector<float> samples(heard_[0].end() - static_cast<std::ptrdiff_t>(n), heard_[0].end());
        samples.insert(samples.end(), heard_[1].end() - static_cast<std::ptrdiff_t>(n), heard_[1].end());
        return samples;
    }
};

// One gesture on one control, with the property it must write. The text fields are plain pointers,
// so they need string literals or names passed through intern.
struct Row
{
    const char* type;
    const char* widget;
    const char* property;
    // Run once, between the two stretches of a render, and left out of the comparison render.
    std::function<void(Rig&)> gesture;
    // Before the gesture, in both renders.
    std::function<void(Rig&)> setUp = {};
    // Matters for the bubble blower alone; start ignores it for the other types.
    bool withSample = true;
};

// Gives the largest gap between samples at the same index: {0.1, 0.2} against {0.1, 0.5} gives
// 0.3. Lists of unequal length start from 1.0, far above kRepeatDust, so they cannot pass as a
// repeat.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float difference = a.size() == b.size() ? 0.0f : 1.0f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        difference = std::max(difference, std::fabs(a[i] - b[i]));
    return difference;
}

// One render of a row: the row's set-up, 0.2 s, the gesture (or not), then
// 0.4 s of which the last 0.3 s (both outputs) are kept.
struct Heard
{
    // The first output's samples followed by the second's, as Rig::both joins them.
    std::vector<float> samples;
    // How far the property's change counter advanced from just before the gesture to the end of
    // the render.
    int32_t moved = 0;
};
Heard renderRow(const Row& row, bool with)
{
    Rig run;
    run.start(row.type, row.withSample);
    if (row.setUp)
        row.setUp(run);
    run.render(0.2);
    Property& property = EditorFixture::property(run.contraption_, row.property);
    // Read after the set-up and the first stretch, so that writes made by them are not counted as
    // the gesture's.
    const int32_t before = property.changeCounter();
    if (with)
        row.gesture(run);
    run.render(0.4);
    // Samples and count are taken out before TearDown, while the contraption and its property
    // still exist.
    Heard heard{run.both(0.3), property.changeCounter() - before};
    // The streamed text is evaluated only when the expectation fails, so front() is called only if
    // there is an entry to show.
    EXPECT_TRUE(run.boxes_.empty()) << run.boxes_.front().text.toStdString();
    run.TearDown();
    return heard;
}

// Declared ahead because the binding test below looks up rows before their definition.
std::vector<Row> rows();

// A name kept for the whole run (the rows hold plain pointers).
const char* intern(const std::string& name)
{
    // A set keeps its elements in place when others are added, so pointers handed out earlier stay
    // valid. A name asked for again, as on each call of rows(), yields the same pointer.
    static std::set<std::string> names;
    return names.insert(name).first->c_str();
}

// Checks each editor from its widgets outwards: a widget whose name matches a binding pattern must
// have a binding and, save for the two labels, a row in the table. A new bound control therefore
// needs a row in rows() as well.
TEST(CombsHarmonicsGranularEditors, EveryNamedWidgetIsBoundWithoutAWord)
{
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        Rig run;
        run.start(type, false);
        int named = 0;
        for (const auto& pattern : {VLContraptionEditorContentWidget::propertyBindingPattern(),
                                    VLContraptionEditorContentWidget::controlOnlyBindingPattern()})
            for (QWidget* widget : findChildWidgetsMatching(run.editor_, pattern)) {
                ++named;
                EXPECT_NE(bindingOfWidget(widget), nullptr) << widget->objectName().toStdString();
                // Every bound control has its row below (the sample row's
                // status and path labels only show).
                const std::string name = widget->objectName().toStdString();
                if (name != "ps_File" && name != "pn_File") {
                    bool covered = false;
                    for (const Row& row : rows())
                        covered = covered || (std::string(row.type) == type && row.widget == name);
                    EXPECT_TRUE(covered) << name << " has no row";
                }
            }
        // Without a minimum, a pattern that matched no widgets would let the loop above pass
        // without having checked anything.
        EXPECT_GE(named, 4);
        EXPECT_TRUE(run.boxes_.empty()) << run.boxes_.front().text.toStdString();
        run.TearDown();
    }
}

// The premise of the rows: without a gesture a render repeats, all but for
// rounding dust far below what any gesture changes.
constexpr float kRepeatDust = 5e-4f;
// Works out at 0.005. The factor of ten keeps the difference a gesture must make well clear of
// what two equal renders may show.
constexpr float kGestureHeard = 10.0f * kRepeatDust;

// Renders each type twice without a gesture and compares the results. If this fails, a difference
// found by the gesture test proves nothing about its gesture.
TEST(CombsHarmonicsGranularEditors, ARenderWithoutGesturesRepeats)
{
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        const std::string t = type;
        // renderRow looks up a property by name even when no gesture is made, so each type needs
        // one that it really has.
        const char* counted = t == "5Combs" || t == "Rodazovad" ? "InputGain"
                              : t == "10Harmonics"              ? "Gain"
                              : t == "BubbleBlower"             ? "Density"
                                                                : "Rate";
        const Row row{type, "", counted, [](Rig&) {}};
        const Heard first = renderRow(row, false);
        const Heard second = renderRow(row, false);
        // Two silent renders would agree perfectly, so sound is required before the comparison
        // means anything.
        EXPECT_GT(EditorRender::rms(first.samples), 1e-3) << "nothing is heard";
        EXPECT_LE(largestDifference(first.samples, second.samples), kRepeatDust);
    }
}

// The parameter is an index into rows(), not a row.
class CombsHarmonicsGranularGestures : public ::testing::TestWithParam<int>
{
};

TEST_P(CombsHarmonicsGranularGestures, EachControlMovesItsPropertyAndChangesTheSound)
{
    // Copied out, because the table returned by rows() is gone at the end of this statement.
    const Row row = rows()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(testing::Message() << row.type << " " << row.widget);
    const Heard without = renderRow(row, false);
    const Heard with = renderRow(row, true);
    // Compared with the other render and not with zero, so that writes happening without the
    // gesture do not count in its favour.
    EXPECT_GT(with.moved, without.moved) << "the gesture did not write " << row.property;
    EXPECT_GT(largestDifference(without.samples, with.samples), kGestureHeard)
        << "the gesture changed nothing heard";
}

// Builds the whole table anew on each call, in the same order, which the index parameter relies
// on. Slider and range figures are positions along the widget's travel, while typed texts are what
// a person would enter. Each target must lie far enough from the starting state to pass
// kGestureHeard.
std::vector<Row> rows()
{
    std::vector<Row> table;
    // The inner function copies widget and position, since it runs long after this helper's
    // arguments are gone. The pointer is copied, not the text behind it.
    auto slider = [&](const char* type, const char* widget, const char* property, double position,
                      std::function<void(Rig&)> setUp = {}) {
        table.push_back(
            {type, widget, property, [widget, position](Rig& r) { r.slide(widget, position); }, setUp});
    };
    auto range = [&](const char* type, const char* widget, const char* property, double lower, double upper,
                     std::function<void(Rig&)> setUp = {}) {
        table.push_back({type, widget, property,
                         [widget, lower, upper](Rig& r) { r.slideRange(widget, lower, upper); }, setUp});
    };
    auto typed = [&](const char* type, const char* widget, const char* property, const char* text,
                     std::function<void(Rig&)> setUp = {}) {
        table.push_back({type, widget, property,
                         [widget, text](Rig& r) { r.type(widget, QString::fromLatin1(text)); }, setUp});
    };

    // The five combs (master gain at a half).
    slider("5Combs", "p_InputGain", "InputGain", 1.0);
    // Every comb has three ways to its frequency, a slider, a typed number and a pitch label, and
    // each gets its own row on the same property. For k = 3, name("Frequency_") gives
    // "Frequency_3".
    for (int k = 1; k <= 5; ++k) {
        auto name = [k](const char* stem) { return intern(stem + std::to_string(k)); };
        const char* frequency = name("Frequency_");
        slider("5Combs", name("p1_Frequency_"), frequency, 0.15);
        typed("5Combs", name("p2_Frequency_"), frequency, "1000");
        const char* label = name("frequencyLabel");
        // Note 40 lies 17 semitones below note 57, which the test further down expects at 220 Hz,
        // so it picks about 82.4 Hz.
        table.push_back({"5Combs", label, frequency, [label](Rig& r) { r.pick(label, 40); }});
        slider("5Combs", name("p_DecayTime_"), name("DecayTime_"), 0.0);
        slider("5Combs", name("p_Gain_"), name("Gain_"), 0.0);
    }

    for (const char* type : {"RissetFilters", "RissetTones"}) {
        slider(type, "p_Rate", "Rate", 0.95);
        slider(type, "p_Spacing", "Spacing", 0.95);
        range(type, "p_Range", "Range", 0.1, 0.3);
    }
    typed("RissetFilters", "p_MaxFilters", "MaxFilters", "2");
    slider("RissetFilters", "p_FilterQ", "FilterQ", 0.95);
    typed("RissetTones", "p_MaxOscillators", "MaxOscillators", "2");

    // The ten harmonics (gain at a half).
    slider("10Harmonics", "p_Frequency", "Frequency", 0.5);
    slider("10Harmonics", "p_Gain", "Gain", 1.0);
    for (int k = 1; k <= 10; ++k)
        slider("10Harmonics", intern("p_Amp_" + std::to_string(k)), intern("Amp_" + std::to_string(k)),
               k == 1 ? 0.3 : 0.8);

    // The two granular editors; the quantising controls with the clock
    // running, the grid's own controls with the onsets fully on it.
    auto quantising = [](Rig& r) {
        // This runs as a row's set-up, thus in both renders, so neither the clock nor the full
        // amount counts as the gesture's effect.
        r.play();
        r.setDouble("QuantizeAmount", 1.0);
    };
    for (const char* type : {"Rodazovad", "BubbleBlower"}) {
        range(type, "p_Amplitude", "Amplitude", 0.1, 0.2);
        // Both ends go to the same position, which narrows the range to a point. The shift can be
        // heard in the comparison because both outputs are kept.
        range(type, "p_Panning", "Panning", 0.0, 0.0);
        range(type, "p_PitchScaler", "PitchScaler", 0.85, 0.95);
        // Starts just the clock, since the amount is what this gesture itself sets.
        slider(type, "p_QuantizeAmount", "QuantizeAmount", 1.0, [](Rig& r) { r.play(); });
        range(type, "p_GrainDuration", "GrainDuration", 0.8, 0.9);
        range(type, "p_AttDecRatio", "AttDecRatio", 0.0, 0.05);
        range(type, "p_GrainSkew", "GrainSkew", 0.0, 0.05);
        typed(type, "p_MaxGrains", "MaxGrains", "1");
        typed(type, "p_QuantizePeriodMultiplier", "QuantizePeriodMultiplier", "3", quantising);
        table.push_back({type, "p_QuantizePeriodUnit", "QuantizePeriodUnit",
                         [](Rig& r) { r.choose("p_QuantizePeriodUnit", 0); }, quantising});
        typed(type, "p_Decorrelation", "Decorrelation", "0");
    }
    slider("Rodazovad", "p_InputGain", "InputGain", 0.0);
    range("Rodazovad", "p_DelayTime", "DelayTime", 0.01, 0.02);
    slider("Rodazovad", "p_Feedback", "Feedback", 0.9);
    slider("Rodazovad", "p_WetDryMix", "WetDryMix", 0.0);
    range("Rodazovad", "p_InteronsetTime", "InteronsetTime", 0.5, 0.6);
    range("Rodazovad", "p_FilterFrequency", "FilterFrequency", 0.8, 0.9);
    range("Rodazovad", "p_FilterQ", "FilterQ", 0.8, 0.9);
    table.push_back({"Rodazovad", "p_Freeze", "Freeze", [](Rig& r) { r.click("p_Freeze"); }});

    range("BubbleBlower", "p_Inskip", "Inskip", 0.02, 0.05);
    slider("BubbleBlower", "p_Density", "Density", 0.9);
    // Starts without a sample, so the render without the gesture has none to play. The gesture
    // waits for loading to finish, so the kept stretch is rendered with the dropped file ready.
    table.push_back({"BubbleBlower",
                     "pr_File",
                     "File",
                     [](Rig& r) {
                         r.drop("pr_File", r.sweep("dropped.wav"));
                         r.waitForSample();
                     },
                     {},
                     false});
    table.push_back({"BubbleBlower",
                     "po_File",
                     "File",
                     [](Rig& r) {
                         r.openThroughDialog("po_File", r.sweep("opened.wav"));
                         r.waitForSample();
                     },
                     {},
                     false});
    // Unlike the two rows above, this one starts with the sweep loaded, and the click has to
    // change both the property and the sound.
    table.push_back({"BubbleBlower", "pc_File", "File", [](Rig& r) { r.click("pc_File"); }});
    return table;
}

// The end of Range is exclusive, so the indices run from 0 to size - 1. Inserting a row shifts the
// numbers in the names of the tests after it.
INSTANTIATE_TEST_SUITE_P(Rows, CombsHarmonicsGranularGestures,
                         ::testing::Range(0, static_cast<int>(rows().size())));

// Writes samples as native 32-bit floats for the numpy peer.
std::string dump(const std::string& folder, const char* name, const std::vector<float>& samples)
{
    const std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    // The file holds bare samples of four bytes each, with no header, so rate and layout must
    // reach the peer some other way. The stream closes on return, before the peer is given the
    // path.
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    return path;
}

TEST(CombsHarmonicsGranularHeard, NoiseThroughTheCombsRingsAtThePickedNote)
{
    Rig run;
    run.start("5Combs", false);
    // Comb 2 alone, tuned away from the note first; long rings.
    run.setDouble("InputGain", 1.0);
    // With the other four gains at zero, the peak found can come only from comb 2.
    for (int k = 1; k <= 5; ++k)
        run.setDouble(("Gain_" + std::to_string(k)).c_str(), k == 2 ? 1.0 : 0.0);
    // Starts away from the target, so that 220 Hz can only be the work of the pick.
    run.setDouble("Frequency_2", 150.0);
    run.setDouble("DecayTime_2", 3.0);
    run.editor_->updateUi();
    run.render(0.3);
    run.pick("frequencyLabel2", 57); // A3
    // Note 57 is twelve semitones below A4 at 440 Hz, hence 220 Hz.
    EXPECT_DOUBLE_EQ(
        dynamic_cast<DoubleProperty&>(EditorFixture::property(run.contraption_, "Frequency_2")).value(),
        220.0);
    // Of this 1.3 s the last 1.0 s is analysed, which leaves 0.3 s for the retuned comb to build
    // up its ring.
    run.render(1.3);
    const std::vector<float> heard = run.recent(1.0);
    const std::vector<double> peak = testsupport::numpyPeerNumbers(
        "Qt/ContraptionEditors/Generators", "harmonics_peer.py",
        {"peak", dump(run.files_, "combs.f32", heard), std::to_string(run.rate()), "100", "300"});
    // The first number is the peak's frequency, the second the deviation allowed. A peak at 220.4
    // passes if the second number is at least 0.4.
    ASSERT_EQ(peak.size(), 2u);
    EXPECT_LE(std::fabs(peak[0] - 220.0), peak[1]) << peak[0];
    run.TearDown();
}

TEST(CombsHarmonicsGranularHeard, TheHarmonicsSoundAsTheSlidersSetThemAndThePreviewDrawsThem)
{
    Rig run;
    run.start("10Harmonics", false);
    run.slide("p_Gain", 1.0);
    // Uneven on purpose of the check: a harmonic swapped with its neighbour would show, and the
    // zeros at 4 and 8 show whether a harmonic turned fully down stays out.
    const double positions[10] = {0.9, 0.1, 0.55, 0.0, 0.3, 0.75, 0.2, 0.0, 0.45, 0.6};
    for (int k = 1; k <= 10; ++k) {
        const std::string name = "p_Amp_" + std::to_string(k);
        run.child<VLSlider>(name.c_str())->setNormalisedValue(positions[k - 1]);
    }
    run.render(1.3);
    // A hundredth of a second must be a whole number of samples, as with 44100, which gives 441. A
    // rate of 22050 would give 220.5 and fail here.
    ASSERT_NEAR(double(run.rate()) / 100.0, std::round(run.rate() / 100.0), 1e-9);
    const std::vector<float> heard = run.recent(1.0);
    const std::vector<double> sounding =
        testsupport::numpyPeerNumbers("Qt/ContraptionEditors/Generators", "harmonics_peer.py",
                                      {"harmonics", dump(run.files_, "ten.f32", heard), "100"});

    auto* form = dynamic_cast<_10HarmonicsForm*>(run.editor_);
    ASSERT_NE(form, nullptr);
    QApplication::processEvents();
    // A copy, so removing its last sample leaves the form's waveform alone. That sample closes the
    // drawn curve and would make the period one sample too long for the analysis.
    std::vector<float> period = form->waveform();
    // The tenth harmonic needs more than two samples for each of its ten cycles, hence more than
    // 20.
    ASSERT_GT(period.size(), 20u);
    period.pop_back(); // the closing sample
    const std::vector<double> drawn =
        testsupport::numpyPeerNumbers("Qt/ContraptionEditors/Generators", "harmonics_peer.py",
                                      {"harmonics", dump(run.files_, "preview.f32", period), "1"});
    ASSERT_EQ(sounding.size(), 10u);
    ASSERT_EQ(drawn.size(), 10u);
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        // Read back from the property, because a slider's position need not equal the value it
        // stands for.
        const double amplitude =
            dynamic_cast<DoubleProperty&>(
                EditorFixture::property(run.contraption_, ("Amp_" + std::to_string(k)).c_str()))
                .value();
        EXPECT_DOUBLE_EQ(amplitude, run.child<VLSlider>(("p_Amp_" + std::to_string(k)).c_str())->value());
        // The contraption plays each harmonic at half its amplitude.
        EXPECT_NEAR(sounding[std::size_t(k - 1)], 0.5 * amplitude, 2e-3);
        // The preview draws full amplitudes. A property value of 0.8 must thus be heard as 0.4,
        // within 0.002, and drawn as 0.8, within 0.0001.
        EXPECT_NEAR(drawn[std::size_t(k - 1)], amplitude, 1e-4);
    }
    run.TearDown();
}

} // namespace
} // namespace generatortest

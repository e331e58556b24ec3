// The seven filter, generator and file editors played by their widgets
// while the document's patch renders offline on the test's thread in blocks
// of 64 frames, as an export renders it, with the real disk engine (its
// reads waiting for the disk, so what is heard does not hang on the
// machine's speed) and files made by sox. Each gesture must move its
// property and change what the patch's sound output hears; the controls
// that cannot change anything offline say why.

#include "GeneratorRenderSupport.h"

namespace generatortest {
namespace {

// Nothing comes from the binder, and every widget whose name asks for a
// binding has one, in each of the seven editors.
TEST(FilterAndGeneratorEditors, EveryNamedWidgetIsBoundWithoutAWord)
{
    for (const char* type : {"MParaEQ", "SParaEQ", "TestGen", "LoopPlayer", "FilePlayer", "FileRecorder", "SoundOut"}) {
        SCOPED_TRACE(type);
        // A fresh run for each type, with SetUp and TearDown called by hand because the object is
        // made here and not by the test framework.
        EditorRender run;
        run.SetUp();
        run.build(type, false);
        // Counts the widgets both patterns find, so that the test cannot pass just because a
        // pattern matched nothing.
        int named = 0;
        for (const auto& pattern : {VLContraptionEditorContentWidget::propertyBindingPattern(),
                                    VLContraptionEditorContentWidget::controlOnlyBindingPattern()})
            for (QWidget* widget : findChildWidgetsMatching(run.editor_, pattern)) {
                ++named;
                EXPECT_NE(bindingOfWidget(widget), nullptr) << widget->objectName().toStdString();
            }
        EXPECT_GE(named, 4);
        // The streamed text is evaluated only when the expectation fails, so front() is not
        // reached on an empty list.
        EXPECT_TRUE(run.boxes_.empty()) << run.boxes_.front().text.toStdString();
        run.TearDown();
    }
}

// One gesture on one control. The test runs the scenario twice, with the flag false and then true,
// and compares the ends of the two renders.
struct Row
{
    const char* type;
    const char* widget;
    const char* property;
    // Handed to build(); set for the equalisers and the recorder forms, which are heard with a
    // signal at their inlets.
    bool hasInlets;
    // Runs the same in both renders but for the gesture.
    std::function<void(EditorRender&, bool)> scenario;
    // How much of the end of the render is compared, in the unit render() takes. It must not
    // exceed the scenario's closing render, or sound from before the gesture settled would be
    // compared too.
    double window;
    // Set for controls that change nothing heard offline.
    const char* silentBecause;
    // What must tell the two windows apart, beyond their differing (the
    // one without the gesture first).
    std::function<void(const std::vector<float>&, const std::vector<float>&)> judge = {};
};

// Sign changes: how high a sweep stands where it is heard.
int crossings(const std::vector<float>& samples)
{
    // Zero counts as not negative: -0.1, 0.0, 0.2, -0.3 has two changes, at the second and the
    // fourth sample. Fewer than two samples give 0.
    int n = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        n += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f) ? 1 : 0;
    return n;
}

// Heard later in the sweep (higher) with the gesture than without.
void higherWith(const std::vector<float>& without, const std::vector<float>& with)
{
    // The factor of two keeps small shifts from passing: 100 crossings against 40 are enough,
    // against 60 they are not. Two silent windows fail as well, since 0 is not greater than 0.
    EXPECT_GT(crossings(with), 2 * crossings(without)) << crossings(with) << " against " << crossings(without);
}
void higherWithout(const std::vector<float>& without, const std::vector<float>& with)
{
    // The arguments are swapped, so in a failure message the first number belongs to the run
    // without the gesture.
    higherWith(with, without);
}
void soundsOnlyWith(const std::vector<float>& without, const std::vector<float>& with)
{
    // The two limits lie far apart, so a faint remainder satisfies neither the sounding side nor,
    // above 1e-3, the silent one.
    EXPECT_GT(EditorRender::rms(with), 0.05);
    EXPECT_LT(EditorRender::rms(without), 1e-3);
}
void soundsOnlyWithout(const std::vector<float>& without, const std::vector<float>& with)
{
    soundsOnlyWith(with, without);
}

// Declared ahead because the test body below calls it, while the table needs the helpers defined
// after the test.
std::vector<Row> rows();

// The parameter is an index into rows(), which is built anew on each call, so the table must come
// out in the same order and length every time.
class EditorGestures : public ::testing::TestWithParam<int>
{
};

TEST_P(EditorGestures, EachControlMovesItsPropertyAndChangesTheSound)
{
    const Row row = rows()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(testing::Message() << row.type << " " << row.widget);
    // Index 0 holds the run without the gesture, index 1 the run with it, here and in the counters
    // below.
    std::vector<float> heard[2];
    int32_t moved[2] = {0, 0};
    for (int with = 0; with < 2; ++with) {
        EditorRender run;
        run.SetUp();
        run.build(row.type, row.hasInlets);
        // The whole condition must be true: the widget needs a binding, and only locationSlider is
        // let through without one.
        EXPECT_NE(bindingOfWidget(childOf<QWidget>(run.editor_, row.widget)) != nullptr ||
                      std::string(row.widget) == "locationSlider",
                  false);
        Property& property = EditorFixture::property(run.contraption_, row.property);
        // Read after the build, so that only changes made during the scenario count. Scenarios may
        // write the same property in both runs, as the equaliser's gains are, which is why the two
        // differences are compared with each other and not with zero.
        const int32_t before = property.changeCounter();
        row.scenario(run, with == 1);
        moved[with] = property.changeCounter() - before;
        // The samples are copied out before TearDown ends the run.
        heard[with] = run.recent(row.window);
        run.TearDown();
    }
    // The players publish "Location" block by block themselves; their rows
    // check the slider's own write where it is made.
    if (std::string(row.property) != "Location") {
        EXPECT_GT(moved[1], moved[0]) << "the gesture did not write " << row.property;
    }
    if (row.silentBecause != nullptr) {
        // Nothing heard changes offline; the row says why.
        RecordProperty("why", row.silentBecause);
        // Such a row has been checked for its property and for whatever its scenario expects
        // itself; the comparison and the judge below are not reached.
        return;
    }
    // The loop below indexes both windows by the size of the first, so unequal sizes have to stop
    // the test here.
    ASSERT_EQ(heard[0].size(), heard[1].size());
    // The largest distance between samples at the same place. A mere shift in time counts as a
    // difference too, which is why some rows add a judge. Empty windows leave it at 0 and fail.
    float difference = 0.0f;
    for (std::size_t i = 0; i < heard[0].size(); ++i)
        difference = std::max(difference, std::fabs(heard[1][i] - heard[0][i]));
    EXPECT_GT(difference, 1e-3f) << "the gesture changed nothing heard";
    if (row.judge)
        row.judge(heard[0], heard[1]);
}

// The equaliser's four bands raised by 12 dB, so every frequency and width
// is heard; noise through it.
void equaliserSetUp(EditorRender& r)
{
    for (const char* gain : {"HSGain", "BP1Gain", "BP2Gain", "LSGain"})
        r.setDouble(gain, 12.0);
    // The cast to a reference throws if the property is not an EnumProperty, so a changed type
    // shows at once.
    dynamic_cast<EnumProperty&>(EditorFixture::property(r.tone_, "Waveform")).setValue(0);
    // The gains were written to the properties directly; the widgets have to take them over before
    // one of them is turned.
    r.editor_->updateUi();
}

Row equaliserRow(const char* type, const char* widget, const char* property)
{
    // The lambda keeps a copy of the pointer, not of the text, so the name must outlive the table;
    // the string literals passed by rows() do.
    return {type, widget, property, true,
            [widget](EditorRender& r, bool with) {
                // Done in both runs, so that the turn of the one widget is all that differs
                // between them.
                equaliserSetUp(r);
                if (with)
                    r.turn(widget, 0.15);
                r.render(0.2);
            },
            0.1, nullptr};
}

std::vector<Row> rows()
{
    std::vector<Row> table;
    // Ten controls for each of the two types give the first 20 rows. The first pair states the
    // element type, and the plain braces after it are converted to that.
    for (const char* type : {"MParaEQ", "SParaEQ"})
        for (auto [widget, property] : {std::pair{"p_HSCutoffFrequency", "HSCutoffFrequency"},
                                         {"p_HSGain", "HSGain"},
                                         {"p_BP1CenterFrequency", "BP1CenterFrequency"},
                                         {"p_BP1Bandwidth", "BP1Bandwidth"},
                                         {"p_BP1Gain", "BP1Gain"},
                                         {"p_BP2CenterFrequency", "BP2CenterFrequency"},
                                         {"p_BP2Bandwidth", "BP2Bandwidth"},
                                         {"p_BP2Gain", "BP2Gain"},
                                         {"p_LSCutoffFrequency", "LSCutoffFrequency"},
                                         {"p_LSGain", "LSGain"}})
            table.push_back(equaliserRow(type, widget, property));

    table.push_back({"TestGen", "p_Amplitude", "Amplitude", false,
                     [](EditorRender& r, bool with) {
                         if (with)
                             r.turn("p_Amplitude", 0.9);
                         r.render(0.1);
                     },
                     0.05, nullptr});
    table.push_back({"TestGen", "p_Frequency", "Frequency", false,
                     [](EditorRender& r, bool with) {
                         // Set in both runs, so the tone's level is the same and only the
                         // frequency differs. The amplitude row above leaves this out, as there
                         // the level is what the gesture changes.
                         r.setDouble("Amplitude", 0.5);
                         if (with)
                             r.type("p_Frequency", QStringLiteral("880"));
                         r.render(0.1);
                     },
                     0.05, nullptr});
    table.push_back({"TestGen", "p0_Waveform", "Waveform", false,
                     [](EditorRender& r, bool with) {
                         r.setDouble("Amplitude", 0.5);
                         if (with)
                             r.click("p0_Waveform");
                         r.render(0.1);
                     },
                     0.05, nullptr});
    table.push_back({"TestGen", "p1_Waveform", "Waveform", false,
                     [](EditorRender& r, bool with) {
                         r.setDouble("Amplitude", 0.5);
                         // Both runs first choose the other waveform, so the click on p1_Waveform
                         // is a real change whichever one was selected at the start.
                         r.click("p0_Waveform");
                         if (with)
                             r.click("p1_Waveform");
                         r.render(0.1);
                     },
                     0.05, nullptr});

    // The loop player with a two-second sweep, the transport running.
    auto loop = [](const char* widget, const char* property, std::function<void(EditorRender&)> gesture) {
        // The row's scenario holds its own copy of the gesture, since the parameter is gone once
        // this helper returns.
        return Row{"LoopPlayer", widget, property, false,
                   [gesture](EditorRender& r, bool with) {
                       r.holdFile("loop.wav", 2.0);
                       // Waits until the file is loaded, or up to 20 seconds. A failed ASSERT
                       // leaves only this lambda, and the test goes on to take its window.
                       ASSERT_TRUE(QTest::qWaitFor(
                           [&] {
                               EditorRender::service();
                               return propertySoundfile(EditorFixture::property(r.contraption_, "File")).state() ==
                                      Soundfile::sReady;
                           },
                           20000));
                       GuiThreadTransportState& transport = r.document_->patch().transportState();
                       transport.setTempo(240.0);
                       transport.play();
                       // The loop is already running when the gesture comes. Of the 1.2 rendered
                       // afterwards only the last 0.3 is compared, which leaves 0.9 for the change
                       // to take effect.
                       r.render(0.3);
                       if (with)
                           gesture(r);
                       r.render(1.2);
                   },
                   0.3, nullptr};
    };
    table.push_back(loop("p_Mute", "Mute", [](EditorRender& r) { r.click("p_Mute"); }));
    table.push_back(loop("p_Stretch", "Stretch", [](EditorRender& r) { r.click("p_Stretch"); }));
    table.push_back(loop("p_BarCount", "BarCount", [](EditorRender& r) { r.type("p_BarCount", QStringLiteral("0.25")); }));
    table.push_back(loop("p_Phase", "Phase", [](EditorRender& r) { r.type("p_Phase", QStringLiteral("3")); }));

    table.push_back({"FilePlayer", "p_Active", "Active", false,
                     [](EditorRender& r, bool with) {
                         r.holdFile("sweep.wav", 2.0);
                         if (with) {
                             r.click("p_Active");
                             // Only the run that pressed Play waits for sound; in the other there
                             // is nothing to wait for, and its window must stay silent.
                             r.renderUntilSounding();
                         }
                         r.render(0.1);
                     },
                     0.05, nullptr, soundsOnlyWith});
    table.push_back({"FilePlayer", "locationSlider", "Location", false,
                     [](EditorRender& r, bool with) {
                         r.holdFile("sweep.wav", 2.0);
                         r.click("p_Active");
                         r.renderUntilSounding();
                         if (with) {
                             r.drag(6000);
                             // A little is rendered first, so that sound still coming from the old
                             // position is not taken for the new one.
                             r.render(0.01);
                             r.renderUntilSounding();
                         }
                         r.render(0.05);
                     },
                     0.04, nullptr, higherWith});
    table.push_back({"FilePlayer", "p_Loop", "Loop", false,
                     [](EditorRender& r, bool with) {
                         r.holdFile("short.wav", 0.2);
                         if (with)
                             r.click("p_Loop");
                         r.click("p_Active");
                         r.renderUntilSounding();
                         // Runs past the end of the 0.2 long file: without the loop it is silent
                         // by now. With it, this may end between two rounds, hence the wait below.
                         r.render(0.5);
                         if (with)
                             r.renderUntilSounding();
                         r.render(0.05);
                     },
                     0.04, nullptr, soundsOnlyWith});
    table.push_back({"FilePlayer", "pm_LoopDelay", "LoopDelay", false,
                     [](EditorRender& r, bool with) {
                         r.holdFile("short.wav", 0.2);
                         // Looping is on in both runs, so that only the delay decides whether the
                         // file is heard again.
                         r.setBool("Loop", true);
                         if (with)
                             r.type("pm_LoopDelay", QStringLiteral("5"));
                         r.click("p_Active");
                         r.renderUntilSounding();
                         r.render(0.5);
                         // The reverse of the loop row: here the run without the gesture waits for
                         // the next round, while the other has to be caught inside its long pause.
                         if (!with)
                             r.renderUntilSounding();
                         r.render(0.05);
                     },
                     0.04, nullptr, soundsOnlyWithout});
    table.push_back({"FilePlayer", "p_AutoRewind", "AutoRewind", false,
                     [](EditorRender& r, bool with) {
                         r.holdFile("sweep.wav", 2.0);
                         if (with)
                             r.click("p_AutoRewind");
                         r.click("p_Active");
                         r.renderUntilSounding();
                         // Carries the sweep well past its middle, 1.2 of 2.0, so that going on
                         // from there and starting again differ clearly in pitch.
                         r.render(1.2);
                         // Stopped, then played again: from the start only
                         // with the rewind.
                         r.click("p_Active");
                         // Rendered between the two clicks, so that the stop reaches the audio
                         // before the player is started again.
                         r.render(0.05);
                         r.click("p_Active");
                         r.render(0.01);
                         r.renderUntilSounding();
                         r.render(0.05);
                     },
                     0.04, nullptr, higherWithout});
    table.push_back({"FilePlayer", "po_File", "File", false,
                     [](EditorRender& r, bool with) {
                         // The gesture is the file itself being set, not a click on po_File; it
                         // moves the property in one run only.
                         if (with)
                             r.holdFile("sweep.wav", 1.0);
                         r.render(0.1);
                     },
                     0.05, "the open and close buttons only choose the file (through the dialogs, tested with the "
                           "bindings); a file alone plays nothing until Play"});

    for (const char* type : {"FileRecorder", "SoundOut"}) {
        table.push_back({type, "m_PlayActive", "PlayActive", true,
                         [](EditorRender& r, bool with) {
                             r.holdFile("take.wav", 2.0);
                             // Both runs start with the inlets' tone passing through. The judge
                             // expects that tone to lie well above the low start of the file's
                             // sweep.
                             r.render(0.1);
                             if (with) {
                                 r.click("m_PlayActive");
                                 // The tone at the inlets gives way to the file.
                                 r.render(0.01);
                                 r.renderUntilSounding();
                             }
                             r.render(0.05);
                         },
                         0.04, nullptr, higherWithout});
        table.push_back({type, "locationSlider", "Location", true,
                         [](EditorRender& r, bool with) {
                             r.holdFile("take.wav", 2.0);
                             // Both runs play the file, so the slider is judged against the same
                             // sweep left to run on, not against the tone at the inlets.
                             r.click("m_PlayActive");
                             r.render(0.01);
                             r.renderUntilSounding();
                             if (with) {
                                 r.drag(6000);
                                 r.render(0.01);
                                 r.renderUntilSounding();
                             }
                             r.render(0.05);
                         },
                         0.04, nullptr, higherWith});
        table.push_back({type, "m_RecordActive", "RecordActive", true,
                         [](EditorRender& r, bool with) {
                             r.holdNewTarget();
                             if (with)
                                 r.click("m_RecordActive");
                             r.render(0.3);
                             // Checked here because the sound cannot show it: State must have left
                             // 0 in the run with the click and still be 0 in the other.
                             EXPECT_EQ(r.enumValue("State") != 0, with);
                         },
                         0.1, "recording passes the inlets on unchanged; what it writes is checked by the recording "
                              "test on the JACK server"});
        table.push_back({type, "p_PunchMode", "PunchMode", true,
                         [](EditorRender& r, bool with) {
                             if (with)
                                 r.choose("p_PunchMode", 2);
                             r.render(0.05);
                         },
                         0.05, "the punch mode decides when a recording starts and ends, not what is heard"});
        table.push_back({type, "p_FileMode", "FileMode", true,
                         [](EditorRender& r, bool with) {
                             if (with)
                                 r.choose("p_FileMode", 1);
                             r.render(0.05);
                         },
                         0.05, "append or overwrite changes the file recorded into, not what is heard"});
        table.push_back({type, "pm_RecordDuration", "RecordDuration", true,
                         [](EditorRender& r, bool with) {
                             // The mode is chosen and the form refreshed in both runs, before the
                             // field is typed into, so that the typed duration is the only
                             // difference.
                             r.choose("p_PunchMode", 2);
                             r.editor_->updateUi();
                             if (with)
                                 r.type("pm_RecordDuration", QStringLiteral("2"));
                             r.render(0.05);
                         },
                         0.05, "the duration ends a timed recording; it changes what is written, not what is heard"});
    }
    return table;
}

// The end is exclusive: the 46 rows give the indices 0 to 45, and a new row is picked up by
// itself. As rows() is called here only to count, it must do no more than build the table; work on
// an editor belongs in the scenarios.
INSTANTIATE_TEST_SUITE_P(Rows, EditorGestures, ::testing::Range(0, static_cast<int>(rows().size())));

} // namespace
} // namespace generatortest



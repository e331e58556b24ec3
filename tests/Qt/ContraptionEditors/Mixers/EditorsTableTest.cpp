// One table over the 36 editors of the gate matrices, crossfaders, gains,
// channel mixers and dynamics contraptions, every size, on real contraptions
// of the program's document: each builds with nothing said by the binder and
// every named widget bound, and each control (each gate cell of a matrix)
// moves its property and changes what the patch renders. Test tones (a
// frequency per inlet) feed every inlet; the patch renders offline on the
// test's thread in 64-frame blocks, as an export renders it, while the
// editor is refreshed as its frame would refresh it. A control's gesture is
// judged by two runs of one scenario on fresh contraptions, without and with
// the gesture: the sound must differ (the runs are shown to be identical
// when nothing differs).
//
// Then the 51 editor registrations of the players, recorders, matrices,
// crossfaders, gains, mixers, sound input and dynamics: each in its place of
// the registry's order, building its form.

#include "MixerEditorTestSupport.h"

#include "DiskIO/ActiveMessagePort.h"
#include "DiskIO/ActiveMessageThreadContext.h"
#include "DiskIO/SoundfileEngine.h"
#include "Portable/Application/ContraptionHelpTopics.h"
#include "Portable/Contraptions/InputOutput/SoundfileStreamHandOver.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/ContraptionEditors/Dynamics/CompressorForm.h"
#include "Qt/ContraptionEditors/Dynamics/LimiterForm.h"
#include "Qt/ContraptionEditors/Dynamics/NoiseGateForm.h"
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"
#include "Qt/ContraptionEditors/Mixers/GainForm.h"
#include "Qt/ContraptionEditors/Mixers/MatrixForm.h"
#include "Qt/ContraptionEditors/Mixers/MixerForms.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileRecorderForm.h"
#include "Qt/Widgets/VLAbstractRangeValueWidget.h"
#include "Qt/Widgets/VLAbstractSingleValueWidget.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/AppearanceSchemes.h"

#include "ui_CrossfaderForm.h"

#include <QtCore/QDir>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTableWidget>

#include <cmath>
#include <functional>
#include <typeinfo>

namespace mixertest {
namespace {

using CrossfaderForm = VLContraptionUiContentWidgetT<Ui_CrossfaderForm>;
// Step of ScenarioRun::render, in frames. A requested duration is rounded up to whole blocks of
// this length.
constexpr int32_t kBlock = 64;

// Each name is both a factory key and a test parameter. A new name must also be recognised by
// familyOf, which takes whatever it does not match for a noise gate.
const char* const kEditors[] = {
    "4x4Matrix", "8x8Matrix", "16x16Matrix", "Crossfader", "Vedevorade", "MGain",   "SGain",    "QGain",
    "OGain",     "M2Mixer",   "M3Mixer",     "M4Mixer",    "M6Mixer",    "M8Mixer", "M12Mixer", "M16Mixer",
    "S2Mixer",   "S3Mixer",   "S4Mixer",     "S6Mixer",    "S8Mixer",    "S12Mixer", "S16Mixer", "P2Mixer",
    "P3Mixer",   "P4Mixer",   "P6Mixer",     "P8Mixer",    "P12Mixer",   "P16Mixer", "MCompressor",
    "SCompressor", "MLimiter", "SLimiter",   "MNoiseGate", "SNoiseGate"};

// Brackets the mixer fixture with the soundfile engine: the engine is started before the base
// class sets up and terminated after it has torn down. The test's thread plays the audio side as
// well as the interface side, so it has to pump the messages between them itself.
class TableFixture : public MixerEditorFixture
{
protected:
    void SetUp() override
    {
        SoundfileEngine::initialise();
        SoundfileEngine::audioContext().claim();
        MixerEditorFixture::SetUp();
        // Replaces the stream refresh of the SoundIn editor with one that does nothing; TearDown
        // puts an empty hook back.
        SoundInForm::setStreamRefreshHook([](QWidget*) {});
        // Made after the base SetUp, which provides the document. The runs of one test share this
        // one output and connect their own contraption to it.
        out_ = &make("SoundOut");
    }
    void TearDown() override
    {
        // The open editor goes first, before the base class takes down what the editor shows.
        frame_.reset();
        SoundInForm::setStreamRefreshHook({});
        MixerEditorFixture::TearDown();
        // Wait for pending hand-overs, then deliver the messages they may have left, and terminate
        // the engine last. Terminating earlier would leave those messages without an engine.
        SoundfileStreamHandOver::waitUntilIdle();
        service();
        SoundfileEngine::terminate();
    }
    // Executes what waits for the audio side, then takes back what it returns. In this order a
    // message executed here can come back within the same call.
    static void service()
    {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
    }

    SignalProcessor* out_ = nullptr;
};

// ---- One run of a scenario --------------------------------------------------------

class ScenarioRun;

// What a control is and how its scenario goes: the properties set before
// the render (prepare) and what happens after the gesture in both runs
// (after), and the two outlets heard.
struct Control
{
    // The object name to look up in the editor. For a gate cell it is just a label for failure
    // messages, such as "cell 1,2".
    std::string widget;
    // A gate cell of a matrix instead of a widget: row and column.
    int row = -1;
    // Row and column count from 0, while the property names count from 1: row 0, column 1 is
    // Gate_1_2. A row of 0 or more is what marks a cell.
    int column = -1;
    std::string property;
    // Outlets of the contraption that feed inlets 0 and 1 of the output. The same outlet may stand
    // in both places, as it does for a mono contraption.
    int listen[2] = {0, 0};
    // Runs before the editor is opened, so the form first appears with these values. An empty
    // function means that nothing is set.
    std::function<void(ScenarioRun&)> prepare;
    // Runs in both runs of a pair, so whatever it changes cannot by itself make them differ.
    std::function<void(ScenarioRun&)> after;
};

// Builds a fresh contraption with one tone per inlet in the shared document and removes them again
// on destruction. Runs share the frame and the output, so two of them must not be alive at once:
// the destructor of one would close the editor of the other.
class ScenarioRun
{
public:
    ScenarioRun(TableFixture& fixture, VLDocument& document, SignalProcessor& out, const char* type,
        std::unique_ptr<QWidget>& frame)
        : document_(document), out_(out), type_(type), frame_(frame)
    {
        VLPatch& patch = document.patch();
        contraption_ = patch.createContraption(Factory<SignalProcessor>::indexOf(type));
        for (int32_t inlet = 0; inlet < contraption_->audioInletCount(); ++inlet) {
            SignalProcessor* tone = patch.createContraption(Factory<SignalProcessor>::indexOf("TestGen"));
            // Inlet 0 gets 310 Hz, inlet 1 gets 480 Hz, inlet 2 gets 650 Hz and so on, so a signal
            // taken from the wrong inlet does not sound the same.
            PropertyRef<double>(find(*tone, "Frequency")).set(310.0 + 170.0 * inlet);
            tones_.push_back(tone);
        }
        setAmplitude(0.5);
        for (int32_t inlet = 0; inlet < contraption_->audioInletCount(); ++inlet)
            patch.connectAudio(tones_[static_cast<size_t>(inlet)], 0, contraption_, inlet);
        (void)fixture;
    }
    ~ScenarioRun()
    {
        // The editor is closed while the contraption it shows still exists; the contraption and
        // its tones follow.
        frame_.reset();
        VLPatch& patch = document_.patch();
        patch.destroyContraption(contraption_);
        for (SignalProcessor* tone : tones_)
            patch.destroyContraption(tone);
    }

    static Property* find(SignalProcessor& contraption, const std::string& name)
    {
        // An unknown name may come back as null or as a property of the null type, so both count
        // as a miss. The miss is recorded under the name that was asked for.
        Property* property = contraption.propertyTable().rep().findProperty(name);
        EXPECT_TRUE(property != nullptr && property->typeCode() != nullPropertyType) << name;
        return property;
    }
    Property* find(const std::string& name) const { return find(*contraption_, name); }
    void set(const std::string& name, double value) { PropertyRef<double>(find(name)).set(value); }
    void setBool(const std::string& name, bool value) { PropertyRef<bool>(find(name)).set(value); }
    void setAmplitude(double amplitude)
    {
        // Sets all tones alike. An amplitude of 0.5 is about -6 dB, 0.1 is -20 dB and 0.01 is -40
        // dB, the levels controlFor chooses between.
        for (SignalProcessor* tone : tones_)
            PropertyRef<double>(find(*tone, "Amplitude")).set(amplitude);
    }

    void listen(const int (&outlets)[2])
    {
        // Connects without removing earlier connections, so it is meant to be called once per run.
        // A mono contraption has its one outlet connected to both inlets.
        VLPatch& patch = document_.patch();
        patch.connectAudio(contraption_, outlets[0], &out_, 0);
        patch.connectAudio(contraption_, outlets[1], &out_, 1);
    }
    VLContraptionEditorContentWidget* open()
    {
        // The frame holds the editor; editor_ is a plain pointer that must not be used after the
        // frame is reset.
        editor_ = editortest::openInFrame<VLContraptionEditorContentWidget>(
            frame_, document_.contraptionViews().viewOf(contraption_), type_);
        // A first refresh, so that the widgets show what prepare has set before a gesture reads or
        // changes them.
        if (editor_ != nullptr)
            editor_->updateUi();
        return editor_;
    }
    void render(double seconds)
    {
        VLPatch& patch = document_.patch();
        // At 48000 Hz, for example, 0.05 s is 2400 frames, which takes 38 blocks and renders 2432.
        const auto frames = static_cast<int64_t>(seconds * patch.sampleRate());
        for (int64_t done = 0; done < frames; done += kBlock) {
            // Messages are pumped before the block, so that changes sent by the interface can take
            // effect in it.
            TableFixtureService();
            editortest::renderBlock(patch, kBlock, heard_);
            // Refreshes the editor every 15 blocks, which is 960 frames or 20 ms at 48000 Hz. The
            // count runs on across calls, so the rhythm does not restart with a second render.
            if (++blocks_ % 15 == 0 && editor_ != nullptr) {
                editor_->updateUi();
                QApplication::processEvents();
            }
        }
        // One more refresh at the end, since the last block rarely falls on the 15th; the next
        // gesture then meets widgets that are up to date.
        if (editor_ != nullptr)
            editor_->updateUi();
        QApplication::processEvents();
    }
    // The same steps as TableFixture::service, which is protected there and out of reach for this
    // class. A change to one belongs in the other too.
    static void TableFixtureService()
    {
        SoundfileEngine::audioContext().claim();
        SoundfileEngine::audioContext().executeAll();
        SoundfileEngine::guiPort().receiveReturned();
    }

    SignalProcessor& contraption() { return *contraption_; }
    VLContraptionEditorContentWidget* editor() { return editor_; }
    // One buffer per inlet of the output. It holds the sound of the whole run, from which
    // runScenario cuts the end.
    std::vector<float> heard_[2];

private:
    VLDocument& document_;
    SignalProcessor& out_;
    const char* type_;
    // A reference to the fixture's own frame, so that the fixture can still close the editor in
    // TearDown.
    std::unique_ptr<QWidget>& frame_;
    SignalProcessor* contraption_ = nullptr;
    std::vector<SignalProcessor*> tones_;
    VLContraptionEditorContentWidget* editor_ = nullptr;
    int64_t blocks_ = 0;
};

// The user's gesture on a control; fails the test when the widget takes
// none.
void gesture(ScenarioRun& run, const Control& control)
{
    VLContraptionEditorContentWidget* editor = run.editor();
    // A gate cell is painted by the table and has no widget to look up, so it is reached by
    // position.
    if (control.row >= 0) {
        auto* matrix = dynamic_cast<MatrixForm*>(editor);
        ASSERT_NE(matrix, nullptr);
        QTableWidget* table = matrix->gatesTable;
        // The centre of the cell in viewport coordinates: a column starting at 40 and 20 wide
        // gives x = 50. The events go to the viewport because a table receives its cell clicks
        // there, not on its outer frame.
        const QPoint at(table->columnViewportPosition(control.column) + table->columnWidth(control.column) / 2,
                        table->rowViewportPosition(control.row) + table->rowHeight(control.row) / 2);
        QTest::mousePress(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    QWidget* widget = editor->findChild<QWidget*>(QString::fromStdString(control.widget));
    // A failed assertion leaves just this function. The caller carries on and finds that the
    // property has not moved.
    ASSERT_NE(widget, nullptr) << control.widget;
    // Qt does not deliver mouse and key input to a disabled widget, so this names the cause
    // instead of leaving a property that did not move.
    ASSERT_TRUE(widget->isEnabled()) << control.widget;
    if (auto* edit = qobject_cast<VLNumberEdit*>(widget)) {
        QLineEdit* field = edit->lineEdit();
        // Picks the far end from where the value stands: 20 is replaced by 1000, 500 by 0. Either
        // way the new text differs from the old value.
        const bool small = PropertyRef<double>(run.find(control.property)).value() < 100.0;
        field->setFocus();
        // Selecting and deleting the old text first keeps the typed digits from being added to it;
        // Return then commits the entry.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, small ? QStringLiteral("1000") : QStringLiteral("0"));
        QTest::keyClick(field, Qt::Key_Return);
    } else if (auto* range = qobject_cast<VLAbstractRangeValueWidget*>(widget)) {
        // Moves both ends of the range close to the top, and requires the widget to report the
        // change as accepted.
        ASSERT_TRUE(range->setNormalisedValues(0.95, 1.0));
    } else if (auto* single = qobject_cast<VLAbstractSingleValueWidget*>(widget)) {
        // Jumps to the other half of the travel: 0.3 goes to 0.9, and 0.5 or 0.7 goes to 0.1. The
        // step is at least 0.4 of the travel, enough to be heard.
        const double position = single->normalisedFromValue(single->value());
        ASSERT_TRUE(single->setNormalisedValue(position < 0.5 ? 0.9 : 0.1));
    } else if (qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr) {
        // On the indicator: a stretched check box takes clicks only near it.
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(6, widget->height() / 2));
    } else if (qobject_cast<QAbstractButton*>(widget) != nullptr) {
        // Check boxes and radio buttons are abstract buttons as well, so their branch has to come
        // before this one; here a click in the middle is enough.
        QTest::mouseClick(widget, Qt::LeftButton);
    } else {
        // A widget class without a branch fails the test rather than being skipped.
        FAIL() << "no gesture for " << control.widget;
    }
}

// ---- The controls of each editor --------------------------------------------------

enum class Family
{
    Matrix,
    Crossfader,
    Gain,
    Mixer,
    Compressor,
    Limiter,
    NoiseGate
};

Family familyOf(const std::string& type)
{
    // Matches on parts of the name, so the size and channel letter do not matter: "16x16Matrix" is
    // a matrix and "S16Mixer" a mixer. The two crossfaders have no common part and are compared
    // whole.
    if (type.find("Matrix") != std::string::npos)
        return Family::Matrix;
    if (type == "Crossfader" || type == "Vedevorade")
        return Family::Crossfader;
    if (type.find("Gain") != std::string::npos)
        return Family::Gain;
    if (type.find("Mixer") != std::string::npos)
        return Family::Mixer;
    if (type.find("Compressor") != std::string::npos)
        return Family::Compressor;
    if (type.find("Limiter") != std::string::npos)
        return Family::Limiter;
    return Family::NoiseGate;
}

// "p_Gain_31_32" names "Gain_31_32"; the binder also tries "Gain_31-32".
std::string namedProperty(const std::string& widget)
{
    // Cuts at the first underscore, so "p0_Mode" gives "Mode". A name without one is returned
    // whole, because npos + 1 wraps to 0.
    return widget.substr(widget.find('_') + 1);
}

// The scenario of one named widget of an editor of type.
Control controlFor(const std::string& type, const std::string& widget, SignalProcessor& contraption)
{
    Control c;
    c.widget = widget;
    c.property = namedProperty(widget);
    // A reference into c for the comparisons below. The stored functions must not capture it,
    // since c is gone when they run.
    const std::string& p = c.property;
    const int outlets = contraption.audioOutletCount();
    // With a single outlet both sides listen to outlet 0; otherwise they listen to outlets 0 and
    // 1.
    c.listen[1] = outlets > 1 ? 1 : 0;
    // Makes a step that sets the level of the tones. The level is captured by value because the
    // step runs long after this call has returned.
    const auto amplitude = [](double a) { return [a](ScenarioRun& r) { r.setAmplitude(a); }; };
    switch (familyOf(type)) {
    case Family::Matrix:
        // A gate switched after the fade time's change fades in at once, or
        // over a second.
        c.prepare = [](ScenarioRun& r) { r.setBool("Gate_1_1", false); };
        c.after = [](ScenarioRun& r) { r.setBool("Gate_1_1", true); };
        break;
    case Family::Crossfader:
        // TrimB is judged with the fade at 0.5, and on outlets 2 and 3 when there are four,
        // instead of the usual first two.
        if (p == "TrimB") {
            c.prepare = [](ScenarioRun& r) { r.set("Fade", 0.5); };
            if (outlets == 4) {
                c.listen[0] = 2;
                c.listen[1] = 3;
            }
        }
        break;
    case Family::Gain:
        break;
    case Family::Mixer:
        // Opens the master and the channel gains, so that the tones reach the outlets and a change
        // to one control can be heard.
        c.prepare = [](ScenarioRun& r) {
            r.set("MasterGain", 1.0);
            // Walks the whole table instead of building names, because the number of channels and
            // the way their names are written differ between the mixers.
            const int32_t count = r.contraption().propertyTable().rep().propertyCount();
            for (int32_t i = 0; i < count; ++i) {
                Property* property = r.contraption().propertyTable().rep().property(i);
                // Finding the text at position 0 is a test for a prefix: "Gain_1" and "Gain_1-2"
                // match, "MasterGain" does not.
                if (std::string(property->name()).rfind("Gain_", 0) == 0)
                    PropertyRef<double>(property).set(1.0);
            }
        };
        break;
    case Family::Compressor:
        // The tone (-6 dB) lies above the -20 dB threshold; the knee's width
        // shows at the knee, and the times on a step of the tone.
        if (p == "KneeWidth")
            c.prepare = amplitude(0.1);
        // The attack shows on a step upwards: the tone waits at -40 dB, below the threshold, and
        // jumps to -6 dB after the gesture.
        if (p == "AttackTime") {
            c.prepare = amplitude(0.01);
            c.after = amplitude(0.5);
        }
        // Hold and release show on a step downwards: the tone starts at its usual 0.5 and drops to
        // 0.01 after the gesture.
        if (p == "HoldTime" || p == "ReleaseTime")
            c.after = amplitude(0.01);
        break;
    case Family::Limiter:
        // The other controls matter just while the limiter is working, so the threshold is put at
        // 0.2, below the tone's 0.5. The three controls named here are judged from the
        // contraption's own threshold.
        if (p != "InputGain" && p != "Threshold" && p != "Ceiling")
            c.prepare = [](ScenarioRun& r) { r.set("Threshold", 0.2); };
        if (p == "HoldTime" || p == "ReleaseTime")
            c.after = amplitude(0.01);
        break;
    case Family::NoiseGate:
        // The tone opens the gate (threshold about 0.12) unless it is made
        // quieter; closed, the range is what passes.
        if (p == "Bypass" || p == "Range")
            c.prepare = amplitude(0.01);
        // The button for mode 0 would change nothing if that mode were already set, so the run
        // starts from mode 1.
        if (widget == "p0_Mode")
            c.prepare = [](ScenarioRun& r) { PropertyRef<EnumProperty>(r.find("Mode")).set(1); };
        if (p == "AttackTime") {
            c.prepare = amplitude(0.01);
            c.after = amplitude(0.5);
        }
        if (p == "HoldTime" || p == "ReleaseTime")
            c.after = amplitude(0.01);
        break;
    }
    return c;
}

// What one run leaves behind for the comparison, copied out because the run and its buffers are
// destroyed before the next one begins.
struct Outcome
{
    std::vector<float> heard[2];
    // How often the target property was changed by the gesture alone.
    int32_t moved = 0;
};

Outcome runScenario(TableFixture& fixture, VLDocument& document, SignalProcessor& out, const char* type,
                    std::unique_ptr<QWidget>& frame, const Control& control, bool with)
{
    // Returned as it stands, silent and unmoved, when the editor does not open.
    Outcome outcome;
    ScenarioRun run(fixture, document, out, type, frame);
    run.listen(control.listen);
    if (control.prepare)
        control.prepare(run);
    if (run.open() == nullptr)
        return outcome;
    // Lets the patch run for a moment with the prepared values, so that the gesture falls on a
    // sound already under way.
    run.render(0.05);
    Property* target = control.row >= 0 ? &dynamic_cast<MatrixForm*>(run.editor())->gateProperty(control.row,
                                                                                                  control.column)
                                        : nullptr;
    if (target == nullptr) {
        // As the binder looks it up: the name, else its last "_" as "-".
        PropertyTableRep& table = run.contraption().propertyTable().rep();
        // Gain_1_2 is tried first and Gain_1-2 second. The second lookup goes through run.find,
        // which records a failure if that name is missing too.
        target = table.findProperty(control.property);
        if (target == nullptr || target->typeCode() == nullPropertyType) {
            std::string dashed = control.property;
            dashed[dashed.rfind('_')] = '-';
            target = run.find(dashed);
        }
    }
    const int32_t before = target->changeCounter();
    if (with)
        gesture(run, control);
    // Read before the after step, which may itself write properties: for a matrix it sets
    // Gate_1_1.
    outcome.moved = target->changeCounter() - before;
    if (control.after)
        control.after(run);
    run.render(0.15);
    // Keeps the sound that follows the gesture. At 48000 Hz that is 7200 frames, while the render
    // above made 113 blocks or 7232, so the cut falls just after the gesture and takes nothing
    // from before it.
    const auto keep = static_cast<std::ptrdiff_t>(0.15 * document.patch().sampleRate());
    // The minimum keeps the start of the cut inside the buffer when less has been heard.
    for (int c = 0; c < 2; ++c)
        outcome.heard[c].assign(run.heard_[c].end() - std::min<std::ptrdiff_t>(keep, run.heard_[c].size()),
                                run.heard_[c].end());
    return outcome;
}

// The largest distance between two samples at the same place, over both sides. Runs of unequal
// length cannot be compared that way and return 1e9, far above what two samples in the normal
// range can differ by.
double largestDifference(const Outcome& a, const Outcome& b)
{
    double largest = 0.0;
    for (int c = 0; c < 2; ++c) {
        if (a.heard[c].size() != b.heard[c].size())
            return 1e9;
        for (size_t i = 0; i < a.heard[c].size(); ++i)
            largest = std::max(largest, std::fabs(double(a.heard[c][i]) - b.heard[c][i]));
    }
    return largest;
}

// The peak of both sides, or 0 when nothing was recorded.
double loudest(const Outcome& a)
{
    double largest = 0.0;
    for (int c = 0; c < 2; ++c)
        for (float x : a.heard[c])
            largest = std::max(largest, std::fabs(double(x)));
    return largest;
}

class EditorTable : public TableFixture, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(EditorTable, EveryControlIsBoundMovesItsPropertyAndChangesTheSound)
{
    const char* type = GetParam();
    std::vector<Control> controls;
    {
        // The editor as built: every named widget bound, the binder silent.
        ScenarioRun probe(*this, *document_, *out_, type, frame_);
        VLContraptionEditorContentWidget* editor = probe.open();
        ASSERT_NE(editor, nullptr);
        // Two patterns together give the widgets to test: those bound to a property in full and
        // those bound as controls alone.
        auto named = findChildWidgetsMatching(editor, VLContraptionEditorContentWidget::propertyBindingPattern());
        const auto controlOnly =
            findChildWidgetsMatching(editor, VLContraptionEditorContentWidget::controlOnlyBindingPattern());
        named.insert(named.end(), controlOnly.begin(), controlOnly.end());
        ASSERT_FALSE(named.empty());
        for (QWidget* widget : named) {
            const std::string name = widget->objectName().toStdString();
            const std::string bound = boundName(widget, probe.contraption());
            std::string dashed = namedProperty(name);
            // The binder may have settled on either spelling, so for p_Gain_31_32 both Gain_31_32
            // and Gain_31-32 are accepted.
            if (dashed.rfind('_') != std::string::npos)
                dashed[dashed.rfind('_')] = '-';
            EXPECT_TRUE(bound == namedProperty(name) || bound == dashed) << name << " is bound to \"" << bound << "\"";
            controls.push_back(controlFor(type, name, probe.contraption()));
        }
        // The gates of a matrix are added one by one: 16 for the 4x4 and 256 for the 16x16, on top
        // of its named widgets.
        if (auto* matrix = dynamic_cast<MatrixForm*>(editor))
            for (int i = 0; i < matrix->rowCount(); ++i)
                for (int j = 0; j < matrix->columnCount(); ++j) {
                    Control cell;
                    cell.widget = "cell " + std::to_string(i + 1) + "," + std::to_string(j + 1);
                    cell.row = i;
                    cell.column = j;
                    cell.property = "Gate_" + std::to_string(i + 1) + "_" + std::to_string(j + 1);
                    // A gate in column j is judged on outlet j, so both sides listen there. No
                    // preparation is needed: the click switches the gate from the state it starts
                    // in.
                    cell.listen[0] = cell.listen[1] = j;
                    controls.push_back(cell);
                }
    }
    // Stops before the long series of runs if something was reported while the form was built. The
    // same check at the end covers the gestures.
    ASSERT_TRUE(boxes_.empty());

    // Two runs without a gesture are the same sound: a difference below
    // is the gesture's.
    {
        // The list cannot be empty here, since the test has already asserted that there are named
        // widgets.
        const Control& first = controls.front();
        const Outcome a = runScenario(*this, *document_, *out_, type, frame_, first, false);
        const Outcome b = runScenario(*this, *document_, *out_, type, frame_, first, false);
        EXPECT_EQ(largestDifference(a, b), 0.0) << "the scenario is not repeatable";
    }
    for (const Control& control : controls) {
        SCOPED_TRACE(std::string(type) + " " + control.widget);
        const Outcome without = runScenario(*this, *document_, *out_, type, frame_, control, false);
        const Outcome with = runScenario(*this, *document_, *out_, type, frame_, control, true);
        EXPECT_EQ(without.moved, 0);
        EXPECT_GT(with.moved, 0) << "the gesture did not write " << control.property;
        // The louder of the two runs counts, because a gesture may well silence its own run, as a
        // mute does. Two silent runs would otherwise have nothing to compare.
        EXPECT_GT(std::max(loudest(without), loudest(with)), 0.005) << "nothing to hear";
        // The threshold of 1e-3 is -60 dB relative to full scale; since two runs without a gesture
        // must differ by exactly 0, it leaves a wide margin.
        EXPECT_GT(largestDifference(without, with), 1e-3) << "the gesture changed nothing heard";
    }
    EXPECT_TRUE(boxes_.empty());
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorTable, ::testing::ValuesIn(kEditors),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Names each instance after its editor, such as _4x4Matrix, so that a
                             // single one can be picked with a filter.
                             return std::string("_") + info.param;
                         });

// ---- The registrations --------------------------------------------------------------

TEST_F(TableFixture, TheFiftyOneRowsRegisterInOrderAndBuildTheirForms)
{
    using Check = std::function<bool(QWidget*)>;
    // Makes a check for the exact class: typeid of the dereferenced pointer gives the class of the
    // object itself, so a form derived from the expected one is refused. The captured type_info
    // lives as long as the program.
    auto is = [](const std::type_info& form) { return [&form](QWidget* w) { return typeid(*w) == form; }; };
    // The order of the rows is part of the test: the position in this list is compared with the
    // registry's index.
    std::vector<std::pair<std::string, Check>> rows;
    for (const char* n : {"4", "6", "8", "10", "16", "24", "32"})
        rows.emplace_back(std::string(n) + "FilePlayer", is(typeid(MultiFilePlayerForm)));
    for (const char* n : {"4", "6", "8", "10", "16", "24", "32"})
        rows.emplace_back(std::string(n) + "FileRecorder", is(typeid(MultiFileRecorderForm)));
    for (const char* n : {"4x4", "8x8", "16x16"})
        rows.emplace_back(std::string(n) + "Matrix", is(typeid(MatrixForm)));
    rows.emplace_back("Crossfader", is(typeid(CrossfaderForm)));
    rows.emplace_back("Vedevorade", is(typeid(CrossfaderForm)));
    for (const char* n : {"M", "S", "Q", "O"})
        rows.emplace_back(std::string(n) + "Gain", is(typeid(GainForm)));
    // Runs through the sizes within each family, M before S before P, which gives 21 rows. The
    // sizes of a family share one form class.
    for (const auto& [family, form] : {std::pair<const char*, const std::type_info*>{"M", &typeid(MMixerForm)},
                                       {"S", &typeid(SMixerForm)},
                                       {"P", &typeid(PMixerForm)}})
        for (const char* n : {"2", "3", "4", "6", "8", "12", "16"})
            rows.emplace_back(std::string(family) + n + "Mixer", is(*form));
    rows.emplace_back("SoundIn", is(typeid(SoundInForm)));
    rows.emplace_back("MCompressor", is(typeid(CompressorForm)));
    rows.emplace_back("SCompressor", is(typeid(CompressorForm)));
    rows.emplace_back("MLimiter", is(typeid(LimiterForm)));
    rows.emplace_back("SLimiter", is(typeid(LimiterForm)));
    rows.emplace_back("MNoiseGate", is(typeid(NoiseGateForm)));
    rows.emplace_back("SNoiseGate", is(typeid(NoiseGateForm)));
    // Seven players, seven recorders, three matrices, two crossfaders, four gains, 21 mixers and
    // seven others. The count catches a row lost from the lists above.
    ASSERT_EQ(rows.size(), 51u);

    // The index of the first row serves as the base, so a shift of the whole table shows up once,
    // in the check after the loop, and not in each row.
    const int32_t first = Factory<VLContraptionEditorContentWidget>::builderNamed("4FilePlayer")->index;
    for (size_t position = 0; position < rows.size(); ++position) {
        const std::string& type = rows[position].first;
        SCOPED_TRACE(type);
        EditorBuilderRegistration* record = Factory<VLContraptionEditorContentWidget>::builderNamed(type.c_str());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->index, first + static_cast<int32_t>(position)) << "out of the table's order";
        // Name and index have to lead to the same record, whichever way it is looked up.
        EXPECT_EQ(Factory<VLContraptionEditorContentWidget>::builderAt(record->index), record);
        EXPECT_EQ(std::string(record->constructor->shortName()), type);
        VLContraptionEditorContentWidget* form = open(make(type.c_str()), type.c_str());
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(rows[position].second(form)) << "builds " << typeid(*form).name();
    }
    EXPECT_EQ(first, 0) << "nothing else registers editors in this program";
    // Contraptions that differ in size or channel count share a help topic, so the number is
    // dropped; a name of its own, such as Vedevorade, stays as it is.
    EXPECT_EQ(helpTopicForContraptionClass("S16Mixer"), "S_Mixer");
    EXPECT_EQ(helpTopicForContraptionClass("16x16Matrix"), "Matrix");
    EXPECT_EQ(helpTopicForContraptionClass("OGain"), "Gain");
    EXPECT_EQ(helpTopicForContraptionClass("SNoiseGate"), "NoiseGate");
    EXPECT_EQ(helpTopicForContraptionClass("Vedevorade"), "Vedevorade");
    EXPECT_EQ(helpTopicForContraptionClass("SoundIn"), "SoundIn");
}

// ---- Gallery ------------------------------------------------------------------------

// Each form at its smallest and largest size in both colour schemes, with
// some gates, mutes and solos on, written to gallery/contraption-editors/ in
// the build folder (the dynamics editors with live meters come from their
// JACK test).
TEST_F(TableFixture, Gallery)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    ASSERT_TRUE(QDir().mkpath(folder));
    const char* const types[] = {"4x4Matrix", "16x16Matrix", "Crossfader", "MGain",   "OGain",
                                 "M2Mixer",   "M16Mixer",    "S2Mixer",    "S16Mixer", "P2Mixer",
                                 "P16Mixer"};
    for (const char* type : types) {
        // Keeps both pictures of a form, keyed by colour scheme, for the comparison after the
        // inner loop.
        std::map<int, QImage> shots;
        for (int scheme :
             {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
            // The scheme is chosen before the form is built, so the form is created under it.
            useColourScheme(scheme);
            SignalProcessor& contraption = make(type);
            const Family family = familyOf(type);
            // Switches on the gates of the falling diagonal read from the other side: for the 4x4
            // these are Gate_1_4, Gate_2_3, Gate_3_2 and Gate_4_1.
            if (family == Family::Matrix)
                for (int i = 1; i <= contraption.audioInletCount(); ++i)
                    PropertyRef<bool>(contraption.propertyTable().rep().findProperty(
                                          "Gate_" + std::to_string(i) + "_" +
                                          std::to_string(contraption.audioOutletCount() + 1 - i)))
                        .set(true);
            if (family == Family::Mixer) {
                // The S mixers name their first channel as a pair, so the property is "Mute_1-2";
                // the M and P mixers use "Mute_1".
                const std::string first = type[0] == 'S' ? "_1-2" : "_1";
                PropertyRef<bool>(contraption.propertyTable().rep().findProperty("Mute" + first)).set(true);
                PropertyRef<bool>(contraption.propertyTable().rep().findProperty("Solo" + first)).set(true);
                PropertyRef<double>(contraption.propertyTable().rep().findProperty("MasterGain")).set(0.8);
            }
            VLContraptionEditorContentWidget* form = open(contraption, type);
            ASSERT_NE(form, nullptr);
            // Several rounds of refresh and event handling let changes that depend on an earlier
            // round reach the widgets before the picture is taken.
            for (int i = 0; i < 3; ++i) {
                form->updateUi();
                QApplication::processEvents();
            }
            const QImage picture = form->grab().toImage();
            // The type in lower case and the scheme's name make up the file name, so the two
            // schemes do not overwrite each other.
            const QString name = QString::fromLatin1(type).toLower() + QLatin1Char('-') +
                                 QString::fromLatin1(schemeName(scheme)) + QStringLiteral(".png");
            EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + name)) << name.toStdString();
            // A blank or nearly blank form has few colours and fails here.
            EXPECT_GT(colourCount(picture, 1), 4) << name.toStdString();
            shots[scheme] = picture;
        }
        // Equal pictures would mean that the form ignores the colour scheme.
        EXPECT_NE(shots[AppearanceSettings::DARK_COLOUR_SCHEME], shots[AppearanceSettings::LIGHT_COLOUR_SCHEME])
            << type;
    }
    // The scheme outlives this test, so the dark one is put back for those that follow.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

} // namespace
} // namespace mixertest

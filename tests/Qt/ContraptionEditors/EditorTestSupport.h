/*
 * Takes a test from a registered short name to a bound editor: make() creates a contraption in the
 * patch, and buildEditor() looks up the form by name, creates it on that contraption's view and
 * polishes it, which binds it. The contraption classes describe their properties in a table shared
 * by the instances of the class and install it into a rep held by the instance. Both calls need
 * the document that SetUp() creates, and TearDown() destroys the editors before that document.
 * Message boxes requested meanwhile are answered at once and kept in boxes_ for the test to read.
 */
#pragma once

// The editor framework's tests: a contraption with a property of every kind
// the binder tells apart, the test form on it (built from its form
// description by uic), and the program's document that holds them.

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/SampleProperty.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/VLMessageBox.h"

#include "ui_DeckTestForm.h"
#include "ui_EditorTestForm.h"

#include <QtCore/QtEndian>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace editortest {

// One property of each kind the binder and the bindings tell apart.
class GadgetSP : public SignalProcessor
{
public:
    // The values lie inside the limits given in initPropertyTable(), and tests count on some of
    // them: a second gadget's gain knob is expected to read 0.5 after the first one was turned to
    // 0.75. fire_ and file_ get no value here.
    GadgetSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
        solo_.initValue(true);
        useAdc_.initValue(false);
        steps_.initValue(3);
        mode_.initValue(1);
        recordMode_.initValue(0);
        cutoff_.initValue(1000.0);
        loopDelay_.initValue(2500.0);
        tiny_.initValue(0.004);
        huge_.initValue(12.0);
        pitch_.initValue(440.0);
        gain_.initValue(0.5);
        meter_.initValue(0.25);
        angle_.initValue(90.0);
        band_.initValue(Range{200.0f, 800.0f});
        label_.initValue("label");
        enabled_.initValue(true);
    }

    // A new property needs a member, a static traits object and a bindMember line here, plus an
    // initValue in the constructor if it is to start at a chosen value.
    void initPropertyTable() override
    {
        // Declared ahead of the traits that take its address: function statics are destroyed in
        // reverse order, so the scale outlives them. Its limits repeat those of the Cutoff traits,
        // so change both together.
        static LogScale cutoffScale(20.0, 20000.0);
        static PropertyTraits solo("Solo_1");
        static PropertyTraits useAdc("UseADC");
        static PropertyTraits fire("Fire", PropertyTraits::notPresettable);
        static ScalarPropertyTraits steps("Steps", 0, -10.0, 10.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits mode("Mode", 0, 0.0, 3.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits recordMode("RecordMode", 0, 0.0, 2.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits cutoff("Cutoff", 0, 20.0, 20000.0, &pitchableFrequencyUnit, &cutoffScale);
        static ScalarPropertyTraits loopDelay("LoopDelay", 0, 0.0, 10000.0, &timeMillisecondsUnit,
                                              &linearScale);
        // A range far below one: the starting value 0.004 would read 0.00 with two decimals.
        static ScalarPropertyTraits tiny("Tiny", 0, 0.0, 0.01, &noUnit, &linearScale);
        // The upper limit is the largest finite double, so multiplying it by anything above 1
        // gives infinity.
        static ScalarPropertyTraits huge("Huge", 0, 0.0, DBL_MAX, &noUnit, &linearScale);
        // Same unit and limits as Cutoff but on the linear scale, so the two differ in their scale
        // alone.
        static ScalarPropertyTraits pitch("Pitch", 0, 20.0, 20000.0, &pitchableFrequencyUnit, &linearScale);
        // The name holds a hyphen, which a C++ identifier can't; the form's widget for it is
        // called p_Gain_1_2.
        static ScalarPropertyTraits gain("Gain_1-2", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static ScalarPropertyTraits meter("Meter", PropertyTraits::readOnly, 0.0, 1.0, &noUnit, &linearScale);
        static ScalarPropertyTraits angle("Angle", 0, 0.0, 360.0, &angleDegreesUnit, &linearScale);
        static ScalarPropertyTraits band("Band", 0, 100.0, 1000.0, &noUnit, &linearScale);
        static PropertyTraits label("Label");
        static PropertyTraits file("File");
        static PropertyTraits enabled("Enabled");
        static StaticPropertyTable table;
        // The lambda needs no capture because the traits are static. It binds pointers to members,
        // not the members of this object, which is why one table can serve every gadget.
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&GadgetSP::solo_>(solo);
            t.bindMember<&GadgetSP::useAdc_>(useAdc);
            t.bindMember<&GadgetSP::fire_>(fire);
            t.bindMember<&GadgetSP::steps_>(steps);
            t.bindMember<&GadgetSP::mode_>(mode);
            t.bindMember<&GadgetSP::recordMode_>(recordMode);
            t.bindMember<&GadgetSP::cutoff_>(cutoff);
            t.bindMember<&GadgetSP::loopDelay_>(loopDelay);
            t.bindMember<&GadgetSP::tiny_>(tiny);
            t.bindMember<&GadgetSP::huge_>(huge);
            t.bindMember<&GadgetSP::pitch_>(pitch);
            t.bindMember<&GadgetSP::gain_>(gain);
            t.bindMember<&GadgetSP::meter_>(meter);
            t.bindMember<&GadgetSP::angle_>(angle);
            t.bindMember<&GadgetSP::band_>(band);
            t.bindMember<&GadgetSP::label_>(label);
            t.bindMember<&GadgetSP::file_>(file);
            t.bindMember<&GadgetSP::enabled_>(enabled);
        });
        // Runs for each instance, unlike the static set-up above: it ties the shared table to this
        // object's own members.
        rep_.install(*this, table);
    }

    void process(const ProcessIo&) override {}

    BoolProperty solo_;
    BoolProperty useAdc_;
    TriggerProperty fire_;
    IntProperty steps_;
    EnumProperty mode_;
    EnumProperty recordMode_;
    DoubleProperty cutoff_;
    DoubleProperty loopDelay_;
    DoubleProperty tiny_;
    DoubleProperty huge_;
    DoubleProperty pitch_;
    DoubleProperty gain_;
    DoubleProperty meter_;
    DoubleProperty angle_;
    RangeProperty band_;
    StringProperty label_;
    SoundfileProperty file_;
    BoolProperty enabled_;
    StaticPropertyTableRep rep_;
};

using TestForm = VLContraptionUiContentWidgetT<Ui_EditorTestForm>;

// The properties the combo boxes of a form stand for: an int counted from 1,
// an enum whose items name every other value, a double, and the patch's
// pooled values; and a sound file to play or record into.
class DeckSP : public SignalProcessor
{
public:
    // The context has to be a VLPatch: the time signature pool is reached through that type, while
    // the rhythmic unit pool comes from the context itself.
    DeckSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
        voices_.initValue(2);
        shape_.initValue(0);
        ratio_.initValue(1.0);
        location_.initValue(0.0);
        unit_.initValue(context->rhythmicUnitPool()->rhythmicUnit(1, 8, 1, 1, true));
        metre_.initValue(dynamic_cast<VLPatch*>(context)->timeSignaturePool().timeSignature(4, 4, true));
    }

    void initPropertyTable() override
    {
        static ScalarPropertyTraits voices("Voices", 0, 1.0, 8.0, &intNoUnit, &linearScale);
        // Six values, 0 to 5, of which the form's first Shape box names only 0, 2 and 5.
        static ScalarPropertyTraits shape("Shape", 0, 0.0, 5.0, &intNoUnit, &linearScale);
        static ScalarPropertyTraits ratio("Ratio", 0, 0.0, 3.0, &noUnit, &linearScale);
        static PropertyTraits unit("Unit");
        static PropertyTraits metre("Metre");
        static PropertyTraits file("File");
        static PropertyTraits take("Take");
        static SamplePropertyTraits sample("Sample", 0, SampleLoadParameters());
        static ScalarPropertyTraits location("Location", 0, 0.0, 1.0e9, &timeMillisecondsUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) {
            t.bindMember<&DeckSP::voices_>(voices);
            t.bindMember<&DeckSP::shape_>(shape);
            t.bindMember<&DeckSP::ratio_>(ratio);
            t.bindMember<&DeckSP::unit_>(unit);
            t.bindMember<&DeckSP::metre_>(metre);
            t.bindMember<&DeckSP::file_>(file);
            t.bindMember<&DeckSP::take_>(take);
            t.bindMember<&DeckSP::sample_>(sample);
            t.bindMember<&DeckSP::location_>(location);
        });
        rep_.install(*this, table);
    }

    void process(const ProcessIo&) override {}

    IntProperty voices_;
    EnumProperty shape_;
    DoubleProperty ratio_;
    RhythmicUnitProperty unit_;
    TimeSignatureProperty metre_;
    SoundfileProperty file_;
    SoundfileProperty take_;
    SampleProperty sample_;
    DoubleProperty location_;
    StaticPropertyTableRep rep_;
};

// "VLIndexToValue" as a form with code sets it before the binder runs: the
// values of the items as little-endian 32-bit integers, and for the second
// box a stray tail of three bytes.
class DeckForm : public VLContraptionUiContentWidgetT<Ui_DeckTestForm>
{
public:
    // The base constructor has already created the widgets when this body runs, and binding waits
    // for the polish in buildEditor(), so the properties set here are in place by then.
    DeckForm(QWidget* parent, ContraptionView* view) : VLContraptionUiContentWidgetT(parent, view)
    {
        pv_Shape->setProperty("VLIndexToValue", indexToValueBytes({0, 2, 5}));
        // Seven bytes: 04 00 00 00 is one whole value, and 05 00 00 is one byte short of a second.
        // The length 3 is passed because the text would otherwise end at its first zero byte.
        pt_Shape->setProperty("VLIndexToValue", indexToValueBytes({4}) + QByteArray("\x05\x00\x00", 3));
    }

    // The value for item i starts at byte 4 * i, whatever the byte order of the machine. {0, 2, 5}
    // gives 12 bytes, with 02 00 00 00 at offset 4.
    static QByteArray indexToValueBytes(std::initializer_list<qint32> values)
    {
        QByteArray bytes;
        for (qint32 value : values) {
            char little[4];
            qToLittleEndian(value, little);
            bytes.append(little, 4);
        }
        return bytes;
    }
};

// A box the binder asked for.
struct AskedBox
{
    QString title;
    QString text;
};

// The program's document with a gadget in its patch, and every message box
// recorded and answered OK.
class EditorFixture : public ::testing::Test
{
protected:
    // The callback writes to boxes_ through this, so boxes_ is declared before answerer_: it is
    // constructed earlier and destroyed later. As a member, answerer_ still answers during SetUp()
    // and TearDown().
    EditorFixture()
        : answerer_([this](const VLMessageBox::Request& request) {
              boxes_.push_back(AskedBox{request.title, request.text});
              return QMessageBox::Ok;
          })
    {
    }

    void SetUp() override { document_ = VLDocument::createSingleton(); }
    void TearDown() override
    {
        // The editors were created on views taken from the document, so they have to go while it
        // still exists.
        frames_.clear();
        VLDocument::deleteSingleton();
    }

    // T has to fit the class registered under the name: GadgetSP by default, DeckSP for "Deck", or
    // SignalProcessor when the test doesn't care. The name is the part after the dot, "Gadget" for
    // "EditorTest.Gadget".
    template <class T = GadgetSP>
    T& make(const char* shortName)
    {
        SignalProcessor* made =
            document_->patch().createContraption(Factory<SignalProcessor>::indexOf(shortName));
        // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_NE(made, nullptr);
        return *dynamic_cast<T*>(made);
    }
    ContraptionView* viewOf(const SignalProcessor& contraption)
    {
        return document_->contraptionViews().viewOf(&contraption);
    }

    // The editor of the contraption built through the registry, inside a
    // frame of its own, polished (bound) but not shown.
    VLContraptionEditorContentWidget* buildEditor(SignalProcessor& contraption, const char* shortName)
    {
        // The frame is the editor's parent and deletes it, so the pointer returned is borrowed and
        // lasts until TearDown() clears frames_.
        auto frame = std::make_unique<QWidget>();
        frame->resize(600, 300);
        VLContraptionEditorContentWidget* editor =
            Factory<VLContraptionEditorContentWidget>::builderNamed(shortName)->constructor->create(
                frame.get(), viewOf(contraption));
        // Delivers the polish event that a widget otherwise gets when first shown; a second call
        // does nothing.
        editor->ensurePolished();
        // Only the owning pointer moves, the widget stays where it is, so the editor's parent
        // remains valid even when the vector grows.
        frames_.push_back(std::move(frame));
        return editor;
    }
    // Builds the form registered for "Gadget" whatever name the gadget itself was made under.
    TestForm* buildTestForm(GadgetSP& gadget)
    {
        return dynamic_cast<TestForm*>(buildEditor(gadget, "Gadget"));
    }

    // Shows the frame and makes it the active window, as the pane would.
    void showFrameOf(QWidget* editor)
    {
        // For an editor from buildEditor() the window is its frame, which has no parent.
        QWidget* frame = editor->window();
        frame->show();
        QApplication::setActiveWindow(frame);
        // Handles the events queued by showing and activating, so the test continues with them
        // delivered.
        QApplication::processEvents();
    }

    // Set by SetUp() and left dangling once TearDown() has deleted the singleton, so destructors
    // must not use it.
    VLDocument* document_ = nullptr;
    // In the order asked. The fixture doesn't empty it during a test, so boxes from earlier steps
    // still count.
    std::vector<AskedBox> boxes_;
    VLMessageBox::ScopedAnswerer answerer_;
    std::vector<std::unique_ptr<QWidget>> frames_;
};

} // namespace editortest

// The MIDI message groups edited by hand and the parameter-control MIDI
// adapter on the program's document, without the engine: what the user's
// edits make of the description, the range widgets and the group titles.

#include "Qt/SharedUI/MidiGroupTestSupport.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/SharedUI/VLMidiMessageGroup.h"

#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace dialogtest;
using midigrouptest::choose;
using midigrouptest::ParameterForm;

// Drives a MIDI message group and the range-parameter form through their own widgets and compares
// the resulting MidiMessageSpec, facade and signals with what is expected. An adapter sits between
// the two sides: a spec or facade is set on it, an update call fills the widgets, and a later
// choice in a list flows back into the spec and, for a parameter, into the facade. Setting alone
// is followed by the update call in these tests before the widgets are used. Signal spies are
// attached after that first fill, so their counts cover the edits alone.
constexpr uint32_t kCC7 = MidiMessageSpec::controlChange7Bit;

// One group with its adapter, shown so that its lists can pop up.
struct Group
{
    // Shows the group and waits until the window system has exposed it. EXPECT stands here because
    // the fatal ASSERT macros cannot be used in a constructor.
    Group()
    {
        group.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&group));
    }
    VLMidiMessageGroup group;
    // Declared after the group because its initializer calls group.widgets(). Members are
    // destroyed in reverse order, so the adapter also goes before the widgets it was given.
    MidiMessageSpecWidgetsAdapter adapter{group.widgets()};
};

// Without the engine there is no MIDI: learning is not offered.
TEST(MidiMessageGroupTest, NoEngineMeansNoLearning)
{
    Group g;
    EXPECT_FALSE(g.group.learnButton()->isEnabled());
    EXPECT_FALSE(g.group.learnButton()->isChecked());
    EXPECT_FALSE(g.group.learnButton()->icon().isNull()) << "the learn icon is among the resources";
    EXPECT_EQ(g.group.numberLabel()->text(), "Control number:");
}

// The message type chosen in the list: the kind changes, port and channel
// stay, the number follows the kind and the widgets show what applies.
TEST(MidiMessageGroupTest, ChoosingATypeAdjustsTheNumberAndTheWidgets)
{
    // Each row gives a start spec, the list entry to pick and the spec that must result. A 14 bit
    // controller is a pair of 7 bit ones, n and n + 32 with n from 0 to 31, so 40 becomes 40 - 32
    // = 8, while 100 belongs to no pair and becomes 0. Notes and 7 bit controllers share the range
    // 0 to 127 and keep the number, and kinds without a number store 0.
    const struct
    {
        const char* name;
        MidiMessageSpec start;
        // Position in the type list: 0 is "(None)", 1 the 7 bit and 2 the 14 bit controller, 3
        // note velocity, 4 note aftertouch, 5 program change, 6 channel pressure and 7 pitch bend.
        // The rows rely on this order.
        int typeIndex;
        MidiMessageSpec expected;
        bool numberEnabled;
        double numberMaximum; // checked when the number is enabled
        const char* numberText;
    } cases[] = {
        {"14 bit maps 32-63 to the pair", MidiMessageSpec(5, 9, kCC7, 40), 2,
         MidiMessageSpec(5, 9, MidiMessageSpec::controlChange14Bit, 8), true, 31.0, "Control number:"},
        {"14 bit drops 64 and above", MidiMessageSpec(1, 2, kCC7, 100), 2,
         MidiMessageSpec(1, 2, MidiMessageSpec::controlChange14Bit, 0), true, 31.0, "Control number:"},
        {"program change has no number", MidiMessageSpec(3, 4, kCC7, 77), 5,
         MidiMessageSpec(3, 4, MidiMessageSpec::programChange, 0), false, 0.0, "Control number:"},
        {"note velocity keeps it", MidiMessageSpec(0, 15, kCC7, 64), 3,
         MidiMessageSpec(0, 15, MidiMessageSpec::noteVelocity, 64), true, 127.0, "Note number:"},
        {"note aftertouch", MidiMessageSpec(2, 0, MidiMessageSpec::controlChange14Bit, 7), 4,
         MidiMessageSpec(2, 0, MidiMessageSpec::noteAftertouch, 7), true, 127.0, "Note number:"},
        {"back to 7 bit from a note", MidiMessageSpec(6, 1, MidiMessageSpec::noteVelocity, 90), 1,
         MidiMessageSpec(6, 1, kCC7, 90), true, 127.0, "Control number:"},
        {"pitch bend", MidiMessageSpec(7, 7, kCC7, 12), 7,
         MidiMessageSpec(7, 7, MidiMessageSpec::pitchBend, 0), false, 0.0, "Control number:"},
        {"channel pressure", MidiMessageSpec(4, 3, MidiMessageSpec::noteVelocity, 60), 6,
         MidiMessageSpec(4, 3, MidiMessageSpec::channelPressure, 0), false, 0.0, "Control number:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new group for every row, so that no range, label or enabled state is left over from
        // the row before.
        Group g;
        g.adapter.setSpec(c.start);
        g.adapter.updateWidgets();
        QSignalSpy edited(&g.adapter, &MidiMessageSpecWidgetsAdapter::valueEdited);
        choose(g.group.typeComboBox(), c.typeIndex);
        // Picking a type may also change the number, its maximum and the label, yet it must be
        // reported as a single edit. A second signal would mean that the adapter took its own
        // refresh of the widgets for user input.
        ASSERT_EQ(edited.count(), 1);
        EXPECT_EQ(edited.at(0).at(0).value<MidiMessageSpec>().value(), c.expected.value());
        EXPECT_EQ(g.adapter.spec().value(), c.expected.value());
        // The updating state must be over once the choice has been handled.
        EXPECT_FALSE(g.adapter.isUpdating());

        EXPECT_EQ(g.group.typeComboBox()->currentIndex(), c.typeIndex);
        EXPECT_TRUE(g.group.portComboBox()->isEnabled());
        EXPECT_TRUE(g.group.channelComboBox()->isEnabled());
        EXPECT_EQ(g.group.portComboBox()->currentIndex(), c.expected.port());
        EXPECT_EQ(g.group.channelComboBox()->currentIndex(), c.expected.channel());
        // The number field and its label are greyed together, and only for kinds that carry no
        // number; port and channel apply to every kind in the table.
        EXPECT_EQ(g.group.numberEdit()->isEnabled(), c.numberEnabled);
        EXPECT_EQ(g.group.numberLabel()->isEnabled(), c.numberEnabled);
        EXPECT_EQ(g.group.numberLabel()->text(), c.numberText);
        // The maximum has to follow the kind: 31 for a 14 bit pair, 127 for the others that have a
        // number. The 0.0 in the remaining rows is a filler and is not compared.
        if (c.numberEnabled) {
            EXPECT_EQ(g.group.numberEdit()->maximum(), c.numberMaximum);
            EXPECT_EQ(g.group.numberEdit()->value(), c.expected.number());
        }
    }
}

// "(None)" empties the description and greys everything but the type.
TEST(MidiMessageGroupTest, NoTypeDisablesTheFieldsAndResetsThem)
{
    Group g;
    // Starts from a note with port, channel and number all different from 0, so that each reset
    // below is a visible change.
    g.adapter.setSpec(MidiMessageSpec(6, 11, MidiMessageSpec::noteVelocity, 61));
    g.adapter.updateWidgets();
    ASSERT_EQ(g.group.numberLabel()->text(), "Note number:");
    choose(g.group.typeComboBox(), 0);
    EXPECT_FALSE(g.adapter.spec().hasKind());
    EXPECT_EQ(g.adapter.spec().port(), 6) << "port and channel are kept in the description";
    EXPECT_EQ(g.adapter.spec().channel(), 11);
    // The casts give the braced list one element type, QWidget*, which the loop needs to deduce
    // it.
    for (QWidget* w :
         {static_cast<QWidget*>(g.group.portComboBox()), static_cast<QWidget*>(g.group.channelComboBox()),
          static_cast<QWidget*>(g.group.numberEdit()), static_cast<QWidget*>(g.group.numberLabel())})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    EXPECT_FALSE(g.group.widgets().portLabel->isEnabled());
    EXPECT_FALSE(g.group.widgets().channelLabel->isEnabled());
    // The fields fall back to their first entries while the spec still holds port 6 and channel
    // 11. The display and the description differ on purpose here, so the reset of the fields must
    // not be written back as an edit.
    EXPECT_EQ(g.group.portComboBox()->currentIndex(), 0);
    EXPECT_EQ(g.group.channelComboBox()->currentIndex(), 0);
    EXPECT_EQ(g.group.numberEdit()->value(), 0.0);
    EXPECT_EQ(g.group.numberLabel()->text(), "Control number:");
}

// Port, channel and number each change their own bits; a stray bit 19 goes
// with the old port.
TEST(MidiMessageGroupTest, PortChannelAndNumberChangeOnlyTheirBits)
{
    Group g;
    const MidiMessageSpec start(1, 5, kCC7, 20);
    // Sets a bit that the four-part constructor does not produce for this message. The checks
    // below compare whole values, so the bit would show up if the change of port left it in place.
    g.adapter.setSpec(MidiMessageSpec(start.value() | (1u << 19)));
    g.adapter.updateWidgets();
    QSignalSpy edited(&g.adapter, &MidiMessageSpecWidgetsAdapter::valueEdited);

    choose(g.group.portComboBox(), 7);
    EXPECT_EQ(g.adapter.spec().value(), MidiMessageSpec(7, 5, kCC7, 20).value());
    choose(g.group.channelComboBox(), 15);
    EXPECT_EQ(g.adapter.spec().value(), MidiMessageSpec(7, 15, kCC7, 20).value());

    // Typed digit by digit, as the field reports them: 1, 13, then 130
    // clamped to the maximum.
    VLNumberEdit* number = g.group.numberEdit();
    // With the old text selected, the first digit replaces the 20 instead of being added to it.
    number->lineEdit()->selectAll();
    QTest::keyClicks(number->lineEdit(), "130");
    EXPECT_EQ(g.adapter.spec().value(), MidiMessageSpec(7, 15, kCC7, 127).value());
    // One edit for the port, one for the channel and three for the digits, which is why the typed
    // numbers are found at positions 2, 3 and 4.
    ASSERT_EQ(edited.count(), 5);
    EXPECT_EQ(edited.at(2).at(0).value<MidiMessageSpec>().number(), 1);
    EXPECT_EQ(edited.at(3).at(0).value<MidiMessageSpec>().number(), 13);
    EXPECT_EQ(edited.at(4).at(0).value<MidiMessageSpec>().number(), 127);
}

// The listener reacts to its own events only; the type number is shared.
TEST(MidiMessageGroupTest, TheListenerTellsItsEventsApartByClass)
{
    // 1000 is QEvent::User, the first number Qt leaves to applications, so other custom events can
    // easily carry the same one.
    EXPECT_EQ(static_cast<int>(MidiMessageSpecEvent::kType), 1000);
    QtAsynchronousMidiMessageListener listener;
    QSignalSpy received(&listener, &QtAsynchronousMidiMessageListener::midiMessageReceived);
    // A plain QEvent with the shared number must be ignored; going by the number alone would treat
    // it as an event that carries a spec. The event queue takes ownership of a posted event, so it
    // is not deleted here.
    QCoreApplication::postEvent(&listener, new QEvent(QEvent::Type(1000)));
    QCoreApplication::sendPostedEvents(&listener);
    EXPECT_EQ(received.count(), 0);

    const MidiMessageSpec spec(3, 2, kCC7, 74);
    // The callback leaves an event in the queue and returns. The signal comes when the listener's
    // posted events are delivered, which the test triggers by hand, and the spec has to arrive
    // with the same value.
    static_cast<AsynchronousMidiMessageListener&>(listener).messageReceived(spec);
    EXPECT_EQ(received.count(), 0) << "the callback only posts";
    QCoreApplication::sendPostedEvents(&listener);
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).value<MidiMessageSpec>().value(), spec.value());
}

// Adds nothing to DocumentFixture but a suite name for the adapter tests.
class MidiParameterAdapterTest : public DocumentFixture
{
};

// A parameter that is not a range has one group, titled plainly.
TEST_F(MidiParameterAdapterTest, ANonRangeParameterHidesTheRangeWidgets)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    ParameterForm form;
    MidiParameterControlDialogFacade facade(&kinds, kCutoff);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    EXPECT_FALSE(form.rangeModeLabel.isVisible());
    EXPECT_FALSE(form.rangeModeComboBox.isVisible());
    EXPECT_FALSE(form.secondary.isVisible());
    EXPECT_TRUE(form.primary.isVisible());
    EXPECT_EQ(form.primary.title(), "MIDI Control Source");
    EXPECT_FALSE(form.primary.learnButton()->isEnabled()) << "no engine, no MIDI";
    // Releasing hands back the same pointer and makes the adapter forget it. The facade is a local
    // variable here, so the caller that gets it back must not delete it.
    EXPECT_EQ(form.adapter.releaseDialogFacade(), &facade);
    EXPECT_EQ(form.adapter.dialogFacade(), nullptr);
}

// The four range modes and their titles, each with a trailing space; the
// mode goes to the facade.
TEST_F(MidiParameterAdapterTest, RangeModesTitleTheGroups)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    ParameterForm form;
    MidiParameterControlDialogFacade facade(&kinds, kBand);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    EXPECT_TRUE(form.rangeModeLabel.isVisible());
    EXPECT_TRUE(form.rangeModeComboBox.isVisible());
    EXPECT_TRUE(form.secondary.isVisible());

    // Mode 0 comes last, so that it too is reached by a real change, from 3 to 0. The second group
    // is the width in modes 1 to 3 and becomes the maximum in mode 0 alone.
    const struct
    {
        int mode;
        const char* primary;
        const char* secondary;
    } cases[] = {
        {1, "MIDI Control Source (Center) ", "MIDI Control Source (Width) "},
        {2, "MIDI Control Source (Minimum) ", "MIDI Control Source (Width) "},
        {3, "MIDI Control Source (Maximum) ", "MIDI Control Source (Width) "},
        {0, "MIDI Control Source (Minimum) ", "MIDI Control Source (Maximum) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        choose(&form.rangeModeComboBox, c.mode);
        EXPECT_EQ(facade.rangeMode(), c.mode);
        EXPECT_EQ(form.primary.title(), c.primary);
        EXPECT_EQ(form.secondary.title(), c.secondary);
    }
    // A choice by hand leaves two marks: the facade counts as modified and the adapter remembers
    // that the user has edited.
    EXPECT_TRUE(facade.isModified());
    EXPECT_TRUE(form.adapter.userEdited());
}

// Showing a facade is no edit: the mode of an existing mapping is shown
// without marking the facade modified or ending a quick map before it
// starts.
TEST_F(MidiParameterAdapterTest, ShowingAStoredRangeModeIsNoEdit)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    {
        // Stores a mapping through a facade of its own, which is gone at the end of the block.
        // What the form shows later therefore comes from the document and not from leftover edits
        // in this object.
        MidiParameterControlDialogFacade mapping(&kinds, kBand);
        mapping.setEditedPrimarySpec(MidiMessageSpec(0, 0, kCC7, 20));
        // The message passed first, number 21, ends up as the secondary one and the primary with
        // number 20 is passed second, as the checks at the end of the test confirm. Mixing them up
        // would swap the two groups.
        mapping.setMessageSpecs(MidiMessageSpec(0, 0, kCC7, 21), mapping.editedPrimarySpec(), 3);
        ASSERT_TRUE(mapping.midiIsEnabled());
    }
    ParameterForm form;
    MidiParameterControlDialogFacade facade(&kinds, kBand);
    facade.loadFromController();
    // Checked before the adapter is involved, so that a wrong mode further down can be put down to
    // the adapter and not to loading.
    ASSERT_EQ(facade.rangeMode(), 3);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    EXPECT_EQ(form.rangeModeComboBox.currentIndex(), 3);
    EXPECT_EQ(form.primary.title(), "MIDI Control Source (Maximum) ");
    EXPECT_EQ(form.secondary.title(), "MIDI Control Source (Width) ");
    // Filling a combo box from code also emits its index signal, so the adapter has to tell its
    // own update from a choice by the user.
    EXPECT_FALSE(facade.isModified());
    EXPECT_FALSE(form.adapter.userEdited());
    EXPECT_EQ(form.adapter.primary().spec().value(), MidiMessageSpec(0, 0, kCC7, 20).value());
    EXPECT_EQ(form.adapter.secondary().spec().value(), MidiMessageSpec(0, 0, kCC7, 21).value());
    EXPECT_EQ(form.secondary.numberEdit()->value(), 21.0);
}

// Edits of the groups go to the facade at once; the first message kind
// makes the mapping, the last one removed takes it away.
TEST_F(MidiParameterAdapterTest, EditsMakeAndRemoveTheMapping)
{
    KindsSP& kinds = make<KindsSP>("Kinds", "Kinds 1");
    ParameterForm form;
    MidiParameterControlDialogFacade facade(&kinds, kBand);
    form.adapter.setDialogFacade(&facade);
    form.adapter.updateFromDialogFacade();
    QSignalSpy enabled(&form.adapter, &MidiParameterControlWidgetsAdapter::midiEnabled);
    QSignalSpy disabled(&form.adapter, &MidiParameterControlWidgetsAdapter::midiDisabled);

    // The secondary message alone is enough to make a mapping, even while the primary has no kind.
    choose(form.secondary.typeComboBox(), 1);
    EXPECT_TRUE(facade.midiIsEnabled());
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(facade.editedSecondarySpec().kind(), kCC7);
    choose(form.primary.typeComboBox(), 3);
    EXPECT_EQ(facade.editedPrimarySpec().kind(), MidiMessageSpec::noteVelocity);
    EXPECT_EQ(enabled.count(), 1) << "the mapping was there already";
    choose(form.primary.portComboBox(), 4);
    EXPECT_EQ(facade.editedPrimarySpec().port(), 4);

    // Removing one of two messages keeps the mapping, so midiDisabled must wait for the second
    // removal and then come once.
    choose(form.secondary.typeComboBox(), 0);
    EXPECT_TRUE(facade.midiIsEnabled()) << "the primary message still maps";
    choose(form.primary.typeComboBox(), 0);
    EXPECT_FALSE(facade.midiIsEnabled());
    EXPECT_EQ(disabled.count(), 1);
    // The parameter ends without a mapping, just as it began, but the facade still counts as
    // modified: the flag records that edits happened, not that the result differs.
    EXPECT_TRUE(facade.isModified());
    EXPECT_FALSE(form.adapter.isEditing());
}

} // namespace

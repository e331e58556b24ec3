/*
 * Checks a label that shows a frequency as its nearest note plus the cents off it, and the popup
 * form where a note is picked on a piano keyboard. A click on the label calls a replaceable popup
 * function with a first key, a selected key, a screen point and a key range. The tests install
 * their own function: either a fixed answer or the real form driven by a gesture. The returned
 * note goes back into the label, which emits valueChanged and then valueEdited if its frequency
 * changes. The installed function outlives a test body, so the fixture clears it afterwards.
 */
#include "Qt/Widgets/PitchSelectionForm.h"
#include "Qt/Widgets/VLPianoKeyboard.h"
#include "Qt/Widgets/VLPitchLabel.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

class PitchLabelTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }
    void TearDown() override
    {
        // The installed function may hold a pointer or reference to a local of the test body,
        // which is gone by now. Left in place, it would write through it at the next click.
        setPitchSelectionPopupFunction({});
        SettingsFolderFixture::TearDown();
    }

    struct PopupCall
    {
        // No test expects -2, so a popup that was never opened fails the comparisons. -1 would not
        // do as a marker, since it already means "nothing chosen" or "no leftmost key".
        int leftmostKey = -2, selectedKey = -2, keyRange = -2;
        QPoint point;
    };

    // Answers the label's popup with the real form, shown without a modal
    // loop and driven by gesture, which gets the form and returns nothing.
    void answerWithForm(std::function<void(PitchSelectionForm&)> gesture, PopupCall* call = nullptr)
    {
        // The gesture is copied because the function runs later, at the click. The call record is
        // held by pointer and has to outlive that click.
        setPitchSelectionPopupFunction([gesture, call](int leftmost, int selected, const QPoint& point, int range) {
            if (call)
                *call = {leftmost, selected, range, point};
            // The form lives just for this call, so a gesture must copy out whatever the test
            // wants to inspect later. Without a modal loop nothing waits for the user: the gesture
            // has to close the form itself before it returns, and the result is read after that.
            PitchSelectionForm form;
            form.prepare(leftmost, selected, range);
            form.placeAt(point);
            form.show();
            gesture(form);
            EXPECT_FALSE(form.isVisible());
            return form.result();
        });
    }
};

TEST_F(PitchLabelTest, ShowsTheNearestNoteAndTheCentsOff)
{
    VLPitchLabel label;
    EXPECT_EQ(label.text(), "A5");
    EXPECT_EQ(label.minimumSize(), QSize(55, 0));
    // Asked of the application and not of the label, whose own style sheet could colour its
    // palette.
    const QString disabled =
        QApplication::palette(&label).color(QPalette::Disabled, QPalette::WindowText).name();
    EXPECT_EQ(label.offNoteStyleSheet(), "color: " + disabled + ";");

    struct Case
    {
        double hz;
        const char* text;
        int note, cents;
        bool off;
    };
    // Cents are cut towards zero, not rounded: 440.4 Hz is 1.57 cents above A5 and shows +1, 436
    // Hz is 15.8 below and shows -15. A single cent appears in the text but does not yet bring the
    // off-note style.
    const Case cases[] = {
        {446, "A5 +23", 69, 23, true},
        {440.4, "A5 +1", 69, 1, false},
        {277.18, "C\u266F5", 61, 0, false},
        {436, "A5 -15", 69, -15, true},
        {440, "A5", 69, 0, false},
    };
    QSignalSpy changed(&label, &VLPitchLabel::valueChanged);
    for (const Case& c : cases) {
        label.setFrequency(c.hz);
        EXPECT_EQ(label.text(), QString::fromUtf8(c.text)) << c.hz;
        EXPECT_EQ(label.midiNote(), c.note) << c.hz;
        EXPECT_EQ(label.cents(), c.cents) << c.hz;
        EXPECT_EQ(label.styleSheet(), c.off ? label.offNoteStyleSheet() : QString()) << c.hz;
        // Stops the test here, since takeLast() must not be called on an empty list.
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.takeLast(), (QList<QVariant>{c.hz, c.note}));
    }
    // The last case already set 440, so this write must be silent. The empty spy also proves that
    // each case emitted exactly one signal, as the loop took one away per case.
    label.setFrequency(440);
    EXPECT_TRUE(changed.isEmpty());

    // The octave in a name is the note divided by 12, so 60 is C5 and 69 is A5. Note 60 lies nine
    // semitones below 440 Hz, at about 261.63 Hz.
    label.setMidiNote(60);
    EXPECT_EQ(label.text(), "C5");
    EXPECT_DOUBLE_EQ(label.frequency(), 440 * std::pow(2.0, -9 / 12.0));
    label.setMidiNote(60);
    EXPECT_EQ(changed.count(), 1);

    // The disabled colour of a scheme switched to while off.
    label.setFrequency(446);
    // The style sheet holds the colour as text, so it has to be rebuilt when the scheme changes,
    // without a new frequency being set.
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    const QString light = QApplication::palette(&label).color(QPalette::Disabled, QPalette::WindowText).name();
    EXPECT_EQ(label.styleSheet(), "color: " + light + ";");
}

TEST_F(PitchLabelTest, AFrequencyRangeOffersTheNotesInsideIt)
{
    struct Case
    {
        double low, high;
        int minimumNote, maximumNote;
    };
    // The lowest note is rounded up into the range and the highest rounded down, then both are
    // limited to 0 .. 127. For 20 Hz, note 15 (19.45 Hz) is too low and 16 (20.60 Hz) fits. Bounds
    // belong to the range, so 440 .. 440 still offers note 69.
    const Case cases[] = {
        {30, 100, 23, 43},    // 29.14 Hz is below 30, 103.83 Hz above 100
        {20, 20000, 16, 127}, // 135 limited
        {440, 440, 69, 69},
        {0.001, 1e9, 0, 127},
    };
    VLPitchLabel label;
    for (const Case& c : cases) {
        label.setFrequencyRange(c.low, c.high);
        EXPECT_EQ(label.minimumNote(), c.minimumNote) << c.low;
        EXPECT_EQ(label.maximumNote(), c.maximumNote) << c.high;
    }
}

TEST_F(PitchLabelTest, ThePopupsAnswerSetsTheNote)
{
    VLPitchLabel label;
    label.resize(60, 20);
    label.setFrequencyRange(30, 100);
    label.setFrequency(50); // 35 cents above G2, note 31
    ASSERT_EQ(label.midiNote(), 31);
    QSignalSpy changed(&label, &VLPitchLabel::valueChanged);
    QSignalSpy edited(&label, &VLPitchLabel::valueEdited);
    QList<int> order;
    QObject::connect(&label, &VLPitchLabel::valueChanged, [&order] { order << 1; });
    QObject::connect(&label, &VLPitchLabel::valueEdited, [&order] { order << 2; });

    PopupCall call;
    // The popup function takes the point before the range, while PopupCall stores the range first,
    // hence the changed order.
    setPitchSelectionPopupFunction([&call](int leftmost, int selected, const QPoint& point, int range) {
        call = {leftmost, selected, range, point};
        return 40;
    });
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(call.leftmostKey, 23);
    EXPECT_EQ(call.selectedKey, 31);
    // The range is a distance and not a count: 43 - 23 = 20, which spans 21 keys.
    EXPECT_EQ(call.keyRange, 20);
    EXPECT_EQ(call.point, label.mapToGlobal(label.rect().center()));
    EXPECT_EQ(label.midiNote(), 40);
    EXPECT_EQ(label.cents(), 0);
    const double e4 = 440 * std::pow(2.0, (40 - 69) / 12.0);
    EXPECT_EQ(changed.takeFirst(), (QList<QVariant>{e4, 40}));
    EXPECT_EQ(edited.takeFirst(), (QList<QVariant>{e4, 40}));
    // Both signals carry the same values, and valueChanged comes first.
    EXPECT_EQ(order, (QList<int>{1, 2}));

    // Nothing chosen, or the note shown exactly: nothing happens.
    for (int answer : {-1, 40}) {
        // The label stands exactly on note 40 from the step above, so the answer 40 changes
        // nothing, just like -1.
        setPitchSelectionPopupFunction([answer](int, int, const QPoint&, int) { return answer; });
        QTest::mouseClick(&label, Qt::RightButton);
        EXPECT_TRUE(changed.isEmpty()) << answer;
        EXPECT_TRUE(edited.isEmpty()) << answer;
    }
}

TEST_F(PitchLabelTest, EscapeKeepsAnExactNoteAndSnapsAnOffOne)
{
    VLPitchLabel label;
    label.resize(60, 20);
    QSignalSpy changed(&label, &VLPitchLabel::valueChanged);
    QSignalSpy edited(&label, &VLPitchLabel::valueEdited);

    PopupCall call;
    // Escape makes the form return the key it was prepared with, not -1. The label therefore
    // receives its own nearest note: no change for an exact A5, a snap to 440 Hz for 446.
    answerWithForm([](PitchSelectionForm& form) { QTest::keyClick(&form, Qt::Key_Escape); }, &call);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(call.selectedKey, 69);
    EXPECT_EQ(label.text(), "A5");
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(edited.isEmpty());

    label.setFrequency(446);
    // Setting the frequency from code emitted valueChanged, which is dropped here. The edited spy
    // needs no clearing, because valueEdited is emitted for a choice in the popup and not for
    // setFrequency().
    changed.clear();
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(label.text(), "A5");
    EXPECT_DOUBLE_EQ(label.frequency(), 440.0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(edited.count(), 1);

    // Cancel, likewise.
    label.setFrequency(446);
    changed.clear();
    edited.clear();
    answerWithForm([](PitchSelectionForm& form) { QTest::mouseClick(form.cancelButton(), Qt::LeftButton); });
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(label.frequency(), 440.0);
    EXPECT_EQ(edited.count(), 1);
}

// A frequency whose nearest note the label does not offer (above the last
// MIDI key, or below the first note of the range) opens the popup on the
// nearest note offered: closing it then snaps there, within the range, and
// not to the far end of the keyboard.
TEST_F(PitchLabelTest, EscapeOnANoteNotOfferedSnapsToTheNearestOneOffered)
{
    struct Case
    {
        double low, high, hz;
        int selected;
        const char* name;
    };
    const Case cases[] = {
        {20, 18000, 18000, 127, "G10"}, // note 133 has no key
        {20, 20000, 19.5, 16, "E1"},    // note 15 (19.45 Hz) lies below the range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        VLPitchLabel label;
        label.resize(60, 20);
        label.setFrequencyRange(c.low, c.high);
        label.setFrequency(c.hz);
        QSignalSpy edited(&label, &VLPitchLabel::valueEdited);
        PopupCall call;
        // Copied inside the gesture, as the form and its label no longer exist when the click
        // returns.
        QString shown;
        answerWithForm(
            [&shown](PitchSelectionForm& form) {
                shown = form.noteNameLabel()->text();
                QTest::keyClick(&form, Qt::Key_Escape);
            },
            &call);
        QTest::mouseClick(&label, Qt::LeftButton);
        EXPECT_EQ(call.selectedKey, c.selected);
        EXPECT_EQ(shown, QString::fromLatin1(c.name));
        EXPECT_EQ(label.midiNote(), c.selected);
        // The snapped frequency itself must lie in the range: note 127 is about 12544 Hz, below
        // 18000, and note 16 is about 20.60 Hz, above 20.
        EXPECT_GE(label.frequency(), c.low);
        EXPECT_LE(label.frequency(), c.high);
        EXPECT_EQ(edited.count(), 1);
    }
}

TEST_F(PitchLabelTest, ReleasingTheMouseOnAKeyChoosesIt)
{
    VLPitchLabel label;
    label.resize(60, 20);
    label.setFrequencyRange(30, 100); // keys 23 .. 43
    QSignalSpy edited(&label, &VLPitchLabel::valueEdited);
    answerWithForm([](PitchSelectionForm& form) {
        VLPianoKeyboard* keyboard = form.pianoKeyboard();
        EXPECT_EQ(keyboard->leftmostKey(), 23);
        EXPECT_EQ(keyboard->width(), keyboard->naturalWidth());
        // Key 23 is a B; its natural neighbour to the right is the C at 24.
        const int x = keyboard->keyPosition(24) + keyboard->naturalKeyWidth() / 2 + 1;
        // Eight pixels above the bottom edge the point is below the sharp keys, so the natural key
        // is hit whatever its neighbours are. The press previews the name and leaves the form
        // open; the release makes the choice and closes it.
        QTest::mousePress(keyboard, Qt::LeftButton, Qt::NoModifier, QPoint(x, keyboard->height() - 8));
        EXPECT_EQ(form.noteNameLabel()->text(), "C2");
        EXPECT_TRUE(form.isVisible());
        QTest::mouseRelease(keyboard, Qt::LeftButton, Qt::NoModifier, QPoint(x, keyboard->height() - 8));
    });
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(label.midiNote(), 24);
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(PitchLabelTest, TheFormClosesOnOutsideClicksAndStaysOnTheScreen)
{
    PitchSelectionForm form;
    EXPECT_EQ(form.pianoKeyboard()->selectedKey(), 0);
    EXPECT_TRUE(form.windowFlags() & Qt::Popup);
    // With -1 as the leftmost key the form falls back to key 12. The range of 83 then ends at key
    // 95, a B.
    form.prepare(-1, 61, 83);
    EXPECT_EQ(form.noteNameLabel()->text(), QString::fromUtf8("C\u266F5"));
    EXPECT_EQ(form.pianoKeyboard()->leftmostKey(), 12);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The corners and the two points off the screen would push a centred form over an edge, so it
    // must be shifted back. In the middle of the screen it stays centred on the point, as checked
    // after the loop.
    const QPoint points[] = {available.topLeft(), available.bottomRight(), available.center(),
                             QPoint(available.right() + 500, available.top() - 300),
                             QPoint(available.left() - 50, available.bottom() + 50)};
    for (QPoint point : points) {
        form.placeAt(point);
        form.show();
        QApplication::processEvents();
        EXPECT_TRUE(available.contains(form.frameGeometry())) << point.x() << "," << point.y();
        form.hide();
    }
    form.placeAt(available.center());
    EXPECT_EQ(form.frameGeometry().center(), available.center());

    // A press outside the popup's frame closes it; one inside does not.
    QWidget elsewhere;
    elsewhere.setGeometry(available.left(), available.top(), 20, 20);
    form.placeAt(available.center());
    form.show();
    // The right button does not trigger a push button, so this is purely a press inside the frame
    // and must not cancel the form.
    QTest::mousePress(form.cancelButton(), Qt::RightButton);
    EXPECT_TRUE(form.isVisible());
    elsewhere.show();
    QTest::mousePress(&elsewhere, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(form.isVisible());

    form.show();
    // Stands for the application losing activation, which reaches the application object and not
    // the form.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_FALSE(form.isVisible());
}

} // namespace

// The effect forms' own behaviour: their form descriptions, the stereo
// delay's unit switch, the granulator's pitch tick, the ring modulator's
// pair of radios, the spatialiser's trajectory drags and the waveshaper's
// harmonic bars and curve.

#include "EffectEditorTestSupport.h"

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PresetBank.h"
#include "Portable/Property/PropertyScale.h"
#include "Qt/AppearanceColours.h"
#include "Qt/ContraptionEditors/Effects/SDelayForm.h"
#include "Qt/ContraptionEditors/Effects/SSpatForm.h"
#include "Qt/ContraptionEditors/Effects/ShaperForm.h"
#include "Qt/ContraptionEditors/Effects/VERoduvuzireForm.h"
#include "Qt/ContraptionEditors/OfflineRenderSupport.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLRangeSlider.h"
#include "Support/AppearanceSchemes.h"
#include "Support/PythonPeer.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QRadioButton>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

namespace effecttest {
namespace {

using EditorFactory = Factory<VLContraptionEditorContentWidget>;

// Both tools run through the shell and are judged by exit status alone. The generated header goes
// to /dev/null, since the question is just whether uic accepts the description.
TEST(EffectEditorForms, EveryFormDescriptionPassesXmllintAndUic)
{
    for (const std::string& type : effectTypes()) {
        const QString file = QString::fromStdString(formFileOf(type));
        const QString lint = QStringLiteral("xmllint --noout '%1'").arg(file);
        const QString uic = QStringLiteral("/usr/lib/qt6/libexec/uic '%1' -o /dev/null").arg(file);
        EXPECT_EQ(std::system(lint.toUtf8().constData()), 0) << lint.toStdString();
        EXPECT_EQ(std::system(uic.toUtf8().constData()), 0) << uic.toStdString();
    }
}

// A fresh SDelay and its open form for each test. The helpers that write properties directly
// finish with updateUi(), so the form has caught up before the next step; clickUnits() instead
// goes through the radio button and so exercises the form's own conversion.
class StereoDelayForm : public EffectFixture
{
protected:
    void SetUp() override
    {
        // The base set-up creates the document that make() and open() work on, so it has to come
        // first.
        EffectFixture::SetUp();
        delay_ = make("SDelay");
        form_ = open<SDelayForm>(delay_, "SDelay");
    }
    void setUnit(int numerator, int denominator)
    {
        RhythmicUnitRef unit =
            delay_->context()->rhythmicUnitPool()->rhythmicUnit(numerator, denominator, 1, 1, true);
        typed<RhythmicUnitProperty>(delay_, "ClockSyncedDelayUnit").setValue(unit);
        form_->updateUi();
    }
    double left() { return typed<DoubleProperty>(delay_, "LeftDelay").value(); }
    double right() { return typed<DoubleProperty>(delay_, "RightDelay").value(); }
    int32_t units() { return typed<EnumProperty>(delay_, "DelayUnits").value(); }
    void setDelays(double l, double r)
    {
        typed<DoubleProperty>(delay_, "LeftDelay").setValue(l);
        typed<DoubleProperty>(delay_, "RightDelay").setValue(r);
        form_->updateUi();
    }
    void clickUnits(int which)
    {
        QRadioButton* button = which == 0 ? form_->x0_DelayUnits : form_->x1_DelayUnits;
        // A QRadioButton takes a click on its indicator or label but not on the empty space beside
        // them. Six pixels from the left edge hits it however wide the layout makes the button.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    }

    SignalProcessor* delay_ = nullptr;
    SDelayForm* form_ = nullptr;
};

TEST_F(StereoDelayForm, ConvertsBetweenMillisecondsAndUnitsAt120Bpm)
{
    const VLClock* clock = delay_->context()->patchClock();
    ASSERT_NE(clock, nullptr);
    // The expected numbers below hold just for this clock: at 120 beats a minute a quarter note
    // lasts 500 ms and a sixteenth 125 ms.
    ASSERT_DOUBLE_EQ(clock->sampleRate(), 44100.0);
    ASSERT_DOUBLE_EQ(clock->tempo(), 120.0);
    struct Case
    {
        int denominator;
        // The delays in milliseconds before the switch to units.
        double leftMs, rightMs;
        // The whole counts expected after the switch. With quarters, 1200 ms is 2.4 units and is
        // stored as 2, while 250 ms is half a unit and is stored as 1, the least count.
        double leftUnits, rightUnits;
        // The milliseconds expected after switching back, which are the count times the unit's
        // length and not the delays the round began with.
        double backLeft, backRight;
    };
    for (const Case& c :
         {Case{4, 250.0, 1200.0, 1.0, 2.0, 500.0, 1000.0}, Case{4, 0.0, 0.0, 1.0, 1.0, 500.0, 500.0},
          Case{16, 200.0, 250.0, 1.0, 2.0, 125.0, 250.0}}) {
        SCOPED_TRACE(c.denominator);
        setUnit(1, c.denominator);
        // Each round has to begin in milliseconds, or setDelays() would be writing counts. The
        // click back at the end of the previous round provides for that.
        ASSERT_EQ(units(), 0);
        setDelays(c.leftMs, c.rightMs);
        clickUnits(1);
        EXPECT_EQ(units(), 1);
        EXPECT_DOUBLE_EQ(left(), c.leftUnits);
        EXPECT_DOUBLE_EQ(right(), c.rightUnits);
        // The edits change character with the units: a count runs to 32 without automatic
        // increments, and milliseconds run to 2000 with them.
        EXPECT_DOUBLE_EQ(form_->p_LeftDelay->maximum(), 32.0);
        EXPECT_FALSE(form_->p_LeftDelay->autoIncrement());
        EXPECT_DOUBLE_EQ(form_->p_RightDelay->value(), c.rightUnits);
        // What the whole count dropped does not come back: 1200 ms became 2 quarters and returns
        // as 2 × 500 = 1000 ms.
        clickUnits(0);
        EXPECT_EQ(units(), 0);
        EXPECT_NEAR(left(), c.backLeft, 1e-9);
        EXPECT_NEAR(right(), c.backRight, 1e-9);
        EXPECT_DOUBLE_EQ(form_->p_RightDelay->maximum(), 2000.0);
        EXPECT_TRUE(form_->p_RightDelay->autoIncrement());
    }
}

TEST_F(StereoDelayForm, KeepsTheWriteOrderAndStoresCountsTheEditCannotShow)
{
    setUnit(1, 16);
    setDelays(5000.0 / 4.0 * 4.0 - 1.0, 100.0);
    // The counters are read after the set-up writes, so a difference of one after the click means
    // that the switch wrote that property exactly once.
    const int32_t unitsBefore = typed<EnumProperty>(delay_, "DelayUnits").changeCounter();
    const int32_t leftBefore = typed<DoubleProperty>(delay_, "LeftDelay").changeCounter();
    clickUnits(1);
    // 5000 ms of 125 ms units: 40 units stored, 32 shown.
    EXPECT_DOUBLE_EQ(left(), 40.0);
    // The edit stops at its maximum, but the property keeps the full count. Showing the value must
    // therefore not write the clamped number back.
    EXPECT_DOUBLE_EQ(form_->p_LeftDelay->value(), 32.0);
    EXPECT_EQ(typed<EnumProperty>(delay_, "DelayUnits").changeCounter(), unitsBefore + 1);
    EXPECT_EQ(typed<DoubleProperty>(delay_, "LeftDelay").changeCounter(), leftBefore + 1);
    // The form's own write of the units does not come back as a change: the
    // next refresh leaves the edits' range alone.
    form_->p_LeftDelay->setRange(0.0, 7.0);
    // The maximum of 7 is a marker that neither mode uses. Had the refresh taken the form's own
    // write for an outside change, it would have set the range again and the marker would be gone.
    form_->updateUi();
    EXPECT_DOUBLE_EQ(form_->p_LeftDelay->maximum(), 7.0);
}

// An observer on another thread, as the audio thread would be: under the
// patch lock it must never find a switch half done, and without the lock
// every consistent look at the three change counters must be a state the
// write order allows (milliseconds to units: left, right, then the units;
// back: the units, left, then right).
TEST_F(StereoDelayForm, AnObserverSeesTheSwitchWriteInOrderAndWholeUnderThePatchLock)
{
    setUnit(1, 16);
    setDelays(300.0, 600.0);
    ASSERT_EQ(units(), 0);
    const Property& unitsProperty = property(delay_, "DelayUnits");
    const Property& leftProperty = property(delay_, "LeftDelay");
    const Property& rightProperty = property(delay_, "RightDelay");
    // These baselines are taken after the set-up, so every difference from them counts writes made
    // by the clicks below.
    const int32_t u0 = unitsProperty.changeCounter();
    const int32_t l0 = leftProperty.changeCounter();
    const int32_t r0 = rightProperty.changeCounter();

    std::atomic<bool> stop{false};
    std::atomic<int> halfDoneUnderLock{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> betweenWrites{0};
    std::thread observer([&] {
        while (!stop.load(std::memory_order_acquire)) {
            delay_->lockPatch();
            // A switch writes each of the three properties once, so outside a switch the three
            // differences are equal. Under the patch lock any inequality means the lock was not
            // held across all three writes.
            const int32_t du = unitsProperty.changeCounter() - u0;
            const int32_t dl = leftProperty.changeCounter() - l0;
            const int32_t dr = rightProperty.changeCounter() - r0;
            delay_->unlockPatch();
            if (du != dl || dl != dr)
                ++halfDoneUnderLock;
            // Many looks without the lock follow each look with it, which gives the observer more
            // chances to land between two writes of a switch.
            for (int look = 0; look < 256; ++look) {
                const int32_t u = unitsProperty.changeCounter(), l = leftProperty.changeCounter(),
                              r = rightProperty.changeCounter();
                // The counters only grow: the same three twice were all
                // standing together at one moment between the two readings.
                if (u != unitsProperty.changeCounter() || l != leftProperty.changeCounter() ||
                    r != rightProperty.changeCounter())
                    continue;
                // The differences are the writes so far to the units, the left delay and the right
                // delay. The smallest is the number of switches all three have completed; equal
                // values mean no switch is under way and there is no order to judge.
                const int32_t a = u - u0, b = l - l0, c = r - r0;
                const int32_t done = std::min({a, b, c});
                if (a == b && b == c)
                    continue;
                ++betweenWrites;
                // The run starts in milliseconds and alternates, so after an even number of
                // finished switches the next one goes to units.
                const bool toUnits = done % 2 == 0;
                // Written as units, left, right: with two switches done, 2,3,2 and then 2,3,3 are
                // the steps on the way to units, and 3,2,2 would be out of order. With one done,
                // 2,1,1 and then 2,2,1 are the steps back, and 1,2,1 would be out of order.
                const bool allowed = toUnits ? (a == done && b == done + 1 && (c == done || c == done + 1))
                                             : (a == done + 1 && c == done && (b == done || b == done + 1));
                if (!allowed)
                    ++outOfOrder;
            }
        }
    });
    // An even number, so that the last switch ends in milliseconds and the check of units() after
    // the loop can expect 0.
    constexpr int kSwitches = 400;
    for (int i = 0; i < kSwitches; ++i) {
        clickUnits(i % 2 == 0 ? 1 : 0);
        // A click that did not take ends the loop instead of asserting. A fatal assertion would
        // return from the test with the observer still joinable, and destroying a joinable
        // std::thread terminates the program. The counter checks below report the shortfall.
        if (units() != (i % 2 == 0 ? 1 : 0))
            break;
    }
    stop.store(true, std::memory_order_release);
    // The join must come before the results are read and before the locals the lambda captured by
    // reference go out of scope.
    observer.join();
    EXPECT_EQ(units(), 0);
    EXPECT_EQ(unitsProperty.changeCounter() - u0, kSwitches);
    EXPECT_EQ(leftProperty.changeCounter() - l0, kSwitches);
    EXPECT_EQ(rightProperty.changeCounter() - r0, kSwitches);
    EXPECT_EQ(halfDoneUnderLock.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);
    // This number is recorded and not checked, because the scheduler decides how often the
    // observer catches a switch between two writes. If it is zero, the look without the lock has
    // shown nothing about the order.
    RecordProperty("looksBetweenWrites", betweenWrites.load());
}

TEST_F(StereoDelayForm, AUnitWithoutLengthStoresOneUnitOrZeroMilliseconds)
{
    // The second argument is the unit's length in milliseconds. A length of zero gives one unit
    // instead of a division by zero, and a delay of zero is raised to the same least count.
    EXPECT_EQ(SDelayForm::unitsForMilliseconds(250.0, 0.0), 1);
    EXPECT_EQ(SDelayForm::unitsForMilliseconds(0.0, 500.0), 1);
    EXPECT_EQ(SDelayForm::unitsForMilliseconds(1200.0, 500.0), 2);
    // The visible grid stands for no fixed duration, so its length comes out as zero and takes the
    // conversion down the path checked directly above.
    typed<RhythmicUnitProperty>(delay_, "ClockSyncedDelayUnit").setValue(RhythmicUnit::visibleGrid());
    form_->updateUi();
    EXPECT_DOUBLE_EQ(form_->unitMilliseconds(), 0.0);
    setDelays(300.0, 700.0);
    // With no length to divide by, 300 and 700 ms both become one unit. On the way back one unit
    // of zero length is 0 ms, because the least count applies to units and not to milliseconds.
    clickUnits(1);
    EXPECT_DOUBLE_EQ(left(), 1.0);
    EXPECT_DOUBLE_EQ(right(), 1.0);
    clickUnits(0);
    EXPECT_DOUBLE_EQ(left(), 0.0);
    EXPECT_DOUBLE_EQ(right(), 0.0);
}

TEST_F(StereoDelayForm, OutsideChangesOfTheUnitsConvertNothing)
{
    setDelays(300.0, 700.0);
    // Writing the property directly stands for a change from outside the form. The radios and the
    // edits' range follow it, but 300 and 700 stay as they are, since an outside writer is
    // responsible for its own delays.
    typed<EnumProperty>(delay_, "DelayUnits").setValue(1);
    form_->updateUi();
    EXPECT_TRUE(form_->x1_DelayUnits->isChecked());
    EXPECT_FALSE(form_->x0_DelayUnits->isChecked());
    EXPECT_DOUBLE_EQ(form_->p_LeftDelay->maximum(), 32.0);
    EXPECT_DOUBLE_EQ(left(), 300.0);
    EXPECT_DOUBLE_EQ(right(), 700.0);
    // Clicking the checked button changes nothing.
    const int32_t counter = typed<DoubleProperty>(delay_, "LeftDelay").changeCounter();
    // A checked radio button in an exclusive group stays checked when clicked and emits no toggled
    // signal, so no second conversion starts.
    clickUnits(1);
    EXPECT_EQ(typed<DoubleProperty>(delay_, "LeftDelay").changeCounter(), counter);
    EXPECT_EQ(units(), 1);
}

TEST_F(StereoDelayForm, AModeButtonStoresItsValueAndUnchecksTheOthers)
{
    QTest::mouseClick(form_->p2_FeedbackMode, Qt::LeftButton);
    EXPECT_EQ(typed<EnumProperty>(delay_, "FeedbackMode").value(), 2);
    // The property is checked before the refresh, which proves that the click alone stored the
    // value. After the refresh the buttons have to agree with the property.
    form_->updateUi();
    EXPECT_TRUE(form_->p2_FeedbackMode->isChecked());
    for (QAbstractButton* other : {static_cast<QAbstractButton*>(form_->p0_FeedbackMode),
                                   static_cast<QAbstractButton*>(form_->p1_FeedbackMode),
                                   static_cast<QAbstractButton*>(form_->p3_FeedbackMode)})
        EXPECT_FALSE(other->isChecked()) << other->objectName().toStdString();
    EXPECT_FALSE(form_->p2_FeedbackMode->icon().isNull());
}

TEST_F(StereoDelayForm, APresetRecallSelectsTheUnitsAndConvertsNothing)
{
    PresetBank& bank = delay_->presetBank();
    typed<EnumProperty>(delay_, "DelayUnits").setValue(1);
    setDelays(3.0, 5.0);
    bank.storePreset(0);
    // The live values now differ from the stored ones in all three properties, so nothing the
    // checks below expect can be left over from before the recall.
    typed<EnumProperty>(delay_, "DelayUnits").setValue(0);
    setDelays(300.0, 700.0);
    ASSERT_TRUE(form_->x0_DelayUnits->isChecked());
    bank.recallPreset(1);
    // The recall happens where the audio thread would take it: before the
    // next block.
    std::vector<float> heard[2];
    // Rendering stops as soon as the units have changed. The limit of four blocks keeps a recall
    // that never arrives from hanging the test; the check of units() then fails.
    for (int i = 0; i < 4 && units() != 1; ++i)
        editortest::renderBlock(document_->patch(), 64, heard);
    form_->updateUi();
    EXPECT_EQ(units(), 1);
    // The stored counts come back untouched. Had the form treated the change of units as a user's
    // switch, it would have run 3 and 5 through the conversion and overwritten the preset.
    EXPECT_DOUBLE_EQ(left(), 3.0);
    EXPECT_DOUBLE_EQ(right(), 5.0);
    EXPECT_TRUE(form_->x1_DelayUnits->isChecked());
    EXPECT_DOUBLE_EQ(form_->p_LeftDelay->maximum(), 32.0);
    EXPECT_DOUBLE_EQ(form_->p_RightDelay->value(), 5.0);
}

TEST_F(StereoDelayForm, TogglesThatAreNotTheUsersNewChoiceDoNothing)
{
    setUnit(1, 16);
    setDelays(300.0, 700.0);
    const int32_t counter = typed<DoubleProperty>(delay_, "LeftDelay").changeCounter();
    // The unchecked button's signal, and the checked one's again.
    emit form_->x1_DelayUnits->toggled(false);
    // The signals are emitted by hand because a real click cannot produce them. The form must
    // ignore a button that is being unchecked, and also a checked one whose value the units
    // already hold.
    emit form_->x0_DelayUnits->toggled(true);
    EXPECT_EQ(typed<DoubleProperty>(delay_, "LeftDelay").changeCounter(), counter);
    EXPECT_EQ(units(), 0);
    // While a refresh selects the button, its toggled signal converts
    // nothing either.
    typed<EnumProperty>(delay_, "DelayUnits").setValue(1);
    form_->updateUi();
    // Here the toggled signal is genuine and its button does become checked, but the refresh
    // caused it. The units property already holds 1, so a conversion would damage delays somebody
    // else has set.
    EXPECT_EQ(typed<DoubleProperty>(delay_, "LeftDelay").changeCounter(), counter);
    EXPECT_TRUE(form_->x1_DelayUnits->isChecked());
}

class OtherEffectForms : public EffectFixture
{
};

TEST_F(OtherEffectForms, GranulatorPitchSliderHasOneTickAtRatioOne)
{
    SignalProcessor* granulator = make("VERoduvuzire");
    auto* form = open<VERoduvuzireForm>(granulator, "VERoduvuzire");
    ASSERT_EQ(form->p_PitchScaler->manualTicks().size(), 1);
    const auto& pitch = dynamic_cast<const ScalarProperty&>(property(granulator, "PitchScaler"));
    // The tick is given as a position along the slider, so the ratio 1.0 goes through the
    // property's own scale. If the range or scale changes, the expected tick moves with it.
    EXPECT_DOUBLE_EQ(form->p_PitchScaler->manualTicks().front(), pitch.scale()->valueToPosition(1.0));
    EXPECT_EQ(form->p_PitchScaler->tickStyle(), VLWidgetTickSpec::Manual);
    EXPECT_EQ(form->p_GrainSkew->tickStyle(), VLWidgetTickSpec::AutoCentreDetent);
    EXPECT_EQ(form->p_Amplitude->tickStyle(), VLWidgetTickSpec::None);
    // The unit box lists the patch's units, never the form's placeholder.
    EXPECT_GT(form->p_QuantizePeriodUnit->count(), 2);
    EXPECT_EQ(form->p_QuantizePeriodUnit->itemText(form->p_QuantizePeriodUnit->count() - 1),
              QStringLiteral("Other..."));
    // A granulator fresh from the palette holds the patch's own 1/16, which
    // the box finds among them.
    EXPECT_EQ(form->p_QuantizePeriodUnit->currentText(), QStringLiteral("1/16"));
}

// Both radios show the one property AM: p_AM directly and pi_AM inverted.
TEST_F(OtherEffectForms, RingModulatorRadiosAreAlwaysOpposite)
{
    SignalProcessor* ring = make("RingAM");
    QWidget* form = open(ring, "RingAM");
    auto* ringMod = childOf<QRadioButton>(form, "pi_AM");
    auto* ampMod = childOf<QRadioButton>(form, "p_AM");
    for (int round = 0; round < 2; ++round) {
        // The first round sets AM to true, so in the second round the click on the inverted radio
        // has a real change to make.
        QRadioButton* target = round == 0 ? ampMod : ringMod;
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(6, target->height() / 2));
        dynamic_cast<VLContraptionEditorContentWidget*>(form)->updateUi();
        EXPECT_EQ(typed<BoolProperty>(ring, "AM").value(), round == 0);
        EXPECT_NE(ringMod->isChecked(), ampMod->isChecked());
        EXPECT_EQ(ampMod->isChecked(), round == 0);
    }
}

class SpatialiserForm : public EffectFixture
{
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        spat_ = make("SSpat");
        form_ = open<SSpatForm>(spat_, "SSpat");
        view_ = form_->trajectoryFrame;
    }
    // Presses, moves and releases with the modifiers held throughout. The move is built by hand
    // because QTest::mouseMove has no parameter for modifiers; as in a real move, no button is
    // named as its cause while the left one is listed as held.
    void drag(Qt::KeyboardModifiers modifiers, QPoint from, QPoint to)
    {
        QTest::mousePress(view_, Qt::LeftButton, modifiers, from);
        // The move carries the modifiers the test holds.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), view_->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(view_, &move);
        QTest::mouseRelease(view_, Qt::LeftButton, modifiers, to);
    }
    double value(const char* name) { return typed<DoubleProperty>(spat_, name).value(); }

    SignalProcessor* spat_ = nullptr;
    SSpatForm* form_ = nullptr;
    QFrame* view_ = nullptr;
};

TEST_F(SpatialiserForm, DragsStopAtTheirLimits)
{
    const QRect contents = view_->contentsRect();
    // The drag ends 400 pixels beyond the right and top edges, so both coordinates must stop at 1.
    // The top of the view is the positive end of Y, although widget coordinates grow downwards.
    drag(Qt::NoModifier, contents.center(), QPoint(contents.right() + 400, contents.top() - 400));
    EXPECT_DOUBLE_EQ(value("PathOriginX"), 1.0);
    EXPECT_DOUBLE_EQ(value("PathOriginY"), 1.0);
    EXPECT_EQ(form_->dragMode(), SSpatForm::NoDrag);

    // A Ctrl drag over the whole height turns 2 × 6.283, wrapped.
    const double before = value("PathRotation");
    // QRect::bottom() is top() + height() - 1, so this drag covers one pixel less than the height,
    // and the expected value uses the same distance. From 0 with a height of 200 it gives 12.566 ×
    // 199 / 200 = 12.503, which wraps to 6.220.
    drag(Qt::ControlModifier, QPoint(10, contents.bottom() + 1), QPoint(10, contents.top() + 1 - 0));
    double expected = before + 2.0 * 6.283 * double(contents.bottom() - contents.top()) / contents.height();
    while (expected > 6.2831852)
        expected -= 6.2831852;
    EXPECT_NEAR(value("PathRotation"), expected, 1e-4);
    EXPECT_LE(std::fabs(value("PathRotation")), 6.2831852);

    // Five thousand pixels is far more than the scale's range needs, so each of the two drags ends
    // on a limit wherever the scale stood before.
    drag(Qt::ShiftModifier, QPoint(10, contents.center().y()), QPoint(10, contents.top() - 5000));
    EXPECT_DOUBLE_EQ(value("PathScale"), 5.0);
    drag(Qt::ShiftModifier, QPoint(10, contents.center().y()), QPoint(10, contents.bottom() + 5000));
    EXPECT_NEAR(value("PathScale"), 0.1, 1e-12);
}

TEST_F(SpatialiserForm, PathEditsWriteOnceAndPresetsUpdateBothViews)
{
    StringProperty& segments = typed<StringProperty>(spat_, "PathSegments");
    const int32_t before = segments.changeCounter();
    form_->pathFrame->setPointsText(QStringLiteral("0.5, 0, 0, 0.5, -0.5, 0, 0, -0.5"));
    emit form_->pathFrame->changed();
    EXPECT_EQ(segments.changeCounter(), before + 1);
    // The text is the same as before, so the second signal must not count as another write.
    emit form_->pathFrame->changed();
    EXPECT_EQ(segments.changeCounter(), before + 1);
    form_->updateUi();
    EXPECT_EQ(form_->path().pointCount(), 4);

    // A path from outside (a preset) reaches the editor and the drawing in
    // one refresh.
    segments.setValue(std::string("0.9, 0.9, -0.9, 0.9, -0.9, -0.9"));
    // The property was written behind the form's back, so this single refresh has to bring both
    // the drawn path and the path editor from four points to three.
    form_->updateUi();
    EXPECT_EQ(form_->path().pointCount(), 3);
    EXPECT_EQ(form_->pathFrame->points().size(), 3u);
    // Fewer than three points draw at the origin.
    segments.setValue(std::string("0.5, 0.5"));
    form_->updateUi();
    float x = 1.0f, y = 1.0f;
    form_->path().pointAt(0.3f, x, y);
    EXPECT_FLOAT_EQ(x, float(value("PathOriginX")));
    EXPECT_FLOAT_EQ(y, float(value("PathOriginY")));
}

TEST_F(SpatialiserForm, DrawsThePathWhereTheSplinePutsIt)
{
    typed<StringProperty>(spat_, "PathSegments").setValue(std::string("0.6, 0, 0, 0.6, -0.6, 0, 0, -0.6"));
    // The moved origin and the changed scale make the test cover the mapping of the path into the
    // view as well as the spline.
    typed<DoubleProperty>(spat_, "PathOriginX").setValue(0.2);
    typed<DoubleProperty>(spat_, "PathScale").setValue(1.2);
    // The program's colours: without them every schematic colour is red.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    form_->setPalette(QApplication::palette());
    form_->updateUi();
    const QImage image = view_->grab().toImage();
    const QColor base = appearanceColoursForWidget(form_)->colour("SchematicBase");
    // Looks at the 3 × 3 pixels around p, so a line one pixel off through rounding still counts.
    // The three channel differences are summed and must exceed 60: 20 in each channel is not
    // enough, while 21, 20 and 20 is.
    auto differsFromBase = [&](QPoint p) {
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor c = image.pixelColor(p + QPoint(dx, dy));
                if (std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) +
                        std::abs(c.blue() - base.blue()) >
                    60)
                    return true;
            }
        return false;
    };
    for (float phase : {0.5f, 1.3f, 2.2f, 3.1f}) {
        float x = 0.0f, y = 0.0f;
        form_->path().pointAt(phase, x, y);
        // The expected place comes from the form's own path and mapping, so this checks that the
        // painting agrees with them and not that they are right in themselves.
        const QPoint p = form_->viewPoint(x, y).toPoint();
        EXPECT_TRUE(differsFromBase(p)) << phase << " at " << p.x() << "," << p.y();
    }
    // Away from the curve (the view's centre lies inside the loop, off the
    // moved origin's mark) the base shows.
    const QPoint inside = form_->viewPoint(0.2f + 0.35f, 0.35f).toPoint();
    EXPECT_FALSE(differsFromBase(inside));
}

class WaveshaperForm : public EffectFixture
{
protected:
    // ShaperForm takes a plain function as its source of modifiers, so this is static and so is
    // the variable it reads. Tests set modifiers_ to hold a key without a real keyboard.
    static Qt::KeyboardModifiers held() { return modifiers_; }
    void SetUp() override
    {
        EffectFixture::SetUp();
        modifiers_ = Qt::NoModifier;
        ShaperForm::setModifiersSource(&WaveshaperForm::held);
        shaper_ = make("Shaper");
        form_ = open<ShaperForm>(shaper_, "Shaper");
        view_ = form_->harmonicWeightingsFrame;
        // No real pointer ever enters the offscreen view, so the enter event is sent by hand to
        // put the form in the state it has under the mouse.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(view_, &enter);
    }
    void TearDown() override
    {
        // The source is static in ShaperForm and outlives this test, so it has to be reset or
        // later forms would keep reading this fixture's modifiers.
        ShaperForm::setModifiersSource(nullptr);
        EffectFixture::TearDown();
    }
    double weight(int k)
    {
        // Harmonics count from 1 and columns from 0, so weight k belongs to column k - 1.
        return typed<DoubleProperty>(shaper_, ("Weight_" + std::to_string(k)).c_str()).value();
    }
    // The point of column c at value v of the scale.
    QPoint at(int column, double v)
    {
        // The value 0 lies on the axis and 1 at the top of the scale, and y grows downwards, hence
        // the subtraction. With the axis at 110 and the top at 10, a value of 0.2 gives 110 - 20 =
        // 90.
        return QPoint(form_->columnCentre(column),
                      form_->axisY() -
                          static_cast<int>(std::lround(v * (form_->axisY() - form_->scaleTopY()))));
    }

    static inline Qt::KeyboardModifiers modifiers_ = Qt::NoModifier;
    SignalProcessor* shaper_ = nullptr;
    ShaperForm* form_ = nullptr;
    QFrame* view_ = nullptr;
};

TEST_F(WaveshaperForm, CtrlDrawsTheEvenHarmonicsOnALine)
{
    // The modifier is set here as well as in the press, because the form asks its modifiers
    // source, and the moves below carry no modifiers of their own.
    modifiers_ = Qt::ControlModifier;
    std::vector<double> odd;
    for (int k = 1; k <= 27; k += 2)
        odd.push_back(weight(k));
    QTest::mousePress(view_, Qt::LeftButton, Qt::ControlModifier, at(1, 0.2));
    EXPECT_EQ(form_->editMode(), ShaperForm::EvenHarmonics);
    const double w2 = weight(2);
    // The pointer stands on whole pixels, so a weight can miss the aimed value slightly; the
    // tolerance covers that rounding.
    EXPECT_NEAR(w2, 0.2, 0.02);
    QTest::mouseMove(view_, at(11, 0.8));
    const double w12 = weight(12);
    EXPECT_NEAR(w12, 0.8, 0.02);
    // The even harmonics passed over lie on the line between the two ends. With ends of 0.2 and
    // 0.8, weight 4 is 0.8 - 0.6 × 8 / 10 = 0.32 and weight 10 is 0.68. Using the measured ends
    // keeps pixel rounding out, which permits the tight tolerance.
    for (int k = 4; k <= 10; k += 2)
        EXPECT_NEAR(weight(k), w12 + (w2 - w12) * (12 - k) / 10.0, 1e-5) << k;
    for (int k = 14; k <= 28; k += 2)
        EXPECT_DOUBLE_EQ(weight(k), 0.0) << k;
    for (int k = 1, i = 0; k <= 27; k += 2, ++i)
        EXPECT_DOUBLE_EQ(weight(k), odd[std::size_t(i)]) << k;
    QTest::mouseRelease(view_, Qt::LeftButton, Qt::ControlModifier, at(11, 0.8));
}

TEST_F(WaveshaperForm, OneHarmonicKeepsItsAnchorAndValuesClamp)
{
    // The press on column 4 fixes weight 5 as the one being edited. From then on just the
    // pointer's height matters, whichever column it crosses.
    QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, at(4, 0.5));
    QTest::mouseMove(view_, at(9, 0.3));
    // Subtracting a y of -500 puts the point 500 pixels below the axis, where the value must stop
    // at 0 and not go negative.
    QTest::mouseMove(view_, at(12, -0.0) - QPoint(0, -500));
    EXPECT_DOUBLE_EQ(weight(5), 0.0);
    EXPECT_DOUBLE_EQ(weight(10), 0.0);
    // Far above the scale the value stops at 1. It goes to weight 5, and weight 21 under the
    // pointer stays at 0.
    QTest::mouseMove(view_, QPoint(form_->columnCentre(20), -500));
    EXPECT_DOUBLE_EQ(weight(5), 1.0);
    EXPECT_DOUBLE_EQ(weight(21), 0.0);
    QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, QPoint(form_->columnCentre(20), -500));
    EXPECT_EQ(form_->anchor(), 4);
}

TEST_F(WaveshaperForm, ShiftWithoutAMoveSwitchesTheHighlightOnTheTimer)
{
    // This is a move with no button pressed, so the mode it sets is a highlight for the harmonic
    // under the pointer and no weight is edited.
    QTest::mouseMove(view_, at(6, 0.5));
    EXPECT_EQ(form_->editMode(), ShaperForm::OneHarmonic);
    EXPECT_NE(form_->modeTimerId(), 0);
    // Just the modifiers source changes and no event reaches the view, so the timer is the one way
    // the form can notice the key.
    modifiers_ = Qt::ShiftModifier;
    // The form's own 50 ms timer, waited for rather than assumed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->editMode() == ShaperForm::OddHarmonics; }, 5000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view_, &leave);
    EXPECT_EQ(form_->editMode(), ShaperForm::NoEdit);
    // The timer must not outlive the hover, since there is no highlight left to update once the
    // pointer has gone.
    EXPECT_EQ(form_->modeTimerId(), 0);
}

TEST_F(WaveshaperForm, CurveIsTheNormalisedChebyshevSum)
{
    for (int k = 1; k <= 28; ++k)
        typed<DoubleProperty>(shaper_, ("Weight_" + std::to_string(k)).c_str()).setValue(0.0);
    form_->updateUi();
    // The refresh takes in the new weights and validateCurve() then brings the samples up to date,
    // so both have to run before curve() is read. With every weight at zero the largest magnitude
    // is zero too, and the curve must be the midpoint (0 + 1) × 0.5 and not the result of 0 / 0.
    form_->validateCurve();
    for (float v : form_->curve())
        EXPECT_FLOAT_EQ(v, 0.5f);

    // Random weights, several draws: numpy's Chebyshev series, scaled by its
    // largest magnitude over the sampled points and mapped to [0, 1].
    std::mt19937 random(20261214u);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The series in chebval starts at order 0, which has no weight in the form. The leading
        // zero puts weight k at order k.
        std::string weights = "0";
        for (int k = 1; k <= 28; ++k) {
            // Some rounds leave harmonics out, as a user drawing a few bars does.
            const double w = round % 2 == 1 && k % 3 == 0 ? 0.0 : draw(random);
            typed<DoubleProperty>(shaper_, ("Weight_" + std::to_string(k)).c_str()).setValue(w);
            char text[32];
            // Seventeen significant digits carry a double through text unchanged, so Python works
            // with exactly the weights the property was given.
            std::snprintf(text, sizeof text, ",%.17g", w);
            weights += text;
        }
        form_->updateUi();
        form_->validateCurve();
        const std::vector<float>& curve = form_->curve();
        const int n = static_cast<int>(curve.size());
        // The script divides by n // 2, so the curve needs at least two samples before its points
        // mean anything.
        ASSERT_GT(n, 2);
        // The abscissa is (i - h) / h with h = n // 2: five samples give -1, -0.5, 0, 0.5 and 1,
        // while four stop at 0.5. The script is passed to the shell in single quotes and so must
        // contain none, which is why the separator is written chr(10).
        const std::string script =
            "import numpy as np\n"
            "from numpy.polynomial.chebyshev import chebval\n"
            "w=np.array([" + weights + "])\n"
            "n=" + std::to_string(n) + "\n"
            "h=n//2\n"
            "y=chebval((np.arange(n)-h)/h,w)\n"
            "m=np.abs(y).max()\n"
            "y=y/m if m>0 else y\n"
            "print(*(repr(float(v)) for v in (y+1)*0.5),sep=chr(10))\n";
        const std::vector<double> expected =
            testsupport::numberLines(testsupport::runPythonPeer("-c '" + script + "'", {"numpy"}));
        // A failed or truncated Python run yields fewer numbers, and the loop below indexes both
        // vectors by n, so the sizes have to match first.
        ASSERT_EQ(expected.size(), curve.size());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(curve[std::size_t(i)], expected[std::size_t(i)], 2e-4) << i;
    }
}

} // namespace
} // namespace effecttest

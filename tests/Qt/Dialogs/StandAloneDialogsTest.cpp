// The small stand-alone dialogs run through their entries as the program
// runs them, each answered from inside its modal loop: the length Insert
// Time gives, the pooled unit of the rhythmic-unit dialog, and what the Set
// Value dialog shows and writes for each kind of parameter.

#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Property/Range.h"
#include "Qt/Dialogs/StandAloneDialogs.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLQtHelp.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Qt/Widgets/VLPitchLabel.h"
#include "Support/HelpViewerRecorder.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace dialogtest;

// Runs answer on the modal dialog of type T once the entry has opened it.
template <class T>
void answerNextDialog(std::function<void(T&)> answer, bool* answered)
{
    // A zero timer fires on the next pass of an event loop, which here is the modal loop the entry
    // starts. So this must be called before the entry, which blocks until the dialog closes. The
    // answer is moved into the lambda because this function has returned by then; the flag is only
    // pointed to and must outlive the entry's call.
    QTimer::singleShot(0, [answer = std::move(answer), answered] {
        // Null both when no modal widget is up and when the one that is up has another type.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        // A failure here returns from the lambda alone, before the flag is set, so the caller's
        // check of its flag fails as well.
        ASSERT_NE(dialog, nullptr);
        *answered = true;
        answer(*dialog);
    });
}

// ---- Insert Time

TEST(InsertTimeDialogTest, LengthsOfBarsAndBeats)
{
    TimeSignaturePool pool;
    pool.addStandardEntries();
    // A 4/4 bar is 96 long, so a beat is 24 and two bars with two beats give 2 * 96 + 2 * 24 =
    // 240. The beat follows the denominator: 6/8 gives 6 * 12 = 72, and one beat of 3/64 is 96 /
    // 64 = 1.5. Beats may be fractional: 1.5 * 24 = 36.
    const struct
    {
        TimeSignatureRef signature;
        double bars;
        double beats;
        double length;
    } cases[] = {
        {pool.timeSignature(4, 4), 1, 0, 96},   {pool.timeSignature(4, 4), 0, 1, 24},
        {pool.timeSignature(4, 4), 2, 2, 240},  {pool.timeSignature(6, 8), 1, 0, 72},
        {pool.timeSignature(3, 64), 0, 1, 1.5}, {pool.timeSignature(4, 4), 0, 1.5, 36},
    };
    for (const auto& c : cases) {
        // Starts false for each row, so a dialog that never opened is noticed in that row.
        bool answered = false;
        answerNextDialog<InsertTimeDialog>(
            [&](InsertTimeDialog& dialog) {
                dialog.barsNumberEdit->setValue(c.bars);
                dialog.beatsNumberEdit->setValue(c.beats);
                dialog.accept();
            },
            &answered);
        // No row expects a negative length, so a result that was never written cannot pass.
        double length = -1.0;
        // The answer queued above runs inside this call.
        EXPECT_TRUE(execInsertTimeDialog(*c.signature, nullptr, length));
        EXPECT_TRUE(answered);
        // Exact comparison works because every expected length, 1.5 included, has an exact binary
        // value.
        EXPECT_EQ(length, c.length) << timeSignatureDisplayString(c.signature) << " " << c.bars << " " << c.beats;
    }
}

TEST(InsertTimeDialogTest, OpensOnOneBarWithTheSignatureAndNothingToInsertIsFalse)
{
    TimeSignaturePool pool;
    pool.addStandardEntries();
    bool answered = false;
    answerNextDialog<InsertTimeDialog>(
        [](InsertTimeDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Insert Time"));
            EXPECT_EQ(dialog.beatsOfLabel->text(), QStringLiteral("beats of 7/8"));
            EXPECT_EQ(dialog.barsNumberEdit->value(), 1.0);
            EXPECT_EQ(dialog.beatsNumberEdit->value(), 0.0);
            // Focus arrives through the event loop, and a window that never becomes active gives
            // none of its widgets real focus. The second half accepts the widget that would have
            // it once the window is active.
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.barsNumberEdit->hasFocus(); }, 5000) ||
                        dialog.focusWidget() == dialog.barsNumberEdit->lineEdit());
            // With the beats already at 0, this leaves nothing to insert.
            dialog.barsNumberEdit->setValue(0);
            dialog.accept();
        },
        &answered);
    double length = -1.0;
    // OK on a zero length answers like Cancel: false, with the caller's variable still at -1.
    EXPECT_FALSE(execInsertTimeDialog(*pool.timeSignature(7, 8), nullptr, length));
    EXPECT_TRUE(answered);
    EXPECT_EQ(length, -1.0);

    answerNextDialog<InsertTimeDialog>([](InsertTimeDialog& dialog) { dialog.reject(); }, &answered);
    EXPECT_FALSE(execInsertTimeDialog(*pool.timeSignature(4, 4), nullptr, length));
    EXPECT_EQ(length, -1.0);
}

// The window's size is fixed once the signature is in the label: it must be
// fixed around the whole text, however long the signature's is.
TEST(InsertTimeDialogTest, TheLabelShowsTheWholeSignature)
{
    TimeSignaturePool pool;
    pool.addStandardEntries();
    // The signatures run from a short one to a long grouped numerator, so a width fitted to an
    // ordinary signature would fail here.
    for (const TimeSignatureRef signature :
         {pool.timeSignature(7, 8), TimeSignaturePool::parse("64", pool, "99"),
          TimeSignaturePool::parse("8/3", pool, "(2+2)+3+(3+3)+2+2"),
          TimeSignaturePool::parse("1024", pool, "250")}) {
        // The reference is dereferenced for the entry below, so an empty one has to stop the test.
        ASSERT_TRUE(signature);
        // Names the signature in failures from the callback too, since that runs while this scope
        // is open.
        SCOPED_TRACE(timeSignatureDisplayString(signature));
        bool answered = false;
        answerNextDialog<InsertTimeDialog>(
            [](InsertTimeDialog& dialog) {
                QLabel* label = dialog.beatsOfLabel;
                // The text's own advance is the least width that shows it without cutting it off.
                EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
                // A label wide enough could still run past the window's fixed edge, so the right
                // edges are checked as well.
                EXPECT_LE(label->geometry().right(), dialog.width());
                EXPECT_LE(dialog.buttonBox->geometry().right(), dialog.width());
                dialog.reject();
            },
            &answered);
        double length = -1.0;
        EXPECT_FALSE(execInsertTimeDialog(*signature, nullptr, length));
        EXPECT_TRUE(answered);
    }
}

// ---- Rhythmic unit

TEST(RhythmicUnitDialogTest, OkReturnsThePooledUnitAndCancelNull)
{
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    // Terms 3 and 2 make the triplet; the first term is what the dialog's first ratio edit must
    // show.
    const RhythmicUnitRef eighthTriplet = pool.rhythmicUnit(1, 8, 3, 2);
    bool answered = false;
    answerNextDialog<RhythmicUnitDialog>(
        [](RhythmicUnitDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Rhythmic Unit"));
            EXPECT_EQ(dialog.tupletRatioTerm1NumberEdit->value(), 3.0);
            dialog.accept();
        },
        &answered);
    // Accepting without an edit gives back the very unit that was passed in.
    EXPECT_EQ(execRhythmicUnitDialog(nullptr, eighthTriplet, pool), eighthTriplet);

    answerNextDialog<RhythmicUnitDialog>([](RhythmicUnitDialog& dialog) { dialog.reject(); }, &answered);
    // Cancel gives an empty reference, not the unit the dialog was opened on.
    EXPECT_FALSE(execRhythmicUnitDialog(nullptr, eighthTriplet, pool));

    // A new unit is made among the document's units.
    const std::size_t before = pool.documentEntryCount();
    answerNextDialog<RhythmicUnitDialog>(
        [](RhythmicUnitDialog& dialog) {
            // All four fields are set because the dialog opens on 1/8 with 3:2, and a field left
            // alone would keep that value.
            dialog.rhythmicUnitNumeratorNumberEdit->setValue(3);
            dialog.rhythmicUnitDenominatorNumberEdit->setValue(20);
            dialog.tupletRatioTerm1NumberEdit->setValue(5);
            dialog.tupletRatioTerm2NumberEdit->setValue(4);
            dialog.accept();
        },
        &answered);
    const RhythmicUnitRef made = execRhythmicUnitDialog(nullptr, eighthTriplet, pool);
    // Guards the dereferences below against an empty result.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->numerator(), 3u);
    EXPECT_EQ(made->denominator(), 20u);
    EXPECT_EQ(made->tupletCount(), 5u);
    EXPECT_EQ(made->tupletSpan(), 4u);
    // The count was taken just before this run, so the one added entry is the 3/20 unit with ratio
    // 5:4.
    EXPECT_EQ(pool.documentEntryCount(), before + 1);
}

TEST(RhythmicUnitDialogTest, ASpecialUnitShowsOne)
{
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    // Built directly and never run modally, so its fields can be read without a queued answer.
    RhythmicUnitDialog dialog(nullptr, pool);
    // The denominator a new dialog holds before a unit is shown in it.
    EXPECT_EQ(dialog.rhythmicUnitDenominatorNumberEdit->value(), 16.0);
    dialog.showRhythmicUnit(RhythmicUnit::bars());
    // The special unit fills the numerator with 1, and the edit still takes whole numbers only.
    EXPECT_EQ(dialog.rhythmicUnitNumeratorNumberEdit->value(), 1.0);
    EXPECT_TRUE(dialog.rhythmicUnitNumeratorNumberEdit->integersOnly());
}

TEST(RhythmicUnitDialogTest, HelpOpensTheTimeSignaturesTopicAndStaysOpen)
{
    // Has to exist before the key press, so that it is there to take the command.
    testsupport::HelpViewerRecorder viewer;
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    RhythmicUnitDialog dialog(nullptr, pool);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F1);
    // Compares the whole command: the page to open, then the step that syncs the contents list,
    // each ended by a semicolon, and a closing newline.
    EXPECT_EQ(viewer.command(), "setSource qthelp://org.velmora.help/doc/topics/time_signatures.htm;syncContents;\n");
    EXPECT_TRUE(dialog.isVisible());
}

// ---- Set value

class SetValueDialogTest : public DocumentFixture
{
protected:
    // The base set-up runs before the object is made. The name "Kinds 1" is what the dialog puts
    // before the parameter's own name, as in "Kinds 1.Cutoff".
    void SetUp() override
    {
        DocumentFixture::SetUp();
        kinds_ = &make<KindsSP>("Kinds", "Kinds 1");
    }
    // Built anew on each call from the current object, so it is usable only after SetUp.
    ControllableParameterSpec spec(int32_t index) const { return ControllableParameterSpec(kinds_, index); }

    // Points at the object made in SetUp, so tests can read the property directly after a dialog
    // has closed.
    KindsSP* kinds_ = nullptr;
};

TEST_F(SetValueDialogTest, APitchableDoubleShowsOneEditAndItsPitchLabelFollowingEachOther)
{
    bool answered = false;
    // Takes the width with the pitch label showing; the dialog without that label must come out
    // smaller.
    int narrowWidth = 0;
    answerNextDialog<SetValueDialog>(
        [&](SetValueDialog& dialog) {
            // A single value uses the upper row of widgets, and the lower row stays hidden.
            EXPECT_FALSE(dialog.isRangeMode());
            EXPECT_EQ(dialog.upperValueLabel->text(), QStringLiteral("Value:"));
            EXPECT_EQ(dialog.parameterNameLabel->text(), QStringLiteral("Kinds 1.Cutoff"));
            EXPECT_FALSE(dialog.lowerValueNumberEdit->isVisible());
            EXPECT_TRUE(dialog.upperValuePitchLabel->isVisible());
            EXPECT_FALSE(dialog.lowerValuePitchLabel->isVisible());
            EXPECT_EQ(dialog.upperValueNumberEdit->minimum(), 20.0);
            EXPECT_EQ(dialog.upperValueNumberEdit->maximum(), 20000.0);
            EXPECT_FALSE(dialog.upperValueNumberEdit->integersOnly());
            EXPECT_EQ(dialog.upperUnitsLabel->text(), QStringLiteral("Hz"));
            // The label starts on the property's current value, before anything is edited.
            EXPECT_EQ(dialog.upperValuePitchLabel->frequency(), 1000.0);
            // A note picked in the label goes into the edit.
            emit dialog.upperValuePitchLabel->valueEdited(523.2511, 72);
            // The tolerance is far finer than the four decimals sent, so the edit must hold the
            // value without rounding it further.
            EXPECT_NEAR(dialog.upperValueNumberEdit->value(), 523.2511, 1e-9);
            // A typed value retunes the label.
            QLineEdit* line = dialog.upperValueNumberEdit->lineEdit();
            // Selecting first makes the typed digits replace the old text instead of joining it.
            line->selectAll();
            QTest::keyClicks(line, QStringLiteral("10000"));
            // Return commits the typed text; the checks below read the committed value, not the
            // characters.
            QTest::keyClick(line, Qt::Key_Return);
            EXPECT_EQ(dialog.upperValueNumberEdit->value(), 10000.0);
            EXPECT_EQ(dialog.upperValuePitchLabel->frequency(), 10000.0);
            narrowWidth = dialog.width();
            dialog.accept();
        },
        &answered);
    EXPECT_TRUE(execSetValueDialogForProperty(nullptr, spec(kCutoff)));
    EXPECT_TRUE(answered);
    // Accepting writes the edit's last value, not the note picked before it.
    EXPECT_EQ(kinds_->cutoff_.value(), 10000.0);

    // Without a pitch range (a frequency too high for the notes it would
    // offer, or no frequency at all) the dialog is narrower.
    int plainWidth = 0;
    answerNextDialog<SetValueDialog>(
        [&](SetValueDialog& dialog) {
            EXPECT_FALSE(dialog.upperValuePitchLabel->isVisible());
            plainWidth = dialog.width();
            dialog.reject();
        },
        &answered);
    EXPECT_FALSE(execSetValueDialogForProperty(nullptr, spec(kFixed)));
    // Both widths were taken inside the running dialogs, after layout, which makes them
    // comparable.
    EXPECT_LT(plainWidth, narrowWidth);
}

TEST_F(SetValueDialogTest, AMarkupLikeNameShowsAsItIsWritten)
{
    kinds_->setName("<i>K</i>");
    bool answered = false;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            QLabel* name = dialog.parameterNameLabel;
            EXPECT_EQ(name->text(), QStringLiteral("<i>K</i>.Cutoff"));
            // text() returns the same string whether or not the label reads it as markup, so it
            // cannot tell the two apart. The width can: drawn as markup, the tags would take no
            // room and the size hint would fall short of the full text.
            EXPECT_GE(name->sizeHint().width(), name->fontMetrics().horizontalAdvance(name->text()));
            dialog.reject();
        },
        &answered);
    EXPECT_FALSE(execSetValueDialogForProperty(nullptr, spec(kCutoff)));
    EXPECT_TRUE(answered);
}

// A document switch may run in a dialog's event loop and close the editor
// the dialog was opened over: the dialog goes with it, and the entry
// answers as for Cancel, writing nothing.
TEST_F(SetValueDialogTest, AParentDeletedWhileTheDialogRunsAnswersCancelled)
{
    RhythmicUnitPool pool;
    pool.addStandardUnits();
    const double cutoff = kinds_->cutoff_.value();
    const struct
    {
        const char* name;
        // Brings both entries to one form, where false stands for cancelled, so the loop below can
        // treat them alike.
        std::function<bool(QWidget*)> run;
    } cases[] = {
        {"rhythmic unit",
         [&](QWidget* parent) {
             // An empty unit reference converts to false, which is this entry's answer for Cancel.
             return static_cast<bool>(execRhythmicUnitDialog(parent, pool.rhythmicUnit(1, 8, 1, 1), pool));
         }},
        {"set value", [&](QWidget* parent) { return execSetValueDialogForProperty(parent, spec(kCutoff)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On the heap and without an owner here, because the timer deletes it while the entry is
        // still running.
        auto* parent = new QWidget();
        bool ran = false;
        QTimer::singleShot(0, [&] {
            // Noted before the deletion, since afterwards the dialog is gone along with its
            // parent.
            ran = QApplication::activeModalWidget() != nullptr;
            // The dialog is destroyed while the entry is still waiting in its modal loop, so once
            // the loop ends the entry must not touch the dialog again.
            delete parent;
        });
        EXPECT_FALSE(c.run(parent));
        EXPECT_TRUE(ran);
    }
    // Checked after both runs: the value is the one read before the first dialog opened.
    EXPECT_EQ(kinds_->cutoff_.value(), cutoff);
}

TEST_F(SetValueDialogTest, CancelChangesNothing)
{
    bool answered = false;
    // Compared as well as the value, to tell an untouched property from one that was written and
    // put back.
    const int32_t counter = kinds_->cutoff_.changeCounter();
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            dialog.upperValueNumberEdit->setValue(5000.0);
            dialog.reject();
        },
        &answered);
    EXPECT_FALSE(execSetValueDialogForProperty(nullptr, spec(kCutoff)));
    EXPECT_EQ(kinds_->cutoff_.value(), 1000.0);
    EXPECT_EQ(kinds_->cutoff_.changeCounter(), counter);

    // Differs from the property's 1000 and from the 5000 entered, so a write from either source
    // would show.
    double outside = 300.0;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            dialog.upperValueNumberEdit->setValue(5000.0);
            dialog.reject();
        },
        &answered);
    // This entry edits the caller's variable instead of the property, and Cancel must leave that
    // alone too.
    EXPECT_FALSE(execSetValueDialogForDouble(spec(kCutoff), &outside));
    EXPECT_EQ(outside, 300.0);
}

TEST_F(SetValueDialogTest, ARangeEnteredUpsideDownCommitsSwapped)
{
    bool answered = false;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            EXPECT_TRUE(dialog.isRangeMode());
            EXPECT_EQ(dialog.upperValueLabel->text(), QStringLiteral("Maximum Value:"));
            EXPECT_EQ(dialog.lowerValueLabel->text(), QStringLiteral("Minimum Value:"));
            EXPECT_TRUE(dialog.lowerValueNumberEdit->isVisible());
            EXPECT_EQ(dialog.upperValueNumberEdit->value(), 400.0);
            EXPECT_EQ(dialog.lowerValueNumberEdit->value(), 200.0);
            EXPECT_FALSE(dialog.upperValueNumberEdit->integersOnly());
            // The maximum is set to 150 and the minimum to 900. Accepting orders the two, so the
            // property ends up with low 150 and high 900.
            dialog.upperValueNumberEdit->setValue(150.0);
            dialog.lowerValueNumberEdit->setValue(900.0);
            dialog.accept();
        },
        &answered);
    EXPECT_TRUE(execSetValueDialogForProperty(nullptr, spec(kBand)));
    EXPECT_EQ(kinds_->band_.value().low, 150.0f);
    EXPECT_EQ(kinds_->band_.value().high, 900.0f);

    Range outside{300.0f, 500.0f};
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            dialog.upperValueNumberEdit->setValue(120.0);
            dialog.lowerValueNumberEdit->setValue(700.0);
            dialog.accept();
        },
        &answered);
    // The entry for a caller's range swaps in the same way: 120 entered as maximum and 700 as
    // minimum give 120 to 700.
    EXPECT_TRUE(execSetValueDialogForRange(spec(kBand), &outside));
    EXPECT_EQ(outside.low, 120.0f);
    EXPECT_EQ(outside.high, 700.0f);
}

TEST_F(SetValueDialogTest, IntegerModeForIntParametersOnly)
{
    bool answered = false;
    int32_t steps = 3;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            EXPECT_TRUE(dialog.upperValueNumberEdit->integersOnly());
            EXPECT_EQ(dialog.upperValueNumberEdit->value(), 3.0);
            dialog.upperValueNumberEdit->setValue(-7.0);
            dialog.accept();
        },
        &answered);
    EXPECT_TRUE(execSetValueDialogForInt(spec(kSteps), &steps));
    EXPECT_EQ(steps, -7);
    // The accepted -7 went to the caller's variable; the property keeps its own 3.
    EXPECT_EQ(kinds_->steps_.value(), 3);

    double level = 0.5;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            EXPECT_FALSE(dialog.upperValueNumberEdit->integersOnly());
            dialog.accept();
        },
        &answered);
    // OK without an edit still answers true; the small tolerance leaves room for rounding on the
    // way through the edit.
    EXPECT_TRUE(execSetValueDialogForDouble(spec(kLevel), &level));
    EXPECT_NEAR(level, 0.5, 1e-12);
}

TEST_F(SetValueDialogTest, TheSeamReachesTheDialogOnceInstalled)
{
    // Fills the seams that the global functions below call through; until then there is no dialog
    // behind them.
    installStandAloneDialogs();
    EXPECT_TRUE(rhythmicUnitDialogInstalled());
    EXPECT_TRUE(timeSignatureDialogInstalled());
    EXPECT_TRUE(setValueForDoubleDialogInstalled());
    bool answered = false;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            dialog.upperValueNumberEdit->setValue(2500.0);
            dialog.accept();
        },
        &answered);
    // The seam's form without a variable writes the property itself.
    EXPECT_TRUE(::execSetValueDialog(nullptr, spec(kCutoff)));
    EXPECT_EQ(kinds_->cutoff_.value(), 2500.0);
    double value = 1000.0;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            dialog.upperValueNumberEdit->setValue(4000.0);
            dialog.accept();
        },
        &answered);
    // The seam takes the parent first and the value by reference, where the direct entry takes the
    // spec and a pointer.
    EXPECT_TRUE(::execSetValueDialogForDouble(nullptr, spec(kCutoff), value));
    EXPECT_EQ(value, 4000.0);
    // Still the 2500 written through the first seam: the 4000 went to the variable alone.
    EXPECT_EQ(kinds_->cutoff_.value(), 2500.0);

    // The int lanes' dialog is in integer mode; the range lanes' shows both
    // ends.
    EXPECT_TRUE(setValueForIntDialogInstalled());
    EXPECT_TRUE(setValueForRangeDialogInstalled());
    int32_t steps = 3;
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            EXPECT_TRUE(dialog.upperValueNumberEdit->integersOnly());
            dialog.upperValueNumberEdit->setValue(8.0);
            dialog.accept();
        },
        &answered);
    EXPECT_TRUE(::execSetValueDialogForInt(nullptr, spec(kSteps), steps));
    EXPECT_EQ(steps, 8);
    Range band{200.0f, 400.0f};
    answerNextDialog<SetValueDialog>(
        [](SetValueDialog& dialog) {
            EXPECT_TRUE(dialog.isRangeMode());
            // Only the minimum is moved, so the maximum must come back as the 400 it was opened
            // with.
            dialog.lowerValueNumberEdit->setValue(300.0);
            dialog.accept();
        },
        &answered);
    EXPECT_TRUE(::execSetValueDialogForRange(nullptr, spec(kBand), band));
    EXPECT_EQ(band, (Range{300.0f, 400.0f}));
    // What is installed outlives this test, so empty functions take the dialogs out again. The
    // checks above are EXPECTs, which lets a failed one still reach this point.
    setSetValueForIntDialog({});
    setSetValueForRangeDialog({});
    setRhythmicUnitDialog({});
    setTimeSignatureDialog({});
    setSetValueDialog({});
    setSetValueForDoubleDialog({});
}

} // namespace

// The time-signature dialog typed into as the user types: what it accepts,
// the delayed and then immediate error text, the units a denominator gives,
// the hidden metrical controls kept in step, and what reaches the document's
// pool (nothing on Cancel, the existing entry on OK).

#include "Qt/TimeSignatureDialog/TimeSignatureDialog.h"
#include "Qt/TimeSignatureDialog/VLPulseHierarchyWidget.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/HelpViewerRecorder.h"
#include "Support/ManualWidgetClock.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Joined by the preprocessor: the compiler's bounds check misreads a chain
// of string additions.
#define NUMERATOR_MESSAGE "' is not a valid time signature numerator.\n\n"
// Both message macros begin with the closing quote of the quoted text, so a test puts an opening
// quote and the typed text in front: "'3+" followed by the numerator macro reads '3+' is not a
// valid time signature numerator. The numerator text ends in a blank line and the denominator text
// in a space, and the comparisons are exact, so both endings count.
#define DENOMINATOR_MESSAGE "' is not a valid time signature denominator. "

// Holds one open dialog over a clock the tests move by hand. The dialog is given the address of
// clock_, so clock_ has to be declared before dialog_: members are destroyed in reverse order and
// the dialog goes first.
class TimeSignatureDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pool_.addStandardEntries();
        dialog_ = std::make_unique<TimeSignatureDialog>(nullptr, &clock_);
        dialog_->setTimeSignature(pool_.timeSignature(3, 4));
        // The selection is made here by hand. The modal entry is tested further down without this
        // step, and finds the numerator already selected.
        dialog_->numeratorEdit()->selectAll();
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }

    // Replaces the field's text by typing, as the user does.
    static void retype(QLineEdit* edit, const QString& text)
    {
        // The text goes in key by key, so the dialog sees each stage: "3+" passes through the
        // empty field and "3" first. An empty text sends no keys after the Backspace and leaves
        // the field empty.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    QPushButton* ok() const { return dialog_->buttonBox()->button(QDialogButtonBox::Ok); }
    // The label's text is turned into a std::string so that it can be compared directly with the
    // joined message literals.
    std::string errors() const { return dialog_->errorsLabel()->text().toStdString(); }

    ManualWidgetClock clock_;
    TimeSignaturePool pool_;
    std::unique_ptr<TimeSignatureDialog> dialog_;
};

TEST_F(TimeSignatureDialogTest, OpensOnThreeFourValidWithTheNumeratorSelected)
{
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Select Time Signature"));
    EXPECT_EQ(dialog_->numeratorEdit()->text(), QStringLiteral("3"));
    EXPECT_EQ(dialog_->denominatorEdit()->text(), QStringLiteral("4"));
    EXPECT_EQ(dialog_->numeratorEdit()->selectedText(), QStringLiteral("3"));
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_EQ(errors(), "");
    EXPECT_FALSE(dialog_->debugGroupBox()->isVisible());
    EXPECT_EQ(dialog_->basicPulsesPerCycleEdit()->value(), 3.0);
    EXPECT_EQ(dialog_->buttonBox()->button(QDialogButtonBox::Help)->shortcut(), QKeySequence(QStringLiteral("F1")));
    // The preview lives in the dialog's own pool.
    ASSERT_TRUE(dialog_->previewSignature());
    EXPECT_EQ(dialog_->previewSignature()->numeratorText(), "3");
    // The document's pool still answers 3/4 with its own entry, while the preview is a different
    // object with the same numerator text.
    EXPECT_EQ(pool_.find("3", "4", PulseFraction{1, 4}), pool_.timeSignature(3, 4));
    EXPECT_NE(dialog_->previewSignature(), pool_.timeSignature(3, 4));
}

TEST_F(TimeSignatureDialogTest, F1AsksTheViewerForTheTimeSignaturesTopicAndTheDialogStaysOpen)
{
    testsupport::HelpViewerRecorder viewer;
    QTest::keyClick(dialog_.get(), Qt::Key_F1);
    EXPECT_EQ(viewer.command(), "setSource qthelp://org.velmora.help/doc/topics/time_signatures.htm;syncContents;\n");
    EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(TimeSignatureDialogTest, AnInvalidNumeratorIsExplainedASecondLaterAndAValidOneClearsAtOnce)
{
    // No time passes on the manual clock between the keys, so the delay counts from one instant
    // whichever key started it.
    retype(dialog_->numeratorEdit(), QStringLiteral("3+"));
    EXPECT_FALSE(dialog_->numeratorValid());
    EXPECT_FALSE(ok()->isEnabled());
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(dialog_->errorMessageScheduled());
    // The limit is checked from both sides: at 999 the label is still empty, and the one step to
    // 1000 brings the message.
    clock_.advance(999);
    EXPECT_EQ(errors(), "");
    clock_.advance(1);
    EXPECT_EQ(errors(), "'3+" NUMERATOR_MESSAGE);
    // The last valid numerator stays in force meanwhile.
    EXPECT_EQ(dialog_->numeratorText(), "3");

    // Typing on while the message shows rebuilds it at once.
    QTest::keyClicks(dialog_->numeratorEdit(), QStringLiteral("("));
    EXPECT_EQ(errors(), "'3+(" NUMERATOR_MESSAGE);
    // The text goes from "3+(" back to "3+" and then to "3+2", which is valid and counts 3 + 2 = 5
    // basic pulses. The clock is not moved here, so the message has to vanish with the key itself.
    QTest::keyClick(dialog_->numeratorEdit(), Qt::Key_Backspace);
    QTest::keyClicks(dialog_->numeratorEdit(), QStringLiteral("2"));
    EXPECT_TRUE(dialog_->numeratorValid());
    EXPECT_TRUE(ok()->isEnabled());
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(dialog_->numeratorText(), "3+2");
    EXPECT_EQ(dialog_->committedHierarchy().basicPulseCount(), 5);
    EXPECT_EQ(dialog_->basicPulsesPerCycleEdit()->value(), 5.0);
    EXPECT_EQ(dialog_->pulseLevelsEdit()->value(), dialog_->committedHierarchy().levelCount());
    // The hidden editor holds its own hierarchy; it is compared by value with the committed one to
    // show that a parsed numerator reaches both.
    EXPECT_EQ(dialog_->pulseHierarchyEditor()->editor()->pulseHierarchy(), dialog_->committedHierarchy());
    EXPECT_EQ(dialog_->previewSignature()->numeratorText(), "3+2");
    // Nothing left to fire.
    clock_.advance(5000);
    EXPECT_EQ(errors(), "");
}

TEST_F(TimeSignatureDialogTest, BothInvalidGiveTheNumeratorMessageABlankLineAndTheDenominatorMessage)
{
    // Both fields turn invalid before the clock moves, so one advance has to bring both messages
    // in a single text. The empty denominator appears as two quotes with nothing between them.
    retype(dialog_->numeratorEdit(), QStringLiteral("3+"));
    retype(dialog_->denominatorEdit(), QString());
    clock_.advance(1000);
    EXPECT_EQ(errors(), "'3+" NUMERATOR_MESSAGE "'" DENOMINATOR_MESSAGE);
    // Correcting the numerator drops its part at once, without moving the clock, and leaves the
    // denominator's part standing. OK stays disabled because one field is still invalid.
    retype(dialog_->numeratorEdit(), QStringLiteral("7"));
    EXPECT_EQ(errors(), "'" DENOMINATOR_MESSAGE);
    EXPECT_FALSE(ok()->isEnabled());
}

TEST_F(TimeSignatureDialogTest, DenominatorsGiveTheirUnitsAndTheInvalidOnesAreRefused)
{
    // Calling the slot directly goes round the field's own check, so texts that cannot be typed
    // reach the parser too. The unit is the denominator turned over: "8/3" gives 3/8.
    dialog_->timeSignatureDenominatorEditTextEdited(QStringLiteral("8/3"));
    EXPECT_TRUE(dialog_->denominatorValid());
    EXPECT_EQ(dialog_->basicPulseUnit(), (PulseFraction{3, 8}));
    EXPECT_EQ(dialog_->unitNumeratorEdit()->value(), 3.0);
    EXPECT_EQ(dialog_->unitDenominatorEdit()->value(), 8.0);
    EXPECT_EQ(dialog_->denominatorText(), "8/3");
    // Each refused text leaves the last valid unit, 3/8, in force, just as an invalid numerator
    // leaves the last valid one.
    for (const char* text : {"8/0", "0", ""}) {
        dialog_->timeSignatureDenominatorEditTextEdited(QString::fromLatin1(text));
        EXPECT_FALSE(dialog_->denominatorValid()) << text;
        EXPECT_FALSE(ok()->isEnabled()) << text;
        EXPECT_EQ(dialog_->basicPulseUnit(), (PulseFraction{3, 8})) << text;
    }
    // The field's own check keeps a zero from being typed at all.
    retype(dialog_->denominatorEdit(), QStringLiteral("0"));
    EXPECT_EQ(dialog_->denominatorEdit()->text(), QString());
}

TEST_F(TimeSignatureDialogTest, NumeratorsBeyondTheLevelsTheDialogShowsAreInvalid)
{
    // One dialog takes all the cases in turn, so a refused text is met with the hierarchy of an
    // earlier accepted one still committed.
    struct Case
    {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"2+(1+1)", true},
        {"(2+2)+3", true},
        {"3+2+2", true},
        {"(((((((((((1+1)))))))))))", false},
        {"", false},
        {"+", false},
    };
    for (const Case& c : cases) {
        dialog_->timeSignatureNumeratorEditTextEdited(QString::fromLatin1(c.text));
        EXPECT_EQ(dialog_->numeratorValid(), c.valid) << c.text;
        // The limit is checked after refused texts as well: the deeply nested one must not leave a
        // hierarchy behind that is deeper than the dialog can show.
        EXPECT_LE(dialog_->committedHierarchy().levelCount(), TimeSignatureDialog::kMaximumLevelCount) << c.text;
    }
}

TEST_F(TimeSignatureDialogTest, TheHiddenControlsRewriteTheTextsAndThePreview)
{
    // The unit starts at 1/4 from the 3/4 signature. The first edit makes it 3/4 and the second
    // 3/8, which is written back into the field turned over, as "8/3".
    dialog_->basicPulseRhythmicUnitNumeratorNumberEditValueEdited(3.0);
    dialog_->basicPulseRhythmicUnitDenominatorNumberEditValueEdited(8.0);
    EXPECT_EQ(dialog_->denominatorEdit()->text(), QStringLiteral("8/3"));
    EXPECT_EQ(dialog_->previewSignature()->pulseFraction(), (PulseFraction{3, 8}));
    dialog_->basicPulsesPerCycleValueEdited(7.0);
    EXPECT_EQ(dialog_->numeratorEdit()->text(), QStringLiteral("7"));
    EXPECT_EQ(dialog_->pulseHierarchyEditor()->editor()->pulseHierarchy().basicPulseCount(), 7);
    // The committed hierarchy changes only through a parsed numerator.
    EXPECT_EQ(dialog_->committedHierarchy().basicPulseCount(), 3);
}

// The dialog run modally by the entry, answered from inside its loop.
TimeSignatureRef runAnswered(TimeSignaturePool& pool, TimeSignatureRef start,
                             const std::function<void(TimeSignatureDialog&)>& answer)
{
    // The zero timer fires once the modal loop is running. The lambda may capture locals by
    // reference because the entry does not return before the dialog is answered. A failed ASSERT
    // inside leaves just the lambda, so the flag tells the outer function whether the answer was
    // given.
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TimeSignatureDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answered = true;
        answer(*dialog);
    });
    const TimeSignatureRef result = execTimeSignatureDialog(nullptr, &pool, start);
    EXPECT_TRUE(answered);
    return result;
}

TEST(TimeSignatureDialogEntryTest, CancelLeavesThePoolAloneAndOkOnAnExistingSignatureReturnsIt)
{
    TimeSignaturePool pool;
    pool.addStandardEntries();
    const TimeSignatureRef sevenEight = pool.timeSignature(7, 8, true);
    // The counts are taken after 7/8 has been fetched, so whatever that call added belongs to the
    // baseline.
    const std::size_t standard = pool.standardEntryCount();
    const std::size_t document = pool.documentEntryCount();

    // The numerator is changed to another valid text before the rejection, so there is something
    // that Cancel has to keep out of the pool.
    const TimeSignatureRef cancelled = runAnswered(pool, sevenEight, [](TimeSignatureDialog& dialog) {
        EXPECT_EQ(dialog.numeratorEdit()->selectedText(), QStringLiteral("7"));
        dialog.timeSignatureNumeratorEditTextEdited(QStringLiteral("3+2+2+3"));
        dialog.reject();
    });
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(pool.documentEntryCount(), document);
    EXPECT_EQ(pool.standardEntryCount(), standard);

    const TimeSignatureRef same =
        runAnswered(pool, sevenEight, [](TimeSignatureDialog& dialog) { dialog.accept(); });
    EXPECT_EQ(same, sevenEight);
    EXPECT_EQ(pool.documentEntryCount(), document);

    // The unit 1/8 is carried over from the starting signature, and 3+2+2 gives seven basic
    // pulses. The grouping makes it a different signature from plain 7/8, so the pool grows by
    // exactly one entry.
    const TimeSignatureRef added = runAnswered(pool, sevenEight, [](TimeSignatureDialog& dialog) {
        dialog.timeSignatureNumeratorEditTextEdited(QStringLiteral("3+2+2"));
        dialog.accept();
    });
    ASSERT_TRUE(added);
    EXPECT_EQ(added->numeratorText(), "3+2+2");
    EXPECT_EQ(added->pulseFraction(), (PulseFraction{1, 8}));
    EXPECT_EQ(added->basicPulseCount(), 7);
    EXPECT_EQ(pool.documentEntryCount(), document + 1);
}

// A document switch may run in the dialog's event loop and close the editor
// whose combo box the dialog was opened over: the dialog goes with it, and
// the entry answers as for Cancel.
TEST(TimeSignatureDialogEntryTest, AParentDeletedWhileTheDialogRunsGivesNoSignature)
{
    TimeSignaturePool pool;
    pool.addStandardEntries();
    const TimeSignatureRef start = pool.timeSignature(3, 4);
    const std::size_t document = pool.documentEntryCount();
    // A plain pointer, because the timer deletes the parent while the entry is still running; a
    // parent on the stack would be destroyed twice.
    auto* parent = new QWidget();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        // Recorded before the deletion, to prove that a dialog really was running when its parent
        // went.
        ran = QApplication::activeModalWidget() != nullptr;
        delete parent;
    });
    EXPECT_FALSE(execTimeSignatureDialog(parent, &pool, start));
    EXPECT_TRUE(ran);
    EXPECT_EQ(pool.documentEntryCount(), document);
}

} // namespace

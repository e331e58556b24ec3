// The export dialog over a real patch clock at 120 BPM in 4/4 with the real
// bars-and-beats helpers: the unit conversions at every mode change, the
// linked range edits, what it stores however it closes; and the progress
// dialog as an export drives it.

#include "Portable/Application/ExportToSoundfile.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/VLClock.h"
#include "Qt/Dialogs/ExportToSoundFileDialog.h"
#include "Qt/Dialogs/QtExportToSoundfileDialogs.h"
#include "Qt/VLMessageBox.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/HelpViewerRecorder.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the export dialog and its progress and question boxes from code and compares what the
// widgets show with what ends up in the details struct. In the fixture tests a test fills details_
// first, then calls open(), because the dialog takes its starting values from there; after that it
// clicks, steps or sets the edits and reads back widgets or details_. The dialog writes its edits
// into the same details_, so a second opening in one test sees what the first left. Message boxes
// are caught by a scoped answerer, which records the request and returns a button. The progress
// and question tests need no fixture and build their own patch and dialogs object.
class ExportDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        patch_ = std::make_unique<VLPatch>();
        // One point at time 0 puts the whole patch in 4/4, so that four beats make a bar wherever
        // a test places its range.
        patch_->clock().timeSignatures().insertPoint(
            TimeSignatureTimepoint{0.0, patch_->timeSignaturePool().timeSignature(4, 4)});
        patch_->setSampleRate(48000.0);
        // The tempo is not set here, yet all expected seconds rest on it: at 120 BPM a beat is 0.5
        // s and a bar 2 s. A fatal failure in SetUp keeps the test body from running on wrong
        // numbers.
        ASSERT_EQ(patch_->clock().tempo(), 120.0);
    }

    // Shows the dialog without exec(), so control returns to the test while the dialog is open.
    // With no parent the returned pointer is the sole owner; the dialog holds plain pointers to
    // details_ and the patch, which outlive it because fixture members go after the test body's
    // locals.
    std::unique_ptr<ExportToSoundFileDialog> open()
    {
        auto dialog = std::make_unique<ExportToSoundFileDialog>(nullptr, &details_, patch_.get());
        dialog->show();
        return dialog;
    }

    // Export is clicked on a range that holds nothing: one critical box
    // says so and the dialog stays open.
    static void expectEmptyRangeRefused(ExportToSoundFileDialog& dialog)
    {
        std::vector<VLMessageBox::Request> requests;
        // The answerer is in force until this helper returns, so a test can install one of its own
        // afterwards.
        VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
            requests.push_back(request);
            return QMessageBox::Ok;
        });
        // click() runs the handler before it returns, so the box has been recorded and answered by
        // the next line.
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        // Guards the index below. A fatal assertion leaves just this helper; the calling test goes
        // on.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].icon, VLMessageBox::Critical);
        EXPECT_EQ(
            requests[0].text.toStdString(),
            "The duration of the selected time range must be greater than zero. Please adjust the Start "
            "Time, End Time or Duration.");
        EXPECT_TRUE(dialog.isVisible());
    }

    std::unique_ptr<VLPatch> patch_;
    // Shared by every dialog a test opens, both as its input and as the place its edits are
    // stored.
    ExportToSoundfileDetails details_;
};

TEST_F(ExportDialogTest, ModeZeroToOneAndBackLeavesPreRollDurationAndTailAsTheyWere)
{
    details_.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
    details_.startBar = 5;
    details_.startBeat = 3;
    details_.exportTimeRangeType = ExportToSoundfileDetails::START_DURATION_TIME_RANGE;
    details_.preRollBars = 1;
    details_.preRollBeats = 2;
    details_.durationBars = 2;
    details_.durationBeats = 1;
    // Agrees with the start and duration above: 5:3 plus 2 bars and 1 beat is 7:4, so opening the
    // dialog has no contradiction to settle.
    details_.endBar = 7;
    details_.endBeat = 4;
    details_.tailType = ExportToSoundfileDetails::FIXED_TAIL;
    details_.tailBars = 1;
    details_.tailBeats = 1;
    auto dialog = open();
    EXPECT_TRUE(dialog->timeUnitIsBarsAndBeats());

    dialog->timedSegmentRadioButton->click();
    EXPECT_FALSE(dialog->timeUnitIsBarsAndBeats());
    // Half a second a beat, two a bar.
    EXPECT_NEAR(dialog->preRollNumberEdit1->value(), 3.0, 1e-9);
    // 2 bars and 1 beat are 4 + 0.5 s; the tail below, 1 bar and 1 beat, is 2 + 0.5 s.
    EXPECT_NEAR(dialog->durationNumberEdit1->value(), 4.5, 1e-9);
    EXPECT_NEAR(dialog->fixedTailDurationNumberEdit1->value(), 2.5, 1e-9);

    dialog->clockSynchronisedPatternRadioButton->click();
    EXPECT_TRUE(dialog->timeUnitIsBarsAndBeats());
    // Compared exactly, unlike the seconds above: 3.0 s has to split into 1 bar and 2 beats again,
    // with no residue from the conversion left in the edits.
    EXPECT_EQ(dialog->preRollNumberEdit1->value(), 1.0);
    EXPECT_EQ(dialog->preRollNumberEdit2->value(), 2.0);
    EXPECT_EQ(dialog->durationNumberEdit1->value(), 2.0);
    EXPECT_EQ(dialog->durationNumberEdit2->value(), 1.0);
    EXPECT_EQ(dialog->fixedTailDurationNumberEdit1->value(), 1.0);
    EXPECT_EQ(dialog->fixedTailDurationNumberEdit2->value(), 1.0);

    // Many more trips: a value the tempo map returns a hair off never grows.
    for (int trip = 0; trip < 5; ++trip) {
        dialog->timedSegmentRadioButton->click();
        dialog->clockSynchronisedPatternRadioButton->click();
    }
    // The beats edits hold the remainder after whole bars, so drift from repeated conversion would
    // show here.
    EXPECT_EQ(dialog->preRollNumberEdit2->value(), 2.0);
    EXPECT_EQ(dialog->durationNumberEdit2->value(), 1.0);
    EXPECT_EQ(dialog->fixedTailDurationNumberEdit2->value(), 1.0);
}

TEST_F(ExportDialogTest, RoundingUpToThousandthsForgivesTheLastBits)
{
    // A plain round-up would give 1.001 here; an excess this small counts as floating-point noise
    // and is dropped.
    EXPECT_EQ(ExportToSoundFileDialog::roundUpToThousandths(1.0000000001), 1.0);
    // A real excess does go up: 10.0004 is 10000.4 thousandths and becomes 10001, where rounding
    // to nearest would cut the length to 10.000.
    EXPECT_EQ(ExportToSoundFileDialog::roundUpToThousandths(10.0004), 10.001);
    EXPECT_EQ(ExportToSoundFileDialog::roundUpToThousandths(2.5), 2.5);
    EXPECT_EQ(ExportToSoundFileDialog::roundUpToThousandths(0.0), 0.0);
}

TEST_F(ExportDialogTest, ProcessedFileModeTakesTheFileDurationRoundedUpAndMovesTheEnd)
{
    details_.soundInFileAvailable = true;
    // Chosen so that the two roundings differ: the label shows 10.00 with two decimals, while the
    // duration edit goes up to 10.001 and so covers the whole file.
    details_.soundInFileDuration = 10.0004;
    details_.mode = ExportToSoundfileDetails::TIMED_SEGMENT;
    // Differs from the file's length, so the value checked after the mode change must have come
    // from the file.
    details_.durationSeconds = 3.0;
    auto dialog = open();
    EXPECT_EQ(dialog->soundInFileDurationLabel->text(), QStringLiteral("SoundIn file duration is 10.00 seconds"));
    dialog->processedSoundInFileRadioButton->click();
    EXPECT_EQ(dialog->durationNumberEdit1->value(), 10.001);
    EXPECT_TRUE(dialog->durationRadioButton->isChecked());
    // 10.001 s is 20.002 beats from bar 1 beat 1.
    EXPECT_EQ(dialog->endTimeBarsNumberEdit->value(), 6.0);
    EXPECT_NEAR(dialog->endTimeBeatsNumberEdit->value(), 1.002, 1e-9);

    // Without a file the mode cannot be chosen.
    details_.soundInFileAvailable = false;
    // The first dialog is still open on the same details_; the second one picks up the changed
    // flag as it opens.
    auto second = open();
    EXPECT_FALSE(second->processedSoundInFileRadioButton->isEnabled());
    EXPECT_EQ(second->soundInFileDurationLabel->text(), QString());
}

TEST_F(ExportDialogTest, StartEndAndDurationAreLinkedInBothUnits)
{
    for (const auto mode : {ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN,
                            ExportToSoundfileDetails::TIMED_SEGMENT}) {
        // Starts each mode from fresh details, so nothing stored by the previous round's dialog
        // carries over.
        details_ = ExportToSoundfileDetails();
        details_.mode = mode;
        details_.startBar = 1;
        details_.startBeat = 1;
        details_.endBar = 3;
        details_.endBeat = 1;
        details_.durationBars = 2;
        details_.durationBeats = 0;
        // The same length as the 2 bars above and as the span from 1:1 to 3:1, so all three edits
        // agree at the start in either unit.
        details_.durationSeconds = 4.0;
        // Asks for the end in both rounds; the timed mode is expected to open on the duration
        // regardless.
        details_.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
        auto dialog = open();
        const bool bars = mode == ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
        if (bars) {
            // End checked: the end edits are on, the duration edits off.
            EXPECT_TRUE(dialog->endTimeBarsNumberEdit->isEnabled());
            EXPECT_FALSE(dialog->durationNumberEdit1->isEnabled());
            // The start moves a bar: the end stays and the duration shrinks.
            dialog->startTimeBarsNumberEdit->stepBy(1, false);
            EXPECT_EQ(dialog->endTimeBarsNumberEdit->value(), 3.0);
            // The start is now bar 2, so up to the unmoved end at bar 3 one of the two bars is
            // left.
            EXPECT_EQ(dialog->durationNumberEdit1->value(), 1.0);
            // Brings this round to the state the timed one opens in, with the duration checked, so
            // the checks below serve both.
            dialog->durationRadioButton->click();
        } else {
            // The timed modes always open on the duration.
            EXPECT_TRUE(dialog->durationRadioButton->isChecked());
            // Moves the start to bar 2, where the bars round already has it.
            dialog->startTimeBarsNumberEdit->stepBy(1, false);
        }
        EXPECT_FALSE(dialog->endTimeBarsNumberEdit->isEnabled());
        EXPECT_TRUE(dialog->durationNumberEdit1->isEnabled());
        // Duration checked: the start moves the end with it, and so does a
        // longer duration.
        auto expectEndFollowsDuration = [&] {
            // Works from the edits' current values instead of fixed numbers, so the check holds
            // after any step and whatever the step size of the duration edit is.
            const double startBar = dialog->startTimeBarsNumberEdit->value();
            const double startBeat = dialog->startTimeBeatsNumberEdit->value();
            // Adding bars and beats separately works as long as the beats stay within a bar. Here
            // they do: start 3:1 plus 1 bar and 0 beats gives 4:1, with nothing to carry.
            BarsAndBeats end{startBar + dialog->durationNumberEdit1->value(),
                             startBeat + dialog->durationNumberEdit2->value()};
            // In seconds the second duration edit is not in use, so the end comes from the patch's
            // clock: 4 s after 3:1 is eight beats, or 5:1.
            if (!bars)
                end = offsetBarsAndBeats(*patch_, startBar, startBeat, dialog->durationNumberEdit1->value());
            EXPECT_NEAR(dialog->endTimeBarsNumberEdit->value(), end.bars, 1e-9) << mode;
            EXPECT_NEAR(dialog->endTimeBeatsNumberEdit->value(), end.beats, 1e-9) << mode;
        };
        dialog->startTimeBarsNumberEdit->stepBy(1, false);
        expectEndFollowsDuration();
        dialog->durationNumberEdit1->stepBy(1, false);
        expectEndFollowsDuration();
        // End checked again: the end moves the duration.
        dialog->endTimeRadioButton->click();
        // Read after the switch to the end, so that the difference below comes from the end's step
        // alone.
        const double durationBefore = dialog->durationNumberEdit1->value();
        dialog->endTimeBarsNumberEdit->stepBy(1, false);
        // A bar more: one bar, or two seconds at 120 BPM in 4/4.
        EXPECT_NEAR(dialog->durationNumberEdit1->value(), durationBefore + (bars ? 1.0 : 2.0), 1e-9) << mode;
    }
}

TEST_F(ExportDialogTest, CancelKeepsTheEditsForTheNextOpening)
{
    details_.mode = ExportToSoundfileDetails::TIMED_SEGMENT;
    {
        auto dialog = open();
        dialog->preRollNumberEdit1->setValue(1.5);
        dialog->startTimeBarsNumberEdit->setValue(4);
        dialog->automaticTailDurationRadioButton->click();
        dialog->maximumAutomaticTailDurationNumberEdit->setValue(12);
        // Index 3 is the 48000 entry, as the stored rate below confirms.
        dialog->sampleRateComboBox->setCurrentIndex(3);
        dialog->buttonBox->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    // Checked after the dialog is destroyed, so these values live in details_ and not in a widget.
    EXPECT_EQ(details_.preRollSeconds, 1.5);
    EXPECT_EQ(details_.tailType, ExportToSoundfileDetails::AUTOMATIC_TAIL);
    // With the automatic tail chosen, tailSeconds carries its maximum length.
    EXPECT_EQ(details_.tailSeconds, 12.0);
    EXPECT_EQ(details_.sampleRate, 48000.0);
    // A new dialog over the same details_ completes the round trip from edit to store and back to
    // edit.
    auto again = open();
    EXPECT_EQ(again->preRollNumberEdit1->value(), 1.5);
    EXPECT_EQ(again->startTimeBarsNumberEdit->value(), 4.0);
    EXPECT_TRUE(again->automaticTailDurationRadioButton->isChecked());
    EXPECT_EQ(again->maximumAutomaticTailDurationNumberEdit->value(), 12.0);
    EXPECT_EQ(again->sampleRateComboBox->currentIndex(), 3);
}

TEST_F(ExportDialogTest, F1AsksTheViewerForTheExportTopicAndTheDialogStaysOpen)
{
    // Declared before the dialog so that it is in place when the key is pressed.
    testsupport::HelpViewerRecorder viewer;
    auto dialog = open();
    // The key press goes to a window that is already on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    EXPECT_EQ(viewer.command(), "setSource qthelp://org.velmora.help/doc/topics/export.htm;syncContents;\n");
    EXPECT_TRUE(dialog->isVisible());
    // 0 is also the value of QDialog::Rejected, so this line rules out an accepted dialog; that it
    // has not closed at all is shown by the visibility check above.
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(ExportDialogTest, AZeroDurationKeepsTheDialogOpenWithTheMessage)
{
    details_.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
    details_.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
    auto dialog = open();
    dialog->startTimeBarsNumberEdit->setValue(1);
    dialog->startTimeBeatsNumberEdit->setValue(1);
    dialog->endTimeBarsNumberEdit->setValue(2);
    dialog->endTimeBeatsNumberEdit->setValue(1);
    // The user steps the end back onto the start.
    dialog->endTimeBarsNumberEdit->stepBy(-1, false);
    // 2:1 stepped back one bar is 1:1, the same point as the start.
    EXPECT_EQ(dialog->durationNumberEdit1->value(), 0.0);
    expectEmptyRangeRefused(*dialog);
    EXPECT_EQ(details_.durationBars, 0.0);
    // The button is found by its standard role Ok but carries its own label, which has to survive
    // the refusal.
    EXPECT_EQ(dialog->buttonBox->button(QDialogButtonBox::Ok)->text(), QStringLiteral("&Export"));
}

// An end before the start leaves the duration edits at what they can show
// (0 bars and some beats), but the range itself is empty: the export would
// write nothing.
TEST_F(ExportDialogTest, AnEndBeforeTheStartKeepsTheDialogOpenWithTheMessage)
{
    details_.mode = ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN;
    details_.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
    auto dialog = open();
    dialog->startTimeBarsNumberEdit->setValue(3);
    dialog->startTimeBeatsNumberEdit->setValue(1);
    dialog->endTimeBarsNumberEdit->setValue(2);
    dialog->endTimeBeatsNumberEdit->setValue(2);
    dialog->endTimeBeatsNumberEdit->stepBy(1, false);
    // The end is now 2:3 and the start 3:1, so the plain difference is -1 bar and 2 beats. The
    // bars edit shows 0 for the -1, which makes the range look two beats long. Counted in beats
    // from 1:1 the end is at 6 and the start at 8, so the refusal has to compare positions and not
    // trust the duration edits.
    EXPECT_EQ(dialog->durationNumberEdit1->value(), 0.0);
    EXPECT_EQ(dialog->durationNumberEdit2->value(), 2.0);
    expectEmptyRangeRefused(*dialog);
    // The range is stored as entered although the export was refused and the dialog is still open.
    EXPECT_EQ(details_.endBar, 2.0);
    EXPECT_EQ(details_.endBeat, 3.0);

    // An end a beat after the start is a range, whether the end or the
    // duration is the choice.
    std::vector<VLMessageBox::Request> requests;
    // Expected to stay unused below; it keeps an unexpected box from waiting for a user and
    // records it for the check.
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        requests.push_back(request);
        return QMessageBox::Ok;
    });
    for (const bool byDuration : {false, true}) {
        requests.clear();
        // An accepted export hides the dialog, so the second round has to show the same object
        // again.
        dialog->show();
        dialog->endTimeRadioButton->click();
        dialog->endTimeBarsNumberEdit->setValue(3);
        dialog->endTimeBeatsNumberEdit->setValue(1);
        // Moves the end from 3:1, the start itself, to 3:2, which makes a range of one beat.
        dialog->endTimeBeatsNumberEdit->stepBy(1, false);
        EXPECT_EQ(dialog->durationNumberEdit2->value(), 1.0);
        // The second round exports with the duration as the choice, over the same one-beat range.
        if (byDuration)
            dialog->durationRadioButton->click();
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(requests.empty()) << byDuration;
        EXPECT_FALSE(dialog->isVisible()) << byDuration;
    }
}

TEST_F(ExportDialogTest, ARateNotInTheListShowsNoneAndStores44100)
{
    details_.sampleRate = 12345.0;
    auto dialog = open();
    // In a QComboBox -1 means no entry is selected, so there is no rate to read back when the
    // dialog closes.
    EXPECT_EQ(dialog->sampleRateComboBox->currentIndex(), -1);
    // Closes the way Cancel does, which also stores; with no entry selected the stored rate falls
    // back to 44100 instead of keeping 12345.
    dialog->reject();
    EXPECT_EQ(details_.sampleRate, 44100.0);
}

TEST_F(ExportDialogTest, LabelsAndHiddenEditsPerMode)
{
    struct Case
    {
        ExportToSoundfileDetails::Mode mode;
        // True where a length needs two edits, bars and beats; in seconds one edit is enough and
        // the second set is hidden.
        bool second;
        // Unit text after the first edit; in bars mode it reads on into the second edit and its
        // label.
        const char* first;
        // Unit text of the automatic tail's maximum, which is a single number in both modes and so
        // counts plain bars in the first.
        const char* automatic;
    };
    for (const Case& c : {Case{ExportToSoundfileDetails::CLOCK_SYNCHRONISED_PATTERN, true, "bars and", "(bars)"},
                          Case{ExportToSoundfileDetails::TIMED_SEGMENT, false, "(seconds)", "(seconds)"}}) {
        details_.mode = c.mode;
        details_.exportTimeRangeType = ExportToSoundfileDetails::START_END_TIME_RANGE;
        auto dialog = open();
        // The casts give the list one element type; number edits and a label would not deduce to a
        // common pointer type.
        for (QWidget* widget : {static_cast<QWidget*>(dialog->preRollNumberEdit2),
                                static_cast<QWidget*>(dialog->durationNumberEdit2),
                                static_cast<QWidget*>(dialog->fixedTailDurationNumberEdit2),
                                static_cast<QWidget*>(dialog->preRollUnitsLabel2)})
            EXPECT_EQ(widget->isVisible(), c.second) << widget->objectName().toStdString();
        for (QLabel* label : {dialog->preRollUnitsLabel1, dialog->durationUnitsLabel1,
                              dialog->fixedTailDurationUnitsLabel1})
            EXPECT_EQ(label->text().toStdString(), c.first);
        EXPECT_EQ(dialog->maximumAutomaticTailDurationUnitsLabel->text().toStdString(), c.automatic);
        // The same flag serves here because the bars mode honours the requested end while the
        // timed mode opens on the duration.
        EXPECT_EQ(dialog->durationRadioButton->isChecked(), !c.second);
        // The window follows its contents.
        EXPECT_EQ(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize);
    }
}

// ---- Progress

TEST(ExportProgressTest, FractionsPhasesAndTheEnd)
{
    VLPatch patch;
    QtExportToSoundfileDialogs dialogs(nullptr, patch, {});
    // There is no progress dialog outside the span from beginProgress() to endProgress(), so
    // callers must allow for null.
    EXPECT_EQ(dialogs.progressDialog(), nullptr);
    dialogs.beginProgress();
    QProgressDialog* progress = dialogs.progressDialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->isModal());
    EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Exporting Sound File..."));
    EXPECT_FALSE(progress->windowFlags() & Qt::WindowCloseButtonHint);
    // The bar counts thousandths of the export.
    EXPECT_EQ(progress->maximum(), 1000);
    EXPECT_EQ(dialogs.progressLabel()->width(), 380);

    bool cancelled = false;
    dialogs.updateProgress(0.9999f, cancelled);
    // 0.9999 of 1000 is cut to 999 and not rounded, so the bar does not look full before the work
    // is done.
    EXPECT_EQ(progress->value(), 999);
    dialogs.updateProgress(1.0f, cancelled);
    EXPECT_EQ(progress->value(), 1000);
    // By default a QProgressDialog resets and hides itself at its maximum; this one must stay up
    // for the phases that follow.
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(cancelled);

    dialogs.showPreRollPhase();
    EXPECT_EQ(dialogs.progressLabel()->text(), QStringLiteral("\nPre-rolling..."));
    dialogs.showExportingPhase("/tmp/out.wav");
    EXPECT_EQ(dialogs.progressLabel()->text(), QStringLiteral("\nExporting to:\n/tmp/out.wav"));
    // The label draws its text as it is: an ampersand in the path shows once.
    dialogs.showExportingPhase("/tmp/Rock & Roll.wav");
    EXPECT_EQ(dialogs.progressLabel()->text(), QStringLiteral("\nExporting to:\n/tmp/Rock & Roll.wav"));
    // A long path is shortened in the middle to the label's width.
    std::string longPath = "/home/someone";
    // Thirty folders make a path of about 280 characters, far wider than the label.
    for (int i = 0; i < 30; ++i)
        longPath += "/folder" + std::to_string(i);
    longPath += "/take.wav";
    dialogs.showExportingPhase(longPath);
    // The text is an empty line, the caption and then the path, so splitting at line breaks puts
    // the path in field 2.
    const QString shown = dialogs.progressLabel()->text().section(QLatin1Char('\n'), 2);
    EXPECT_TRUE(shown.contains(QStringLiteral("..."))) << shown.toStdString();
    // Shortening in the middle keeps the file name readable at the end.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/take.wav"))) << shown.toStdString();
    // Measured in the label's own font, because the limit is a width in pixels and not a number of
    // characters.
    EXPECT_LE(dialogs.progressLabel()->fontMetrics().horizontalAdvance(shown), 380);
    dialogs.showTailPhase();
    EXPECT_EQ(dialogs.progressLabel()->text(), QStringLiteral("\nExporting tail..."));

    dialogs.endProgress();
    EXPECT_EQ(dialogs.progressDialog(), nullptr);
}

// The click does not interrupt anything itself. It is remembered, and the next updateProgress()
// passes it to the caller through the reference argument, so an export notices it no sooner than
// its next progress report.
TEST(ExportProgressTest, CancelIsReportedAtTheNextUpdate)
{
    VLPatch patch;
    QtExportToSoundfileDialogs dialogs(nullptr, patch, {});
    dialogs.beginProgress();
    bool cancelled = false;
    dialogs.updateProgress(0.25f, cancelled);
    EXPECT_FALSE(cancelled);
    auto* button = dialogs.progressDialog()->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    // Confirms which button was found before it is clicked.
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(button, Qt::LeftButton);
    dialogs.updateProgress(0.5f, cancelled);
    EXPECT_TRUE(cancelled);
    // The dialog stays until the command ends it.
    EXPECT_NE(dialogs.progressDialog(), nullptr);
    dialogs.endProgress();
}

TEST(ExportQuestionsTest, LowDiskAnswersAndTheInUseAndUnreadableFilesTexts)
{
    VLPatch patch;
    QtExportToSoundfileDialogs dialogs(nullptr, patch, {});
    std::vector<VLMessageBox::Request> requests;
    // Captured by reference, so changing it between calls changes what the one answerer returns.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        requests.push_back(request);
        return answer;
    });
    EXPECT_EQ(dialogs.askLowDiskSpace(), ExportToSoundfileDialogs::CONTINUE);
    answer = QMessageBox::No;
    EXPECT_EQ(dialogs.askLowDiskSpace(), ExportToSoundfileDialogs::CHOOSE_ANOTHER_FILE);
    answer = QMessageBox::Cancel;
    EXPECT_EQ(dialogs.askLowDiskSpace(), ExportToSoundfileDialogs::CANCEL);
    // What a box yields when none of its buttons was chosen; it counts as CANCEL, so the export
    // does not go on without a clear Yes.
    answer = QMessageBox::NoButton;
    EXPECT_EQ(dialogs.askLowDiskSpace(), ExportToSoundfileDialogs::CANCEL);
    // One box for each of the four questions; the fatal check also protects the indexing below.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].icon, VLMessageBox::Question);
    EXPECT_EQ(requests[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // No button is preset as the default in the request.
    EXPECT_EQ(requests[0].defaultButton, QMessageBox::NoButton);
    EXPECT_EQ(requests[0].text.toStdString(),
              "Velmora estimates that there may not be enough disk space to complete this operation.\r\n"
              "You may want to reduce the export duration or select another drive.\r\n"
              "Do you want to try anyway?\r\n"
              "Click Yes to try, No to select another drive, or Cancel to abort the operation.");
    answer = QMessageBox::Ok;
    dialogs.showFileInUseError();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4].icon, VLMessageBox::Critical);
    EXPECT_EQ(requests[4].text.toStdString(),
              "The Sound File can't be exported to because it is being used elsewhere in the document.");

    // Files that could not be read while the export ran: a warning, as the
    // file was written, that names each on a line of its own.
    dialogs.showUnreadableSourceFiles({"/tmp/songs/gone.wav", "/tmp/songs/b\xc3\xa4ss.aiff"});
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[5].icon, VLMessageBox::Warning);
    // The files follow the message, each after a line break and with none at the end. The bytes c3
    // a4 are one UTF-8 letter and must come back unchanged, so the path has to be converted to the
    // box's text as UTF-8.
    EXPECT_EQ(requests[5].text.toStdString(),
              "The export is finished, but these sound files could not be read while it ran, so silence was "
              "exported in their place:\r\n/tmp/songs/gone.wav\r\n/tmp/songs/b\xc3\xa4ss.aiff");
}

} // namespace

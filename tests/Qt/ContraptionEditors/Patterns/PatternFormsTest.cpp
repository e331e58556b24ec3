// The four pattern editors built through the registry for real contraptions
// of the program's document, shown offscreen: the behaviour they share
// (refresh and write-back, length, resolution, cursor, view) as one table
// over the four, then what each form adds.

#include "PatternEditorTestSupport.h"

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/PatchCore/PatternStepModels.h"
#include "Qt/Automation/MidiNoteMatrixTimelineEditWidget.h"
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"
#include "Qt/ContraptionEditors/Patterns/ArpeggiatorForm.h"
#include "Qt/ContraptionEditors/Patterns/BasslineForm.h"
#include "Qt/ContraptionEditors/Patterns/DrumsForm.h"
#include "Qt/ContraptionEditors/Patterns/VLDrumsChannelBreakpointEdit.h"
#include "Qt/ContraptionEditors/Patterns/VudevIzavForm.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/Widgets/PitchSelectionForm.h"
#include "Qt/Widgets/VLKnob.h"
#include "Qt/Widgets/VLPianoKeyboard.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Widgets/VLZoomingScrollBar.h"
#include "Support/ChildProcess.h"

#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace patterntest {
namespace {

// Drives the forms from both sides. Tests either change the stored pattern or the transport and
// call updateUi, or work the lanes, buttons and combo boxes and read the stored pattern back.
// Between the two stands the form's core with its own working copy, which a refresh replaces; a
// gesture made before updateUi therefore meets a form that has not seen the outside change, and
// the order of edit, gesture and refresh is part of each test. Change counters tell a write from
// no write. coreOf, cellLane and clickCell give every form the same way in.
PatternEditorCore& coreOf(VLContraptionEditorContentWidget* editor)
{
    if (auto* f = dynamic_cast<BasslineForm*>(editor))
        return f->core();
    if (auto* f = dynamic_cast<DrumsForm*>(editor))
        return f->core();
    if (auto* f = dynamic_cast<ArpeggiatorForm*>(editor))
        return f->core();
    return dynamic_cast<VudevIzavForm*>(editor)->core();
}

// The first step lane of a timeline, and its cell model.
XOXMatrixTimelineEditWidget* cellLane(VLTimelineChannelContainer* timeline, const QString& label)
{
    // Panels without a label are passed over, and the first one whose label matches ends the
    // search. Null therefore means either that no lane has this label or that the lane found is of
    // another class.
    for (int i = 0; i < timeline->countChannelPanels(); ++i)
        if (auto* panel = qobject_cast<LabledTimelineChannelPanel*>(timeline->channelPanel(i)))
            if (panel->label()->text() == label)
                return dynamic_cast<XOXMatrixTimelineEditWidget*>(panel->editWidget());
    return nullptr;
}

// Clicks a step cell as the user does: over it, then pressed.
void clickCell(VLStepMatrixTimelineEditWidget* lane, int step)
{
    // The cell is asked for at the moment of the click, so the point follows the lane's present
    // zoom, scroll and step length. Its centre keeps clear of the borders, where rounding to whole
    // pixels could pick the neighbour.
    const QPoint at = lane->stepCell(step).center().toPoint();
    QTest::mouseMove(lane, at);
    QTest::mouseClick(lane, Qt::LeftButton, Qt::NoModifier, at);
}

// Runs each test once per contraption type; the parameter is both the type name and the name the
// editor is registered under. A test calls build first, since contraption_ and editor_ are null
// until then.
class PatternForms : public PatternEditorFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override { PatternEditorFixture::SetUp(); }
    void TearDown() override { PatternEditorFixture::TearDown(); }

    // With show false the editor is constructed but its window stays hidden, so a test can look at
    // the state before the first show or change the pattern ahead of the first paint. Such a test
    // shows editor_->window() itself.
    void build(bool show = true)
    {
        contraption_ = make(GetParam());
        // Every pattern two bars long, for the same numbers in each form.
        editPattern(contraption_, [](Pattern& p) { p.setDuration(192.0); });
        if (show) {
            editor_ = open(contraption_, GetParam());
        } else {
            // frames_ owns the window, which therefore outlives this method. The editor comes from
            // the same registry entry that is looked up by type name.
            frames_.push_back(std::make_unique<QWidget>());
            editor_ = Factory<VLContraptionEditorContentWidget>::builderNamed(GetParam())->constructor->create(
                frames_.back().get(), document_->contraptionViews().viewOf(contraption_));
        }
    }
    PatternEditorCore& core() { return coreOf(editor_); }
    // For VudevIzav this is envelope 1's timeline, one of three; checks that must hold for all of
    // them loop over core().timelines() instead.
    VLTimelineChannelContainer* timeline() { return core().timelines().front(); }
    Property& pattern() { return property(contraption_, "Pattern"); }
    // The first matrix lane (drums have none), its channel and type.
    XOXMatrixTimelineEditWidget* firstCells()
    {
        return cellLane(timeline(), std::string(GetParam()) == "Bassline" ? QStringLiteral("On / Off")
                                                                          : QStringLiteral("Triggers"));
    }
    bool isDrums() const { return std::string(GetParam()) == "Drums"; }

    SignalProcessor* contraption_ = nullptr;
    VLContraptionEditorContentWidget* editor_ = nullptr;
};

// A refresh gives the core a new working copy, so comparing the copy's address before and after
// tells whether one took place. The contents alone would not show it, because a needless refresh
// copies equal data.
TEST_P(PatternForms, OneRefreshOnShowAndNoneAfterTheFormsOwnWrite)
{
    build(false);
    const Pattern* constructed = core().patternRef().workingCopy.get();
    QWidget* frame = editor_->window();
    frame->resize(900, 500);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    const Pattern* shown = core().patternRef().workingCopy.get();
    EXPECT_NE(shown, constructed) << "no refresh on show";
    editor_->updateUi();
    EXPECT_EQ(core().patternRef().workingCopy.get(), shown) << "a refresh without a change";
    // After show the view runs from 0 to 6 clocks past the end.
    for (VLTimelineChannelContainer* t : core().timelines()) {
        EXPECT_DOUBLE_EQ(t->visibleStartTime(), 0.0);
        EXPECT_DOUBLE_EQ(t->visibleSpan(), 198.0);
    }
    // The form's own write does not come back.
    const int32_t before = pattern().changeCounter();
    // Stands for the user moving the end of the pattern. It must count as exactly one change, and
    // the updateUi after it must recognise that change as the form's own: the working copy stays
    // the same object although the property's counter has moved.
    core().activeRangeChanged(96.0);
    EXPECT_EQ(pattern().changeCounter(), before + 1);
    editor_->updateUi();
    EXPECT_EQ(core().patternRef().workingCopy.get(), shown);
    EXPECT_DOUBLE_EQ(patternOf(contraption_)->duration(), 96.0);
    EXPECT_DOUBLE_EQ(timeline()->ruler()->activeEndTime(), 96.0);
}

// Two kinds of edit meet a change the form has not refreshed from yet. A new length was chosen
// against the old pattern and is dropped without a write; a reframe or a cell click is applied to
// the stored pattern as it is now, so the outside change survives beneath it.
TEST_P(PatternForms, AfterAnOutsideChangeLengthIsDroppedAndAWholeEditLandsOnTopOfIt)
{
    build();
    // A preset recall changes the signatures between two refreshes.
    editPattern(contraption_, [](Pattern& p) { p.setDuration(144.0); });
    const int32_t recalled = pattern().changeCounter();
    // The form still holds 192 clocks while the property holds 144. The counter must stay where
    // the recall left it, and the refresh below then brings 144 into the working copy.
    core().activeRangeChanged(48.0);
    EXPECT_EQ(pattern().changeCounter(), recalled) << "a stale length was written";
    editor_->updateUi();
    EXPECT_DOUBLE_EQ(core().pattern().duration(), 144.0);

    // Again no updateUi follows: the form holds 144 clocks and the property 168 when the next
    // gesture arrives, so a gesture that wrote back the form's own copy would show up as a length
    // of 144.
    editPattern(contraption_, [](Pattern& p) { p.setDuration(168.0); });
    const std::string recalledText = isDrums() ? std::string() : matrix(contraption_, 1);
    if (isDrums()) {
        auto* form = dynamic_cast<DrumsForm*>(editor_);
        // This hit is also unknown to the form when the button is clicked. Only the number of hits
        // is checked afterwards, since a reframe may move a hit but must not lose it.
        editPattern(contraption_, [](Pattern& p) {
            p.triggerTimepoints(1)->insertTimepointUnnotified(TriggerTimepoint{30.0, Trigger{}});
        });
        form->reframeLeftButton()->click();
    } else {
        firstCells()->show();
        clickCell(firstCells(), 0);
    }
    const PatternRef now = patternOf(contraption_);
    EXPECT_DOUBLE_EQ(now->duration(), 168.0) << "the outside change was lost";
    if (isDrums())
        EXPECT_EQ(now->triggerTimepoints(1)->pointCount(), 1);
    else {
        // The first cell toggled on top of the recalled text.
        const std::string& text = *now->matrixText(1);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text[0], recalledText.empty() ? '.' : recalledText[0]);
        // The click may change the first character only. std::min is there because substr throws
        // when its start lies beyond the end, as 1 would for an empty text.
        EXPECT_EQ(text.substr(1), recalledText.substr(std::min<std::size_t>(1, recalledText.size())));
    }
    editor_->updateUi();
    EXPECT_DOUBLE_EQ(core().pattern().duration(), 168.0);
}

TEST_P(PatternForms, OtherCancelledChangesNothingAndAPoolChangeKeepsTheSelection)
{
    build();
    QComboBox* box = core().resolutionBoxes().front();
    const RhythmicUnitRef unit = core().pattern().matrixResolution();
    const int32_t before = pattern().changeCounter();
    const int count = box->count();
    const int last = count - 1;
    ASSERT_EQ(box->itemText(last), "Other...");
    // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so the
    // test emits it itself. Once the choice is cancelled, the box must go back from "Other..." to
    // the unit it showed before.
    box->setCurrentIndex(last);
    emit box->activated(last);
    EXPECT_EQ(pattern().changeCounter(), before);
    EXPECT_EQ(core().pattern().matrixResolution(), unit);
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(box), unit);

    // Asking the pool for a unit it does not hold yet adds it, and the open form's box follows.
    // The box grows by two entries, the unit and what sets it apart. As these go in at the top,
    // the selection has to be kept by unit: the old index would now point two entries too early.
    document_->patch().rhythmicUnitPool()->rhythmicUnit(5, 7, 1, 1);
    // The document's unit comes first, apart from the standard ones.
    EXPECT_EQ(box->count(), count + 2);
    EXPECT_GE(box->findText(QStringLiteral("5/7")), 0);
    EXPECT_EQ(currentRhythmicUnitComboBoxItem(box), unit);
    EXPECT_EQ(pattern().changeCounter(), before);
}

// Dragging the end to time 0 must not leave an empty pattern: the length stops at 6 clocks, and
// the stored pattern and every timeline's ruler agree on it.
TEST_P(PatternForms, TheEndHandleDraggedToTheStartLeavesSixClocks)
{
    build();
    VLTimelineRuler* ruler = timeline()->ruler();
    const int y = ruler->height() / 2;
    const QPoint handle(static_cast<int>(ruler->timeToX(192.0)) + 2, y);
    QTest::mouseMove(ruler, handle);
    QTest::mousePress(ruler, Qt::LeftButton, Qt::NoModifier, handle);
    // Built by hand so that the event reports the left button as held, which makes the move a
    // drag. The button that changed is NoButton, as for any mouse move.
    QMouseEvent move(QEvent::MouseMove, QPointF(ruler->timeToX(0.0), y), ruler->mapToGlobal(QPointF(ruler->timeToX(0.0), y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ruler, &move);
    QTest::mouseRelease(ruler, Qt::LeftButton, Qt::NoModifier, QPoint(static_cast<int>(ruler->timeToX(0.0)), y));
    EXPECT_DOUBLE_EQ(patternOf(contraption_)->duration(), 6.0);
    for (VLTimelineChannelContainer* t : core().timelines())
        EXPECT_DOUBLE_EQ(t->ruler()->activeEndTime(), 6.0);
}

// Transport time runs on while the pattern repeats, so the cursor stands at the remainder: 200
// clocks in a pattern of 192 is 8. Play and stop reach the timelines through updateUi, hence the
// call after each.
TEST_P(PatternForms, TheCursorWalksThroughThePatternWhilePlaying)
{
    build();
    GuiThreadTransportState& transport = document_->patch().transportState();
    transport.setPlaybackTime(200.0);
    transport.play();
    editor_->updateUi();
    for (VLTimelineChannelContainer* t : core().timelines()) {
        EXPECT_DOUBLE_EQ(t->playbackTime(), 8.0);
        EXPECT_TRUE(t->isPlaybackCursorShown());
    }
    transport.stop();
    editor_->updateUi();
    for (VLTimelineChannelContainer* t : core().timelines())
        EXPECT_FALSE(t->isPlaybackCursorShown());
}

// A document may give a pattern any finite length (written by another
// program, 1e300 clocks): the form opens and paints it in a moment. A paint
// that never ends stops the test with a message.
TEST_P(PatternForms, APatternOfAnyLengthOpensAndPaints)
{
    // Built hidden, so that the huge length is in place before the window is shown and the first
    // paint already has to cope with it.
    build(false);
    editPattern(contraption_, [](Pattern& p) { p.setDuration(1e300); });
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // A paint that never returns would hold the GUI thread, and no check after it could run, so a
    // second thread keeps the time and aborts the process. The predicate makes the wait right even
    // if the work finishes before the wait begins, and ignores spurious wake-ups.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; })) {
            std::fprintf(stderr, "the form did not paint a long pattern within 30 s\n");
            std::abort();
        }
    });
    QWidget* frame = editor_->window();
    frame->resize(900, 500);
    frame->show();
    // Kept for later instead of asserted here: ASSERT_TRUE returns from the function on failure,
    // and destroying a std::thread that was not joined ends the program.
    const bool exposed = QTest::qWaitForWindowExposed(frame);
    frame->grab();
    // Zoomed out as far as the scroll bar goes, and scrolled to its end.
    for (VLTimelineChannelContainer* t : core().timelines()) {
        VLZoomingScrollBar* bar = t->zoomingScrollBar();
        for (int i = 0; i < 64; ++i)
            emit bar->zoomOut();
        bar->setValue(bar->maximum());
        // Called directly so that the ruler and the lanes take up the scrolled range before the
        // next grab paints them.
        t->updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
    }
    frame->grab();
    {
        // The flag is set under the mutex, so the watchdog cannot test it, find it false and then
        // miss the notification before it has gone to sleep.
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    ASSERT_TRUE(exposed);
    // The length is the document's, shown or not.
    EXPECT_EQ(patternOf(contraption_)->duration(), 1e300);
}

// The last argument names each case after its contraption; without it the cases would be numbered
// and a failure would not say which editor it concerns.
INSTANTIATE_TEST_SUITE_P(Editors, PatternForms, ::testing::Values("Bassline", "Drums", "Arpeggiator", "VudevIzav"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// ---- Bassline -----------------------------------------------------------------------

class BasslineEditor : public PatternEditorFixture
{
protected:
    void SetUp() override
    {
        PatternEditorFixture::SetUp();
        bassline_ = make("Bassline");
        // A bassline step is a record of five characters: on or off, accent, tie, then the pitch
        // as two hexadecimal digits. The third record here, "x! 7F", is on, accented, not tied, at
        // pitch 127. Step n starts at character 5 * n.
        editPattern(bassline_, [](Pattern& p) { *p.matrixText(1) = "x  24x  0Ax! 7Fx  30"; });
        editor_ = dynamic_cast<BasslineForm*>(open(bassline_, "Bassline"));
        // A fatal failure in SetUp keeps the test body from running, so the tests below use
        // editor_ without checking it.
        ASSERT_NE(editor_, nullptr);
    }
    QAction* action(const QString& text)
    {
        for (QAction* a : editor_->transposeMenu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    SignalProcessor* bassline_ = nullptr;
    BasslineForm* editor_ = nullptr;
};

TEST_F(BasslineEditor, TheTransposeMenuHoldsTwelveUpAndTwelveDown)
{
    QStringList texts;
    QList<int> data;
    // Separators go into texts as "|" but add nothing to data, so the order of the whole menu and
    // the 24 numbers behind its items are checked apart. The number is what an item stands for:
    // +12 at the top, -12 at the bottom.
    for (QAction* a : editor_->transposeMenu()->actions()) {
        if (a->isSeparator()) {
            texts << "|";
            continue;
        }
        texts << a->text();
        data << a->data().toInt();
    }
    QStringList expected;
    QList<int> values;
    for (int n = 12; n >= 1; --n) {
        expected << QStringLiteral("+%1").arg(n);
        values << n;
    }
    expected << "|";
    for (int n = 1; n <= 12; ++n) {
        expected << QStringLiteral("-%1").arg(n);
        values << -n;
    }
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(data, values);
    EXPECT_EQ(childOf<VLToolButton>(editor_, QStringLiteral("transposeButton"))->menu(), editor_->transposeMenu());
}

TEST_F(BasslineEditor, TransposeReframeAndRandomiseRewriteTheStepsInsideTheLength)
{
    // 96 clocks of sixteenths: 16 steps, the text padded to them.
    action(QStringLiteral("+12"))->trigger();
    // Steps 4 to 15 had no text. They are filled in as default records, off at pitch 24, and
    // transposed with the rest, so each reads 30: 36 + 12 = 48 in decimal.
    const std::string padding = [] {
        std::string s;
        for (int i = 4; i < 16; ++i)
            s += ".  30";
        return s;
    }();
    EXPECT_EQ(matrix(bassline_, 1), "x  30x  16x! 7Fx  3C" + padding);
    // A pitch that would leave the range 0 to 127 keeps its value instead of stopping at the
    // limit. The second step goes from 16 to 0A and then stays there, since 10 - 12 is below 0; in
    // the same way 7F stayed 7F when raised above, and now falls to 73 and 67.
    action(QStringLiteral("-12"))->trigger();
    action(QStringLiteral("-12"))->trigger();
    EXPECT_EQ(matrix(bassline_, 1).substr(0, 20), "x  18x  0Ax! 67x  24");

    const std::string before = matrix(bassline_, 1);
    // One step to the left takes the first record of five characters to the end of the text. The
    // step to the right undoes it exactly, which needs the text to hold all 16 records.
    childOf<VLToolButton>(editor_, QStringLiteral("reframeLeftButton"))->click();
    EXPECT_EQ(matrix(bassline_, 1), before.substr(5) + before.substr(0, 5));
    childOf<VLToolButton>(editor_, QStringLiteral("reframeRightButton"))->click();
    EXPECT_EQ(matrix(bassline_, 1), before);

    // With the generator's seed fixed, the first record drawn is known and can be compared. The
    // size shows that all 16 steps, and no more, are present: 16 * 5 = 80.
    minimalStandardRandomSeed().store(1);
    childOf<VLToolButton>(editor_, QStringLiteral("randomButton"))->click();
    EXPECT_EQ(matrix(bassline_, 1).substr(0, 5), "x! 24");
    EXPECT_EQ(matrix(bassline_, 1).size(), 80u);

    // A pattern shorter than a step: nothing moves.
    editPattern(bassline_, [](Pattern& p) { p.setDuration(3.0); });
    // The refresh is needed: without it the transposition below would be dropped as stale, and the
    // test would not show that a 3-clock pattern, which holds no whole step of 6 clocks, leaves
    // nothing to transpose.
    editor_->updateUi();
    const std::string tiny = matrix(bassline_, 1);
    childOf<VLToolButton>(editor_, QStringLiteral("reframeLeftButton"))->click();
    childOf<VLToolButton>(editor_, QStringLiteral("randomButton"))->click();
    action(QStringLiteral("+3"))->trigger();
    EXPECT_EQ(matrix(bassline_, 1), tiny);
}

// The two commands treat an unseen outside change differently. Transposing is dropped until the
// form has refreshed, while randomising starts from the stored pattern and uses its present
// length, not the one the form last showed.
TEST_F(BasslineEditor, AStaleTranspositionIsDroppedAndARandomiseLandsOnTheRecall)
{
    editPattern(bassline_, [](Pattern& p) { *p.matrixText(1) = "x  10x  11"; });
    const int32_t recalled = property(bassline_, "Pattern").changeCounter();
    action(QStringLiteral("+1"))->trigger();
    EXPECT_EQ(property(bassline_, "Pattern").changeCounter(), recalled);
    EXPECT_EQ(matrix(bassline_, 1), "x  10x  11");
    editor_->updateUi();
    EXPECT_EQ(editor_->core().pattern().matrixText(1)->substr(0, 10), "x  10x  11");

    // Shortened elsewhere to two steps: the randomise rewrites those two
    // and keeps the recalled text's tail.
    editPattern(bassline_, [](Pattern& p) {
        // 12 clocks at 6 a step make two steps, characters 0 to 9 of a text of 15. The third
        // record lies past the end; it must be neither rewritten nor cut off.
        p.setDuration(12.0);
        *p.matrixText(1) = "x  10x  11x  12";
    });
    childOf<VLToolButton>(editor_, QStringLiteral("randomButton"))->click();
    const std::string text = matrix(bassline_, 1);
    ASSERT_EQ(text.size(), 15u);
    EXPECT_EQ(text.substr(10), "x  12");
    EXPECT_NE(text.substr(0, 10), "x  10x  11");
}

// Each lane owns one character of the record, and a click leaves the other four alone: On / Off
// writes character 0, Accents character 1, Ties character 2. Step 1 switched off therefore still
// keeps its pitch 0A.
TEST_F(BasslineEditor, ClicksOnTheLanesWriteTheirCharacters)
{
    VLTimelineChannelContainer* timeline = editor_->core().timelines().front();
    clickCell(cellLane(timeline, QStringLiteral("On / Off")), 1);
    EXPECT_EQ(matrix(bassline_, 1), "x  24.  0Ax! 7Fx  30");
    clickCell(cellLane(timeline, QStringLiteral("Accents")), 0);
    EXPECT_EQ(matrix(bassline_, 1), "x! 24.  0Ax! 7Fx  30");
    clickCell(cellLane(timeline, QStringLiteral("Ties")), 3);
    EXPECT_EQ(matrix(bassline_, 1), "x! 24.  0Ax! 7Fx -30");
    // Step 5 lies beyond the four records of the text. Step 4 is filled in as a default record,
    // off at pitch 24, so that step 5 starts at character 25 where it belongs.
    clickCell(cellLane(timeline, QStringLiteral("On / Off")), 5);
    EXPECT_EQ(matrix(bassline_, 1), "x! 24.  0Ax! 7Fx -30.  24x  24");
}

// The pattern shortened to eight steps: the records past its end stay, a
// click there writes one as inside (the text growing by default records up
// to it), the length stays, and the saved document holds the whole text.
TEST_F(BasslineEditor, StepsPastTheEndAreWrittenAndSavedWithoutLengtheningThePattern)
{
    const std::string start = matrix(bassline_, 1);
    // 48 clocks are eight steps of 6, numbered 0 to 7, so steps 9 and 12 clicked below are both
    // past the end.
    editor_->core().activeRangeChanged(48.0);
    ASSERT_DOUBLE_EQ(patternOf(bassline_)->duration(), 48.0);
    EXPECT_EQ(matrix(bassline_, 1), start);

    VLTimelineChannelContainer* timeline = editor_->core().timelines().front();
    XOXMatrixTimelineEditWidget* onOff = cellLane(timeline, QStringLiteral("On / Off"));
    ASSERT_FALSE(onOff->isStepActive(9));
    clickCell(onOff, 9);
    // Five default records for steps 4 to 8, between the four the pattern started with and step 9,
    // which the click switches on.
    const std::string defaults = ".  24.  24.  24.  24.  24";
    EXPECT_EQ(matrix(bassline_, 1), start + defaults + "x  24");

    MidiNoteMatrixTimelineEditWidget* notes = nullptr;
    for (int i = 0; i < timeline->countChannelPanels(); ++i)
        if (auto* panel = qobject_cast<LabledTimelineChannelPanel*>(timeline->channelPanel(i)))
            if (panel->label()->text() == QStringLiteral("Notes"))
                notes = dynamic_cast<MidiNoteMatrixTimelineEditWidget*>(panel->editWidget());
    ASSERT_NE(notes, nullptr);
    std::vector<int> offered;
    // Takes the place of the pitch popup, answers at once with 3C and notes which pitch was
    // offered as selected. Step 12 has no record yet, so the default is expected: 36, which is 24
    // in hexadecimal.
    setPitchSelectionPopupFunction([&offered](int, int selected, const QPoint&, int) {
        offered.push_back(selected);
        return 0x3C;
    });
    clickCell(notes, 12);
    // The replacement outlives this scope unless it is taken out, and it refers to the local
    // vector offered.
    setPitchSelectionPopupFunction(nullptr);
    EXPECT_EQ(offered, std::vector<int>{36});
    // Steps 10 and 11 are filled in with defaults. Step 12 gets its pitch but stays off, since the
    // Notes lane writes only the two digits.
    const std::string written = start + defaults + "x  24.  24.  24.  3C";
    EXPECT_EQ(matrix(bassline_, 1), written);
    EXPECT_DOUBLE_EQ(patternOf(bassline_)->duration(), 48.0);

    const std::string path = files_ + "/past-the-end.vlh";
    document_->setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
    ASSERT_TRUE(document_->save());
    // xmllint ends what it prints with a line feed.
    const auto query = [&path](const std::string& xpath) {
        // The XPath expression holds single quotes of its own, so it stands in double quotes on
        // the command line. Reading the file with another program checks what was really saved,
        // not what the document still has in memory.
        std::string out = testsupport::commandOutput("xmllint --xpath \"" + xpath + "\" '" + path + "'");
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    EXPECT_EQ(query("string(//pattern-channel[@channel-type='bassline-pattern-matrix'])"), written);
    const std::string duration = query("string(//pattern/@duration)");
    // std::stod throws on an empty string; this turns a missing attribute into an ordinary test
    // failure.
    ASSERT_FALSE(duration.empty());
    EXPECT_DOUBLE_EQ(std::stod(duration), 48.0);

    // Lengthened again, the steps written past the old end are inside.
    editor_->core().activeRangeChanged(96.0);
    EXPECT_TRUE(onOff->isStepActive(12));
    EXPECT_TRUE(onOff->model()->isStepOn(9));
    EXPECT_EQ(notes->model()->noteAt(12), 0x3C);
    EXPECT_EQ(matrix(bassline_, 1), written);
}

// ---- Drums --------------------------------------------------------------------------

class DrumsEditor : public PatternEditorFixture
{
protected:
    void SetUp() override
    {
        PatternEditorFixture::SetUp();
        drums_ = make("Drums");
        // With the default length of 192 clocks the first three hits lie inside the pattern and
        // the one at 200 lies past its end, which lets the reframe test see both cases.
        editPattern(drums_, [](Pattern& p) {
            for (double t : {0.0, 24.0, 100.0, 200.0})
                p.triggerTimepoints(2)->insertTimepointUnnotified(TriggerTimepoint{t, Trigger{}});
        });
        editor_ = dynamic_cast<DrumsForm*>(open(drums_, "Drums"));
        ASSERT_NE(editor_, nullptr);
    }
    void choose(const QString& text)
    {
        QComboBox* box = editor_->snapComboBox();
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        // Both calls are needed to act as the user: the first moves the box to the item, the
        // second sends the signal that Qt leaves out when the index is set by code.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    std::vector<double> hits(int n)
    {
        std::vector<double> out;
        // Named so that the reference lasts through the loop; as a temporary inside the range
        // expression it could be gone before the first point is read.
        const PatternRef now = patternOf(drums_);
        for (const TriggerTimepoint& p : now->triggerTimepoints(n)->points())
            out.push_back(p.time);
        return out;
    }

    SignalProcessor* drums_ = nullptr;
    DrumsForm* editor_ = nullptr;
};

TEST_F(DrumsEditor, ReframeMovesTheHitsByTheSnappingUnit)
{
    EXPECT_EQ(editor_->snapComboBox()->itemText(0), "Visible grid lines");
    int32_t before = property(drums_, "Pattern").changeCounter();
    // With "Visible grid lines" chosen there is no fixed unit to move by. The hits stay in place,
    // yet the command still counts as one write.
    editor_->reframeLeftButton()->click();
    EXPECT_EQ(hits(2), (std::vector<double>{0, 24, 100, 200}));
    EXPECT_EQ(property(drums_, "Pattern").changeCounter(), before + 1) << "grid lines reframed without a write";

    choose(QStringLiteral("Bars"));
    EXPECT_DOUBLE_EQ(editor_->reframeStep(), 96.0);
    choose(QStringLiteral("Beats"));
    EXPECT_DOUBLE_EQ(editor_->reframeStep(), 24.0);
    EXPECT_EQ(patternOf(drums_)->matrixResolution(), RhythmicUnit::beats());
    // Hits inside the pattern move 24 clocks earlier and wrap round its length: 24 becomes 0, 100
    // becomes 76, and 0 becomes 192 - 24 = 168. The hit at 200 is past the end and does not move.
    // Going right brings all of them back, 168 + 24 wrapping to 0.
    editor_->reframeLeftButton()->click();
    EXPECT_EQ(hits(2), (std::vector<double>{0, 76, 168, 200}));
    editor_->reframeRightButton()->click();
    EXPECT_EQ(hits(2), (std::vector<double>{0, 24, 100, 200}));
    // The lanes show the property's hits.
    EXPECT_EQ(editor_->drumPanel(1)->lane()->list()->pointCount(), 4);
}

TEST_F(DrumsEditor, TheLaneHeadersHoldTheSwitchesAndButtonsOfTheirDrums)
{
    for (int n = 1; n <= 8; ++n) {
        DrumsTimelineChannelPanel* panel = editor_->drumPanel(n - 1);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->enableBox()->objectName(), QStringLiteral("p_Enable_%1").arg(n));
        EXPECT_EQ(panel->headerWidget()->width(), 150 - 0);
    }
    auto& enable = dynamic_cast<BoolProperty&>(property(drums_, "Enable_3"));
    const bool was = enable.value();
    QCheckBox* box = editor_->drumPanel(2)->enableBox();
    // The click lands 6 pixels from the right edge, on the indicator, which stands right of the
    // text in these boxes. Panel 2 belongs to drum 3, so it must switch Enable_3.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() - 6, box->height() / 2));
    EXPECT_NE(enable.value(), was);
}

// ---- Arpeggiator -------------------------------------------------------------------

TEST(ArpeggiatorEditorTest, TheKeyboardMirrorsThePitchSet)
{
    PatternEditorFixture f;
    f.SetUp();
    SignalProcessor* arp = f.make("Arpeggiator");
    auto& pitchSet = dynamic_cast<IntProperty&>(PatternEditorFixture::property(arp, "PitchSet"));
    const int32_t opened = pitchSet.changeCounter();
    auto* editor = dynamic_cast<ArpeggiatorForm*>(f.open(arp, "Arpeggiator"));
    ASSERT_NE(editor, nullptr);
    auto* keys = childOf<VLPianoKeyboard>(editor, QStringLiteral("pitchSetPianoKeyboard"));
    // Bit i of the pitch set stands for key 12 + i, so the keyboard's 24 keys, 12 to 35, use bits
    // 0 to 23.
    const auto mask = static_cast<uint32_t>(pitchSet.value());
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(keys->isKeySelected(12 + i), ((mask >> i) & 1u) != 0) << i;
    EXPECT_EQ(pitchSet.changeCounter(), opened) << "opening wrote the pitch set";

    // From elsewhere, with bits above the keyboard: shown, not written.
    pitchSet.setValue(static_cast<int32_t>(0xFF000000u | 0x5u));
    const int32_t outside = pitchSet.changeCounter();
    editor->updateUi();
    EXPECT_TRUE(keys->isKeySelected(12));
    EXPECT_FALSE(keys->isKeySelected(13));
    EXPECT_TRUE(keys->isKeySelected(14));
    EXPECT_EQ(pitchSet.changeCounter(), outside);

    // A key pressed: one write, bits 24 to 31 cleared.
    const QPoint key(keys->keyPosition(12 + 4) + keys->naturalKeyWidth() / 2, keys->height() - 3);
    ASSERT_EQ(keys->keyAt(key.x(), key.y()), 16);
    QTest::mouseClick(keys, Qt::LeftButton, Qt::NoModifier, key);
    EXPECT_EQ(pitchSet.changeCounter(), outside + 1);
    EXPECT_EQ(static_cast<uint32_t>(pitchSet.value()), 0x15u);
    editor->updateUi();
    EXPECT_TRUE(keys->isKeySelected(16));

    // The combo boxes' items stand for their values.
    struct Pick
    {
        const char* box;
        const char* item;
        const char* property;
        int value;
    } picks[] = {{"p_Direction", "Up/Down", "Direction", 2},
                 {"p_Osc2Transpose", "+24", "Osc2Transpose", 24},
                 {"p_BaseOctave", "1", "BaseOctave", 1}};
    for (const Pick& p : picks) {
        auto* box = childOf<QComboBox>(editor, QString::fromLatin1(p.box));
        const int index = box->findText(QString::fromLatin1(p.item));
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        emit box->activated(index);
        const Property& written = PatternEditorFixture::property(arp, p.property);
        double value = 0;
        // The picked properties need not share one class, so the value is read through whichever
        // fits. The last cast is to a reference and throws if the property is none of the three.
        if (auto* d = dynamic_cast<const DoubleProperty*>(&written))
            value = d->value();
        else if (auto* i = dynamic_cast<const IntProperty*>(&written))
            value = i->value();
        else
            value = dynamic_cast<const EnumProperty&>(written).value();
        EXPECT_EQ(value, p.value) << p.box;
    }

    // Cells write their characters into the two-character records.
    PatternEditorFixture::editPattern(arp, [](Pattern& pattern) { *pattern.matrixText(1) = ". . . "; });
    editor->updateUi();
    VLTimelineChannelContainer* timeline = editor->core().timelines().front();
    clickCell(cellLane(timeline, QStringLiteral("Triggers")), 0);
    EXPECT_EQ(PatternEditorFixture::matrix(arp, 1), "x . . ");
    clickCell(cellLane(timeline, QStringLiteral("Ties")), 1);
    EXPECT_EQ(PatternEditorFixture::matrix(arp, 1), "x .-. ");
    f.TearDown();
}

// ---- VudevIzav ----------------------------------------------------------------------

TEST(VudevIzavEditorTest, ThreeTimelinesShareOnePatternAndOneWindow)
{
    PatternEditorFixture f;
    f.SetUp();
    SignalProcessor* filter = f.make("VudevIzav");
    PatternEditorFixture::editPattern(filter, [](Pattern& p) {
        p.setDuration(192.0);
        for (int c = 1; c <= 3; ++c)
            *p.matrixText(c) = ". . . . . . ";
    });
    auto* editor = dynamic_cast<VudevIzavForm*>(f.open(filter, "VudevIzav"));
    ASSERT_NE(editor, nullptr);
    auto* tabs = childOf<QTabWidget>(editor, QStringLiteral("tabWidget"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(editor->currentTimeline(), editor->timeline(0));

    // A tab carries the window across, LFO tabs between included.
    editor->timeline(0)->setVisibleTimeRange(24.0, 72.0);
    tabs->setCurrentIndex(2);
    EXPECT_DOUBLE_EQ(editor->timeline(2)->visibleStartTime(), 24.0);
    EXPECT_DOUBLE_EQ(editor->timeline(2)->visibleSpan(), 48.0);
    // Changed again so that the next part can tell where the window comes from. Tab 3 shows no
    // envelope, so envelope 3 stays the current timeline, and going back to tab 0 must bring its
    // 30 to 60, not the 24 to 72 that timeline 0 had before.
    editor->timeline(2)->setVisibleTimeRange(30.0, 60.0);
    tabs->setCurrentIndex(3);
    EXPECT_EQ(editor->currentTimeline(), editor->timeline(2));
    tabs->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(editor->timeline(0)->visibleStartTime(), 30.0);
    EXPECT_DOUBLE_EQ(editor->timeline(0)->visibleSpan(), 30.0);

    // A user scroll on one moves the others, the start clamped, the span
    // copied; nothing answers back.
    QSignalSpy echoes(editor->timeline(0), SIGNAL(userChangedVisibleTimeRange(double, double)));
    // The range from -50 to 10 has a span of 60, which the others take over unchanged, while their
    // start stops at the scroll bar's minimum. Timeline 1 is left out of the check because the
    // signal is emitted by hand and its own bar never moved.
    emit editor->timeline(1)->userChangedVisibleTimeRange(-50.0, 10.0);
    for (int i : {0, 2}) {
        const VLZoomingScrollBar* bar = editor->timeline(i)->zoomingScrollBar();
        EXPECT_DOUBLE_EQ(bar->value(), bar->minimum());
        EXPECT_DOUBLE_EQ(bar->visibleRange(), 60.0);
    }
    EXPECT_EQ(echoes.count(), 0);

    // The end dragged on one shows on all three, and the signatures too.
    emit editor->timeline(1)->userChangedActiveTimeRange(0.0, 96.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(editor->timeline(i)->ruler()->activeEndTime(), 96.0);
        EXPECT_DOUBLE_EQ(cellLane(editor->timeline(i), QStringLiteral("Ties"))->activeEndTime(), 96.0);
    }
    EXPECT_DOUBLE_EQ(PatternEditorFixture::patternOf(filter)->duration(), 96.0);
    TimeSignatureTimepoints* signatures = editor->core().pattern().timeSignatures();
    const int32_t signatureCount = signatures->pointCount();
    // The point goes into the core's working copy, whose list all three global lanes show, so one
    // insertion adds one item to each of them.
    signatures->insertPoint(TimeSignatureTimepoint{48.0, f.document_->patch().timeSignaturePool().timeSignature(3, 4, true)});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(editor->timeline(i)->globalLane()->itemCount(), signatureCount + 1);

    // An eighth chosen on envelope 3: all three boxes and six lanes.
    QComboBox* box = editor->core().resolutionBoxes()[2];
    // The pool gives out the same object for the same unit, so the item can be found by comparing
    // addresses and not by its text.
    RhythmicUnitRef eighth = f.document_->patch().rhythmicUnitPool()->rhythmicUnit(1, 8, 1, 1);
    int index = -1;
    for (int i = 0; i < box->count(); ++i)
        if (variantToPointer(box->itemData(i)) == eighth.get())
            index = i;
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    emit box->activated(index);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(currentRhythmicUnitComboBoxItem(editor->core().resolutionBoxes()[std::size_t(i)]), eighth);
        // A quarter note is 24 clocks, so an eighth is 12.
        EXPECT_DOUBLE_EQ(cellLane(editor->timeline(i), QStringLiteral("Triggers"))->stepLength(), 12.0);
        EXPECT_DOUBLE_EQ(cellLane(editor->timeline(i), QStringLiteral("Ties"))->stepLength(), 12.0);
    }

    // Envelope 2's third step: character 0 of record 3 of channel 2 only.
    tabs->setCurrentIndex(1);
    // Lets the tab's page settle before the cell's position is asked for.
    QApplication::processEvents();
    clickCell(cellLane(editor->timeline(1), QStringLiteral("Triggers")), 3);
    const PatternRef now = PatternEditorFixture::patternOf(filter);
    EXPECT_EQ(*now->matrixText(1), ". . . . . . ");
    // Step 3 starts at character 2 * 3 = 6. The other two texts show that the click stayed in its
    // own channel, although the pattern is shared.
    EXPECT_EQ(*now->matrixText(2), ". . . x . . ");
    EXPECT_EQ(*now->matrixText(3), ". . . . . . ");
    f.TearDown();
}

TEST(VudevIzavEditorTest, ADragOverMoreStepsThanAPatternHoldsPaintsThoseItHoldsAndEnds)
{
    // A document may hold a pattern of any finite length. A drag started
    // close up and carried on after zooming out passes a billion steps in
    // one move of the mouse.
    PatternEditorFixture f;
    f.SetUp();
    SignalProcessor* filter = f.make("VudevIzav");
    PatternEditorFixture::editPattern(filter, [](Pattern& p) {
        p.setDuration(1e12);
        for (int c = 1; c <= 3; ++c)
            *p.matrixText(c) = ". ";
    });
    auto* editor = dynamic_cast<VudevIzavForm*>(f.open(filter, "VudevIzav"));
    ASSERT_NE(editor, nullptr);
    VLTimelineChannelContainer* timeline = editor->timeline(0);
    XOXMatrixTimelineEditWidget* lane = cellLane(timeline, QStringLiteral("Triggers"));
    ASSERT_NE(lane, nullptr);
    // Sends raw events so that position and held buttons are free to choose at each stage of the
    // drag. The view can then change between press and move, and a move can go straight to a far
    // point.
    const auto send = [lane](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(lane->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(lane, &event);
    };

    timeline->setVisibleTimeRange(0.0, 198.0);
    const QPoint near = lane->stepCell(10).center().toPoint();
    ASSERT_EQ(lane->stepAt(near), 10);
    send(QEvent::MouseMove, near, Qt::NoButton);
    send(QEvent::MouseButtonPress, near, Qt::LeftButton);
    // The zoom changes while the button is down, so the next move is measured on a new scale: a
    // few pixels now cover millions of steps.
    timeline->setVisibleTimeRange(0.0, 1e12);
    const QPoint far(int(lane->stepCell(1000000000).center().x()), near.y());
    // Makes sure that the move really goes far beyond what a text can hold; otherwise the test
    // would pass without trying the limit.
    ASSERT_GT(lane->stepAt(far), 100000000);
    send(QEvent::MouseMove, far, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, far, Qt::NoButton);

    // Steps 10 on, as far as a pattern keeps steps.
    std::string held;
    // At two characters a step, half the maximum text length is the number of steps that fit.
    // Steps 0 to 9 are filled in as off, and those from 10, where the press came, to the last that
    // fits are on.
    for (std::size_t i = 0; i < Pattern::maximumMatrixTextLength / 2; ++i)
        held += i < 10 ? ". " : "x ";
    EXPECT_EQ(PatternEditorFixture::matrix(filter, 1), held);
    EXPECT_EQ(PatternEditorFixture::matrix(filter, 2), ". ");
    f.TearDown();
}

TEST(VudevIzavEditorTest, TheModulationAmountKnobsDrawFromTheCentreAndTheBaseKnobsDoNot)
{
    // The amounts run from -1 to 1: at 0 a knob drawn from its minimum would
    // show half a modulation where there is none.
    PatternEditorFixture f;
    f.SetUp();
    VLContraptionEditorContentWidget* editor = f.open(f.make("VudevIzav"), "VudevIzav");
    ASSERT_NE(editor, nullptr);
    for (const char* target : {"CutoffFrequency", "Resonance", "Gain"}) {
        for (const char* source : {"Base", "InputFollower", "SideChainFollower", "Envelope1", "Envelope2",
                                   "Envelope3", "LFO1", "LFO2"}) {
            const bool base = std::string(source) == "Base";
            // Base knobs have no suffix, as in p_BaseGain, and modulation knobs end in Amount, as
            // in p_LFO1GainAmount. Three targets by eight sources make 24 knobs, of which the
            // three base ones must have no centre detent.
            const std::string name = "p_" + std::string(source) + target + (base ? "" : "Amount");
            SCOPED_TRACE(name);
            auto* knob = childOf<VLKnob>(editor, QString::fromStdString(name));
            ASSERT_NE(knob, nullptr);
            EXPECT_EQ(knob->centreDetentIsEnabled(), !base);
        }
    }
    f.TearDown();
}

} // namespace
} // namespace patterntest

// The pulse-hierarchy editor driven by the mouse as the user drives it: which
// cells highlight, what a click and a drag change and signal, and how it
// follows changes made from outside inside its scroll area.

#include "Qt/TimeSignatureDialog/VLPulseHierarchyWidget.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PulseHierarchyEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widget_ = std::make_unique<VLPulseHierarchyWidget>();
        widget_->resize(400, 300);
        widget_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
        editor_ = widget_->editor();
    }

    void move(int pulse, int row) { QTest::mouseMove(editor_, editor_->cellCentre(pulse, row)); }

    std::unique_ptr<VLPulseHierarchyWidget> widget_;
    VLPulseHierarchyEditorWidget* editor_ = nullptr;
};

TEST_F(PulseHierarchyEditorTest, SizedByTheHierarchyAndTheFirstColumnNeverHighlights)
{
    // 4 pulses by 2 levels, one column and one row per cell.
    EXPECT_EQ(editor_->size(), QSize(4 * editor_->columnWidth() + 1,
                                     editor_->headerHeight() + 2 * editor_->rowHeight() + 1));
    for (int row = 0; row < 2; ++row) {
        move(0, row);
        EXPECT_EQ(editor_->interactionState(), VLPulseHierarchyEditorWidget::IDLE) << row;
    }
    move(2, 1);
    EXPECT_EQ(editor_->interactionState(), VLPulseHierarchyEditorWidget::HOVERING);
    EXPECT_EQ(editor_->hoveredPulse(), 2);
    EXPECT_EQ(editor_->hoveredLevel(), 1);
    // Back to the first column: the highlight goes.
    move(0, 1);
    EXPECT_EQ(editor_->interactionState(), VLPulseHierarchyEditorWidget::IDLE);

    // A press in the first column changes nothing.
    QSignalSpy edited(editor_, &VLPulseHierarchyEditorWidget::modelEdited);
    QTest::mouseClick(editor_, Qt::LeftButton, {}, editor_->cellCentre(0, 0));
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(editor_->pulseHierarchy().level(0), 1);
}

TEST_F(PulseHierarchyEditorTest, AClickSetsTheLevelOnceAndTheCurrentLevelEmitsNothing)
{
    QSignalSpy edited(editor_, &VLPulseHierarchyEditorWidget::modelEdited);
    move(1, 0);
    QTest::mouseClick(editor_, Qt::LeftButton, {}, editor_->cellCentre(1, 0));
    // Pulse 2 already has level 0.
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(editor_->pulseHierarchy().level(1), 0);

    move(1, 1);
    QTest::mouseClick(editor_, Qt::LeftButton, {}, editor_->cellCentre(1, 1));
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(editor_->pulseHierarchy().level(1), 1);
    // After the release the mouse is over an editable cell: hovering again.
    EXPECT_EQ(editor_->interactionState(), VLPulseHierarchyEditorWidget::HOVERING);
}

TEST_F(PulseHierarchyEditorTest, ADragEmitsOncePerRowAndLeavingTheColumnRestores)
{
    PulseHierarchy four;
    four.setLevelCount(4);
    editor_->setPulseHierarchy(std::make_unique<PulseHierarchy>(four));
    QSignalSpy edited(editor_, &VLPulseHierarchyEditorWidget::modelEdited);

    move(2, 0);
    QTest::mousePress(editor_, Qt::LeftButton, {}, editor_->cellCentre(2, 0));
    EXPECT_EQ(editor_->interactionState(), VLPulseHierarchyEditorWidget::DRAGGING);
    EXPECT_EQ(edited.count(), 0);
    for (int row = 1; row < 4; ++row) {
        move(2, row);
        EXPECT_EQ(editor_->pulseHierarchy().level(2), row);
        EXPECT_EQ(edited.count(), row);
    }
    // A second move inside the same cell changes nothing.
    QTest::mouseMove(editor_, editor_->cellCentre(2, 3) + QPoint(1, 1));
    EXPECT_EQ(edited.count(), 3);
    // Into the next column: back to the level at the press.
    move(3, 3);
    EXPECT_EQ(editor_->pulseHierarchy().level(2), 0);
    EXPECT_EQ(edited.count(), 4);
    EXPECT_EQ(editor_->pulseHierarchy().level(3), 0);
    QTest::mouseRelease(editor_, Qt::LeftButton, {}, editor_->cellCentre(3, 3));
    EXPECT_EQ(editor_->interactionState(), VLPulseHierarchyEditorWidget::HOVERING);
    EXPECT_EQ(editor_->hoveredPulse(), 3);
}

TEST_F(PulseHierarchyEditorTest, ModelChangedResizesAndTheScrollBarsAppear)
{
    widget_->resize(120, 120);
    QApplication::processEvents();
    EXPECT_FALSE(widget_->horizontalScrollBar()->isVisible());
    editor_->pulseHierarchy().setBasicPulseCount(40);
    editor_->pulseHierarchy().setLevelCount(8);
    editor_->modelChanged();
    EXPECT_EQ(editor_->size(), editor_->sizeForHierarchy());
    EXPECT_EQ(editor_->width(), 40 * editor_->columnWidth() + 1);
    QApplication::processEvents();
    EXPECT_TRUE(widget_->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(widget_->verticalScrollBar()->isVisible());
}

TEST_F(PulseHierarchyEditorTest, TheScrollAreaPassesTheEditsOn)
{
    QSignalSpy forwarded(widget_.get(), &VLPulseHierarchyWidget::modelEdited);
    move(3, 1);
    QTest::mouseClick(editor_, Qt::LeftButton, {}, editor_->cellCentre(3, 1));
    EXPECT_EQ(forwarded.count(), 1);
}

TEST_F(PulseHierarchyEditorTest, LevelsTakenAwayDuringADragAreNeverRestored)
{
    // The owner may change the counts while the button is held (the
    // numerator is typed with the keyboard): the level the pulse had at the
    // press can then be gone, and leaving the column must not bring it back.
    PulseHierarchy four;
    four.setLevelCount(4);
    four.setLevel(3, 2);
    editor_->setPulseHierarchy(std::make_unique<PulseHierarchy>(four));
    move(2, 0);
    QTest::mousePress(editor_, Qt::LeftButton, {}, editor_->cellCentre(2, 0));
    ASSERT_EQ(editor_->pulseHierarchy().level(2), 0);

    editor_->pulseHierarchy().setLevelCount(2);
    editor_->modelChanged();
    QSignalSpy edited(editor_, &VLPulseHierarchyEditorWidget::modelEdited);
    move(3, 0);
    move(2, 1);
    QTest::mouseRelease(editor_, Qt::LeftButton, {}, editor_->cellCentre(2, 1));
    const PulseHierarchy& after = editor_->pulseHierarchy();
    ASSERT_EQ(after.levelCount(), 2);
    for (int pulse = 0; pulse < after.basicPulseCount(); ++pulse)
        EXPECT_LT(after.level(pulse), after.levelCount()) << pulse;
    // Fewer pulses under a held button: the dragged one may be gone too.
    move(3, 0);
    QTest::mousePress(editor_, Qt::LeftButton, {}, editor_->cellCentre(3, 0));
    editor_->pulseHierarchy().setBasicPulseCount(2);
    editor_->modelChanged();
    move(1, 1);
    QTest::mouseRelease(editor_, Qt::LeftButton, {}, editor_->cellCentre(1, 1));
    EXPECT_EQ(editor_->pulseHierarchy().basicPulseCount(), 2);
    EXPECT_EQ(editor_->pulseHierarchy().level(1), 0);
}

} // namespace

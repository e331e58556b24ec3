// The pattern editors' container helpers on a real channel container over a
// real document's clock and transport, offscreen.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/VLClock.h"
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/ContraptionEditors/TimelineChannelContainerUiUtils.h"
#include "Qt/Widgets/VLRangeSlider.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Support/PaintCounter.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

namespace {

// Counts what reaches its slots.
class Target : public QObject
{
    Q_OBJECT

public:
    int manipulations = 0;
    int rangeChanges = 0;

public slots:
    // Takes no arguments, so the global lane's signals with a double and those without one can
    // both be connected to it; Qt drops the arguments a slot does not take.
    void timeSignatureManipulated() { ++manipulations; }
    void activeRangeChanged(double, double) { ++rangeChanges; }
};

// Members are destroyed in reverse order: the target and the container go before the document
// whose time signatures and transport the tests hand to the helpers.
class PatternTimelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container_.resize(600, 300);
        container_.show();
        // A fatal failure in SetUp makes gtest skip the test's body, so no test checks geometry or
        // visibility on a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&container_));
    }

    VLDocument document_;
    RhythmicUnitPool pool_;
    VLTimelineChannelContainer container_;
    Target target_;
};

TEST_F(PatternTimelineTest, SetUpLeavesNoLoopADraggableEndTheGridAndFixedRows)
{
    auto* row = new VLSimpleGridDisplayTimelineChannelPanel;
    container_.insertChannelPanel(row, 0);
    // The row's grid, the loop and, by the assertion below, the reordering all start opposite to
    // what is expected later. The checks therefore show that the helper changed them, not that
    // they were so by default.
    row->gridWidget()->setGridShown(false);
    container_.ruler()->setLoopEnabled(true);
    ASSERT_TRUE(container_.isPanelReorderingAllowed());
    RhythmicUnitTimelineQuantizer quantizer(pool_.rhythmicUnit(1, 16, 1, 1));
    // SLOT() passes the slots as text that is matched only at run time. A misspelt signature would
    // still compile, which is why the signals are emitted below and counted.
    setUpPatternTimelineContainer(&quantizer, &container_, &document_.patch().clock().timeSignatures(),
                                  &target_, SLOT(timeSignatureManipulated()),
                                  SLOT(activeRangeChanged(double, double)));

    VLTimelineRuler* ruler = container_.ruler();
    EXPECT_FALSE(ruler->isLoopEnabled());
    EXPECT_FALSE(ruler->isLoopEditable());
    EXPECT_TRUE(ruler->isActiveRangeEndDraggable());
    EXPECT_FALSE(ruler->isPlaybackCursorShown());
    EXPECT_FALSE(container_.followButton()->isVisible());
    EXPECT_TRUE(container_.isGridVisible());
    EXPECT_TRUE(ruler->isGridShown());
    EXPECT_TRUE(container_.globalLane()->isGridShown());
    EXPECT_TRUE(row->gridWidget()->isGridShown());
    EXPECT_FALSE(container_.isPanelReorderingAllowed());
    EXPECT_FALSE(ruler->isSelectionAllowed());
    EXPECT_FALSE(container_.globalLane()->isSelectionAllowed());
    EXPECT_FALSE(container_.globalLane()->isSelectionShown());

    // All six manipulation signals of the global lane reach the first slot.
    VLTimeSignatureSequenceEdit* global = container_.globalLane();
    emit global->manipulationInitiated(0.0);
    emit global->manipulationUpdated(1.0);
    emit global->manipulationSuspended();
    emit global->manipulationResumed(1.0);
    emit global->manipulationCompleted();
    emit global->manipulationCancelled();
    // Six different signals give exactly six calls: one left unconnected would leave the count
    // short, and one connected twice would raise it. The count is read with no event loop in
    // between, so delivery has to be direct.
    EXPECT_EQ(target_.manipulations, 6);
    emit container_.userChangedActiveTimeRange(0.0, 96.0);
    EXPECT_EQ(target_.rangeChanges, 1);
}

TEST_F(PatternTimelineTest, ResolutionBoxWithoutALabelStandsAloneAtTheCornersBottomRight)
{
    QComboBox* box = createTimelineResolutionComboBox(&container_, QString());
    QApplication::processEvents();
    QWidget* corner = container_.topLeftCornerWidget();
    EXPECT_EQ(box->parentWidget(), corner);
    EXPECT_TRUE(corner->findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(box->maxVisibleItems(), 32767);
    box->addItem(QStringLiteral("1/16"));
    // One pixel more in height makes the container lay itself out again, now that the box holds an
    // item, before its place is measured.
    container_.resize(600, 301);
    QApplication::processEvents();
    const QRect at = box->geometry();
    // QRect::bottom() is the last row inside the box, so it is compared with the corner's last
    // row, height - 1. In a corner 40 high a box ending at row 34 leaves 39 - 34 = 5 free rows.
    EXPECT_EQ(corner->height() - 1 - at.bottom(), 5);
    EXPECT_EQ(corner->width() - 1 - at.right(), 3);

    QComboBox* labelled = createTimelineResolutionComboBox(&container_, QStringLiteral("Step"));
    QApplication::processEvents();
    // The first box is still in the corner and brought no label, as checked above, so the one
    // label found has to come from the second call.
    const QList<QLabel*> labels = corner->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "Step");
    EXPECT_EQ(labelled->parentWidget(), corner);
}

TEST_F(PatternTimelineTest, CursorWalksThroughThePatternWhilePlaying)
{
    GuiThreadTransportState& transport = document_.patch().transportState();
    transport.setPlaybackTime(200.0);
    transport.play();
    updatePatternPlaybackCursor(&container_, transport, 96.0);
    // The position is wrapped by the pattern's length: 200 - 2 * 96 = 8.
    EXPECT_DOUBLE_EQ(container_.playbackTime(), 8.0);
    EXPECT_TRUE(container_.isPlaybackCursorShown());
    transport.stop();
    updatePatternPlaybackCursor(&container_, transport, 96.0);
    EXPECT_FALSE(container_.isPlaybackCursorShown());
    transport.play();
    updatePatternPlaybackCursor(&container_, transport, 96.0);
    // Shown again before the length of 0 is tried, so that the cursor's hiding below comes from
    // the length and not from the earlier stop.
    EXPECT_TRUE(container_.isPlaybackCursorShown());
    // A pattern of no length has no position within it.
    updatePatternPlaybackCursor(&container_, transport, 0.0);
    EXPECT_FALSE(container_.isPlaybackCursorShown());
    transport.stop();
}

// The single-value and the range slider take tick values alike.
template <class Slider>
class SliderTickTest : public ::testing::Test
{
};
using Sliders = ::testing::Types<VLSlider, VLRangeSlider>;
TYPED_TEST_SUITE(SliderTickTest, Sliders);

// Runs once for each slider type. A tick is first added while the tick style is not Manual, then
// the style is switched, then a second tick is added while ticks are drawn.
TYPED_TEST(SliderTickTest, ATickAddedInAnotherStyleIsStoredWithoutARepaintAndShownLater)
{
    TypeParam slider;
    slider.resize(200, 30);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    PaintCounter counter;
    slider.installEventFilter(&counter);
    // Paints still pending from showing the window are delivered first and only then is the
    // counter cleared; otherwise they would be counted against the tick.
    QApplication::processEvents();
    counter.paints = 0;
    addSliderTickValue(0.25, &slider);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(slider.manualTicks(), (QList<double>{0.25}));
    slider.setTickStyle(VLWidgetTickSpec::Manual);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    const QImage oneTick = slider.grab().toImage();
    // Cleared after the grab, since grab() paints the widget too and the filter would count that.
    counter.paints = 0;
    addSliderTickValue(0.75, &slider);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(slider.manualTicks(), (QList<double>{0.25, 0.75}));
    EXPECT_NE(slider.grab().toImage(), oneTick) << "the second tick is drawn";
    slider.setManualTicks({});
    EXPECT_NE(slider.grab().toImage(), oneTick) << "the first tick was drawn";
    // The counter is declared after the slider and so is destroyed first; the slider must not keep
    // it as a filter.
    slider.removeEventFilter(&counter);
}

} // namespace

#include "PatternTimelineHelpersTest.moc"

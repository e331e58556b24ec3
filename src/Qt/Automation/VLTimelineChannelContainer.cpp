/*
 * Builds a timeline of stacked lanes and keeps them in step: a global lane and a ruler on top,
 * below them a one-column table with a channel panel in each row, and a scroll bar for time.
 * Signals from the lanes and the ruler end in slots here, which start or stop auto-scroll, pass
 * the change on to the other lanes and then tell the panel or the outside. The ruler holds the
 * reference selection, quantizer and time signatures, from which a new panel is set up. Channel
 * numbers count the global lane as 0, so the panel in row i is channel i + 1.
 */
#include "Qt/Automation/VLTimelineChannelContainer.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLToolButton.h"
#include "Qt/Widgets/VLZoomingScrollBar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The span of time shown at first, and the extent the scroll bar starts with: 3072 is four spans
// of 768, so an empty timeline can already be scrolled.
constexpr double kInitialSpan = 768.0;
constexpr double kShortestExtent = 3072.0;
// Bits that say in which directions a drag may auto-scroll. A selection drag over the lanes passes
// both, 1 | 2 = 3, since it can run along time and across channels.
constexpr int kHorizontal = 1;
constexpr int kVertical = 2;

} // namespace

// ---- The time-signature sink

VLAutomationTimeSignatureTimepointsListNotificationSink::
    VLAutomationTimeSignatureTimepointsListNotificationSink(VLTimelineChannelContainer* container,
                                                            VLTimeSignatureSequenceEdit* globalLane)
    : container_(container), globalLane_(globalLane)
{
}

// The list keeps this sink as a listener, so the listeners must be gone before the sink is. The
// list therefore has to outlive the attachment.
VLAutomationTimeSignatureTimepointsListNotificationSink::
    ~VLAutomationTimeSignatureTimepointsListNotificationSink()
{
    if (isAttached())
        detach();
}

// Attaching while already attached first leaves the old list, so the sink listens to one list at a
// time. The pointer is set before listen, which dereferences it.
void VLAutomationTimeSignatureTimepointsListNotificationSink::attach(TimeSignatureTimepoints* timepoints)
{
    VL_ASSERT_MSG(timepoints != nullptr, "timepoints != 0");
    if (isAttached())
        detach();
    timepoints_ = timepoints;
    listen(true);
}

void VLAutomationTimeSignatureTimepointsListNotificationSink::detach()
{
    // The listeners are removed while timepoints_ still points at the list; clearing the pointer
    // first would leave listen with nothing to dereference.
    VL_ASSERT_MSG(isAttached(), "isAttached()");
    listen(false);
    timepoints_ = nullptr;
}

// Adds or removes the same seven listeners. The two branches must match pair for pair: a notifier
// found in the first alone would go on calling the sink after detach.
void VLAutomationTimeSignatureTimepointsListNotificationSink::listen(bool on)
{
    using Sink = VLAutomationTimeSignatureTimepointsListNotificationSink;
    TimeSignatureTimepoints& list = *timepoints_;
    if (on) {
        list.pointCreatedNotifier_.addListener(this, &Sink::created);
        list.pointChangedNotifier_.addListener(this, &Sink::changed);
        list.pointChangedAndReorderedNotifier_.addListener(this, &Sink::reordered);
        list.pointRemovedNotifier_.addListener(this, &Sink::removed);
        list.rangeInsertedNotifier_.addListener(this, &Sink::inserted);
        list.rangeDeletedNotifier_.addListener(this, &Sink::deleted);
        list.rangeShiftedNotifier_.addListener(this, &Sink::shifted);
    } else {
        list.pointCreatedNotifier_.removeListener(this, &Sink::created);
        list.pointChangedNotifier_.removeListener(this, &Sink::changed);
        list.pointChangedAndReorderedNotifier_.removeListener(this, &Sink::reordered);
        list.pointRemovedNotifier_.removeListener(this, &Sink::removed);
        list.rangeInsertedNotifier_.removeListener(this, &Sink::inserted);
        list.rangeDeletedNotifier_.removeListener(this, &Sink::deleted);
        list.rangeShiftedNotifier_.removeListener(this, &Sink::shifted);
    }
}

void VLAutomationTimeSignatureTimepointsListNotificationSink::react(bool recalculate)
{
    // A notification that comes while muted is dropped, not kept for later. Whoever mutes the sink
    // must do the repainting and the search for the furthest time itself, as the end of a global
    // lane drag does.
    if (muted_)
        return;
    globalLane_->itemsChanged();
    container_->repaintLanes();
    if (recalculate)
        container_->recalculateFurthestTimepoint();
}

// ---- The selection adapter

bool VLTimelineMultipleChannelSelectionAdapter::isSelectionEmpty() const
{
    // Equal start and end mean a caret and no range, so a selection from 480 to 480 counts as
    // empty.
    return container_->ruler()->selectionStartTime() == container_->ruler()->selectionEndTime();
}

void VLTimelineMultipleChannelSelectionAdapter::setSelectionTimeRange(double start, double end)
{
    // Changes the ruler alone. The lanes get their range through applySelectionTimeRange, which in
    // turn leaves the ruler as it is, so a complete change needs both.
    container_->ruler()->setSelectionStartTime(start);
    container_->ruler()->setSelectionEndTime(end);
}

void VLTimelineMultipleChannelSelectionAdapter::selectionTimeRange(double& start, double& end) const
{
    start = container_->ruler()->selectionStartTime();
    end = container_->ruler()->selectionEndTime();
}

int VLTimelineMultipleChannelSelectionAdapter::channelCount() const
{
    return container_->countChannelPanels() + 1;
}

VLTimelineEditWidget* VLTimelineMultipleChannelSelectionAdapter::channelEditWidget(int channel) const
{
    // Channel 0 is the global lane and channel 3 is the panel in row 2. The number must not be
    // negative and must stay below channelCount().
    if (channel <= 0) {
        VL_ASSERT_MSG(channel == 0, "index == 0");
        return container_->globalLane();
    }
    return container_->channelPanel(channel - 1)->editWidget();
}

void VLTimelineMultipleChannelSelectionAdapter::applySelectionTimeRange(double start, double end)
{
    container_->setLanesSelectionTimeRange(start, end);
}

// ---- Construction

VLTimelineChannelContainer::VLTimelineChannelContainer(QWidget* parent) : QWidget(parent)
{
    // The lanes, the ruler, the table and the scroll bar name this widget as their focus proxy, so
    // a click on one of them brings the keys here. keyPressEvent then hands them to the lane being
    // dragged.
    setFocusPolicy(Qt::ClickFocus);

    followButton_ = new VLToolButton(this);
    followButton_->setAutoRaise(true);
    followButton_->setCheckable(true);
    followButton_->setChecked(false);
    followButton_->setIcon(themedIcon(":/images/scroll_with_playback.png"));
    followButton_->setToolTip(QStringLiteral("Scroll to Follow Playback"));
    followButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    // Connected to clicked and not to toggled, because setChecked emits only the latter:
    // uncheckFollow can then clear the button without reporting a choice of the user.
    connect(followButton_, &QAbstractButton::clicked, this,
            &VLTimelineChannelContainer::userChangedScrollToFollowPlaybackPosition);

    globalLane_ = new VLTimeSignatureSequenceEdit(this);
    globalLane_->setMargins(5, globalLane_->topMargin(), 6, 0);
    ruler_ = new VLTimelineRuler(this);
    ruler_->setMargins(5, ruler_->topMargin(), 6, ruler_->bottomMargin());
    // The casts give the braced list one element type, so that two different classes can go
    // through the same loop.
    for (VLTimelineEditWidget* lane :
         {static_cast<VLTimelineEditWidget*>(globalLane_), static_cast<VLTimelineEditWidget*>(ruler_)}) {
        lane->setVisibleRange(0.0, kInitialSpan);
        lane->setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
        lane->setSelectionStartTime(0.0);
        lane->setSelectionEndTime(0.0);
        lane->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
        lane->setFocusProxy(this);
    }
    ruler_->setPlaybackTime(0.0);
    ruler_->setPlaybackCursorShown(true);
    ruler_->setSnappingOn(true);
    ruler_->setLoopEditable(true);

    // One column, with a panel as the cell widget of each row. The table is the sole store of the
    // panels: their number is its row count and their order is its row order.
    table_ = new QTableWidget(0, 1, this);
    table_->setMinimumSize(100, 1);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setAutoScroll(false);
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->verticalHeader()->hide();
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setMouseTracking(true);
    table_->viewport()->setMouseTracking(true);
    table_->setStyleSheet(QStringLiteral("gridline-color: ") +
                          appearanceColoursForWidget(this)->colour("SchematicGrid").name() +
                          QStringLiteral(";"));
    QSizePolicy tablePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    tablePolicy.setHorizontalStretch(255);
    table_->setSizePolicy(tablePolicy);
    table_->setFocusProxy(this);
    table_->viewport()->installEventFilter(this);
    table_->verticalScrollBar()->installEventFilter(this);

    leftHeader_ = new QWidget(this);
    auto* followBox = new QHBoxLayout(leftHeader_);
    followBox->setContentsMargins(0, 0, 0, 0);
    followBox->addStretch();
    followBox->addWidget(followButton_);
    leftHeader_->setFixedWidth(17);
    // The filter passes a new width of this header on to the panels, so that their own headers
    // stay as wide as the label column above them.
    leftHeader_->installEventFilter(this);
    bottomHeader_ = new QWidget(this);
    bottomHeader_->setFixedWidth(17);
    // Takes up as much width beside the top lanes as the table loses to its vertical scroll bar.
    // The minimum is 0 while that bar is hidden and the bar's width while it shows; see
    // eventFilter.
    laneFiller_ = new QWidget(this);
    laneFiller_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    laneFiller_->setMinimumWidth(0);
    scrollBarFiller_ = new QWidget(this);
    scrollBarFiller_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);

    scrollBar_ = new VLZoomingScrollBar(this);
    scrollBar_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    scrollBar_->setRange(0.0, kShortestExtent);
    scrollBar_->setVisibleRange(kInitialSpan);
    scrollBar_->setMinimumVisibleRange(2.0);
    scrollBar_->setValue(0.0);
    scrollBar_->setFocusProxy(this);

    // The drop indicator and the drag picture are children of the table's viewport, so mouse
    // points and row positions in viewport coordinates can be used for them without mapping.
    dropIndicator_ = new QWidget(table_->viewport());
    dropIndicator_->setAutoFillBackground(true);
    QPalette indicatorPalette = dropIndicator_->palette();
    indicatorPalette.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    dropIndicator_->setPalette(indicatorPalette);
    dropIndicator_->hide();
    dragLabel_ = new QLabel(table_->viewport());
    dragLabel_->hide();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* lanes = new QVBoxLayout;
    lanes->setSpacing(0);
    lanes->addWidget(globalLane_);
    lanes->addWidget(ruler_);
    auto* topRight = new QHBoxLayout;
    topRight->setSpacing(0);
    topRight->addLayout(lanes);
    topRight->addWidget(laneFiller_);
    grid->addWidget(leftHeader_, 0, 0);
    grid->addLayout(topRight, 0, 1);
    // The table spans both columns because each panel brings its own header, which lies below the
    // left header as part of the label column.
    grid->addWidget(table_, 1, 0, 1, 2);
    auto* bottomRight = new QHBoxLayout;
    bottomRight->setSpacing(0);
    bottomRight->addWidget(scrollBar_);
    bottomRight->addWidget(scrollBarFiller_);
    grid->addWidget(bottomHeader_, 2, 0);
    grid->addLayout(bottomRight, 2, 1);

    sink_ = std::make_unique<VLAutomationTimeSignatureTimepointsListNotificationSink>(this, globalLane_);
    // The coordinator works through the adapter and keeps a plain pointer to it, so the adapter is
    // made first and, in the destructor, released last.
    adapter_ = std::make_unique<VLTimelineMultipleChannelSelectionAdapter>(this);
    coordinator_ = std::make_unique<VLTimelineMultipleChannelSelectionInteractionCoordinator>(adapter_.get());

    connect(globalLane_, &VLTimelineEditWidget::manipulationInitiated, this,
            &VLTimelineChannelContainer::globalChannelEditorManipulationInitiated);
    connect(globalLane_, &VLTimelineEditWidget::manipulationUpdated, this,
            &VLTimelineChannelContainer::globalChannelEditorManipulationUpdated);
    connect(globalLane_, &VLTimelineEditWidget::manipulationSuspended, this,
            &VLTimelineChannelContainer::globalChannelEditorManipulationSuspended);
    connect(globalLane_, &VLTimelineEditWidget::manipulationResumed, this,
            &VLTimelineChannelContainer::globalChannelEditorManipulationResumed);
    connect(globalLane_, &VLTimelineEditWidget::manipulationCompleted, this,
            &VLTimelineChannelContainer::globalChannelEditorManipulationCompleted);
    connect(globalLane_, &VLTimelineEditWidget::manipulationCancelled, this,
            &VLTimelineChannelContainer::globalChannelEditorManipulationCancelled);
    connect(globalLane_, &VLTimelineEditWidget::selectionEditInitiated, this,
            &VLTimelineChannelContainer::laneSelectionEditInitiated);
    connect(globalLane_, &VLTimelineEditWidget::selectionEditUpdated, this,
            &VLTimelineChannelContainer::laneSelectionEditUpdated);
    connect(globalLane_, &VLTimelineEditWidget::selectionEditCompleted, this,
            &VLTimelineChannelContainer::laneSelectionEditEnded);
    connect(globalLane_, &VLTimelineEditWidget::selectionEditCancelled, this,
            &VLTimelineChannelContainer::laneSelectionEditEnded);

    connect(ruler_, &VLTimelineEditWidget::manipulationInitiated, this,
            &VLTimelineChannelContainer::rulerManipulationInitiated);
    connect(ruler_, &VLTimelineEditWidget::manipulationCompleted, this,
            &VLTimelineChannelContainer::rulerManipulationCompleted);
    connect(ruler_, &VLTimelineEditWidget::selectionEditInitiated, this,
            &VLTimelineChannelContainer::rulerSelectionEditInitiated);
    connect(ruler_, &VLTimelineEditWidget::selectionEditUpdated, this,
            &VLTimelineChannelContainer::rulerSelectionEditUpdated);
    connect(ruler_, &VLTimelineEditWidget::selectionEditCompleted, this,
            &VLTimelineChannelContainer::rulerSelectionEditEnded);
    connect(ruler_, &VLTimelineEditWidget::selectionEditCancelled, this,
            &VLTimelineChannelContainer::rulerSelectionEditEnded);
    connect(ruler_, &VLTimelineRuler::userChangedPlaybackTime, this,
            &VLTimelineChannelContainer::rulerUserChangedPlaybackTime);
    connect(ruler_, &VLTimelineRuler::userChangedLoop, this, &VLTimelineChannelContainer::userChangedLoop);
    connect(ruler_, &VLTimelineRuler::userChangedActiveTimeRange, this,
            &VLTimelineChannelContainer::rulerUserChangedActiveTimeRange);

    connect(scrollBar_, &VLZoomingScrollBar::widgetPressed, this,
            &VLTimelineChannelContainer::horizontalScrollBarPressed);
    connect(scrollBar_, &VLZoomingScrollBar::widgetReleased, this,
            &VLTimelineChannelContainer::horizontalScrollBarReleased);
    connect(scrollBar_, &VLZoomingScrollBar::scrolled, this,
            &VLTimelineChannelContainer::horizontalScrollBarScrolled);
    connect(scrollBar_, &VLZoomingScrollBar::zoomIn, this,
            &VLTimelineChannelContainer::horizontalScrollBarZoomIn);
    connect(scrollBar_, &VLZoomingScrollBar::zoomOut, this,
            &VLTimelineChannelContainer::horizontalScrollBarZoomOut);

    gridShown_ = false;
    setGridVisible(true);
    playbackCursorShown_ = true;
    // The lanes start without a cursor while the ruler keeps the one switched on above, because
    // the ruler is not among the lanes that forEachLane visits.
    hidePlaybackCursor();
    updateScrollSteps();
}

VLTimelineChannelContainer::~VLTimelineChannelContainer()
{
    // The timers and helpers go first, while the child widgets they refer to still exist:
    // QWidget's destructor deletes the children only after this body has run. Resetting the sink
    // also takes its listeners off the time-signature list.
    stopAutoScroll();
    stopCaretBlinking();
    sink_.reset();
    coordinator_.reset();
    adapter_.reset();
    // The panels go with the table; their lanes must not call back.
    for (int i = 0; i < countChannelPanels(); ++i)
        if (VLTimelineChannelPanel* panel = channelPanel(i))
            disconnect(panel->editWidget(), nullptr, this, nullptr);
}

// ---- Lanes

void VLTimelineChannelContainer::forEachLane(const std::function<void(VLTimelineEditWidget*)>& f) const
{
    // Visits the global lane and then the panels from top to bottom, but not the ruler, so callers
    // that want the ruler too handle it separately. A row whose panel has been taken out yields
    // null here, and f must not add or remove rows during the walk.
    f(static_cast<VLTimelineEditWidget*>(globalLane_));
    for (int i = 0; i < countChannelPanels(); ++i)
        f(channelPanel(i)->editWidget());
}

int VLTimelineChannelContainer::countChannelPanels() const
{
    return table_->rowCount();
}

VLTimelineChannelPanel* VLTimelineChannelContainer::channelPanel(int index) const
{
    // An empty cell gives null. The cast is unchecked, so nothing but a VLTimelineChannelPanel may
    // ever be set as a cell widget of this table.
    return static_cast<VLTimelineChannelPanel*>(table_->cellWidget(index, 0));
}

// Each panel stores its own row number, and the mouse code finds a panel's row through it.
// Insertion, removal and moving must therefore renumber before they finish, which is checked here.
void VLTimelineChannelContainer::checkIndices() const
{
    for (int i = 0; i < countChannelPanels(); ++i) {
        const VLTimelineChannelContainer* container = this;
        VL_ASSERT_MSG(container->channelPanel(i)->index() == i, "container->channelPanel(i)->index() == i");
    }
}

VLTimelineChannelPanel* VLTimelineChannelContainer::takePanelOutOfCell(int row)
{
    auto* panel = static_cast<VLTimelineChannelPanel*>(table_->cellWidget(row, 0));
    // The table hides the widget and schedules its deletion: keep it alive,
    // out of the table's hands, before any event is processed.
    table_->removeCellWidget(row, 0);
    QCoreApplication::removePostedEvents(panel, QEvent::DeferredDelete);
    // Without a parent the panel belongs to the caller, who must put it into a cell again or
    // delete it. Changing the parent also hides a widget, which is why putPanelIntoCell calls
    // show.
    panel->setParent(nullptr);
    return panel;
}

// A panel 120 high gets a row of 121 while the table shows its grid, and a row of 120 when it does
// not.
int VLTimelineChannelContainer::rowHeightForPanel(int panelHeight) const
{
    // The table gives a cell widget its row less the grid line. A row any
    // taller resizes the panel to more than its own height, and an
    // automation panel writes its height into the document: a lane would
    // grow by a pixel on every opening, and opening would mark the document.
    return panelHeight + (table_->showGrid() ? 1 : 0);
}

// Hands the panel over to the table. The row gets its height first, because setCellWidget fits the
// panel to the cell at once and would otherwise resize it to the row's previous height. The flag
// is put back to its former value and not to false, so that a call from within moveChannelPanel
// leaves it set.
void VLTimelineChannelContainer::putPanelIntoCell(VLTimelineChannelPanel* panel, int row, int rowHeight)
{
    const bool inserting = insertingPanel_;
    insertingPanel_ = true;
    table_->setRowHeight(row, rowHeight);
    panel->setIndex(row);
    table_->setCellWidget(row, 0, panel);
    panel->show();
    insertingPanel_ = inserting;
}

void VLTimelineChannelContainer::insertChannelPanel(VLTimelineChannelPanel* panel, int index)
{
    const int rows = table_->rowCount();
    // A negative index, or one at or past the end, appends: with 3 rows, both -1 and 7 become 3.
    if (index < 0 || index >= rows)
        index = rows;
    table_->insertRow(index);
    // Starts one row below the new one, whose cell is still empty. With the new row at 1, the
    // panel that used to be 1 is now in row 2 and gets index 2.
    for (int i = index + 1; i < table_->rowCount(); ++i)
        channelPanel(i)->setIndex(i);
    coordinator_->channelInserted(index + 1);

    VLTimelineEditWidget* lane = panel->editWidget();
    // Brings the lane to the state the others already share: the time span from the scroll bar,
    // and the selection, quantizer and signatures from the ruler. The selection has its times set
    // but stays hidden, so a new lane does not join a selection made before it came.
    const double start = scrollBar_->value();
    lane->setMargins(5, lane->topMargin(), 5, lane->bottomMargin());
    lane->setVisibleRange(start, start + scrollBar_->visibleRange());
    lane->setActiveRange(0.0, VL_TIMELINE_MAXIMUM_TIME);
    lane->setSelectionStartTime(ruler_->selectionStartTime());
    lane->setSelectionEndTime(ruler_->selectionEndTime());
    lane->hideSelection();
    lane->setGridShown(gridShown_);
    panel->setHeaderWidth(labelColumnWidth());
    panel->setFocusProxy(this);
    lane->setFocusProxy(this);
    lane->setPalette(palette());
    lane->setQuantizer(ruler_->quantizer());
    lane->setTimeSignatureSequence(ruler_->timeSignatureSequence());
    if (playbackCursorShown_) {
        lane->setPlaybackTime(playbackTime_);
        lane->setPlaybackCursorShown(true);
    }
    lane->updatePlaybackCursorX();

    putPanelIntoCell(panel, index, rowHeightForPanel(panel->height()));

    // A further lane can only push the furthest time outwards, so comparing with this lane is
    // enough and the others need not be searched.
    furthestTimepoint_ = std::max(furthestTimepoint_, lane->furthestTimepoint());
    updateScrollRange();
    // The table sets its scroll range once it has laid the new row out.
    QTimer::singleShot(0, table_,
                       [table = table_, row = QPersistentModelIndex(table_->model()->index(index, 0))]() {
                           // The row may have moved or gone by the time the timer fires. A
                           // persistent index follows a move and turns invalid on removal, where a
                           // plain row number could point at another panel.
                           if (row.isValid())
                               table->scrollTo(row);
                       });

    // Connected last, so that signals the lane sends while it is being set up above do not reach
    // the container.
    connect(lane, &VLTimelineEditWidget::disabled, this,
            &VLTimelineChannelContainer::channelEditWidgetDisabled);
    connect(lane, &VLTimelineEditWidget::manipulationInitiated, this,
            &VLTimelineChannelContainer::channelEditWidgetManipulationInitiated);
    connect(lane, &VLTimelineEditWidget::manipulationUpdated, this,
            &VLTimelineChannelContainer::channelEditWidgetManipulationUpdated);
    connect(lane, &VLTimelineEditWidget::manipulationSuspended, this,
            &VLTimelineChannelContainer::channelEditWidgetManipulationSuspended);
    connect(lane, &VLTimelineEditWidget::manipulationResumed, this,
            &VLTimelineChannelContainer::channelEditWidgetManipulationResumed);
    connect(lane, &VLTimelineEditWidget::manipulationCompleted, this,
            &VLTimelineChannelContainer::channelEditWidgetManipulationCompleted);
    connect(lane, &VLTimelineEditWidget::manipulationCancelled, this,
            &VLTimelineChannelContainer::channelEditWidgetManipulationCancelled);
    connect(lane, &VLTimelineEditWidget::selectionEditInitiated, this,
            &VLTimelineChannelContainer::laneSelectionEditInitiated);
    connect(lane, &VLTimelineEditWidget::selectionEditUpdated, this,
            &VLTimelineChannelContainer::laneSelectionEditUpdated);
    connect(lane, &VLTimelineEditWidget::selectionEditCompleted, this,
            &VLTimelineChannelContainer::laneSelectionEditEnded);
    connect(lane, &VLTimelineEditWidget::selectionEditCancelled, this,
            &VLTimelineChannelContainer::laneSelectionEditEnded);
    connect(panel, &VLTimelineChannelPanel::furthestTimepointMayHaveChanged, this,
            &VLTimelineChannelContainer::recalculateFurthestTimepoint);
    checkIndices();
}

// Takes a panel out and deletes it. What is needed from the panel is read and its drags are ended
// before the row goes, since afterwards the pointers to it would dangle. While removingPanel_ is
// set, mouse moves over the table are swallowed, because rows and panel indices do not agree in
// between.
void VLTimelineChannelContainer::removeChannelPanel(int index)
{
    VL_ASSERT_MSG(index < countChannelPanels(), "index < countChannelPanels()");
    removingPanel_ = true;
    VLTimelineChannelPanel* panel = takePanelOutOfCell(index);
    const double furthest = panel->editWidget()->furthestTimepoint();
    // A selection drag over the lanes goes on over those that stay; the
    // lane being dragged in takes its drag with it, and nothing would end it.
    const bool selectionEditLost =
        coordinator_->timeState() != VLTimelineMultipleChannelSelectionInteractionCoordinator::stmsIdle &&
        !coordinator_->channelRemoved(index + 1);
    // The lane being dragged will send no end signal once it is deleted, so its manipulation is
    // wound up here; auto-scroll would otherwise keep a pointer to it.
    if (autoScrollTarget_ == panel->editWidget()) {
        ruler_->setManipulationTimeVisible(false);
        endUserManipulation();
    }
    if (draggedPanel_ == panel || dropTarget_ == panel) {
        draggedPanel_ = nullptr;
        dropTarget_ = nullptr;
        panelDragMode_ = NoPanelDrag;
    }
    table_->removeRow(index);
    delete panel;
    for (int i = index; i < countChannelPanels(); ++i)
        channelPanel(i)->setIndex(i);
    // Only a lane that reached the furthest time can bring it down. With the furthest at 5000,
    // removing a lane that ends at 3000 changes nothing, while removing one that ends at 5000
    // calls for a new search.
    if (!(furthest < furthestTimepoint_))
        recalculateFurthestTimepoint();
    removingPanel_ = false;
    checkIndices();
    if (selectionEditLost) {
        if (ruler_->selectionStartTime() == ruler_->selectionEndTime())
            startCaretBlinking();
        // Later, as at the end of a drag: the panel is removed while the
        // document changes its lanes.
        QMetaObject::invokeMethod(this, &VLTimelineChannelContainer::selectionChanged, Qt::QueuedConnection);
    }
}

// Moves a panel by shifting those in between one row towards the gap. From 1 to 3, the panel of
// row 2 goes to row 1, that of row 3 to row 2, and the moved one ends in row 3. From 3 to 1 the
// step is -1 and the others go down instead. Equal indices do nothing.
void VLTimelineChannelContainer::moveChannelPanel(int fromIndex, int toIndex)
{
    VL_ASSERT_MSG(fromIndex < countChannelPanels(), "fromIndex < countChannelPanels()");
    VL_ASSERT_MSG(toIndex < countChannelPanels(), "toIndex < countChannelPanels()");
    if (fromIndex == toIndex)
        return;
    // Cells are empty while the panels change places; with updates off, none of these states is
    // painted.
    table_->setUpdatesEnabled(false);
    const bool inserting = insertingPanel_;
    insertingPanel_ = true;
    // Rows keep their panels' heights: a panel in its cell is the row less
    // the grid line, so its own height would grow the row on every move.
    const int movedHeight = table_->rowHeight(fromIndex);
    VLTimelineChannelPanel* moved = takePanelOutOfCell(fromIndex);
    const int step = toIndex > fromIndex ? 1 : -1;
    for (int row = fromIndex; row != toIndex; row += step) {
        // Read before the panel is taken and put, while row + step still has its own height;
        // putPanelIntoCell changes only the row it fills.
        const int height = table_->rowHeight(row + step);
        VLTimelineChannelPanel* shifted = takePanelOutOfCell(row + step);
        putPanelIntoCell(shifted, row, height);
    }
    putPanelIntoCell(moved, toIndex, movedHeight);
    insertingPanel_ = inserting;
    table_->setUpdatesEnabled(true);
    coordinator_->channelMoved(fromIndex + 1, toIndex + 1);
    checkIndices();
}

// ---- What every lane shares

void VLTimelineChannelContainer::setTimeSignatures(TimeSignatureTimepoints* timepoints,
                                                   VLExtendedBreakpointsServices* services)
{
    // The old list must still be alive here, since its listeners are taken off it. A null list is
    // allowed: it is passed on to the lanes and the sink simply stays detached.
    if (sink_->isAttached())
        sink_->detach();
    globalLane_->setExtendedBreakpointsServices(services);
    globalLane_->setTimepoints(timepoints);
    globalLane_->setTimeSignatureSequence(timepoints);
    ruler_->setTimeSignatureSequence(timepoints);
    for (int i = 0; i < countChannelPanels(); ++i)
        channelPanel(i)->editWidget()->setTimeSignatureSequence(timepoints);
    if (timepoints != nullptr)
        sink_->attach(timepoints);
    repaintLanes();
    // Updated separately because repaintLanes skips the lanes while the grid is hidden, yet the
    // global lane draws the changes of signature themselves.
    globalLane_->update();
}

void VLTimelineChannelContainer::setQuantizer(VLTimelineQuantizer* quantizer)
{
    // The ruler gets the quantizer as well, not least because insertChannelPanel copies it from
    // there into later panels.
    ruler_->setQuantizer(quantizer);
    forEachLane([quantizer](VLTimelineEditWidget* lane) { lane->setQuantizer(quantizer); });
}

void VLTimelineChannelContainer::setActiveTimeRange(double start, double end)
{
    auto apply = [start, end](VLTimelineEditWidget* lane) {
        lane->setActiveRange(start, end);
        lane->update();
    };
    forEachLane(apply);
    apply(ruler_);
}

void VLTimelineChannelContainer::setGridVisible(bool visible)
{
    gridShown_ = visible;
    auto apply = [visible](VLTimelineEditWidget* lane) {
        // Compares with each lane's own state and not with gridShown_, so a lane that is out of
        // step is put right and one that already agrees is not repainted.
        if (lane->isGridShown() != visible) {
            lane->setGridShown(visible);
            lane->update();
        }
    };
    apply(ruler_);
    forEachLane(apply);
}

// Gives the lanes the time stored last, which may have changed while their cursor was hidden. Time
// and x position are set before the cursor is switched on, so that the column repainted at the end
// is the current one.
void VLTimelineChannelContainer::showPlaybackCursor()
{
    playbackCursorShown_ = true;
    forEachLane([this](VLTimelineEditWidget* lane) {
        lane->setPlaybackTime(playbackTime_);
        lane->updatePlaybackCursorX();
        lane->setPlaybackCursorShown(true);
        lane->updatePlaybackCursorColumn();
    });
}

void VLTimelineChannelContainer::hidePlaybackCursor()
{
    playbackCursorShown_ = false;
    forEachLane([](VLTimelineEditWidget* lane) {
        lane->setPlaybackCursorShown(false);
        lane->updatePlaybackCursorColumn();
    });
}

// Sets the selection from code: the ruler, then the lanes, then the caret, which blinks only for
// an empty range such as 480 to 480. An unchanged range returns early and leaves the blinking
// alone. No selectionChanged is emitted, unlike at the end of a drag.
void VLTimelineChannelContainer::setSelectionTimeRange(double start, double end)
{
    if (ruler_->selectionStartTime() == start && ruler_->selectionEndTime() == end)
        return;
    ruler_->setSelectionStartTime(start);
    ruler_->setSelectionEndTime(end);
    ruler_->update();
    setLanesSelectionTimeRange(start, end);
    if (start != end)
        stopCaretBlinking();
    else
        startCaretBlinking();
}

void VLTimelineChannelContainer::setLanesSelectionTimeRange(double start, double end)
{
    forEachLane([start, end](VLTimelineEditWidget* lane) {
        lane->setSelectionStartTime(start);
        lane->setSelectionEndTime(end);
        lane->update();
    });
}

void VLTimelineChannelContainer::setLabelColumnWidth(int width)
{
    // A layout can report a negative spacing when none is set, hence the lower bound of 0. The
    // header is narrower than the label column by this gap: a width of 150 with a spacing of 4
    // makes it 146, and labelColumnWidth adds the 4 back.
    const int spacing = std::max(0, static_cast<QGridLayout*>(layout())->horizontalSpacing());
    leftHeader_->setFixedWidth(width - spacing);
    bottomHeader_->setFixedWidth(width - spacing);
    for (int i = 0; i < countChannelPanels(); ++i)
        channelPanel(i)->setHeaderWidth(labelColumnWidth());
}

int VLTimelineChannelContainer::labelColumnWidth() const
{
    const int spacing = std::max(0, static_cast<QGridLayout*>(layout())->horizontalSpacing());
    return leftHeader_->width() + spacing;
}

// Makes the table just as high as its rows. Two panels of 100 and 50 with the grid shown give 101
// + 51 = 152; without panels the height is 0.
void VLTimelineChannelContainer::fitTableHeightToPanels()
{
    int height = 0;
    for (int i = 0; i < countChannelPanels(); ++i)
        height += rowHeightForPanel(channelPanel(i)->height());
    table_->setFixedHeight(height);
}

void VLTimelineChannelContainer::repaintLanes()
{
    ruler_->update();
    // With the grid hidden the lanes are left as they are, so a caller that has changed something
    // else in a lane must update that lane itself.
    if (!gridShown_)
        return;
    forEachLane([](VLTimelineEditWidget* lane) { lane->update(); });
}

int VLTimelineChannelContainer::channelOf(const QObject* lane) const
{
    if (lane == globalLane_)
        return 0;
    for (int i = 0; i < countChannelPanels(); ++i)
        if (channelPanel(i)->editWidget() == lane)
            return i + 1;
    // Not one of the channels, as is the case for the ruler.
    return -1;
}

// Looks at the height of the mouse only, so a drag that leaves the lanes to the left or right
// still finds its channel. The ruler, the space below the last row and anything outside the
// table's viewport give -1.
int VLTimelineChannelContainer::channelIndexAtGlobalPos(const QPoint& position) const
{
    const QPoint inLane = globalLane_->mapFromGlobal(position);
    if (inLane.y() >= 0 && inLane.y() < globalLane_->height())
        return 0;
    const QPoint inViewport = table_->viewport()->mapFromGlobal(position);
    if (inViewport.y() < 0 || inViewport.y() >= table_->viewport()->height())
        return -1;
    const int row = table_->rowAt(inViewport.y());
    return row < 0 ? -1 : row + 1;
}

// ---- Manipulation routing

void VLTimelineChannelContainer::showManipulationTime(double time)
{
    ruler_->setManipulationTime(time);
    ruler_->setManipulationTimeVisible(true);
}

void VLTimelineChannelContainer::uncheckFollow()
{
    // The user's own clicks alone report a change of follow.
    followButton_->setChecked(false);
}

// Following playback is switched off first, so that the view does not run away under the user's
// drag. Each call needs its endUserManipulation, or userManipulating_ stays set and auto-scroll
// goes on.
void VLTimelineChannelContainer::beginUserManipulation(int autoScrollMode, QWidget* target)
{
    uncheckFollow();
    userManipulating_ = true;
    startAutoScroll(autoScrollMode, target);
}

void VLTimelineChannelContainer::endUserManipulation()
{
    stopAutoScroll();
    userManipulating_ = false;
}

void VLTimelineChannelContainer::globalChannelEditorManipulationInitiated(double time)
{
    showManipulationTime(time);
    beginUserManipulation(kHorizontal, globalLane_);
    // During the drag the list changes with the mouse, and reacting to each notification would
    // tell the lane that its items had changed in the middle of its own drag. The updated slot
    // repaints instead.
    sink_->setMuted(true);
    // The verb gathers the whole drag into one undo step. It stays open until the completed or the
    // cancelled slot closes it; without a history the drag works all the same.
    if (globalLaneHistory_ != nullptr)
        globalLaneHistory_->beginVerb("Automation Edit");
}

void VLTimelineChannelContainer::globalChannelEditorManipulationUpdated(double time)
{
    ruler_->setManipulationTime(time);
    repaintLanes();
}

void VLTimelineChannelContainer::globalChannelEditorManipulationSuspended()
{
    // A pause and not an end: the sink stays muted, the verb open and userManipulating_ set, so
    // that the resumed slot only has to bring back the time mark and auto-scroll.
    ruler_->setManipulationTimeVisible(false);
    stopAutoScroll();
    repaintLanes();
}

void VLTimelineChannelContainer::globalChannelEditorManipulationResumed(double time)
{
    showManipulationTime(time);
    startAutoScroll(kHorizontal, globalLane_);
    repaintLanes();
}

void VLTimelineChannelContainer::globalChannelEditorManipulationCompleted()
{
    ruler_->setManipulationTimeVisible(false);
    endUserManipulation();
    recalculateFurthestTimepoint();
    // The verb is closed while the sink is still muted, so notifications sent on closing are not
    // acted on one by one; the repaint at the end covers them.
    if (globalLaneHistory_ != nullptr)
        globalLaneHistory_->endVerb();
    sink_->setMuted(false);
    repaintLanes();
}

void VLTimelineChannelContainer::globalChannelEditorManipulationCancelled()
{
    ruler_->setManipulationTimeVisible(false);
    endUserManipulation();
    recalculateFurthestTimepoint();
    if (globalLaneHistory_ != nullptr)
        globalLaneHistory_->cancelVerb();
    sink_->setMuted(false);
    repaintLanes();
}

VLTimelineChannelPanel* VLTimelineChannelContainer::panelOfSender() const
{
    auto* lane = qobject_cast<QWidget*>(sender());
    // Relies on the panel being the direct parent of its lane. Outside a slot called by a signal
    // sender() is null, and so is the result, which the callers check.
    return lane != nullptr ? qobject_cast<VLTimelineChannelPanel*>(lane->parentWidget()) : nullptr;
}

void VLTimelineChannelContainer::channelEditWidgetManipulationInitiated(double time)
{
    // The container does its shared part first, the time mark and auto-scroll, and then hands the
    // event to the panel that owns the lane. The other slots for panel lanes keep to the same
    // order.
    showManipulationTime(time);
    VLTimelineChannelPanel* panel = panelOfSender();
    beginUserManipulation(kHorizontal, panel != nullptr ? panel->editWidget() : nullptr);
    if (panel != nullptr)
        panel->manipulationInitiated(time);
}

void VLTimelineChannelContainer::channelEditWidgetManipulationUpdated(double time)
{
    ruler_->setManipulationTime(time);
    if (VLTimelineChannelPanel* panel = panelOfSender())
        panel->manipulationUpdated(time);
}

void VLTimelineChannelContainer::channelEditWidgetManipulationSuspended()
{
    ruler_->setManipulationTimeVisible(false);
    stopAutoScroll();
    if (VLTimelineChannelPanel* panel = panelOfSender())
        panel->manipulationSuspended();
}

void VLTimelineChannelContainer::channelEditWidgetManipulationResumed(double time)
{
    showManipulationTime(time);
    VLTimelineChannelPanel* panel = panelOfSender();
    if (panel != nullptr) {
        startAutoScroll(kHorizontal, panel->editWidget());
        panel->manipulationResumed(time);
    }
}

void VLTimelineChannelContainer::channelEditWidgetManipulationCompleted()
{
    ruler_->setManipulationTimeVisible(false);
    endUserManipulation();
    recalculateFurthestTimepoint();
    if (VLTimelineChannelPanel* panel = panelOfSender())
        panel->manipulationCompleted();
}

void VLTimelineChannelContainer::channelEditWidgetManipulationCancelled()
{
    ruler_->setManipulationTimeVisible(false);
    endUserManipulation();
    recalculateFurthestTimepoint();
    if (VLTimelineChannelPanel* panel = panelOfSender())
        panel->manipulationCancelled();
}

void VLTimelineChannelContainer::channelEditWidgetDisabled()
{
    auto* lane = qobject_cast<VLTimelineEditWidget*>(sender());
    // Reports a change only if the lane was part of the visible selection; disabling any other
    // lane leaves the selection as it was.
    if (lane != nullptr && lane->isSelectionShown()) {
        lane->hideSelection();
        emit selectionChanged();
    }
}

void VLTimelineChannelContainer::rulerManipulationInitiated(double)
{
    beginUserManipulation(kHorizontal, ruler_);
}

void VLTimelineChannelContainer::rulerManipulationCompleted()
{
    endUserManipulation();
    if (ruler_->isLoopEnabled())
        recalculateFurthestTimepoint();
}

void VLTimelineChannelContainer::rulerUserChangedPlaybackTime(double time)
{
    // Stored even while the lanes show no cursor, since showPlaybackCursor and later insertions
    // read the time from here.
    playbackTime_ = time;
    if (playbackCursorShown_)
        forEachLane([time](VLTimelineEditWidget* lane) {
            lane->setPlaybackTime(time);
            lane->refreshPlaybackCursor();
        });
    emit userChangedPlaybackTime(time);
}

void VLTimelineChannelContainer::rulerUserChangedActiveTimeRange(double start, double end)
{
    setActiveTimeRange(start, end);
    emit userChangedActiveTimeRange(start, end);
}

// ---- Selection routing

void VLTimelineChannelContainer::laneSelectionEditInitiated(Qt::KeyboardModifiers modifiers, QPoint)
{
    auto* lane = qobject_cast<VLTimelineEditWidget*>(sender());
    if (lane == nullptr)
        return;
    stopCaretBlinking();
    beginUserManipulation(kHorizontal | kVertical, lane);
    // From here on the coordinator decides which lanes take part. The dragged lane supplies the
    // times and its channel number as the starting point.
    coordinator_->beginSelectionEdit(modifiers, lane->selectionStartTime(), lane->selectionEndTime(),
                                     channelOf(lane));
}

void VLTimelineChannelContainer::laneSelectionEditUpdated(Qt::KeyboardModifiers, QPoint position)
{
    auto* lane = qobject_cast<VLTimelineEditWidget*>(sender());
    // An update can arrive when the coordinator has no edit running, and there is then nothing to
    // extend.
    if (lane == nullptr ||
        coordinator_->timeState() == VLTimelineMultipleChannelSelectionInteractionCoordinator::stmsIdle)
        return;
    // The position comes in the coordinates of the dragged lane, although the mouse may be over
    // another one. Going through global coordinates finds the channel below it, or -1 if there is
    // none.
    coordinator_->updateSelectionEdit(lane->selectionStartTime(), lane->selectionEndTime(),
                                      channelIndexAtGlobalPos(lane->mapToGlobal(position)));
}

void VLTimelineChannelContainer::laneSelectionEditEnded()
{
    // Serves both completion and cancelling. The edit may already be over in the coordinator, so
    // it is ended only if one is running; auto-scroll and the caret are dealt with in either case.
    if (coordinator_->timeState() != VLTimelineMultipleChannelSelectionInteractionCoordinator::stmsIdle)
        coordinator_->endSelectionEdit();
    endUserManipulation();
    updateScrollRange();
    if (ruler_->selectionStartTime() == ruler_->selectionEndTime())
        startCaretBlinking();
    emit selectionChanged();
}

void VLTimelineChannelContainer::rulerSelectionEditInitiated(Qt::KeyboardModifiers modifiers, QPoint)
{
    beginUserManipulation(kHorizontal, ruler_);
    stopCaretBlinking();
    bool anyShown = false;
    forEachLane([&anyShown](VLTimelineEditWidget* lane) { anyShown = anyShown || lane->isSelectionShown(); });
    const double start = ruler_->selectionStartTime();
    const double end = ruler_->selectionEndTime();
    // With Shift, and if some lane shows a selection, only the times change: a selection shown on
    // channels 0 and 2 stays on those two. Otherwise the new range is shown on each enabled lane,
    // so a drag in the ruler selects across the channels.
    if ((modifiers & Qt::ShiftModifier) != 0 && anyShown) {
        setLanesSelectionTimeRange(start, end);
    } else {
        forEachLane([start, end](VLTimelineEditWidget* lane) {
            if (lane->isEnabled())
                lane->showSelection(start, end);
        });
    }
}

void VLTimelineChannelContainer::rulerSelectionEditUpdated(Qt::KeyboardModifiers, QPoint)
{
    setLanesSelectionTimeRange(ruler_->selectionStartTime(), ruler_->selectionEndTime());
}

void VLTimelineChannelContainer::rulerSelectionEditEnded()
{
    emit selectionChanged();
    if (ruler_->selectionStartTime() == ruler_->selectionEndTime())
        startCaretBlinking();
    endUserManipulation();
    updateScrollRange();
}

// ---- Panels by mouse

VLTimelineChannelPanel* VLTimelineChannelContainer::panelAt(const QPoint& viewportPoint) const
{
    const int row = table_->rowAt(viewportPoint.y());
    return row < 0 ? nullptr : channelPanel(row);
}

VLTimelineChannelPanel* VLTimelineChannelContainer::resizeHandleAt(const QPoint& viewportPoint) const
{
    // Panels are resized by their lower edge within the label column only; to the right of it the
    // mouse belongs to the lanes.
    if (viewportPoint.x() >= labelColumnWidth())
        return nullptr;
    const int row = table_->rowAt(viewportPoint.y());
    if (row < 0)
        return nullptr;
    const int top = table_->rowViewportPosition(row);
    const int bottom = top + table_->rowHeight(row);
    // The last 4 rows of a panel, or the first 5 of the next, which count
    // for the panel above.
    if (viewportPoint.y() >= bottom - 4)
        return channelPanel(row);
    // For a row from y 100 to 160, the points 156 to 159 hit in the test above and 160 to 164
    // here, which makes a band of 9 pixels. The top of row 0 has no panel above it and gives no
    // handle.
    if (row > 0 && viewportPoint.y() < top + 5)
        return channelPanel(row - 1);
    return nullptr;
}

// Runs the two mouse drags on the table, resizing a panel and moving it. A press chooses the mode,
// moves act on it and the release ends it. True means that the event is used up and the table does
// not see it.
bool VLTimelineChannelContainer::viewportMouseEvent(QMouseEvent* event)
{
    QWidget* viewport = table_->viewport();
    const QPoint p = event->position().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (event->button() != Qt::LeftButton)
            return false;
        if (VLTimelineChannelPanel* panel = resizeHandleAt(p)) {
            if (panel->isHeightResizable()) {
                panelDragMode_ = ResizingPanel;
                draggedPanel_ = panel;
                viewport->setCursor(Qt::SplitVCursor);
                startAutoScroll(kVertical, viewport);
            }
            // Swallowed even if the panel cannot be resized, so that a press on its edge does not
            // start moving the panel instead.
            return true;
        }
        viewport->unsetCursor();
        VLTimelineChannelPanel* panel = panelAt(p);
        if (panel != nullptr && p.x() < labelColumnWidth() && panelReorderingAllowed_) {
            panelDragMode_ = MovingPanel;
            draggedPanel_ = panel;
            // The panel starts as its own target, so a click without a move ends in the release
            // branch without reordering anything.
            dropTarget_ = panel;
            const int top = table_->rowViewportPosition(panel->index());
            dropIndicator_->setGeometry(0, top, viewport->width(), 3);
            dropIndicator_->show();
            dropIndicator_->raise();
            // A picture of the panel at about half opacity follows the mouse, while the panel
            // itself stays in its cell until the release.
            QPixmap picture = panel->grab();
            QPixmap faded(picture.size());
            faded.fill(Qt::transparent);
            {
                QPainter painter(&faded);
                painter.setOpacity(128.0 / 255.0);
                painter.drawPixmap(0, 0, picture);
            }
            dragLabel_->setPixmap(faded);
            dragLabel_->setGeometry(QRect(QPoint(panel->x(), top), picture.size()));
            dragLabel_->show();
            dragLabel_->raise();
            // The distance from the row's top to the mouse, kept during the drag so that the
            // picture does not jump. Pressed at 130 in a row starting at 100 it is 30, and with
            // the mouse at 200 the picture's top is at 170.
            grabY_ = p.y() - top;
            startAutoScroll(kVertical, viewport);
        }
        return true;
    }
    case QEvent::MouseMove: {
        if (removingPanel_)
            return true;
        if (panelDragMode_ == NoPanelDrag) {
            VLTimelineChannelPanel* handle = resizeHandleAt(p);
            if (handle != nullptr && handle->isHeightResizable())
                viewport->setCursor(Qt::SplitVCursor);
            else
                viewport->unsetCursor();
            // Without a drag the move only sets the cursor and goes on to the table.
            return false;
        }
        if (panelDragMode_ == ResizingPanel && draggedPanel_ != nullptr) {
            const int y = p.y() - table_->rowViewportPosition(draggedPanel_->index());
            // Heights go in steps of 10 and no lower than 51: y 49 and 50 give 51, y 87 gives 80 +
            // 1 = 81. The added pixel is for the grid line, so with the grid shown the panel
            // itself is 80 high. A mouse above the row gives a negative y and also ends at 51.
            const int h = y / 10 < 5 ? 51 : (y / 10) * 10 + 1;
            if ((event->modifiers() & Qt::ShiftModifier) != 0) {
                for (int i = 0; i < countChannelPanels(); ++i)
                    if (channelPanel(i)->isHeightResizable())
                        table_->setRowHeight(i, h);
            } else {
                table_->setRowHeight(draggedPanel_->index(), h);
            }
            return true;
        }
        if (panelDragMode_ == MovingPanel && draggedPanel_ != nullptr) {
            VLTimelineChannelPanel* target = nullptr;
            const int rows = countChannelPanels();
            if (rows > 0) {
                // Above the first row the target is the first panel, and from the top of the last
                // row downwards it is the last one, so a drag past either end still has a place to
                // drop. An empty table leaves no target and hides both markers.
                if (p.y() < table_->rowViewportPosition(0))
                    target = channelPanel(0);
                else if (p.y() >= table_->rowViewportPosition(rows - 1))
                    target = channelPanel(rows - 1);
                else
                    target = panelAt(p);
            }
            dropTarget_ = target;
            if (target != nullptr) {
                dropIndicator_->setGeometry(0, table_->rowViewportPosition(target->index()),
                                            viewport->width(), 3);
                dropIndicator_->show();
                dragLabel_->move(draggedPanel_->x(), p.y() - grabY_);
                dragLabel_->show();
            } else {
                dropIndicator_->hide();
                dragLabel_->hide();
            }
            return true;
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (event->button() != Qt::LeftButton)
            return false;
        if (panelDragMode_ == ResizingPanel) {
            stopAutoScroll();
            panelDragMode_ = NoPanelDrag;
            draggedPanel_ = nullptr;
            viewport->unsetCursor();
        } else if (panelDragMode_ == MovingPanel) {
            dropIndicator_->hide();
            dragLabel_->hide();
            if (draggedPanel_ != nullptr && dropTarget_ != nullptr && dropTarget_ != draggedPanel_) {
                // Both indices are read before the move, which renumbers the panels. Dropping
                // panel 0 on panel 2 gives from 0 and to 2: it takes row 2, and the former 1 and 2
                // move up. The signal goes out once the rows are in their new order.
                const int from = draggedPanel_->index();
                const int to = dropTarget_->index();
                moveChannelPanel(from, to);
                emit channelPanelReordered(from, to);
            }
            stopAutoScroll();
            panelDragMode_ = NoPanelDrag;
            draggedPanel_ = nullptr;
            dropTarget_ = nullptr;
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // Kept from the table, where a double click by default opens an editor for the cell.
        return true;
    default:
        return false;
    }
}

bool VLTimelineChannelContainer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return viewportMouseEvent(static_cast<QMouseEvent*>(event));
        default:
            break;
        }
    } else if (watched == table_->verticalScrollBar()) {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            // Keep the time scale: the lanes lose or regain the scroll bar's
            // width, and the span shrinks or grows with them.
            const int b = rulerInnerWidth() + laneFiller_->minimumWidth();
            const int f = table_->verticalScrollBar()->width();
            // Keeps b - f above zero, as it is a divisor on hiding and would give an empty or
            // negative span on showing, and skips a bar that has no width yet.
            if (b > f && f > 0) {
                const double span = scrollBar_->visibleRange();
                if (event->type() == QEvent::Show) {
                    scrollBar_->setVisibleRange(span * (b - f) / b);
                    laneFiller_->setMinimumWidth(f);
                } else {
                    scrollBar_->setVisibleRange(span * b / (b - f));
                    laneFiller_->setMinimumWidth(0);
                }
            }
            scrollBarFiller_->setMinimumSize(f, f > 0 ? 1 : 0);
            scrollBar_->update();
            // Left to the event loop, because the changed minimum widths reach the lanes only when
            // the layout is done again.
            QTimer::singleShot(
                0, this, &VLTimelineChannelContainer::updateRulerAndPanelsVisibleTimeRangeFromHScrollBar);
        }
    } else if (watched == leftHeader_ && event->type() == QEvent::Resize) {
        for (int i = 0; i < countChannelPanels(); ++i)
            channelPanel(i)->setHeaderWidth(labelColumnWidth());
    }
    // Events of the scroll bar and the left header are only observed and still take their normal
    // course.
    return QWidget::eventFilter(watched, event);
}

// ---- Keys

void VLTimelineChannelContainer::keyPressEvent(QKeyEvent* event)
{
    // During a lane's drag the focus is on the container, so the keys are passed on to the
    // auto-scroll target. When a panel is being resized or moved the target is the table's
    // viewport, the cast gives null and the key is handled as usual. Ignoring the event lets it
    // travel on to the parent as well.
    if (auto* lane = qobject_cast<VLTimelineEditWidget*>(autoScrollTarget_)) {
        lane->keyPressed(event);
        event->ignore();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VLTimelineChannelContainer::keyReleaseEvent(QKeyEvent* event)
{
    if (auto* lane = qobject_cast<VLTimelineEditWidget*>(autoScrollTarget_)) {
        lane->keyReleased(event);
        event->ignore();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

bool VLTimelineChannelContainer::event(QEvent* event)
{
    // Alt inverts snapping during a drag: it must not open the menu bar.
    if (event->type() == QEvent::ShortcutOverride && qobject_cast<VLTimelineEditWidget*>(autoScrollTarget_) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
        // Accepting the override makes Qt deliver Alt as an ordinary key press, which
        // keyPressEvent then forwards to the lane.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::LayoutDirectionChange ||
        event->type() == QEvent::StyleChange)
        updateScrollBarCorner();
    return QWidget::event(event);
}

void VLTimelineChannelContainer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The icon and the grid line colour were worked out once from the theme and do not follow
        // a new palette by themselves.
        followButton_->setIcon(themedIcon(":/images/scroll_with_playback.png"));
        table_->setStyleSheet(QStringLiteral("gridline-color: ") +
                              appearanceColoursForWidget(this)->colour("SchematicGrid").name() +
                              QStringLiteral(";"));
        // insertChannelPanel gave these lanes a palette of their own, so the new one has to be
        // handed to them again.
        for (int i = 0; i < countChannelPanels(); ++i)
            channelPanel(i)->editWidget()->setPalette(palette());
    }
}

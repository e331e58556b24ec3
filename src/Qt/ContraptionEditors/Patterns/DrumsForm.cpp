/*
 * Shows trigger lists as timeline lanes that edit the core's working copy directly. A mouse edit
 * changes a list in place and userEditedSequence() then asks the core to write the copy back; a
 * reframe adopts the latest value, shifts the lists and writes them itself. Because the lanes hold
 * raw pointers into the copy, they must be pointed at the new lists whenever the core replaces it,
 * which refreshLanes() does. Panel index i belongs to pattern channel i + 1.
 */
#include "Qt/ContraptionEditors/Patterns/DrumsForm.h"

#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/Pattern.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/ContraptionEditors/Patterns/PatternMatrixEdits.h"
#include "Qt/ContraptionEditors/Patterns/VLDrumsChannelBreakpointEdit.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>

namespace {

constexpr int kLabelColumn = 150;

// Yields null for a channel that is absent or not of type "tr". Lanes are then given a null list,
// and reframe() skips the channel.
TriggerTimepoints* drumList(Pattern& pattern, int channel)
{
    return channel < pattern.channelCount() && pattern.channelHasType(channel, "tr")
               ? pattern.triggerTimepoints(channel)
               : nullptr;
}

} // namespace

DrumsForm::DrumsForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_DrumsForm>(parent, view), core_(*this)
{
    // Replaces the core's default, which refreshes matrix lanes, before anything can trigger a
    // refresh. Without it the drum lanes would keep pointers into a copy the core has given up.
    core_.refreshLanes = [this] { refreshLanes(); };
    core_.setUpTimeline(timelineChannelContainer, SLOT(userEditedSequence()),
                        SLOT(userChangedActiveTimeRange(double, double)),
                        SLOT(timelineSnapResolutionComboBoxItemActivated(int)), kLabelColumn,
                        QStringLiteral("Snap to:"), true);
    createReframeButtons();
    createDrumsLanes();
    timelineChannelContainer->fitTableHeightToPanels();
    core_.applyResolution(core_.pattern().matrixResolution());
    resize(0, 0);
    core_.listenToRhythmicUnitPool();
}

// The destructor body runs before core_ is destroyed, while the lanes, as child widgets, are
// deleted later by the QWidget base. Clearing the pointers here keeps them from dangling in
// between.
DrumsForm::~DrumsForm()
{
    // The lanes point into the working copy, which goes with the core.
    for (int i = 0; i < kDrumCount; ++i)
        if (DrumsTimelineChannelPanel* panel = drumPanel(i))
            panel->lane()->setTimepoints(nullptr);
}

void DrumsForm::createReframeButtons()
{
    reframeLeftButton_ = new VLToolButton(this);
    reframeLeftButton_->setText(QStringLiteral("<"));
    reframeLeftButton_->setToolTip(QStringLiteral("Reframe Left"));
    reframeLeftButton_->setMaximumSize(16, 16);
    reframeRightButton_ = new VLToolButton(this);
    reframeRightButton_->setText(QStringLiteral(">"));
    reframeRightButton_->setToolTip(QStringLiteral("Reframe Right"));
    reframeRightButton_->setMaximumSize(16, 16);
    connect(reframeLeftButton_, &QAbstractButton::clicked, this, &DrumsForm::reframeLeft);
    connect(reframeRightButton_, &QAbstractButton::clicked, this, &DrumsForm::reframeRight);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(reframeLeftButton_, 2);
    row->addWidget(reframeRightButton_, 2);
    row->addSpacing(2);
    QWidget* cell = timelineChannelContainer->bottomLeftCornerWidget();
    // A widget that already has a layout won't accept another through setLayout(), so the old one
    // goes first.
    delete cell->layout();
    cell->setLayout(row);
}

void DrumsForm::createDrumsLanes()
{
    // Counting starts at 1 because the drums use channels 1 to 8; channel 0 holds the time
    // signatures.
    for (int n = 1; n <= kDrumCount; ++n) {
        auto* panel = new DrumsTimelineChannelPanel(n, drumList(core_.pattern(), n), this);
        panel->lane()->setSelectionAllowed(false);
        timelineChannelContainer->insertChannelPanel(panel, -1);
        VLDrumsChannelBreakpointEdit* lane = panel->lane();
        // Each stage of a drag leads to a write-back, so the property follows the hits while they
        // move, and a cancelled drag writes the restored state too.
        connect(lane, &VLTimelineEditWidget::manipulationInitiated, this, &DrumsForm::userEditedSequence);
        connect(lane, &VLTimelineEditWidget::manipulationUpdated, this, &DrumsForm::userEditedSequence);
        connect(lane, &VLTimelineEditWidget::manipulationSuspended, this, &DrumsForm::userEditedSequence);
        connect(lane, &VLTimelineEditWidget::manipulationResumed, this, &DrumsForm::userEditedSequence);
        connect(lane, &VLTimelineEditWidget::manipulationCompleted, this, &DrumsForm::userEditedSequence);
        connect(lane, &VLTimelineEditWidget::manipulationCancelled, this, &DrumsForm::userEditedSequence);
    }
}

// Null for an index out of range or for a panel of another kind, so callers test the result.
DrumsTimelineChannelPanel* DrumsForm::drumPanel(int index) const
{
    if (index < 0 || index >= timelineChannelContainer->countChannelPanels())
        return nullptr;
    return qobject_cast<DrumsTimelineChannelPanel*>(timelineChannelContainer->channelPanel(index));
}

void DrumsForm::refreshLanes()
{
    timelineChannelContainer->globalLane()->itemsChanged();
    for (int i = 0; i < kDrumCount; ++i)
        if (DrumsTimelineChannelPanel* panel = drumPanel(i))
            panel->lane()->setTimepoints(drumList(core_.pattern(), i + 1));
    // Comes after the lanes have their new lists, since those determine the furthest timepoint.
    timelineChannelContainer->recalculateFurthestTimepoint();
}

void DrumsForm::showEvent(QShowEvent* event)
{
    VLContraptionEditorContentWidget::showEvent(event);
    core_.shown();
}

void DrumsForm::uiUpdated()
{
    core_.uiUpdated();
}

double DrumsForm::reframeStep()
{
    return drumsReframeStep(core_.quantizer()->unit(), core_.pattern().timeSignatures());
}

// Adoption comes before the step is computed, because a refresh may change both the quantizer's
// unit and the time signatures the step depends on. The lists are then shifted within the
// pattern's duration and written back together, as one property change.
void DrumsForm::reframe(bool left)
{
    core_.adoptPropertyValueIfStale();
    const double step = reframeStep();
    for (int n = 1; n <= kDrumCount; ++n)
        if (TriggerTimepoints* list = drumList(core_.pattern(), n))
            reframeTriggers(*list, core_.pattern().duration(), step, left);
    core_.writeBack();
    refreshLanes();
}

void DrumsForm::reframeLeft()
{
    reframe(true);
}

void DrumsForm::reframeRight()
{
    reframe(false);
}

void DrumsForm::userChangedActiveTimeRange(double, double maximum)
{
    core_.activeRangeChanged(maximum);
}

void DrumsForm::userEditedSequence()
{
    // The lane has already changed the list inside the working copy, so what remains is to pass
    // the copy on.
    core_.writeBackIfCurrent();
}

void DrumsForm::timelineSnapResolutionComboBoxItemActivated(int index)
{
    // This form has a single resolution box, so it can be named directly rather than found through
    // sender().
    core_.resolutionActivated(snapComboBox(), index);
}

/*
 * Edits one pattern through three tabs, each a timeline with a lane of triggers and a lane of ties
 * for its own channel. The pattern, the lanes and the resolution boxes are managed by core_, to
 * which the slots pass the user's edits. The form itself keeps the visible time range alike on all
 * three timelines, both while the user scrolls and when the tab changes.
 */
#include "Qt/ContraptionEditors/Patterns/VudevIzavForm.h"

#include "Portable/PatchCore/Pattern.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Widgets/VLZoomingScrollBar.h"

#include <QtWidgets/QComboBox>

#include <algorithm>

namespace {

constexpr int kLabelColumn = 85;

} // namespace

VudevIzavForm::VudevIzavForm(QWidget* parent, ContraptionView* view)
    : VLContraptionUiContentWidgetT<Ui_VudevIzavForm>(parent, view), core_(*this)
{
    timelines_ = {envelope1TimelineChannelContainer, envelope2TimelineChannelContainer,
                  envelope3TimelineChannelContainer};
    // The tab is chosen before the signal is connected, so currentTabIndexChanged does not run
    // during set-up.
    tabWidget->setCurrentIndex(0);
    current_ = timelines_[0];
    connect(tabWidget, &QTabWidget::currentChanged, this, &VudevIzavForm::currentTabIndexChanged);

    const char* record = Pattern::triggerTieDefaultRecord;
    const auto length = static_cast<int32_t>(Pattern::triggerTieRecordLength);
    for (int i = 0; i < kEnvelopeCount; ++i) {
        VLTimelineChannelContainer* timeline = timelines_[std::size_t(i)];
        // The slots are given by signature text, so a renamed slot must be changed here too; Qt
        // finds a mismatch only at run time.
        core_.setUpTimeline(timeline, SLOT(userEditedTimeSignatureSequence()),
                            SLOT(userChangedActiveTimeRange(double, double)),
                            SLOT(patternMatrixResolutionComboBoxItemActivated(int)), kLabelColumn, QString(), false);
        // Matrix channels count from 1: the first tab edits channel 1. Both lanes write the same
        // records, triggers in column 0 and ties in column 1.
        core_.addCellLane(timeline, QStringLiteral("Triggers"), i + 1, "tt", 0, 'x', '.', length, record);
        core_.addCellLane(timeline, QStringLiteral("Ties"), i + 1, "tt", 1, '-', ' ', length, record);
        core_.finishTimeline(timeline);
        connect(timeline, &VLTimelineChannelContainer::userChangedVisibleTimeRange, this,
                &VudevIzavForm::userChangedVisibleTimeRange);
    }
    core_.applyResolution(core_.pattern().matrixResolution());
    core_.listenToRhythmicUnitPool();
}

// As a member, core_ is destroyed before the widget base deletes its children, which the core's
// destructor relies on.
VudevIzavForm::~VudevIzavForm() = default;

void VudevIzavForm::showEvent(QShowEvent* event)
{
    VLContraptionEditorContentWidget::showEvent(event);
    core_.shown();
}

void VudevIzavForm::uiUpdated()
{
    core_.uiUpdated();
}

void VudevIzavForm::currentTabIndexChanged(int newIndex)
{
    // QTabWidget reports -1 when no tab is current.
    if (newIndex < 0 || newIndex >= kEnvelopeCount)
        return;
    VLTimelineChannelContainer* next = timelines_[std::size_t(newIndex)];
    if (next == current_)
        return;
    if (current_ != nullptr) {
        const VLZoomingScrollBar* bar = current_->zoomingScrollBar();
        // The bar's value is the start of the range: 960 with a visible range of 1920 becomes 960
        // to 2880.
        next->setVisibleTimeRange(bar->value(), bar->value() + bar->visibleRange());
    }
    current_ = next;
}

void VudevIzavForm::userChangedVisibleTimeRange(double minimum, double maximum)
{
    // The timeline the user moved already shows the range and is skipped.
    const QObject* origin = sender();
    for (VLTimelineChannelContainer* timeline : timelines_) {
        if (timeline == origin)
            continue;
        // Programmatic: the scroll bar sends no user signal, so the other
        // timelines never answer back.
        VLZoomingScrollBar* bar = timeline->zoomingScrollBar();
        // Each bar has its own limits, so the start is clamped for each timeline separately.
        bar->setValue(std::clamp(minimum, bar->minimum(), bar->maximum()));
        bar->setVisibleRange(maximum - minimum);
        timeline->updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
    }
}

void VudevIzavForm::userChangedActiveTimeRange(double, double maximum)
{
    core_.activeRangeChanged(maximum);
}

void VudevIzavForm::userEditedTimeSignatureSequence()
{
    core_.timeSignaturesEdited();
}

void VudevIzavForm::patternMatrixResolutionComboBoxItemActivated(int index)
{
    // The three boxes share this slot, and sender() tells them apart; it is valid only during a
    // call made by a signal.
    core_.resolutionActivated(qobject_cast<QComboBox*>(sender()), index);
}

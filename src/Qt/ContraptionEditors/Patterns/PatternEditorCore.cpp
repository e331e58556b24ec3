/*
 * Holds a pattern's working copy for an editor form and keeps it, the property and the timeline
 * widgets in agreement. Edits change the copy and are written to the property; a change made
 * elsewhere is noticed by comparing the property's change counter with lastSeen_, and refresh()
 * then replaces the copy and points the widgets at it. A form calls setUpTimeline() first, adds
 * its lanes, fits the table, then applies the resolution and starts listening to the unit pool.
 * Lanes and timelines hold raw pointers to objects owned here, so these are detached before they
 * are destroyed.
 */
#include "Qt/ContraptionEditors/Patterns/PatternEditorCore.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/Automation/VLSimpleGridDisplayTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/XoxMatrixTimelineEditWidget.h"
#include "Qt/ContraptionEditors/TimelineChannelContainerUiUtils.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"
#include "Qt/SharedUI/VLChoosers.h"
#include "Qt/Widgets/VLZoomingScrollBar.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableWidget>

#include <algorithm>

namespace {

constexpr int kLaneHeight = 17;
// The view after show reaches this far past the pattern's end, so that the
// end handle can be grabbed.
constexpr double kViewBeyondEnd = 6.0;

Property* patternProperty(VLContraptionEditorContentWidget& form)
{
    return form.contraption().propertyTable().rep().findProperty("Pattern");
}

} // namespace

// Wraps the plain cell model so that a click on a lane showing an outdated pattern can't overwrite
// a newer property value. Reads go straight through; a write first adopts the current value and
// afterwards books the change as the core's own.
class PatternEditorCore::FreshCellModel final : public XOXPatternModel
{
public:
    FreshCellModel(PatternEditorCore& core, int32_t channel, const char* typeCode, int32_t column, char on,
                   char off, int32_t recordLength, const char* defaultRecord)
        : core_(&core), inner_(channel, typeCode, core.ref_, column, on, off, recordLength, defaultRecord)
    {
    }
    int32_t lastStepIndex() const override { return inner_.lastStepIndex(); }
    bool isStepOn(int32_t step) const override { return inner_.isStepOn(step); }
    void setStep(int32_t step, bool on) override
    {
        // Must precede the edit: adopting afterwards would replace the copy that had just been
        // changed.
        core_->adoptPropertyValueIfStale();
        inner_.setStep(step, on);
        // Without this the next isCurrent() would still find the write, but lastSeen_ would lag
        // behind until then.
        core_->takeOwnWrites();
    }

private:
    PatternEditorCore* core_;
    PatternPropertyRefXOXPatternModel inner_;
};

// Does for notes what FreshCellModel does for cells, with the same order of adopting, editing and
// booking.
class PatternEditorCore::FreshNoteModel final : public MidiNotePatternModel
{
public:
    explicit FreshNoteModel(PatternEditorCore& core) : core_(&core), inner_(core.ref_) {}
    int32_t lastStepIndex() const override { return inner_.lastStepIndex(); }
    int32_t noteAt(int32_t step) const override { return inner_.noteAt(step); }
    void setNote(int32_t step, int32_t note) override
    {
        core_->adoptPropertyValueIfStale();
        inner_.setNote(step, note);
        core_->takeOwnWrites();
    }

private:
    PatternEditorCore* core_;
    PatternPropertyRefMidiNotePatternModel inner_;
};

// lastSeen_ starts one behind the counter, so a counter of 7 gives 6 and the first isCurrent()
// reports a stale copy. The first uiUpdated() therefore runs a full refresh.
PatternEditorCore::PatternEditorCore(VLContraptionEditorContentWidget& form)
    : form_(&form), ref_(form.contraption(), patternProperty(form)),
      lastSeen_(ref_.property->changeCounter() - 1), lastOwnWrite_(ref_.property.lastWriteChangeCounter()),
      quantizer_(std::make_unique<RhythmicUnitTimelineQuantizer>())
{
    form.setUserResizable(true);
    if (ContraptionView* view = form.view())
        view->setPersistEditorSize(true);
    // A form whose lanes aren't matrix lanes assigns its own function here, as DrumsForm does.
    refreshLanes = [this] { refreshCellLanes(); };
}

PatternEditorCore::~PatternEditorCore()
{
    // Listeners go first, since the notifiers hold a pointer to this object.
    stopListening();
    // The lanes are widgets and may outlive the core, so each drops its model before the model is
    // freed. The cast holds because addCellLane() puts no other lane type in this list.
    for (auto& [lane, model] : cellModels_)
        static_cast<XOXMatrixTimelineEditWidget*>(lane)->setModel(nullptr);
    for (auto& [lane, model] : noteModels_)
        static_cast<MidiNoteMatrixTimelineEditWidget*>(lane)->setModel(nullptr);
    cellModels_.clear();
    noteModels_.clear();
    for (VLTimelineChannelContainer* timeline : timelines_) {
        // The signatures belong to the working copy and the quantizer to this object; both are
        // about to go.
        timeline->setTimeSignatures(nullptr);
        timeline->setQuantizer(nullptr);
    }
}

// ---- Set-up ---------------------------------------------------------------------

QComboBox* PatternEditorCore::setUpTimeline(VLTimelineChannelContainer* timeline, const char* editedSlot,
                                            const char* activeRangeSlot, const char* resolutionSlot,
                                            int labelColumnWidth, const QString& boxLabel, bool gridLines)
{
    setUpPatternTimelineContainer(quantizer_.get(), timeline, pattern().timeSignatures(), form_, editedSlot,
                                  activeRangeSlot);
    timeline->setLabelColumnWidth(labelColumnWidth);
    // The lanes are 17 pixels high, below the style's least row height:
    // without this the rows outgrow the table fitted to the lanes and it
    // scrolls.
    timeline->table()->verticalHeader()->setMinimumSectionSize(1);
    QComboBox* box = createTimelineResolutionComboBox(timeline, boxLabel);
    fillBox(box, gridLines);
    // The slot arrives as a SLOT() string, because this class knows the form by its base class and
    // can't name a slot of the derived one.
    QObject::connect(box, SIGNAL(activated(int)), form_, resolutionSlot);
    // The form passes the wheel on, so that scrolling the pane never picks
    // another resolution.
    box->installEventFilter(form_);
    // boxes_ and boxGridLines_ grow together, so one index finds a box and its style of filling
    // when the pool changes.
    timelines_.push_back(timeline);
    boxes_.push_back(box);
    boxGridLines_.push_back(gridLines);
    return box;
}

void PatternEditorCore::fillBox(QComboBox* box, bool gridLines) const
{
    RhythmicUnitPool* pool = contraption().context() != nullptr ? contraption().context()->rhythmicUnitPool()
                                                                 : nullptr;
    // Cleared before the pool is checked, so that without a context or pool the box ends up empty
    // rather than outdated.
    box->clear();
    if (pool == nullptr)
        return;
    if (gridLines)
        fillGridLinesComboBox(box, *pool);
    else
        fillRhythmicUnitComboBox(*pool, box);
}

// The lane gets a raw pointer to its model, while cellModels_ owns the model and lets
// applyResolution() and cellModel() find the lane again.
void PatternEditorCore::addCellLane(VLTimelineChannelContainer* timeline, const QString& label, int32_t channel,
                                    const char* typeCode, int32_t column, char on, char off,
                                    int32_t recordLength, const char* defaultRecord)
{
    auto* lane = new XOXMatrixTimelineEditWidget;
    auto model =
        std::make_unique<FreshCellModel>(*this, channel, typeCode, column, on, off, recordLength, defaultRecord);
    lane->setModel(model.get());
    lane->setSelectionAllowed(false);
    // Moving the unique_ptr leaves the model's address unchanged, so the pointer given to the lane
    // stays valid.
    cellModels_.emplace_back(lane, std::move(model));
    timeline->insertChannelPanel(new LabledTimelineChannelPanel(nullptr, label, kLaneHeight, lane), -1);
}

// Follows addCellLane(), with the model kept in noteModels_.
void PatternEditorCore::addNoteLane(VLTimelineChannelContainer* timeline, const QString& label)
{
    auto* lane = new MidiNoteMatrixTimelineEditWidget;
    auto model = std::make_unique<FreshNoteModel>(*this);
    lane->setModel(model.get());
    lane->setSelectionAllowed(false);
    noteModels_.emplace_back(lane, std::move(model));
    timeline->insertChannelPanel(new LabledTimelineChannelPanel(nullptr, label, kLaneHeight, lane), -1);
}

// Call it after the last lane is added, because the height is fitted to the panels present at that
// moment.
void PatternEditorCore::finishTimeline(VLTimelineChannelContainer* timeline)
{
    timeline->fitTableHeightToPanels();
}

void PatternEditorCore::listenToRhythmicUnitPool()
{
    // A non-null pool_ also serves as the sign that the listeners are registered, so a second call
    // adds none twice.
    if (pool_ != nullptr || contraption().context() == nullptr)
        return;
    pool_ = contraption().context()->rhythmicUnitPool();
    if (pool_ == nullptr)
        return;
    pool_->documentEntryAddedNotifier_.addListener(this, &PatternEditorCore::rhythmicUnitPoolChanged);
    pool_->documentEntriesClearedNotifier_.addListener(this, &PatternEditorCore::rhythmicUnitPoolChanged);
    // The patch owns the pool and may go before the editor's widgets do: a
    // removed contraption is deactivated first, and from then on the pool is
    // not ours to hear.
    contraption().deactivatedNotifier().addListener(this, &PatternEditorCore::contraptionDeactivated);
}

// Reached from both the destructor and the deactivation notice; the null test makes whichever
// comes second a no-op.
void PatternEditorCore::stopListening()
{
    if (pool_ == nullptr)
        return;
    pool_->documentEntryAddedNotifier_.removeListener(this, &PatternEditorCore::rhythmicUnitPoolChanged);
    pool_->documentEntriesClearedNotifier_.removeListener(this, &PatternEditorCore::rhythmicUnitPoolChanged);
    contraption().deactivatedNotifier().removeListener(this, &PatternEditorCore::contraptionDeactivated);
    pool_ = nullptr;
}

void PatternEditorCore::contraptionDeactivated(const Notification<SignalProcessor>&)
{
    stopListening();
}

void PatternEditorCore::rhythmicUnitPoolChanged(const Notification<RhythmicUnitPool>&)
{
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        // Read before fillBox(), which clears the box and with it the selection.
        const RhythmicUnitRef selected = currentRhythmicUnitComboBoxItem(boxes_[i]);
        fillBox(boxes_[i], boxGridLines_[i]);
        selectRhythmicUnitComboBoxItem(boxes_[i], selected);
    }
}

// ---- The working copy and the property --------------------------------------------

void PatternEditorCore::takeOwnWrites()
{
    // Tells the core's own writes from those of others. With lastSeen_ at 10, a write through
    // ref_.property that leaves the counter at 11 moves both fields to 11, and the copy counts as
    // current. A later write from elsewhere raises the counter to 12 but not
    // lastWriteChangeCounter(), so lastSeen_ stays at 11 and the copy is stale.
    const int32_t written = ref_.property.lastWriteChangeCounter();
    if (written != lastOwnWrite_) {
        lastOwnWrite_ = written;
        lastSeen_ = written;
    }
}

// Not a pure query: it books pending own writes first, or they would look like changes from
// outside.
bool PatternEditorCore::isCurrent()
{
    takeOwnWrites();
    return ref_.property->changeCounter() == lastSeen_;
}

// Writes without checking for staleness. Callers either adopt the property's value beforehand or
// go through writeBackIfCurrent().
void PatternEditorCore::writeBack()
{
    setPatternPropertyValue(contraption(), ref_.property, ref_.workingCopy);
    takeOwnWrites();
}

// For edits made directly in the copy: if the property has moved on, its newer value stands.
void PatternEditorCore::writeBackIfCurrent()
{
    if (isCurrent())
        writeBack();
}

// For edits about to be made: a newer property value is loaded first, so the edit builds on it.
void PatternEditorCore::adoptPropertyValueIfStale()
{
    if (!isCurrent())
        refresh();
}

void PatternEditorCore::uiUpdated()
{
    // Refreshes before the cursor is updated, because the cursor depends on the pattern's
    // duration.
    refreshIfChanged();
    updatePlaybackCursor();
}

void PatternEditorCore::refreshIfChanged()
{
    if (!isCurrent())
        refresh();
}

void PatternEditorCore::refresh()
{
    // Recorded before the widgets are updated, so that a call to isCurrent() from one of them
    // already finds the copy current and doesn't start another refresh.
    lastSeen_ = ref_.property->changeCounter();
    // The lanes still hold the old copy's lists until they are switched over.
    const PatternRef previous = ref_.workingCopy;
    copyPatternPropertyValue(contraption(), ref_.workingCopy, ref_.property);
    // Signatures are taken from channel 0 when its type is "ts"; otherwise the timelines get null.
    TimeSignatureTimepoints* signatures =
        pattern().channelCount() > 0 && pattern().channelHasType(0, "ts") ? pattern().timeSignatures() : nullptr;
    for (VLTimelineChannelContainer* timeline : timelines_) {
        timeline->setTimeSignatures(signatures);
        timeline->setActiveTimeRange(0.0, pattern().duration());
    }
    // Has to happen while previous is alive, since it moves the lanes from the old lists to the
    // new ones.
    refreshLanes();
    applyResolution(pattern().matrixResolution());
}

void PatternEditorCore::refreshCellLanes()
{
    for (VLTimelineChannelContainer* timeline : timelines_)
        refreshPatternTimelineChannels(timeline);
}

GuiThreadTransportState* PatternEditorCore::transport() const
{
    // The cast gives null for a missing context as well as for one that isn't a VLPatch, and the
    // cursor is then left alone.
    auto* patch = dynamic_cast<VLPatch*>(contraption().context());
    return patch != nullptr ? &patch->transportState() : nullptr;
}

void PatternEditorCore::updatePlaybackCursor()
{
    if (GuiThreadTransportState* state = transport())
        for (VLTimelineChannelContainer* timeline : timelines_)
            updatePatternPlaybackCursor(timeline, *state, pattern().duration());
}

void PatternEditorCore::shown()
{
    form_->setMaximumHeight(form_->minimumSizeHint().height());
    // The form is updated before the duration is read, so the view is sized for the property's
    // value and not for an older copy. A duration of 16 gives a span of 22.
    form_->aboutToUpdateUi();
    form_->uiUpdated();
    // A document may hold a pattern of any finite length; the view goes no
    // further than the timeline's own limit, where its grid is still drawn
    // bar by bar.
    const double span = std::min(pattern().duration() + kViewBeyondEnd, VL_TIMELINE_MAXIMUM_TIME);
    for (VLTimelineChannelContainer* timeline : timelines_) {
        VLZoomingScrollBar* bar = timeline->zoomingScrollBar();
        bar->setVisibleRange(span);
        // The scroll range is widened if needed but not reduced.
        if (bar->maximum() < span)
            bar->setMaximum(span);
        bar->setValue(0.0);
        timeline->updateRulerAndPanelsVisibleTimeRangeFromHScrollBar();
    }
}

// ---- Shared slots ------------------------------------------------------------------

void PatternEditorCore::applyResolution(RhythmicUnitRef unit)
{
    // The quantizer and the boxes take the unit as it is, even a null one. Step lanes change only
    // for a unit with a positive tick length, and otherwise keep the step they had.
    quantizer_->setUnit(unit);
    const bool hasLength = unit && unit->ticks() > 0.0;
    auto setStep = [&](VLTimelineEditWidget* lane) {
        // The cast passes over lanes that have no step length to set.
        if (auto* steps = dynamic_cast<VLStepMatrixTimelineEditWidget*>(lane); steps != nullptr && hasLength) {
            steps->setStepLength(unit->ticks());
            steps->update();
        }
    };
    for (auto& entry : cellModels_)
        setStep(entry.first);
    for (auto& entry : noteModels_)
        setStep(entry.first);
    for (QComboBox* box : boxes_)
        selectRhythmicUnitComboBoxItem(box, unit);
}

void PatternEditorCore::resolutionActivated(QComboBox* box, int index)
{
    // A choice made against an outdated pattern is dropped, so it can't replace the newer value.
    if (box == nullptr || !isCurrent())
        return;
    const RhythmicUnitRef unit = rhythmicUnitComboBoxActivated(index, box, pattern().matrixResolution(), form_);
    // No unit came out of the selection, so the pattern and lanes stay as they are.
    if (!unit)
        return;
    applyResolution(unit);
    pattern().setMatrixResolution(unit);
    writeBackIfCurrent();
}

void PatternEditorCore::activeRangeChanged(double maximum)
{
    pattern().setDuration(maximum);
    writeBackIfCurrent();
    // The range is set again from the stored duration, which brings its start back to 0 and gives
    // the form's other timelines the same end.
    for (VLTimelineChannelContainer* timeline : timelines_)
        timeline->setActiveTimeRange(0.0, pattern().duration());
}

// Null for a lane that addCellLane() didn't create. The model remains the core's, so don't delete
// it or keep it beyond the core's life.
XOXPatternModel* PatternEditorCore::cellModel(VLTimelineEditWidget* lane) const
{
    for (const auto& [widget, model] : cellModels_)
        if (widget == lane)
            return model.get();
    return nullptr;
}

#pragma once

#include "Portable/Foundation/Notifier.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/PatchCore/PatternStepModels.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class GuiThreadTransportState;
class QComboBox;
class RhythmicUnitPool;
class RhythmicUnitTimelineQuantizer;
class SignalProcessor;
class VLContraptionEditorContentWidget;
class VLTimelineChannelContainer;
class VLTimelineEditWidget;

// What the four pattern editors (bassline, drums, arpeggiator, VudevIzav)
// share, held by each form: the private working copy of the contraption's
// "Pattern" and the rules that keep it in step with the property, the
// timelines showing it with their quantizer, resolution boxes and step
// lanes, the pattern length as the timelines' active range, and the
// playback cursor. GUI thread.
//
// Change detection: the form has seen the property's value when the
// property's change counter equals the count it last copied or wrote. Edits
// the user makes as a whole (a cell, a reframe, a randomise) are written
// even when the property changed elsewhere meanwhile, but on top of that
// change: the working copy first takes the property's value. Edits that
// only make sense on what the user sees (length, signatures, resolution,
// transposition) are dropped when the copy is stale, and the next refresh
// replaces them.
class PatternEditorCore
{
public:
    // Takes the first working copy of form's contraption's "Pattern".
    explicit PatternEditorCore(VLContraptionEditorContentWidget& form);
    // Stops hearing the pool, deletes the lane models after taking them
    // from their lanes, and takes the signatures and the quantizer from the
    // timelines. Runs while the form's child widgets still live.
    ~PatternEditorCore();

    PatternEditorCore(const PatternEditorCore&) = delete;
    PatternEditorCore& operator=(const PatternEditorCore&) = delete;

    PatternPropertyRef& patternRef() { return ref_; }
    Pattern& pattern() { return *ref_.workingCopy; }
    SignalProcessor& contraption() const { return *ref_.contraption; }
    RhythmicUnitTimelineQuantizer* quantizer() const { return quantizer_.get(); }
    const std::vector<VLTimelineChannelContainer*>& timelines() const { return timelines_; }
    const std::vector<QComboBox*>& resolutionBoxes() const { return boxes_; }

    // ---- Set-up (construction of the form)

    // Sets the timeline up for the pattern (quantizer, grid, end handle,
    // signatures, slots of form), fixes its label column and puts the
    // resolution box in its corner: the pool's units and "Other...", with
    // the grid's special units first when gridLines is set. The box's
    // activation goes to form's resolutionSlot.
    QComboBox* setUpTimeline(VLTimelineChannelContainer* timeline, const char* editedSlot,
                             const char* activeRangeSlot, const char* resolutionSlot, int labelColumnWidth,
                             const QString& boxLabel, bool gridLines);
    // A labelled row of on/off cells over one column of a matrix channel.
    void addCellLane(VLTimelineChannelContainer* timeline, const QString& label, int32_t channel,
                     const char* typeCode, int32_t column, char on, char off, int32_t recordLength,
                     const char* defaultRecord);
    // The bassline's row of notes.
    void addNoteLane(VLTimelineChannelContainer* timeline, const QString& label);
    // After the timeline's last lane, and the pool listener after the last
    // timeline.
    void finishTimeline(VLTimelineChannelContainer* timeline);
    void listenToRhythmicUnitPool();

    // ---- The working copy and the property

    // Whether the form has seen the property's present value.
    bool isCurrent();
    // Stores a clone of the working copy into the property.
    void writeBack();
    void writeBackIfCurrent();
    // Before a whole edit: a stale working copy takes the property's value
    // first (and the timelines show it).
    void adoptPropertyValueIfStale();

    // The 50 ms hook: refresh when the property changed, then the cursor.
    void uiUpdated();
    void refreshIfChanged();
    // Copies the property's value and shows it on every timeline.
    void refresh();
    // The lanes read the working copy again. The drums form replaces it, its
    // lanes holding the copy's trigger lists.
    std::function<void()> refreshLanes;
    void refreshCellLanes();
    void updatePlaybackCursor();
    // After the form's default show handling.
    void shown();

    // ---- What the shared slots do

    void applyResolution(RhythmicUnitRef unit);
    void resolutionActivated(QComboBox* box, int index);
    void activeRangeChanged(double maximum);
    void timeSignaturesEdited() { writeBackIfCurrent(); }

    // A model that writes cells: on a stale copy it takes the property's
    // value first. For tests.
    XOXPatternModel* cellModel(VLTimelineEditWidget* lane) const;

private:
    void rhythmicUnitPoolChanged(const Notification<RhythmicUnitPool>&);
    void contraptionDeactivated(const Notification<SignalProcessor>&);
    void stopListening();
    void fillBox(QComboBox* box, bool gridLines) const;
    // Counts the reference's own writes (the lanes' models write through
    // it) as seen.
    void takeOwnWrites();
    GuiThreadTransportState* transport() const;

    class FreshCellModel;
    class FreshNoteModel;

    VLContraptionEditorContentWidget* form_;
    PatternPropertyRef ref_;
    int32_t lastSeen_;
    int32_t lastOwnWrite_;
    std::unique_ptr<RhythmicUnitTimelineQuantizer> quantizer_;
    std::vector<VLTimelineChannelContainer*> timelines_;
    std::vector<QComboBox*> boxes_;
    std::vector<bool> boxGridLines_;
    std::vector<std::pair<VLTimelineEditWidget*, std::unique_ptr<XOXPatternModel>>> cellModels_;
    std::vector<std::pair<VLTimelineEditWidget*, std::unique_ptr<MidiNotePatternModel>>> noteModels_;
    RhythmicUnitPool* pool_ = nullptr;
};

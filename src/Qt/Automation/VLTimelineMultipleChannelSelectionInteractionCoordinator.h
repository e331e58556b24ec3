#pragma once

#include <QtCore/Qt>

#include <set>

class VLTimelineEditWidget;

// The channels of a timeline as the selection rules see them: channel 0 is
// the global lane, channel i the lane of panel i - 1. The master selection is
// the one time range every lane carries; each lane shows it or not.
class VLTimelineMultipleChannelSelectionInterface
{
public:
    virtual ~VLTimelineMultipleChannelSelectionInterface();
    virtual bool isSelectionEmpty() const = 0;
    virtual void setSelectionTimeRange(double start, double end) = 0;
    virtual void selectionTimeRange(double& start, double& end) const = 0;
    virtual int channelCount() const = 0;
    virtual VLTimelineEditWidget* channelEditWidget(int channel) const = 0;
    // Every lane's selection times, without changing which lanes show them.
    virtual void applySelectionTimeRange(double start, double end) = 0;
};

// Turns a selection drag in one lane into a selection over several lanes: a
// plain drag selects in that lane only, Ctrl adds or removes the lane, Shift
// extends over the lanes up to the nearest selected one, and lanes the mouse
// passes during the drag join (or leave) the selection. GUI thread.
class VLTimelineMultipleChannelSelectionInteractionCoordinator
{
public:
    enum SelectionTimeManipulationState
    {
        stmsIdle = 0,
        stmsKeep = 1,
        stmsExtend = 2,
        stmsFollow = 3,
    };
    enum SelectionChannelManipulationState
    {
        scmsIdle = 0,
        scmsAdd = 2,
        scmsRemove = 3,
    };

    explicit VLTimelineMultipleChannelSelectionInteractionCoordinator(
        VLTimelineMultipleChannelSelectionInterface* channels);

    void beginSelectionEdit(Qt::KeyboardModifiers modifiers, double start, double end, int channel);
    // channel is the one under the mouse, -1 when none.
    void updateSelectionEdit(double start, double end, int channel);
    void endSelectionEdit();
    // A channel left the timeline during an edit: the channels after it move
    // up by one. The edit cannot go on without the channel it started in, so
    // it ends then; returns whether it goes on.
    bool channelRemoved(int channel);
    // A channel came in at this number during an edit: it and the channels
    // after it move down by one; the newcomer joins no selection.
    void channelInserted(int channel);
    // A channel moved from one number to another during an edit; those in
    // between close up behind it.
    void channelMoved(int from, int to);

    SelectionTimeManipulationState timeState() const { return selectionTimeManipulationState_; }
    SelectionChannelManipulationState channelState() const { return selectionChannelManipulationState_; }

private:
    bool shows(int channel) const;
    void show(int channel);
    void hide(int channel);

    VLTimelineMultipleChannelSelectionInterface* channels_;
    SelectionTimeManipulationState selectionTimeManipulationState_ = stmsIdle;
    SelectionChannelManipulationState selectionChannelManipulationState_ = scmsIdle;
    std::set<int> initialSet_;
    int anchorChannel_ = 0;
    int currentChannel_ = 0;
    int startChannel_ = 0;
};

#pragma once

#include <QtCore/QString>

class GuiThreadTransportState;
class QComboBox;
class QObject;
class QWidget;
class RhythmicUnitTimelineQuantizer;
class TimeSignatureTimepoints;
class VLRangeSlider;
class VLSlider;
class VLTimelineChannelContainer;

// What the pattern editors' forms share of the timeline channel container:
// its set-up for editing a pattern, a resolution box in its corner, the
// refresh after an edit and the playback cursor walking through the
// pattern. GUI thread.

// Sets the container up for a pattern: the quantizer, the grid on every
// lane, no loop (its strip inert), a draggable active end, no playback
// cursor on the ruler, no follow button, the pattern's signatures, fixed
// rows and no selection on the ruler and the global lane. The global lane's
// six manipulation signals go to target's manipulationSlot, the container's
// userChangedActiveTimeRange(double,double) to its activeRangeSlot (both
// given as SLOT() signatures).
void setUpPatternTimelineContainer(RhythmicUnitTimelineQuantizer* quantizer,
                                   VLTimelineChannelContainer* container,
                                   TimeSignatureTimepoints* timeSignatures, QObject* target,
                                   const char* manipulationSlot, const char* activeRangeSlot);

// A new combo box at the bottom right of the container's top-left corner,
// after a label with the text unless it is empty. The caller fills it.
QComboBox* createTimelineResolutionComboBox(VLTimelineChannelContainer* container, const QString& label);

// Every lane reads its model again, and the furthest time is found again.
void refreshPatternTimelineChannels(VLTimelineChannelContainer* container);

// While the transport plays, the cursor shows the position within the
// pattern (duration clocks long); stopped, it is hidden. A duration of 0 or
// less hides it, since the position within it means nothing.
void updatePatternPlaybackCursor(VLTimelineChannelContainer* container,
                                 const GuiThreadTransportState& transport, double duration);

// Appends value to the slider's manual tick values; it is drawn (and the
// slider repainted) only while the slider's tick style is Manual.
void addSliderTickValue(double value, VLSlider* slider);
void addSliderTickValue(double value, VLRangeSlider* slider);

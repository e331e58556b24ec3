/*
 * Fits a general timeline container to the editing of one repeating pattern and keeps it current
 * afterwards. A form first sets the container up, passing its own slots as text, and can then put
 * a resolution box into the corner. After an edit it asks for the lanes to be refreshed, and it
 * hands in the transport to move or hide the cursor. No state is kept here between calls: it lives
 * in the container, its ruler and the sliders.
 */
#include "Qt/ContraptionEditors/TimelineChannelContainerUiUtils.h"

#include "Portable/Application/GuiThreadTransportState.h"
#include "Qt/Automation/VLTimeSignatureSequenceEdit.h"
#include "Qt/Automation/VLTimelineChannelContainer.h"
#include "Qt/Automation/VLTimelineChannelPanel.h"
#include "Qt/Automation/VLTimelineQuantizer.h"
#include "Qt/Automation/VLTimelineRuler.h"
#include "Qt/Widgets/VLRangeSlider.h"
#include "Qt/Widgets/VLSlider.h"
#include "Qt/Widgets/VLToolButton.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include <cmath>

void setUpPatternTimelineContainer(RhythmicUnitTimelineQuantizer* quantizer,
                                   VLTimelineChannelContainer* container,
                                   TimeSignatureTimepoints* timeSignatures, QObject* target,
                                   const char* manipulationSlot, const char* activeRangeSlot)
{
    container->setQuantizer(quantizer);
    container->setGridVisible(true);

    VLTimelineRuler* ruler = container->ruler();
    ruler->setLoopEnabled(false);
    ruler->setLoopEditable(false);
    ruler->setActiveRangeEndDraggable(true);
    if (ruler->isPlaybackCursorShown()) {
        ruler->setPlaybackCursorShown(false);
        ruler->update();
    }

    container->followButton()->hide();
    container->setTimeSignatures(timeSignatures);

    VLTimeSignatureSequenceEdit* global = container->globalLane();
    // One slot serves six signals with different argument lists, since the text form of connect
    // lets a slot take fewer arguments than the signal sends. As manipulationSuspended() sends
    // none, the slot must be callable without arguments.
    for (const char* signal : {SIGNAL(manipulationInitiated(double)), SIGNAL(manipulationUpdated(double)),
                               SIGNAL(manipulationSuspended()), SIGNAL(manipulationResumed(double)),
                               SIGNAL(manipulationCompleted()), SIGNAL(manipulationCancelled())}) {
        QObject::connect(global, signal, target, manipulationSlot);
    }

    container->setPanelReorderingAllowed(false);
    ruler->setSelectionAllowed(false);
    global->setSelectionAllowed(false);
    global->hideSelection();

    QObject::connect(container, SIGNAL(userChangedActiveTimeRange(double, double)), target, activeRangeSlot);
}

QComboBox* createTimelineResolutionComboBox(VLTimelineChannelContainer* container, const QString& label)
{
    auto* box = new QComboBox;
    box->setMaxVisibleItems(32767);
    box->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 3, 5);
    row->setSpacing(0);
    if (!label.isEmpty())
        row->addWidget(new QLabel(label));
    row->addWidget(box);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addLayout(row);

    QWidget* corner = container->topLeftCornerWidget();
    // A widget that already has a layout refuses a second one, so the old one goes first; deleting
    // null is harmless. Setting the new layout makes the corner the parent, and so the owner, of
    // the box and the label.
    delete corner->layout();
    corner->setLayout(column);
    return box;
}

void refreshPatternTimelineChannels(VLTimelineChannelContainer* container)
{
    container->globalLane()->itemsChanged();
    for (int i = 0; i < container->countChannelPanels(); ++i) {
        if (VLTimelineEditWidget* lane = container->channelPanel(i)->editWidget())
            lane->itemsChanged();
    }
    container->recalculateFurthestTimepoint();
}

void updatePatternPlaybackCursor(VLTimelineChannelContainer* container,
                                 const GuiThreadTransportState& transport, double duration)
{
    if (transport.isPlaying() && duration > 0.0) {
        // The position wraps at the pattern's length: at position 10 with a duration of 4 the
        // cursor stands at 2. The time is set before the cursor is shown, so that it does not
        // appear at its old place first.
        container->setPlaybackTime(std::fmod(transport.position(), duration));
        if (!container->isPlaybackCursorShown())
            container->showPlaybackCursor();
    } else if (container->isPlaybackCursorShown()) {
        container->hidePlaybackCursor();
    }
}

namespace {

template <class Slider>
void appendManualTick(double value, Slider* slider)
{
    // The whole list is read, extended and handed back. Values are neither sorted nor compared, so
    // adding the same one twice passes it twice.
    QList<double> ticks = slider->manualTicks();
    ticks.append(value);
    slider->setManualTicks(ticks);
}

} // namespace

void addSliderTickValue(double value, VLSlider* slider)
{
    appendManualTick(value, slider);
}

void addSliderTickValue(double value, VLRangeSlider* slider)
{
    appendManualTick(value, slider);
}

#pragma once

#include "Portable/Application/Document/AutomationChannelView.h"
#include "Portable/Application/ParameterDialogs/ControllableParameterSpec.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Qt/Automation/Panel/VLAutomationChannelPanel.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"

#include <cstdint>

// The Set Value command on one point of a lane, shared by the lanes of every
// value kind. The point is read under the automation lock, the dialog runs
// without it, and the answer is written as one undo step only when the list
// is still as it was read. listOf(edit) is the edit's current list (null once
// the view has gone); ask(parameter, value) runs the kind's dialog over the
// point's value; toStored(value) clamps the answer to what the lane stores.
template <class Timepoints, class Edit, class ListOf, class Ask, class ToStored>
void setLanePointValue(VLAutomationChannelPanel& panel, Edit* edit, int index, ListOf listOf, Ask ask,
                       ToStored toStored)
{
    if (edit == nullptr || panel.isViewRemoved() || listOf(*edit) == nullptr)
        return;
    Timepoints& list = *listOf(*edit);
    VLExtendedBreakpointsServices* services = edit->extendedBreakpointsServices();
    typename Timepoints::Point point{};
    std::int32_t revision = 0;
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (index < 0 || index >= list.pointCount())
            return;
        point = list.point(index);
        revision = list.revision();
    }

    auto value = point.value;
    const ControllableParameterSpec spec(&panel.view().contraption(), panel.view().propertyIndex());
    if (!ask(spec, value))
        return;
    // The dialog may have outlived the view.
    if (panel.isViewRemoved() || listOf(*edit) != &list)
        return;

    UndoHistory& history = panel.undoHistory();
    history.beginVerb("Set Automation Value");
    {
        VLExtendedBreakpointsServicesLocker locker(services);
        if (list.revision() == revision && index < list.pointCount()) {
            typename Timepoints::TimepointModifier modifier(list, index);
            modifier.setPoint(typename Timepoints::Point{point.time, toStored(value)});
            modifier.commit();
        }
    }
    history.endVerb(); // no entry when nothing was written
    panel.view().notifyChanged();
}

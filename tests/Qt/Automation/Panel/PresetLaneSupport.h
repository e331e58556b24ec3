#pragma once

// What the preset lane's tests share: a contraption whose presets hold one
// level, the mouse events sent to the lane, and where a point's button is.

#include "Portable/ParameterControl/Automation/PresetTimepoints.h"
#include "Portable/PatchCore/ProcessIo.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/Automation/VLPresetBreakpointEdit.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>
#include <vector>

namespace presetlanetest {

// One "Level" from 0 to 1, at 0.5 at first; no inlets, one outlet.
class PresetsSP : public SignalProcessor
{
public:
    PresetsSP(const char* typeName, ContraptionContext* context)
        : SignalProcessor(typeName, context, 0, 1, 0, 0)
    {
        level_.initValue(0.5);
    }
    void initPropertyTable() override
    {
        static ScalarPropertyTraits level("Level", 0, 0.0, 1.0, &fractionUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&PresetsSP::level_>(level); });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty level_;
    StaticPropertyTableRep rep_;
};

using Points = std::vector<PresetTimepoint>;

// A left-button mouse event at position (a move carries no button).
inline void mouse(QWidget& widget, QEvent::Type type, const QPoint& position, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), QPointF(widget.mapToGlobal(position)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The centre of the button of the lane's point at time.
inline QPoint presetButtonOf(const VLPresetBreakpointEdit& lane, double time)
{
    const QPointF p = lane.pointPosition(time);
    return VLPresetBreakpointEdit::buttonRect(
               QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y()))))
        .center();
}

} // namespace presetlanetest

/*
 * Resolves properties into references that remember the change count last seen, and converts
 * between a location in milliseconds, a total in seconds and a slider position. A form resolves
 * its references once and then polls takeChange() as it updates; a drag goes the other way,
 * through seekToSliderValue() into the location property. Nothing is kept here between calls: the
 * state lives in the caller's references and its DurationLabelState.
 */
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileFormSupport.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Portable/Utility/FormatValues.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cmath>

namespace multifileform {

// The names count from 1 and the vector from 0, so File_1 lands at index 0.
std::vector<TablePropertyRef> indexedReferences(VLContraptionEditorContentWidget& form, const char* baseName,
                                                int count, int32_t typeCode)
{
    std::vector<TablePropertyRef> refs;
    refs.reserve(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        Property& property = form.indexedProperty(baseName, n);
        VL_ASSERT_MSG(property.typeCode() == typeCode, "prop_ != 0");
        refs.emplace_back(property);
    }
    return refs;
}

TablePropertyRef namedReference(VLContraptionEditorContentWidget& form, const char* name, int32_t typeCode)
{
    Property* property = form.contraption().propertyTable().rep().findProperty(name);
    VL_ASSERT_MSG(property != nullptr && property->typeCode() == typeCode, "prop_ != 0");
    return TablePropertyRef(*property);
}

// A fresh reference starts one count behind its property, so the first call returns true and the
// widget gets its initial value.
bool takeChange(TablePropertyRef& ref)
{
    const int32_t counter = ref.property_->changeCounter();
    if (counter == ref.seenChangeCount_)
        return false;
    ref.seenChangeCount_ = counter;
    return true;
}

void updateDurationLabel(QLabel& label, DurationLabelState& state, double totalSeconds, double locationMs)
{
    // The state starts at -1 for both values, so the first call draws even when total and location
    // are 0.
    if (totalSeconds == state.shownTotal && locationMs == state.shownLocation)
        return;
    if (totalSeconds != state.shownTotal) {
        if (totalSeconds <= 0.0)
            label.setToolTip(QString());
        else if (totalSeconds >= 3600.0)
            label.setToolTip(QStringLiteral("elapsed / total (HH:MM:SS.sss)"));
        else
            label.setToolTip(QStringLiteral("elapsed / total (MM:SS.sss)"));
    }
    state.shownTotal = totalSeconds;
    state.shownLocation = locationMs;
    label.setText(QString::fromStdString(formatElapsedAndTotalTime(locationMs * 0.001, totalSeconds)));
}

// For example 1500 ms over 2 s gives 1500 / 2 * 10 = 7500. A location past the end is held at
// 10000.
int sliderValueForLocation(double locationMs, double totalSeconds)
{
    if (totalSeconds <= 0.0)
        return 0;
    // The location a slider position wrote must show that position again:
    // truncating the bare quotient (or one over a total nudged upwards) puts
    // it one step short, so the quotient is nudged upwards instead.
    const double value = std::trunc(locationMs / totalSeconds * 10.0 + 1e-6);
    return static_cast<int>(std::clamp(value, 0.0, 10000.0));
}

double locationForSliderValue(int value, double totalSeconds)
{
    // Position 7500 over 2 s gives 750 * 2 = 1500 ms; the division by 10 covers both the 10000
    // steps and the 1000 ms in a second.
    return value / 10.0 * totalSeconds;
}

void seekToSliderValue(TablePropertyRef& location, int value, double totalSeconds)
{
    if (totalSeconds == 0.0)
        return;
    const double ms = locationForSliderValue(value, totalSeconds);
    PropertyRef<double> ref(location.property_);
    if (ref.value() != ms)
        ref.set(ms);
}

bool swallowWheel(QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    // Filtered but not accepted: the slider does not see the wheel, while Qt offers the event to
    // the parent, which can scroll.
    event->ignore();
    return true;
}

} // namespace multifileform

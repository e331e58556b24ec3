#include "Qt/Automation/VLExtendedBreakpointsServices.h"

#include <cstdio>

VLExtendedBreakpointsServices::~VLExtendedBreakpointsServices() = default;

VLExtendedBreakpointsServices* VLExtendedBreakpointsServices::nullServices()
{
    static NullExtendedBreakpointsServices shared;
    return &shared;
}

void NullExtendedBreakpointsServices::lock() {}

void NullExtendedBreakpointsServices::unlock() {}

bool NullExtendedBreakpointsServices::scaleIsLinear()
{
    return true;
}

double NullExtendedBreakpointsServices::valueToPosition(double value)
{
    return value;
}

double NullExtendedBreakpointsServices::positionToValue(double position)
{
    return position;
}

QString NullExtendedBreakpointsServices::widestValueText()
{
    return QStringLiteral("9999.99999999");
}

QString NullExtendedBreakpointsServices::formatValue(double value)
{
    // QString::asprintf follows the C locale only by accident of the
    // process; the text must not take a decimal comma from the user's.
    return QString::number(value, 'f', 6);
}

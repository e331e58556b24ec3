/*
 * Keeps a value lane's value and position ranges and answers its vertical geometry with them. The
 * questions about y, clamping and nearness are all handed to a VLYValueMapping built afresh for
 * the call, so a changed margin, height or range counts from the next call on and nothing cached
 * has to be refreshed.
 */
#include "Qt/Automation/VLYValueTimelineEditWidget.h"

VLYValueTimelineEditWidget::VLYValueTimelineEditWidget(QWidget* parent) : VLTimelineEditWidgetStdManipBase(parent) {}

VLYValueTimelineEditWidget::~VLYValueTimelineEditWidget() = default;

void VLYValueTimelineEditWidget::setValueRange(double minimum, double maximum)
{
    // Only stored: neither this nor setPositionRange orders its bounds or asks for a repaint.
    minimumValue_ = minimum;
    maximumValue_ = maximum;
}

void VLYValueTimelineEditWidget::setPositionRange(double bottom, double top)
{
    bottomPosition_ = bottom;
    topPosition_ = top;
}

VLYValueMapping VLYValueTimelineEditWidget::mapping() const
{
    VLYValueMapping m;
    m.topMargin = topMargin();
    m.innerHeight = innerHeight();
    m.bottomPosition = bottomPosition_;
    m.topPosition = topPosition_;
    m.minimumValue = minimumValue_;
    m.maximumValue = maximumValue_;
    return m;
}

double VLYValueTimelineEditWidget::valueToY(double position) const
{
    return mapping().valueToY(position);
}

double VLYValueTimelineEditWidget::yToValue(double y) const
{
    return mapping().yToValue(y);
}

double VLYValueTimelineEditWidget::clampValue(double value) const
{
    return mapping().clampValue(value);
}

bool VLYValueTimelineEditWidget::isNearValue(const QPoint& point, double value) const
{
    // The value goes in raw, with the services beside it; valueToY instead takes a finished
    // position.
    return mapping().isNearValue(extendedBreakpointsServices(), point, value);
}

bool VLYValueTimelineEditWidget::isNearSegment(double x1, double value1, double x2, double value2,
                                               const QPoint& point) const
{
    return mapping().isNearSegment(extendedBreakpointsServices(), x1, value1, x2, value2, point);
}

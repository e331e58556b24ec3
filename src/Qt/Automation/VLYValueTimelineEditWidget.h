#pragma once

#include "Qt/Automation/VLTimelineEditWidgetStdManipBase.h"
#include "Qt/Automation/VLTimelineEditWidgetUtils.h"

#include <QtCore/QPoint>

// The base of the value lanes (double, int, range): a standard-manipulation
// lane whose items also have a vertical value. Values map through the lane's
// services to positions in [bottom position, top position], which span the
// inner height, the bottom position at the bottom. GUI thread.
class VLYValueTimelineEditWidget : public VLTimelineEditWidgetStdManipBase
{
    Q_OBJECT

public:
    explicit VLYValueTimelineEditWidget(QWidget* parent = nullptr);
    ~VLYValueTimelineEditWidget() override;

    void setValueRange(double minimum, double maximum);
    double minimumValue() const { return minimumValue_; }
    double maximumValue() const { return maximumValue_; }
    void setPositionRange(double bottom, double top);
    double bottomPosition() const { return bottomPosition_; }
    double topPosition() const { return topPosition_; }

    // A position to a y coordinate, and back.
    double valueToY(double position) const;
    double yToValue(double y) const;
    // A value limited to the value range.
    double clampValue(double value) const;
    // Within 5 pixels of the y of value (mapped through the services).
    bool isNearValue(const QPoint& point, double value) const;
    // Within 5 pixels of the line from (x1, value1) to (x2, value2), taken
    // over the columns either side of the point.
    bool isNearSegment(double x1, double value1, double x2, double value2, const QPoint& point) const;

protected:
    // The mapping as the lane stands now (its margins and height).
    VLYValueMapping mapping() const;

private:
    double minimumValue_ = 0.0;
    double maximumValue_ = 1.0;
    double bottomPosition_ = 0.0;
    double topPosition_ = 1.0;
};

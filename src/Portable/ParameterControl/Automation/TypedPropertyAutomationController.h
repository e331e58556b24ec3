#pragma once

#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/PropertyRef.h"

// A property controller with its lane of List points and its property of
// Value: what the bool, trigger, int, double and range controllers share.
template <class List, class Value>
class TypedPropertyAutomationController : public PropertyAutomationController
{
public:
    ~TypedPropertyAutomationController() override = default;

    AbstractTimepointList& timepoints() override { return timepoints_; }
    const AbstractTimepointList& timepointsConst() const override { return timepoints_; }
    List& typedTimepoints() { return timepoints_; }

    void addPointWithCurrentValue(double t) override { timepoints_.insertPoint(Point{t, property_.value()}); }

    Property& property() const override { return property_.property(); }

protected:
    using Point = typename List::Point;

    TypedPropertyAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                                      AutomationControllerNotifiers* ownerNotifiers)
        : PropertyAutomationController(dispatcher, ownerNotifiers), timepoints_(this), property_(&property)
    {
    }

    void prepareRecording() override { keepRecordingRoom(timepoints_); }

    List timepoints_;
    PropertyRef<Value> property_;
};

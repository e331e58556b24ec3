#pragma once

#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PointThinningRecorder.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/Property/PropertyRef.h"

#include <cstdint>
#include <memory>
#include <type_traits>

// The double and range controllers: playback writes the lane's value when it
// differs from the property, and recording feeds the point-thinning recorder
// one sample per period, marked changed when someone other than playback
// wrote the property since the previous period.
template <class List, class Value>
class ContinuousAutomationController : public PropertyAutomationController
{
public:
    ~ContinuousAutomationController() override = default;

    AbstractTimepointList& timepoints() override { return timepoints_; }
    const AbstractTimepointList& timepointsConst() const override { return timepoints_; }
    List& typedTimepoints() { return timepoints_; }

    void addPointWithCurrentValue(double t) override { timepoints_.insertPoint(Point{t, property_.value()}); }

    void process(double t0, double t1, bool force) override
    {
        const int32_t mode = this->mode();
        if (mode != recordingMode && recording_)
            finishRecording();
        if (mode == playing || mode == armed)
            play(t0, force);
        else if (mode == recordingMode)
            recordPeriod(t0, t1);
    }

    void finishRecording() override
    {
        if (!recording_)
            return;
        recorder_->flush(Point{lastBlockEnd_, property_.value()});
        recording_ = false;
    }

    Property& property() const override { return property_.property(); }

protected:
    using Point = typename List::Point;

    ContinuousAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                                   AutomationControllerNotifiers* ownerNotifiers)
        : PropertyAutomationController(dispatcher, ownerNotifiers), timepoints_(this), property_(&property),
          changeCountCopy_(property.changeCounter() - 1)
    {
        addPointWithCurrentValue(0.0);
    }

    void prepareRecording() override
    {
        keepRecordingRoom(timepoints_);
        if (recorder_ == nullptr)
            recorder_ = std::make_unique<PointThinningRecorder<List>>(timepoints_);
    }

private:
    Value clamped(const Value& value) const
    {
        const double minimum = property_->minimum();
        const double maximum = property_->maximum();
        if constexpr (std::is_same_v<Value, Range>)
            return Range{static_cast<float>(clampToRange(value.low, minimum, maximum)),
                         static_cast<float>(clampToRange(value.high, minimum, maximum))};
        else
            return clampToRange(value, minimum, maximum);
    }

    void play(double t0, bool force)
    {
        // A lane left empty by a document has no value to play.
        if (timepoints_.isEmpty())
            return;
        const Value value = clamped(timepoints_.valueAt(t0));
        if (force || !(value == property_.value())) {
            property_ = value;
            changeCountCopy_ = property_.lastWriteChangeCounter();
        }
    }

    void recordPeriod(double t0, double t1)
    {
        // Not ready: the GUI thread builds the recorder when the lane is
        // armed, so this happens only if that was skipped; record nothing
        // rather than allocate here.
        if (recorder_ == nullptr)
            return;
        const int32_t count = property_->changeCounter();
        const Value value = property_.value();
        if (!recording_) {
            recorder_->start(t0, value, property_->minimum(), property_->maximum(),
                             dispatcher_->controlRate());
            recording_ = true;
        }
        if (count == changeCountCopy_) {
            recorder_->unchanged(t0, value);
        } else {
            changeCountCopy_ = count;
            recorder_->changed(t0, value);
        }
        lastBlockEnd_ = t1;
    }

    List timepoints_;
    PropertyRef<Value> property_;
    // The change count as playback's last write left it; another count means
    // that someone else wrote the property.
    int32_t changeCountCopy_;
    // Built on the GUI thread; the pass state below belongs to the audio thread.
    std::unique_ptr<PointThinningRecorder<List>> recorder_;
    bool recording_ = false;
    double lastBlockEnd_ = 0.0;
};

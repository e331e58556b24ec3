#pragma once

#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/PointThinningRecorder.h"
#include "Portable/ParameterControl/Automation/TypedPropertyAutomationController.h"

#include <cstdint>
#include <memory>
#include <type_traits>

// The double and range controllers: playback writes the lane's value when it
// differs from the property, and recording feeds the point-thinning recorder
// one sample per period, marked changed when someone other than playback
// wrote the property since the previous period.
template <class List, class Value>
class ContinuousAutomationController : public TypedPropertyAutomationController<List, Value>
{
public:
    ~ContinuousAutomationController() override = default;

    void process(double t0, double t1, bool force) override
    {
        const int32_t mode = this->mode();
        if (mode != AutomationController::recordingMode && recording_)
            finishRecording();
        if (mode == AutomationController::playing || mode == AutomationController::armed)
            play(t0, force);
        else if (mode == AutomationController::recordingMode)
            recordPeriod(t0, t1);
    }

    void finishRecording() override
    {
        if (!recording_)
            return;
        recorder_->flush(Point{lastBlockEnd_, property_.value()});
        recording_ = false;
    }

protected:
    using Base = TypedPropertyAutomationController<List, Value>;
    using Base::property_;
    using Base::timepoints_;
    using PropertyAutomationController::clampToRange;
    using typename Base::Point;

    ContinuousAutomationController(AutomationControllerDispatcher& dispatcher, Property& property,
                                   AutomationControllerNotifiers* ownerNotifiers)
        : Base(dispatcher, property, ownerNotifiers), changeCountCopy_(property.changeCounter() - 1)
    {
        this->addPointWithCurrentValue(0.0);
    }

    void prepareRecording() override
    {
        Base::prepareRecording();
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
        if (recording_ && t0 - lastBlockEnd_ > t1 - t0) {
            // The clock went ahead by more than a period (a locate while
            // playing): the pass ends where it stood and a new one begins
            // here, so that what lies between, never played over, stays.
            recorder_->finishAt(lastBlockEnd_);
            recording_ = false;
        }
        if (!recording_) {
            recorder_->start(t0, value, property_->minimum(), property_->maximum(),
                             this->dispatcher_->controlRate());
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

    // The change count as playback's last write left it; another count means
    // that someone else wrote the property.
    int32_t changeCountCopy_;
    // Built on the GUI thread; the pass state below belongs to the audio thread.
    std::unique_ptr<PointThinningRecorder<List>> recorder_;
    bool recording_ = false;
    double lastBlockEnd_ = 0.0;
};

#pragma once

#include <memory>

class SequentialGraphEvaluationSchedule;

// Receives each schedule the graph compiler builds (the patch, which passes it
// on to the audio thread). GUI thread.
class SequentialGraphEvaluationScheduleConsumer
{
public:
    virtual ~SequentialGraphEvaluationScheduleConsumer() = default;

    // Takes the schedule, indexed and validated.
    virtual void receiveSchedule(std::unique_ptr<SequentialGraphEvaluationSchedule> schedule) = 0;
};

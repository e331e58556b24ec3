#pragma once

// A widget clock whose time moves only when a test advances it: timers run
// out in order of their deadlines, each callback seeing the clock at its
// deadline, and timers the callbacks start run out within the same advance
// when their deadlines fall inside it.

#include "Qt/Widgets/VLWidgetClock.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ManualWidgetClock final : public VLWidgetClock
{
public:
    std::unique_ptr<VLWidgetTimer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<Timer>(*this, std::move(onTimeout));
    }

    int64_t now() const override { return now_; }

    void advance(int64_t milliseconds)
    {
        const int64_t target = now_ + milliseconds;
        for (;;) {
            Timer* due = nullptr;
            for (Timer* timer : timers_)
                if (timer->active_ && timer->deadline_ <= target && (!due || timer->deadline_ < due->deadline_))
                    due = timer;
            if (!due)
                break;
            now_ = std::max(now_, due->deadline_);
            due->active_ = false;
            due->onTimeout_();
        }
        now_ = target;
    }

    int activeTimerCount() const
    {
        return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](Timer* t) { return t->active_; }));
    }

private:
    class Timer final : public VLWidgetTimer
    {
    public:
        Timer(ManualWidgetClock& clock, std::function<void()> onTimeout)
            : clock_(clock), onTimeout_(std::move(onTimeout))
        {
            clock_.timers_.push_back(this);
        }
        ~Timer() override { std::erase(clock_.timers_, this); }

        void start(int milliseconds) override
        {
            active_ = true;
            deadline_ = clock_.now_ + std::max(milliseconds, 0);
        }
        void stop() override { active_ = false; }
        bool isActive() const override { return active_; }

        ManualWidgetClock& clock_;
        std::function<void()> onTimeout_;
        bool active_ = false;
        int64_t deadline_ = 0;
    };

    int64_t now_ = 0;
    std::vector<Timer*> timers_;
};

/*
 * Backs the abstract timer and clock with QTimer and QElapsedTimer. One shared clock serves the
 * program; createTimer wraps the callback in a single-shot timer that the caller owns, and now()
 * reads the milliseconds since the clock was built.
 */
#include "Qt/Widgets/VLWidgetClock.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

namespace {

class SystemWidgetTimer final : public VLWidgetTimer
{
public:
    explicit SystemWidgetTimer(std::function<void()> onTimeout)
    {
        timer_.setSingleShot(true);
        // timer_ is the sender, so the connection and the callback it holds end with this object.
        QObject::connect(&timer_, &QTimer::timeout, [onTimeout = std::move(onTimeout)] { onTimeout(); });
    }

    void start(int milliseconds) override { timer_.start(milliseconds); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemWidgetClock final : public VLWidgetClock
{
public:
    std::unique_ptr<VLWidgetTimer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<SystemWidgetTimer>(std::move(onTimeout));
    }
    int64_t now() const override { return elapsed_.elapsed(); }

private:
    // Started during construction, because elapsed() has no meaning before start().
    QElapsedTimer elapsed_ = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

} // namespace

VLWidgetTimer::~VLWidgetTimer() = default;

VLWidgetClock::~VLWidgetClock() = default;

VLWidgetClock& VLWidgetClock::system()
{
    static SystemWidgetClock clock;
    return clock;
}

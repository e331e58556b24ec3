#include "Portable/Application/ClockPseudoSP.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleAutomationController.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionContext.h"
#include "Portable/PatchCore/VLClock.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Portable/Property/StaticPropertyTable.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <span>

namespace {

constexpr double framesPerPeriod = 64.0;
// Magnitudes at or below this count as 0 in the closed forms.
constexpr double tiny = 2.2250738585072014e-308;
constexpr double largest = 1.7976931348623157e308;
constexpr double mostPeriodsAtOnce = 2147483647.0;

double clampTempo(double tempo)
{
    return std::clamp(tempo, VLClock::kMinimumTempo, VLClock::kMaximumTempo);
}

// The tempo automation as the engine plays it: the lane's value at x,
// clamped to the tempo range.
double tempoAt(const DoubleTimepoints& points, double x)
{
    return clampTempo(points.valueAt(x));
}

// base^exponent for a whole exponent of 0 or more, by repeated squaring.
double powerBySquaring(double base, double exponent)
{
    double result = 1.0;
    double square = base;
    auto remaining = static_cast<uint64_t>(exponent);
    while (remaining != 0) {
        if ((remaining & 1u) != 0)
            result *= square;
        square *= square;
        remaining >>= 1;
    }
    return result;
}

// The whole periods of a step count: at least 1 (so that every pass of the
// conversions moves), at most mostPeriodsAtOnce, then at most left.
double limitPeriods(double periods, double left)
{
    if (!(periods >= 1.0))
        periods = 1.0;
    return std::min(std::min(periods, mostPeriodsAtOnce), left);
}

// The length of the period that ends at x: y = x - k tempo(y), found by
// substitution from the guess x - guess. The tempo is at least 1, so the
// length is never 0; it converges at once unless the lane is steeper than
// one period per MIDI clock, where the last guess still moves the clock.
double periodBefore(const DoubleTimepoints& points, double x, double guess, double k)
{
    double y = x - guess;
    for (int32_t pass = 0; pass < 32; ++pass)
        y = x - k * tempoAt(points, y);
    return x - y;
}

} // namespace

ClockPseudoSP::ClockPseudoSP(ContraptionContext* patch, VLClock& clock)
    : SignalProcessor(typeNameText, patch, 0, 0, 0, 0), clock_(clock)
{
    // The patch's notifiers never report the pseudo-contraptions.
    activatedNotifier().parent_ = nullptr;
    deactivatedNotifier().parent_ = nullptr;
    nameChangedNotifier().parent_ = nullptr;

    tempo_.initValue(VLClock::kDefaultTempo);
    // Built here, on the GUI thread, never first by the audio thread; every
    // property starts as acted on, so that nothing fires at the first period.
    propertyTable().rep().propertyCount();
    for (int32_t i = 0; i < propertyCount; ++i) {
        Property& p = propertyAt(i);
        p.setSeenCounter(p.changeCounter());
    }
    // The targets exist from the start, so that they never change under the
    // audio thread.
    parameterControlSources().ensurePropertyTargets();
    automationNotifiers().registered_.addListener(this, &ClockPseudoSP::controllerRegistered);
    automationNotifiers().unregistered_.addListener(this, &ClockPseudoSP::controllerUnregistered);
    setName(instanceName);
}

ClockPseudoSP::~ClockPseudoSP()
{
    automationNotifiers().registered_.removeListener(this, &ClockPseudoSP::controllerRegistered);
    automationNotifiers().unregistered_.removeListener(this, &ClockPseudoSP::controllerUnregistered);
}

void ClockPseudoSP::initPropertyTable()
{
    static ScalarPropertyTraits tempoTraits("Tempo", PropertyTraits::notPresettable, VLClock::kMinimumTempo,
                                            VLClock::kMaximumTempo, &noUnit, &linearScale);
    static PropertyTraits startTraits("Start", PropertyTraits::notPresettable | PropertyTraits::notAutomatable);
    static PropertyTraits stopTraits("Stop", PropertyTraits::notPresettable);
    static PropertyTraits playFromStartTraits("PlayFromStart", PropertyTraits::notPresettable);
    static PropertyTraits goToStartTraits("GoToStart", PropertyTraits::notPresettable);
    static StaticPropertyTable table;
    table.bindOnce([](StaticPropertyTable& t) {
        t.bindMember<&ClockPseudoSP::tempo_>(tempoTraits);
        t.bindMember<&ClockPseudoSP::start_>(startTraits);
        t.bindMember<&ClockPseudoSP::stop_>(stopTraits);
        t.bindMember<&ClockPseudoSP::playFromStart_>(playFromStartTraits);
        t.bindMember<&ClockPseudoSP::goToStart_>(goToStartTraits);
    });
    propertyRep_.install(*this, table);
}

Property& ClockPseudoSP::propertyAt(int32_t index)
{
    switch (index) {
    case tempoIndex:
        return tempo_;
    case startIndex:
        return start_;
    case stopIndex:
        return stop_;
    case playFromStartIndex:
        return playFromStart_;
    default:
        VL_ASSERT(index == goToStartIndex);
        return goToStart_;
    }
}

void ClockPseudoSP::controllerRegistered(const Notification<AutomationController>& notification)
{
    setRtController(notification, true);
}

void ClockPseudoSP::controllerUnregistered(const Notification<AutomationController>& notification)
{
    setRtController(notification, false);
}

void ClockPseudoSP::setRtController(const Notification<AutomationController>& notification, bool registered)
{
    auto* controller = dynamic_cast<PropertyAutomationController*>(notification.subject());
    AutomationControllerDispatcher* dispatcher =
        context() != nullptr ? context()->automationControllerDispatcher() : nullptr;
    if (controller == nullptr || dispatcher == nullptr)
        return;
    const int32_t index = controller->property().index();
    if (index < 0 || index >= propertyCount || &propertyAt(index) != &controller->property())
        return;
    std::lock_guard lock(dispatcher->automationLock());
    AutomationController*& slot = rtControllers_[static_cast<std::size_t>(index)];
    controller->setRunByOwner(registered);
    if (registered)
        slot = controller;
    else if (slot == controller)
        slot = nullptr;
}

void ClockPseudoSP::process(const ProcessIo&) {}

bool ClockPseudoSP::applyTempoValue()
{
    const double value = tempo_.value();
    if (std::isnan(value))
        return false;
    clock_.setTempo(clampTempo(value));
    return true;
}

void ClockPseudoSP::runTempoAutomation(AutomationControllerDispatcher& dispatcher, bool restarted, int32_t frames)
{
    std::lock_guard lock(dispatcher.automationLock());
    const double start = clock_.position();
    double end = start + frames * clock_.ticksPerSample();
    if (AutomationController* controller = rtControllers_[tempoIndex])
        controller->process(start, end, restarted);
    if (tempo_.takeChange() && applyTempoValue())
        end = frames * clock_.ticksPerSample() + start;
    for (const int32_t index : {startIndex, stopIndex, playFromStartIndex, goToStartIndex})
        if (AutomationController* controller = rtControllers_[static_cast<std::size_t>(index)])
            controller->process(start, end, restarted);
}

void ClockPseudoSP::finishAutomationRecordings(AutomationControllerDispatcher& dispatcher)
{
    std::lock_guard lock(dispatcher.automationLock());
    for (AutomationController* controller : rtControllers_)
        if (controller != nullptr)
            controller->finishRecording();
}

void ClockPseudoSP::applyPendingChanges()
{
    if (tempo_.takeChange())
        applyTempoValue();
    if (start_.takeChange()) {
        clock_.incrementRevision();
        clock_.incrementStartCount();
        clock_.setRunning(true);
    }
    if (playFromStart_.takeChange()) {
        clock_.setPosition(0.0);
        clock_.incrementRevision();
        clock_.incrementRevision();
        clock_.incrementStartCount();
        clock_.setRunning(true);
    }
}

void ClockPseudoSP::applyStopTriggers()
{
    if (stop_.takeChange()) {
        clock_.incrementRevision();
        clock_.setRunning(false);
    }
    if (goToStart_.takeChange()) {
        clock_.incrementRevision();
        clock_.incrementRevision();
        clock_.setPosition(0.0);
        clock_.setRunning(false);
    }
}

const DoubleTimepoints* ClockPseudoSP::tempoAutomationTimepoints() const
{
    auto& sources = const_cast<ClockPseudoSP*>(this)->parameterControlSources();
    if (!sources.hasPropertyTargets())
        return nullptr;
    AutomationController* controller = sources.propertyTarget(tempoIndex).automationController();
    if (controller == nullptr || controller->mute())
        return nullptr;
    auto* tempoAutomationController = dynamic_cast<DoubleAutomationController*>(controller);
    VL_ASSERT_MSG(tempoAutomationController, "tempoAutomationController");
    const DoubleTimepoints& points = tempoAutomationController->typedTimepoints();
    // A lane left empty by a document plays nothing.
    return points.isEmpty() ? nullptr : &points;
}

double ClockPseudoSP::framesBetweenPositions(double start, double end, double* samplesPerClockOut) const
{
    if (!(start < end))
        return 0.0;
    const DoubleTimepoints* automation = tempoAutomationTimepoints();
    if (automation == nullptr)
        return (end - start) * clock_.samplesPerTick();

    const double r = clock_.sampleRate();
    const double k = framesPerPeriod * VLClock::kTicksPerSecondPerBpm / r;
    double g = start;
    double frames = 0.0;
    double tempo = tempoAt(*automation, start);
    double x = start + k * tempo;
    while (x < end) {
        g = x;
        frames += framesPerPeriod;
        tempo = tempoAt(*automation, x);
        x += k * tempo;
    }
    frames += (end - g) / (tempo * VLClock::kTicksPerSecondPerBpm / r);
    if (samplesPerClockOut != nullptr)
        *samplesPerClockOut = r / (tempoAt(*automation, x) * VLClock::kTicksPerSecondPerBpm);
    return frames;
}

double ClockPseudoSP::positionBeforeFrames(double end, double frames) const
{
    if (frames == 0.0)
        return end;
    const DoubleTimepoints* automation = tempoAutomationTimepoints();
    if (automation == nullptr)
        return end - clock_.ticksPerSample() * frames;

    const std::span<const DoubleTimepoint> points = automation->points();
    const double k = framesPerPeriod * VLClock::kTicksPerSecondPerBpm / clock_.sampleRate();
    const double periods = std::ceil(frames / framesPerPeriod);
    const std::size_t last = points.size() - 1;
    std::size_t h = last;
    bool searching = true;
    double x = end;
    double done = 0.0;
    while (done < periods) {
        // The tempo at x is T, and it rises by sigma per clock going back
        // from x, down to the segment's start A.
        double tempo = 0.0;
        double sigma = 0.0;
        double segmentStart = 0.0;
        if (!searching || points.front().time >= x) {
            tempo = clampTempo(points.front().value);
            segmentStart = -largest;
            searching = false;
        } else if (points[last].time < x) {
            tempo = clampTempo(points[last].value);
            segmentStart = points[last].time;
        } else {
            while (h > 1 && x <= points[h - 1].time)
                --h;
            const double before = clampTempo(points[h - 1].value);
            const double after = clampTempo(points[h].value);
            sigma = (before - after) / (points[h].time - points[h - 1].time);
            tempo = after + sigma * (points[h].time - x);
            segmentStart = points[h - 1].time;
        }
        const double a = tempo * k;
        const double w = sigma * k;
        const double distance = x - segmentStart;
        const double left = periods - done;
        // Going back, each period starts where the tempo is higher by sigma
        // times its own length: the lengths grow by q = 1 / (1 - w) a period,
        // so e periods cover a (q^e - 1) / w. Whole periods that start
        // within the segment are taken at once; the one that starts before
        // it, on the previous segment, is found on its own.
        double inside = 0.0;
        if (std::fabs(w) <= tiny)
            inside = std::floor(distance / a);
        else if (w < 1.0)
            inside = std::floor(std::log((a + w * distance) / a) / -std::log1p(-w));
        if (inside > mostPeriodsAtOnce)
            inside = mostPeriodsAtOnce;
        double steps = 0.0;
        double back = 0.0;
        if (inside >= 1.0) {
            steps = std::min(std::min(inside, mostPeriodsAtOnce), left);
            back = std::fabs(w) <= tiny ? a * steps : (a * powerBySquaring(1.0 / (1.0 - w), steps) - a) / w;
        }
        if (!(back > 0.0) || !std::isfinite(back)) {
            steps = 1.0;
            back = periodBefore(*automation, x, a, k);
        }
        x -= back;
        done += steps;
    }
    return x;
}

double ClockPseudoSP::positionAfterSeconds(double start, double seconds) const
{
    if (!(seconds > 0.0))
        return start;
    const DoubleTimepoints* automation = tempoAutomationTimepoints();
    if (automation == nullptr)
        return start + seconds * clock_.ticksPerSample() * clock_.sampleRate();

    const std::span<const DoubleTimepoint> points = automation->points();
    const double r = clock_.sampleRate();
    const double k = framesPerPeriod * VLClock::kTicksPerSecondPerBpm / r;
    const double periods = std::ceil(seconds * r / framesPerPeriod);
    const std::size_t count = points.size();
    std::size_t i = 0;
    double x = start;
    double done = 0.0;
    while (done < periods) {
        // The tempo at x is T, rising by sigma per clock up to the segment's
        // end t.
        double tempo = 0.0;
        double sigma = 0.0;
        double segmentEnd = 0.0;
        if (points.front().time > x) {
            tempo = clampTempo(points.front().value);
            segmentEnd = points.front().time;
            i = 0;
        } else if (points[count - 1].time <= x) {
            tempo = clampTempo(points[count - 1].value);
            segmentEnd = largest;
        } else {
            while (count >= 2 && i < count - 2 && x >= points[i + 1].time)
                ++i;
            const double from = clampTempo(points[i].value);
            const double to = clampTempo(points[i + 1].value);
            sigma = (to - from) / (points[i + 1].time - points[i].time);
            tempo = from + sigma * (x - points[i].time);
            segmentEnd = points[i + 1].time;
        }
        const double a = tempo * k;
        const double w = sigma * k;
        const double distance = segmentEnd - x;
        const double left = periods - done;
        double steps = 0.0;
        double forward = 0.0;
        // Each period is longer than the last by w of it.
        if (std::fabs(w) <= tiny) {
            steps = limitPeriods(std::ceil(distance / a), left);
            forward = a * steps;
        } else {
            const double growth = std::log((a + distance * w) / a) / std::log1p(w);
            if (w > -1.0 && std::isfinite(growth)) {
                steps = limitPeriods(std::ceil(growth), left);
                forward = (a * powerBySquaring(1.0 + w, steps) - a) / w;
            }
            if (!(forward > 0.0) || !std::isfinite(forward)) {
                // A slope too steep for the series: one period at the tempo
                // in force where it starts.
                steps = 1.0;
                forward = a;
            }
        }
        x += forward;
        done += steps;
    }
    return x;
}

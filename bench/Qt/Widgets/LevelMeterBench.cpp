// The main window feeds 128 input and 128 output level meters every 50 ms.
// Each iteration here is one such update: new levels for both channels of 256
// shown meters, then the event loop paints what changed, on the offscreen
// platform. The counters give the processor time the meters cost per second
// at 20 updates a second, and the share of the 50 ms between updates that one
// update takes. Before anything is timed, every meter is checked to show the
// levels it was given (and, with moving levels, most to move from one update
// to the next); otherwise the program exits non-zero.

#include "Qt/AppearanceColours.h"
#include "Qt/Widgets/VLLevelMeter.h"
#include "Support/WidgetBenchApplication.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int METER_COUNT = 256;
constexpr double UPDATES_PER_SECOND = 20.0; // the main window's 50 ms update
constexpr double BUDGET_MILLISECONDS = 50.0;

struct MeterWindow
{
    std::unique_ptr<QWidget> window;
    std::vector<VLLevelMeter*> meters;

    explicit MeterWindow(Qt::Orientation orientation)
    {
        window = std::make_unique<QWidget>();
        auto* grid = new QGridLayout(window.get());
        grid->setSpacing(1);
        for (int i = 0; i < METER_COUNT; ++i) {
            auto* meter = new VLLevelMeter(window.get());
            meter->setOrientation(orientation);
            meter->setText(QStringLiteral("%1 %2").arg(i < 128 ? "In" : "Out").arg(i % 128 + 1));
            if (orientation == Qt::Vertical) {
                meter->setMinimumSize(22, 128);
                grid->addWidget(meter, i / 64, i % 64);
            } else {
                meter->setMinimumSize(128, 22);
                grid->addWidget(meter, i % 64, i / 64);
            }
            meters.push_back(meter);
        }
        window->show();
        QApplication::processEvents();
    }
};

// Levels that move every meter by a few segments at every update, as music
// does, with a peak now and then.
float levelAt(int meter, int channel, int64_t update)
{
    const double phase = 0.37 * update + 0.11 * meter + 1.3 * channel;
    return static_cast<float>(0.55 + 0.45 * std::sin(phase)) * (meter % 7 == 0 ? 1.02f : 0.9f);
}

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "level meter bench: check failed: %s\n", why);
    std::exit(1);
}

// Every meter shows the levels it was given, lit: levels(meter, channel)
// says which.
template <typename Levels>
void checkMetersShow(const MeterWindow& meters, Levels levels)
{
    for (int i = 0; i < METER_COUNT; ++i) {
        const VLLevelMeter& meter = *meters.meters[static_cast<std::size_t>(i)];
        for (int channel = 0; channel < 2; ++channel) {
            const int expected = VLLevelMeter::segmentForLevel(levels(i, channel));
            if (expected <= 0)
                fail("a level chosen for the bench lights no segment");
            if (meter.segment(channel) != expected)
                fail("a meter does not show the level it was given");
        }
    }
}

void setMovingLevels(MeterWindow& meters, int64_t update)
{
    for (int i = 0; i < METER_COUNT; ++i) {
        meters.meters[static_cast<std::size_t>(i)]->setLevel(0, levelAt(i, 0, update));
        meters.meters[static_cast<std::size_t>(i)]->setLevel(1, levelAt(i, 1, update));
    }
}

void BM_LevelMetersMovingLevels(benchmark::State& state)
{
    MeterWindow meters(static_cast<Qt::Orientation>(state.range(0)));
    // Before anything is timed: two updates, each shown, the second moving
    // most meters.
    std::vector<int> before;
    for (int64_t update = 0; update < 2; ++update) {
        setMovingLevels(meters, update);
        QApplication::processEvents();
        checkMetersShow(meters, [update](int meter, int channel) { return levelAt(meter, channel, update); });
        if (update == 0)
            for (const VLLevelMeter* meter : meters.meters)
                before.push_back(meter->segment(0));
    }
    int moved = 0;
    for (int i = 0; i < METER_COUNT; ++i)
        moved +=
            meters.meters[static_cast<std::size_t>(i)]->segment(0) != before[static_cast<std::size_t>(i)];
    if (moved < METER_COUNT / 2)
        fail("most meters did not move from one update to the next");

    int64_t update = 2;
    for (auto _ : state) {
        setMovingLevels(meters, update);
        QApplication::processEvents();
        ++update;
    }
}

void BM_LevelMetersSteadyLevels(benchmark::State& state)
{
    MeterWindow meters(Qt::Vertical);
    for (VLLevelMeter* meter : meters.meters) {
        meter->setLevel(0, 0.5f);
        meter->setLevel(1, 0.25f);
    }
    QApplication::processEvents();
    checkMetersShow(meters, [](int, int channel) { return channel == 0 ? 0.5f : 0.25f; });
    for (auto _ : state) {
        for (VLLevelMeter* meter : meters.meters) {
            meter->setLevel(0, 0.5f);
            meter->setLevel(1, 0.25f);
        }
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_LevelMetersMovingLevels)
    ->Arg(Qt::Vertical)
    ->Arg(Qt::Horizontal)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelMetersSteadyLevels)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

namespace {

// Prints, for each run, the processor time per update, the processor time per
// second at 20 updates a second, and the share of the 50 ms budget.
class BudgetReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0)
                continue;
            const double cpuMsPerUpdate =
                run.cpu_accumulated_time / static_cast<double>(run.iterations) * 1e3;
            std::printf(
                "  %s: %.3f ms CPU per update, %.1f ms CPU per second at 20 updates/s, %.1f %% of the "
                "%.0f ms update budget\n",
                run.benchmark_name().c_str(), cpuMsPerUpdate, cpuMsPerUpdate * UPDATES_PER_SECOND,
                100.0 * cpuMsPerUpdate / BUDGET_MILLISECONDS, BUDGET_MILLISECONDS);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    widgetbench::WidgetBenchApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

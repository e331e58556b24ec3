#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <functional>

// The status bar's texts and the small state machines the window's two
// update timers run. Kept apart from the window so that the rules can be
// checked against tables and injected clocks. GUI thread only.

// "Disk read: r kB/sec", "Disk read: r kB/sec, write: w kB/sec",
// "Disk write: w kB/sec" or nothing; a rate below 1024 bytes a second is not
// shown.
QString diskActivityText(uint64_t readBytesPerSecond, uint64_t writtenBytesPerSecond);

// "Samples: m kB", "Samples: m kB, streaming buffers: b kB",
// "Streaming buffers: b kB" or nothing; less than 1024 bytes is not shown.
QString memoryUseText(uint64_t sampleBytes, uint64_t streamingBufferBytes);

// "CPU load: " and the load (a fraction) in percent with two decimals, at
// most 39 characters in all.
QString cpuLoadText(double load);

// The loading bar's value: the disk engine's loading progress (0..1, or
// negative when nothing loads), held at 1 until 500 ms have passed since
// progress was last reported, so that a short load is seen to finish.
class LoadProgressHold
{
public:
    static constexpr int64_t HOLD_MILLISECONDS = 500;

    // now: a monotonic clock in milliseconds.
    explicit LoadProgressHold(std::function<int64_t()> now);

    // The progress to show for the progress reported now.
    double update(double reported);

    // The bar's value for a shown progress: percent, truncated, 0 when
    // negative.
    static int barValue(double shown);

private:
    std::function<int64_t()> now_;
    bool loadSeen_ = false;
    int64_t lastLoadTime_ = 0;
};

// The Enable Automation Recording button blinks while recording is armed
// but nothing records (recording on without armed lanes, or armed lanes
// while the transport stands), and shows the record picture otherwise. One
// step per fast update; the phase turns every eighth step.
class AutomationRecordBlink
{
public:
    enum class Icon
    {
        unchanged,
        record,
        blank,
    };
    enum class PanelUpdate
    {
        none,
        // the automation panel's armed record buttons lit as lit()
        armedButtonsLit,
        // the automation panel's record buttons show the recording state
        recordButtonIcons,
    };
    struct Step
    {
        Icon icon = Icon::unchanged;
        PanelUpdate panel = PanelUpdate::none;
    };

    // dispatcherState: 0 recording off, 1 on without armed lanes, 2 on with
    // armed lanes.
    Step step(int dispatcherState, bool transportPlaying);

    bool lit() const { return lit_; }

private:
    int32_t counter_ = 0;
    bool lit_ = false;
};

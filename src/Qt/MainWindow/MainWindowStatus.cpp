/*
 * Turns byte counts, the audio load, loading progress and the recorder's state into what the
 * status bar and the recording button show. The text functions keep no state, while
 * LoadProgressHold and AutomationRecordBlink carry theirs from call to call and so need one
 * lasting object each.
 */
#include "Qt/MainWindow/MainWindowStatus.h"

#include <cstdio>
#include <utility>

namespace {

constexpr uint64_t KILOBYTE = 1024;

QString kilobytes(uint64_t bytes)
{
    // Whole kilobytes, rounded down: 1536 gives 1. The callers ask only from 1024 up, so "0 kB" is
    // not shown.
    return QString::number(bytes / KILOBYTE);
}

} // namespace

QString diskActivityText(uint64_t readBytesPerSecond, uint64_t writtenBytesPerSecond)
{
    const bool reading = readBytesPerSecond >= KILOBYTE;
    const bool writing = writtenBytesPerSecond >= KILOBYTE;
    if (reading && writing)
        return QStringLiteral("Disk read: ") + kilobytes(readBytesPerSecond) +
               QStringLiteral(" kB/sec, write: ") + kilobytes(writtenBytesPerSecond) +
               QStringLiteral(" kB/sec");
    if (reading)
        return QStringLiteral("Disk read: ") + kilobytes(readBytesPerSecond) + QStringLiteral(" kB/sec");
    if (writing)
        return QStringLiteral("Disk write: ") + kilobytes(writtenBytesPerSecond) + QStringLiteral(" kB/sec");
    return QString();
}

QString memoryUseText(uint64_t sampleBytes, uint64_t streamingBufferBytes)
{
    const bool samples = sampleBytes >= KILOBYTE;
    const bool buffers = streamingBufferBytes >= KILOBYTE;
    if (samples && buffers)
        return QStringLiteral("Samples: ") + kilobytes(sampleBytes) +
               QStringLiteral(" kB, streaming buffers: ") + kilobytes(streamingBufferBytes) +
               QStringLiteral(" kB");
    if (samples)
        return QStringLiteral("Samples: ") + kilobytes(sampleBytes) + QStringLiteral(" kB");
    if (buffers)
        return QStringLiteral("Streaming buffers: ") + kilobytes(streamingBufferBytes) +
               QStringLiteral(" kB");
    return QString();
}

QString cpuLoadText(double load)
{
    char text[40];
    // A load of 0.5 prints "CPU load: 50.00"; snprintf cuts anything longer than the buffer.
    std::snprintf(text, sizeof text, "CPU load: %3.2f", load * 100.0);
    return QString::fromLatin1(text);
}

LoadProgressHold::LoadProgressHold(std::function<int64_t()> now) : now_(std::move(now)) {}

double LoadProgressHold::update(double reported)
{
    const int64_t now = now_();
    if (reported >= 0.0) {
        loadSeen_ = true;
        lastLoadTime_ = now;
        return reported;
    }
    // Progress last seen at 1000 ms still shows 1 at 1499 and stops at 1500. Without loadSeen_ a
    // clock starting near 0 would show a finished load at start-up.
    if (loadSeen_ && now - lastLoadTime_ < HOLD_MILLISECONDS)
        return 1.0;
    return reported;
}

int LoadProgressHold::barValue(double shown)
{
    if (shown < 0.0)
        return 0;
    return static_cast<int>(shown * 100.0);
}

AutomationRecordBlink::Step AutomationRecordBlink::step(int dispatcherState, bool transportPlaying)
{
    Step result;
    const bool recording = dispatcherState == 2 && transportPlaying;
    const bool waiting = dispatcherState == 1 || (dispatcherState == 2 && !transportPlaying);
    // A lit phase already shows the record picture, so only an unlit one can have left the blank.
    if ((dispatcherState == 0 || recording) && !lit_)
        result.icon = Icon::record;

    // Counts 0 to 6 return here, and the eighth call, at 7, turns the phase.
    if (counter_++ <= 6)
        return result;
    counter_ = 0;
    const bool wasLit = lit_;
    lit_ = !lit_;
    if (waiting)
        result.icon = wasLit ? Icon::blank : Icon::record;
    result.panel = recording ? PanelUpdate::recordButtonIcons : PanelUpdate::armedButtonsLit;
    return result;
}

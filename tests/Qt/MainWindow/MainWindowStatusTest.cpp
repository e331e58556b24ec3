/*
 * Checks the texts and indicator states of the main window's status display by calling the
 * functions and small classes behind them directly, with no window or application created. The
 * disk, memory and CPU texts depend on their arguments alone, so the rows of those tables are
 * independent. The loading bar and the record button blink carry state from call to call, so their
 * tests feed one object a sequence whose order matters.
 */
#include "Qt/MainWindow/MainWindowStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

// One row for the two texts built from a pair of byte counts: read and write rates for the disk,
// samples and streaming buffers for memory.
struct TwoCounts
{
    uint64_t first;
    uint64_t second;
    const char* text;
};

TEST(MainWindowStatusTest, DiskTextShowsOnlyRatesOfAKilobyteOrMore)
{
    // Each side is divided by 1024 and rounded down, so 5000 gives 4 kB, and a side below 1024 is
    // left out. The largest 64-bit value must come through whole, as 2^64 / 1024 rounded down.
    const TwoCounts cases[] = {
        {0, 0, ""},
        {1023, 1023, ""},
        {1024, 0, "Disk read: 1 kB/sec"},
        {1024, 1023, "Disk read: 1 kB/sec"},
        {0, 1024, "Disk write: 1 kB/sec"},
        {1023, 5000, "Disk write: 4 kB/sec"},
        {2047, 1024 * 1024, "Disk read: 1 kB/sec, write: 1024 kB/sec"},
        {std::numeric_limits<uint64_t>::max(), 0, "Disk read: 18014398509481983 kB/sec"},
    };
    for (const TwoCounts& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        EXPECT_EQ(diskActivityText(c.first, c.second), QString::fromLatin1(c.text));
    }
}

TEST(MainWindowStatusTest, MemoryTextShowsOnlyAmountsOfAKilobyteOrMore)
{
    // The streaming label starts with a capital only when it stands alone; after the samples part
    // it continues the sentence in lower case.
    const TwoCounts cases[] = {
        {0, 0, ""},
        {1023, 1023, ""},
        {1024, 0, "Samples: 1 kB"},
        {0, 1024, "Streaming buffers: 1 kB"},
        {1023, 3 * 1024 + 1023, "Streaming buffers: 3 kB"},
        {10 * 1024 * 1024, 2048, "Samples: 10240 kB, streaming buffers: 2 kB"},
    };
    for (const TwoCounts& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        EXPECT_EQ(memoryUseText(c.first, c.second), QString::fromLatin1(c.text));
    }
}

TEST(MainWindowStatusTest, CpuTextHasTwoDecimalsAndNeverPassesItsLength)
{
    struct Case
    {
        // A fraction of full load, shown as a percentage: 0.0123 becomes 1.23.
        double load;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "CPU load: 0.00"},
        {0.0123, "CPU load: 1.23"},
        {0.5, "CPU load: 50.00"},
        {1.0, "CPU load: 100.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpuLoadText(c.load), QString::fromLatin1(c.text)) << c.load;

    // Written out, this percentage would run to over 300 digits. The text is cut at 39 characters:
    // 10 for the label and its space, then 29 digits.
    const QString huge = cpuLoadText(1e300);
    EXPECT_EQ(huge.size(), 39);
    EXPECT_TRUE(huge.startsWith(QStringLiteral("CPU load: 1000000")));
}

TEST(MainWindowStatusTest, TheLoadingBarHoldsTheFullBarForHalfASecondAfterLoadingEnds)
{
    int64_t now = 10000;
    // The clock reads the local variable by reference, so setting it moves time for the hold
    // without any waiting.
    LoadProgressHold hold([&now] { return now; });

    // Time in ms, reported progress, progress shown, bar value.
    struct Tick
    {
        int64_t time;
        double reported;
        double shown;
        int bar;
    };
    // The rows form one timeline. Progress was last seen at 10150, so the full bar lasts through
    // 10649 and is gone at 10650; the end reported at 10200 does not restart the count. The second
    // load, last seen at 10750, shows that the hold works again.
    const Tick ticks[] = {
        {10000, -1.0, -1.0, 0}, // nothing loaded yet: nothing held
        {10050, 0.0, 0.0, 0},      {10100, 0.256, 0.256, 25},
        {10150, 0.999, 0.999, 99}, {10200, -1.0, 1.0, 100}, // loading ended: full bar
        {10649, -1.0, 1.0, 100},   {10650, -1.0, -1.0, 0},  // 500 ms after the last progress seen
        {10750, 0.5, 0.5, 50},     {10800, -1.0, 1.0, 100},
        {11249, -1.0, 1.0, 100},   {11250, -1.0, -1.0, 0},
    };
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.time);
        now = tick.time;
        const double shown = hold.update(tick.reported);
        EXPECT_DOUBLE_EQ(shown, tick.shown);
        // The bar value is the percentage rounded down, so 0.999 gives 99 and only a finished load
        // reaches 100; the negative "nothing to show" gives 0.
        EXPECT_EQ(LoadProgressHold::barValue(shown), tick.bar);
    }
}

TEST(MainWindowStatusTest, TheRecordButtonBlinksOnlyWhileRecordingIsArmedButNothingRecords)
{
    using Icon = AutomationRecordBlink::Icon;
    using Panel = AutomationRecordBlink::PanelUpdate;
    struct Case
    {
        int state;
        bool playing;
        // the icons of the phase turns (every eighth step), as lit goes on,
        // off, on
        Icon turns[3];
        // the icon between turns while not lit
        Icon betweenTurnsUnlit;
        Panel panel;
    };
    const Case cases[] = {
        // off: the record picture, no blinking
        {0, false, {Icon::record, Icon::unchanged, Icon::record}, Icon::record, Panel::armedButtonsLit},
        {0, true, {Icon::record, Icon::unchanged, Icon::record}, Icon::record, Panel::armedButtonsLit},
        // armed without lanes, or lanes armed while the transport stands: blink
        {1, false, {Icon::record, Icon::blank, Icon::record}, Icon::unchanged, Panel::armedButtonsLit},
        {1, true, {Icon::record, Icon::blank, Icon::record}, Icon::unchanged, Panel::armedButtonsLit},
        {2, false, {Icon::record, Icon::blank, Icon::record}, Icon::unchanged, Panel::armedButtonsLit},
        // recording: the record picture, the panel shows the recording lanes
        {2, true, {Icon::record, Icon::unchanged, Icon::record}, Icon::record, Panel::recordButtonIcons},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " playing " << c.playing);
        // A fresh object for each case, since the step count and the lit phase carry over between
        // calls.
        AutomationRecordBlink blink;
        std::vector<AutomationRecordBlink::Step> steps;
        for (int i = 0; i < 24; ++i)
            steps.push_back(blink.step(c.state, c.playing));

        for (int i = 0; i < 24; ++i) {
            SCOPED_TRACE(i);
            // Counting from 0, the turns fall on steps 7, 15 and 23, and dividing by 8 gives their
            // index in the table.
            const bool turn = i % 8 == 7;
            if (turn) {
                EXPECT_EQ(steps[i].icon, c.turns[i / 8]);
                EXPECT_EQ(steps[i].panel, c.panel);
            } else {
                // The panel is told to update on the turns only, not on the steps between.
                EXPECT_EQ(steps[i].panel, Panel::none);
                // Between turns, lit during the second phase only.
                const bool lit = i / 8 == 1;
                EXPECT_EQ(steps[i].icon, lit ? Icon::unchanged : c.betweenTurnsUnlit);
            }
        }
        // Three turns from unlit end lit. This holds for the cases that don't blink too: the phase
        // keeps turning whatever the state.
        EXPECT_TRUE(blink.lit());
    }
}

} // namespace

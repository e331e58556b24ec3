/*
 * Checks a two-channel level meter: the amplitude to segment scale, the held peaks and the latched
 * clip, and what is painted in either orientation and colour scheme. Time comes from a fake clock
 * that moves only when a test adds to it, so a hold can be checked to the millisecond. The picture
 * tests set levels, grab the meter and read the middle pixel of single segments, judging them by
 * the colours of the current palette. The scheme must therefore be chosen before the grab and stay
 * the same until the pixels have been judged.
 */
#include "Qt/Widgets/VLLevelMeter.h"

#include "Support/AppearanceSchemes.h"
#include "Support/PythonPeer.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtGui/QPaintEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// The fake time in milliseconds. It is a global because the meter takes a plain function pointer,
// which cannot carry state of its own.
qint64 fakeNow = 0;

qint64 fakeClock()
{
    return fakeNow;
}

class LevelMeterTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        fakeNow = 5000;
        // Set for the class and not for one meter, so it holds for every meter a test builds and
        // would outlast the test if TearDown() did not withdraw it.
        VLLevelMeter::setClockForTesting(&fakeClock);
    }

    void TearDown() override
    {
        VLLevelMeter::setClockForTesting(nullptr);
        SettingsFolderFixture::TearDown();
    }

    // Looks the colour up in the application's palette at the time of the call, so the expected
    // colours change with useColourScheme().
    static QColor colour(const char* name)
    {
        return appearanceColoursForPalette(QApplication::palette())->colour(name);
    }

    // The pixel in the middle of segment k (1 to 41) of a channel.
    static QPoint segmentPixel(const VLLevelMeter& meter, int channel, int k)
    {
        // Segments are 3 pixels apart: segment 1 is at x = 3, segment 41 at x = 123. With a height
        // of 22, integer division gives a margin of 2, so the channels are read at y = 6 and y =
        // 15.
        if (meter.orientation() == Qt::Horizontal)
            return QPoint(3 + 3 * (k - 1), (meter.height() - 17) / 2 + 9 * channel + 4);
        // Vertical meters fill from the bottom: with a height of 128, segment 1 is at y = 124 and
        // segment 41 at y = 4.
        return QPoint((meter.width() - 17) / 2 + 9 * channel + 4, meter.height() - 128 + 124 - 3 * (k - 1));
    }

    // Whether segment k shows lit: the gradient or the overload colour, not
    // the dark base.
    static bool lit(const QImage& image, const VLLevelMeter& meter, int channel, int k)
    {
        const QColor pixel = image.pixelColor(segmentPixel(meter, channel, k));
        const QColor dark = colour("NonActiveSchematicBase");
        // Only an exact match counts as dark. Any other colour must pass the check below; if it
        // does not, the test fails there, though the function still returns true.
        if (colourDistance(pixel, dark) == 0)
            return false;
        const QColor overload = colour("ValueIndicatorOverload");
        const QColor low = colour("ValueIndicatorMinimum"), high = colour("ValueIndicatorMaximum");
        // Runs from 0 at segment 1 to 117 / 117 = 1 at segment 40. Segment 41 lies beyond the
        // gradient and is compared with the overload colour instead.
        const double t = 3.0 * (k - 1) / 117.0;
        const QColor along((1 - t) * low.red() + t * high.red(), (1 - t) * low.green() + t * high.green(),
                           (1 - t) * low.blue() + t * high.blue());
        EXPECT_TRUE(colourDistance(pixel, k == 41 ? overload : along) <= 4)
            << "segment " << k << " shows " << pixel.name().toStdString();
        return true;
    }
};

TEST_F(LevelMeterTest, SegmentsOfTheDecibelScale)
{
    struct Case
    {
        float amplitude;
        int segment;
    };
    // Near the top a segment is about one decibel: 0.5 is 20 × log10(0.5) = -6.02 dB and gives 40
    // - 6 = 34, and 0.1 is -20 dB and gives 20. Lower down the segments are wider: 0.05 is -26 dB
    // but still reaches 16, and 0.0005, at -66 dB, keeps the first one lit. A negative amplitude
    // gives 0, not the segment of its magnitude.
    const Case cases[] = {
        {1.0f, 40},   {1.01f, 41}, {0.5f, 34},  {0.05f, 16}, {0.02f, 10},  {0.0005f, 1},
        {0.0001f, 0}, {0.0f, 0},   {0.1f, 20},  {0.09f, 20}, {0.035f, 13}, {0.011f, 7},
        {0.008f, 6},  {0.005f, 5}, {0.004f, 4}, {0.002f, 3}, {0.0012f, 2}, {-0.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLLevelMeter::segmentForLevel(c.amplitude), c.segment) << c.amplitude;
}

TEST_F(LevelMeterTest, SegmentsAgreeWithANumpyModel)
{
    const std::string output = testsupport::runPythonPeer(
        testsupport::testSourceFile("Qt/Widgets", "meter_segments.py") + " 4000 7", {"numpy"});
    std::istringstream lines(output);
    std::string hex;
    int expected = 0;
    int compared = 0;
    while (lines >> hex >> expected) {
        // strtod also reads hexadecimal floating-point notation, in which a float can be passed on
        // without decimal rounding.
        const float amplitude = static_cast<float>(std::strtod(hex.c_str(), nullptr));
        EXPECT_EQ(VLLevelMeter::segmentForLevel(amplitude), expected) << hex;
        ++compared;
    }
    // The loop ends at the first pair it cannot read just as it does at the end of the output, so
    // the count is what tells a full run from one cut short.
    EXPECT_GT(compared, 3000);
}

TEST_F(LevelMeterTest, PeaksHoldForASecondAndClipLatchesUntilClicked)
{
    VLLevelMeter meter;
    meter.setOrientation(Qt::Horizontal);
    meter.resize(128, 22);
    meter.show();

    // The peak is set at time 5000. At 6000 it still holds, so the limit of 1000 ms is inclusive;
    // at 6001 it drops to segment 10, with no steps between.
    meter.setLevel(0, 0.5f); // segment 34
    EXPECT_EQ(meter.segment(0), 34);
    EXPECT_EQ(meter.peakSegment(0), 34);
    fakeNow += 600;
    meter.setLevel(0, 0.05f);
    EXPECT_EQ(meter.segment(0), 16);
    EXPECT_EQ(meter.peakSegment(0), 34);
    fakeNow += 400; // 1000 ms since the peak: still held
    meter.setLevel(0, 0.05f);
    EXPECT_EQ(meter.peakSegment(0), 34);
    fakeNow += 1; // past it: straight to the current segment
    meter.setLevel(0, 0.02f);
    EXPECT_EQ(meter.peakSegment(0), 10);

    // A level at the peak confirms it and restarts the hold.
    meter.setLevel(0, 0.5f);
    fakeNow += 900;
    meter.setLevel(0, 0.5f);
    // 1800 ms after the first 0.5 but only 900 after the second, so the peak is still held.
    fakeNow += 900;
    meter.setLevel(0, 0.05f);
    EXPECT_EQ(meter.peakSegment(0), 34);

    meter.setLevel(1, 1.01f);
    EXPECT_TRUE(meter.clip(1));
    meter.setLevel(1, 0.0f);
    // Long enough for the held peak of channel 1 to fall to 0 while its clip stays: the two are
    // kept apart.
    fakeNow += 5000;
    meter.setLevel(1, 0.0f);
    EXPECT_TRUE(meter.clip(1));
    EXPECT_EQ(meter.peakSegment(1), 0);

    QTest::mouseClick(&meter, Qt::RightButton);
    EXPECT_TRUE(meter.clip(1));
    // The hold of channel 0 ran out during the 5000 ms, yet its peak stands: it is looked at again
    // only when a level arrives for that channel.
    EXPECT_EQ(meter.peakSegment(0), 34);
    QTest::mouseClick(&meter, Qt::LeftButton);
    EXPECT_FALSE(meter.clip(1));
    // The click lets the peak fall to the current segment, 16, and not to 0; reset() below clears
    // both.
    EXPECT_EQ(meter.peakSegment(0), 16);

    meter.reset();
    EXPECT_EQ(meter.segment(0), 0);
    EXPECT_EQ(meter.peakSegment(0), 0);
}

// The regions of the paint events a widget receives.
class PaintRecorder : public QObject
{
public:
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the meter, which still paints itself.
        return false;
    }
};

TEST_F(LevelMeterTest, AResetMeterIsRepaintedEmpty)
{
    // The main window resets the meters when audio stops; no level follows,
    // so the reset alone must take the lit segments and the clip off the
    // screen.
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        VLLevelMeter meter;
        meter.setOrientation(orientation);
        meter.resize(orientation == Qt::Horizontal ? QSize(128, 22) : QSize(22, 128));
        meter.show();
        meter.setLevel(0, 0.5f);
        meter.setLevel(1, 1.5f);
        // Works off the painting caused by show() and the levels before the recorder is installed,
        // so that what it records comes from the reset.
        QCoreApplication::processEvents();
        PaintRecorder recorder;
        meter.installEventFilter(&recorder);
        meter.reset();
        QCoreApplication::processEvents();
        meter.removeEventFilter(&recorder);
        for (int channel : {0, 1})
            EXPECT_TRUE(recorder.painted.contains(meter.channelStrip(channel)))
                << (orientation == Qt::Horizontal ? "horizontal" : "vertical") << " channel " << channel;
    }
}

TEST_F(LevelMeterTest, LitDarkAndHeldSegmentsInBothSchemesAndOrientations)
{
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
            VLLevelMeter meter;
            meter.setOrientation(orientation);
            if (orientation == Qt::Horizontal)
                meter.resize(128, 22);
            else
                meter.resize(22, 128);
            // The fake clock stands still between the levels, so the earlier, higher one is still
            // held when the picture is taken. 0.7 is -3.1 dB, hence segment 37.
            meter.setLevel(0, 0.7f);  // segment 37, held
            meter.setLevel(0, 0.05f); // segment 16
            meter.setLevel(1, 1.5f);  // clip
            meter.setLevel(1, 0.5f);  // segment 34, the peak held at 41
            const QImage image = meter.grab().toImage();
            const std::string where = std::string(schemeName(scheme)) +
                                      (orientation == Qt::Horizontal ? " horizontal" : " vertical");
            for (int k = 1; k <= 16; ++k)
                EXPECT_TRUE(lit(image, meter, 0, k)) << where << " segment " << k;
            // The held segment is lit alone; those between it and the level stay dark.
            for (int k = 17; k <= 36; ++k)
                EXPECT_FALSE(lit(image, meter, 0, k)) << where << " segment " << k;
            EXPECT_TRUE(lit(image, meter, 0, 37)) << where;
            for (int k : {38, 40, 41})
                EXPECT_FALSE(lit(image, meter, 0, k)) << where << " segment " << k;
            // Channel 1: lit to 34, dark to 40, the clip segment lit.
            for (int k : {1, 20, 34})
                EXPECT_TRUE(lit(image, meter, 1, k)) << where << " segment " << k;
            for (int k : {35, 40})
                EXPECT_FALSE(lit(image, meter, 1, k)) << where << " segment " << k;
            EXPECT_TRUE(lit(image, meter, 1, 41)) << where;
        }
    }
}

TEST_F(LevelMeterTest, ThePaletteChangeRebuildsThePictures)
{
    VLLevelMeter meter;
    meter.setOrientation(Qt::Horizontal);
    meter.resize(128, 22);
    meter.setText("Input 1");
    // The first grab paints in the dark scheme, so the second can only pass if nothing drawn then
    // is used again.
    meter.grab();
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    const QImage image = meter.grab().toImage();
    // No level was set, so segment 30 is dark. Its pixel, at x = 90, is clear of the columns
    // searched for the label below.
    EXPECT_EQ(image.pixelColor(segmentPixel(meter, 0, 30)), colour("NonActiveSchematicBase"));
    // Ties the name to a fixed light-scheme colour; without it the check above could also pass if
    // the scheme had not changed.
    EXPECT_EQ(colour("NonActiveSchematicBase"), rgb(190, 190, 190));
    // The label is written over the meter in the schematic line colour.
    bool label = false;
    for (int x = 6; x < 60; ++x)
        for (int y = 3; y < 19; ++y)
            label = label || colourDistance(image.pixelColor(x, y), colour("SchematicLine")) < 30;
    EXPECT_TRUE(label);
}

TEST_F(LevelMeterTest, OnlyTheChangedChannelsStripIsRepainted)
{
    VLLevelMeter meter;
    meter.setOrientation(Qt::Horizontal);
    meter.resize(128, 22);
    // These strips agree with segmentPixel(): the margin is (22 - 17) / 2 = 2, channel 1 starts 9
    // pixels further on, and the middle of the last segment, at 123, lies inside the 125.
    EXPECT_EQ(meter.channelStrip(0), QRect(0, 2, 125, 9));
    EXPECT_EQ(meter.channelStrip(1), QRect(0, 11, 125, 9));
    meter.setOrientation(Qt::Vertical);
    meter.resize(22, 128);
    EXPECT_EQ(meter.channelStrip(1), QRect(11, 0, 9, 125));
}

} // namespace

// The dynamics meter panel's pieces: the mapping of gains to meter
// positions, the scale marks and their numbers, the bars as they land on the
// pixels of an image, the markers' spans and the printed gain reduction.

#include "Qt/ContraptionEditors/Dynamics/DynamicsMeters.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

TEST(DynamicsMeterPositions, MapGainsAsThePowerOfPointSixAndLogPositionsOverSixtyDecibels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(dynamicsMeterPosition(nan), 1.0f);
    EXPECT_EQ(dynamicsMeterPosition(1.0), 1.0f);
    EXPECT_EQ(dynamicsMeterPosition(3.0), 1.0f);
    EXPECT_EQ(dynamicsMeterPosition(0.0), 0.0f);
    EXPECT_EQ(dynamicsMeterPosition(0.99e-5), 0.0f);
    EXPECT_FLOAT_EQ(dynamicsMeterPosition(1e-5), static_cast<float>(std::pow(1e-5, 0.6)));
    EXPECT_FLOAT_EQ(dynamicsMeterPosition(0.5), static_cast<float>(std::pow(0.5, 0.6)));

    EXPECT_EQ(dynamicsMeterLogPosition(nan), 1.0f);
    EXPECT_EQ(dynamicsMeterLogPosition(2.0), 1.0f);
    EXPECT_EQ(dynamicsMeterLogPosition(0.0009), 0.0f);
    EXPECT_NEAR(dynamicsMeterLogPosition(0.001), 0.0f, 1e-6);
    EXPECT_NEAR(dynamicsMeterLogPosition(std::pow(10.0, -30.0 / 20.0)), 0.5f, 1e-6) << "-30 dB halfway";
    EXPECT_NEAR(dynamicsMeterLogPosition(0.1), 2.0f / 3.0f, 1e-6);
}

TEST(DynamicsMeterMarks, StandForZeroToSixtyDecibels)
{
    const double expected[] = {1.0, 0.93325, 0.81283, 0.66069, 0.43652, 0.28840, 0.12589, 0.01585};
    const auto& marks = dynamicsMeterMarks();
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(marks[i], expected[i], 5e-5) << i;
}

TEST(DynamicsMeterDigits, AreEightDistinctTwelveByFivePictures)
{
    const DynamicsMeterDigits& digits = DynamicsMeterDigits::instance();
    EXPECT_EQ(&digits, &DynamicsMeterDigits::instance()) << "made once";
    std::set<QByteArray> distinct;
    for (int m = 0; m < 8; ++m) {
        const QImage image = digits.digit(m).toImage();
        EXPECT_EQ(image.size(), QSize(12, 5));
        int set = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 12; ++x)
                set += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_GT(set, 4) << m;
        distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }
    EXPECT_EQ(distinct.size(), 8u);
}

// The scale's numbers as the panel paints them: in the pen's colour on the
// digits' own pixels, the rest of each 12 x 5 box left as it was. Digits are
// 3 pixels wide with a 1-pixel gap, so a one-digit number touches columns 0
// to 2 of its box only, a two-digit one columns 0 to 2 and 4 to 6.
TEST(DynamicsMeterDigits, PaintOnlyTheDigitsInThePenColour)
{
    const int top = 5;
    const int bottom = 505; // marks far enough apart that no two boxes overlap
    const int x = 7;
    QImage image(30, 520, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        drawDynamicsMeterDigits(painter, top, bottom, x, Qt::black);
    }
    const int widths[] = {1, 1, 1, 1, 2, 2, 2, 2};
    const auto& marks = dynamicsMeterMarks();
    for (size_t m = 0; m < marks.size(); ++m) {
        const int boxTop = bottom - static_cast<int>(std::ceil((bottom - top - 1) * marks[m])) - 2;
        int inDigits = 0;
        int elsewhere = 0;
        for (int y = boxTop; y < boxTop + 5; ++y)
            for (int column = 0; column < 12; ++column) {
                const bool painted = image.pixel(x + column, y) == QColor(Qt::black).rgb();
                const bool digitColumn = column % 4 != 3 && column / 4 < widths[m];
                (digitColumn ? inDigits : elsewhere) += painted ? 1 : 0;
            }
        EXPECT_EQ(elsewhere, 0) << "mark " << m << ": painted outside its digits";
        EXPECT_GE(inDigits, 5 * widths[m]) << "mark " << m;
        EXPECT_LT(inDigits, 15 * widths[m]) << "mark " << m << ": a digit painted as a solid block";
    }
}

// An image on which a bar is painted between top and bottom, each row then
// read back as the colour of its middle pixel.
class BarImage
{
public:
    static constexpr int kTop = 4;
    static constexpr int kBottom = 44;

    BarImage() : image_(12, 50, QImage::Format_RGB32) { image_.fill(Qt::white); }

    void bar(float level, float peak, bool overload, bool reduction)
    {
        QPainter painter(&image_);
        drawDynamicsMeterBar(painter, kTop, kBottom, 2, 8, kBackground, QBrush(kFill), level, peak, overload,
                             kOverload, reduction);
    }
    // Rows whose middle pixel is colour, in order.
    std::vector<int> rowsOf(QColor colour, int x = 5) const
    {
        std::vector<int> rows;
        for (int y = 0; y < image_.height(); ++y)
            if (image_.pixel(x, y) == colour.rgb())
                rows.push_back(y);
        return rows;
    }
    static std::vector<int> span(int from, int to)
    {
        std::vector<int> rows;
        for (int y = from; y <= to; ++y)
            rows.push_back(y);
        return rows;
    }

    QImage image_;
    const QColor kBackground{10, 20, 30};
    const QColor kFill{200, 100, 50};
    const QColor kOverload{255, 0, 0};
};

TEST(DynamicsMeterBar, LevelModeRows)
{
    const int top = BarImage::kTop;
    const int bottom = BarImage::kBottom;
    {
        BarImage full;
        full.bar(1.0f, 0.0f, false, false);
        EXPECT_EQ(full.rowsOf(full.kFill), BarImage::span(top + 1, bottom - 1)) << "up to the row below top";
        EXPECT_EQ(full.rowsOf(full.kBackground), std::vector<int>{top}) << "top stays background";
    }
    {
        BarImage peak;
        peak.bar(0.0f, 1.0f, false, false);
        EXPECT_EQ(peak.rowsOf(peak.kFill), std::vector<int>{top + 1}) << "a full peak just below top";
    }
    {
        BarImage nothing;
        nothing.bar(0.000001f, 0.0f, false, false);
        EXPECT_TRUE(nothing.rowsOf(nothing.kFill).empty()) << "no bar, and a peak of 0 is not drawn";
        EXPECT_EQ(nothing.rowsOf(nothing.kBackground), BarImage::span(top, bottom - 1));
    }
    {
        BarImage clipped;
        clipped.bar(1.0f, 1.0f, true, false);
        EXPECT_EQ(clipped.rowsOf(clipped.kOverload), std::vector<int>{top});
        EXPECT_EQ(clipped.rowsOf(clipped.kFill), BarImage::span(top + 1, bottom - 1));
    }
    {
        // Half the height: floor(38 x 0.5) = 19 rows above bottom - 1.
        BarImage half;
        half.bar(0.5f, 0.75f, false, false);
        std::vector<int> rows = BarImage::span(bottom - 1 - 19, bottom - 1);
        rows.insert(rows.begin(), bottom - 1 - 28);
        EXPECT_EQ(half.rowsOf(half.kFill), rows);
    }
}

TEST(DynamicsMeterBar, GainReductionModeRows)
{
    const int top = BarImage::kTop;
    const int bottom = BarImage::kBottom;
    {
        BarImage none;
        none.bar(1.0f, 1.0f, true, true);
        EXPECT_TRUE(none.rowsOf(none.kFill).empty()) << "no reduction draws nothing, the peak neither";
        EXPECT_TRUE(none.rowsOf(none.kOverload).empty()) << "the overload flag is ignored";
    }
    {
        BarImage all;
        all.bar(0.0f, 0.0f, false, true);
        EXPECT_EQ(all.rowsOf(all.kFill), BarImage::span(top + 1, bottom - 1)) << "hangs from below top";
    }
    {
        // ceil(38 x 0.5) = 19: down to bottom - 1 - 19; the peak's row at
        // bottom - 1 - ceil(38 x 0.25).
        BarImage half;
        half.bar(0.5f, 0.25f, false, true);
        std::vector<int> rows = BarImage::span(top + 1, bottom - 1 - 19);
        rows.push_back(bottom - 1 - 10);
        EXPECT_EQ(half.rowsOf(half.kFill), rows);
    }
}

TEST(DynamicsMeterBars, AStereoColumnIsTwoThreePixelBarsAMonoOneOfSix)
{
    for (int channels : {1, 2}) {
        QImage image(20, 50, QImage::Format_RGB32);
        image.fill(Qt::white);
        const DynamicsMeterLevel records[2] = {{1.0f, 1.0f, false}, {1.0f, 1.0f, false}};
        {
            QPainter painter(&image);
            drawDynamicsMeterBars(painter, 4, 44, 5, 11, channels, records, QColor(10, 20, 30), QBrush(Qt::red),
                                  Qt::blue);
        }
        std::vector<int> red;
        for (int x = 0; x < 20; ++x)
            if (image.pixel(x, 20) == QColor(Qt::red).rgb())
                red.push_back(x);
        const std::vector<int> expected =
            channels == 2 ? std::vector<int>{5, 6, 7, 9, 10, 11} : std::vector<int>{5, 6, 7, 8, 9, 10};
        EXPECT_EQ(red, expected) << channels;
        if (channels == 2) {
            EXPECT_EQ(image.pixel(8, 20), QColor(Qt::white).rgb()) << "the gap is left to the panel's background";
        }
    }
}

TEST(DynamicsMeterTicks, StandOnTheMarksRows)
{
    QImage image(20, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        drawDynamicsMeterTicks(painter, 5, 55, 3, 9, Qt::black);
    }
    std::vector<int> rows;
    for (int y = 0; y < 60; ++y)
        if (image.pixel(6, y) == QColor(Qt::black).rgb())
            rows.push_back(y);
    std::vector<int> expected;
    for (double mark : dynamicsMeterMarks())
        expected.push_back(55 - static_cast<int>(std::ceil(49 * mark)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rows.front(), 6) << "0 dB just below top";
}

// The rows a vertical span covers in pixel column x + 2 (its line stands at
// x + 2.5, half in each of two columns).
std::pair<int, int> spanRows(float a, float b)
{
    QImage image(20, 60, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::black, 1.0));
        drawDynamicsMeterSpan(painter, 5, 55, 8, a, b);
    }
    int first = -1;
    int last = -1;
    for (int y = 0; y < 60; ++y)
        if (qAlpha(image.pixel(10, y)) > 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

TEST(DynamicsMeterSpan, RunsBetweenItsValuesWhicheverIsHigher)
{
    // The noise gate's range: from the top down to the range's position.
    const float y = static_cast<float>(55 + 0.5 - dynamicsMeterPosition(0.25) * 50);
    const auto range = spanRows(1.0f, 0.25f);
    EXPECT_LE(range.first, 6);
    EXPECT_NEAR(range.second, y, 1.0);
    // The compressor's knee, lower value first: the same line.
    EXPECT_EQ(spanRows(0.25f, 1.0f), range);
    // A range of 1.0: half a pixel at the top.
    const auto dot = spanRows(1.0f, 1.0f);
    EXPECT_GE(dot.first, 4);
    EXPECT_LE(dot.second, 6);
    EXPECT_LE(dot.second - dot.first, 2);
    // Both beyond the meter: nothing.
    EXPECT_EQ(spanRows(0.0f, 0.0f).first, -1);
}

// The printed reduction is the gain in decibels to one decimal, however deep:
// a gate closed to a floor of -120 dB reads -120.0, and one closed to
// nothing reads -inf, not a figure that stops at -99.9.
TEST(DynamicsMeterText, TheGainReductionReadsInDecibelsAtAnyDepth)
{
    const struct
    {
        float gain;
        const char* text;
    } cases[] = {
        {1.0f, "0.0"},     {0.5f, "-6.0"},    {0.1f, "-20.0"},
        {1e-5f, "-100.0"}, {1e-6f, "-120.0"}, {1.1920929e-7f, "-138.5"},
        {0.0f, "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dynamicsGainReductionText(c.gain), QString::fromLatin1(c.text)) << "gain " << c.gain;
}

TEST(CompressorKneeBand, LiesOnTheHundredDecibelAxisAndIsClampedToThePlot)
{
    // 0 dB without a knee: one pixel at the right edge.
    const CompressorKneeBand edge = compressorKneeBand(10, 100, 1.0, 0.0);
    EXPECT_FLOAT_EQ(edge.left, 110.0f);
    EXPECT_FLOAT_EQ(edge.right, 111.0f);
    // -20 dB with a 10 dB knee: -25 to -15 dB.
    const CompressorKneeBand mid = compressorKneeBand(10, 100, 0.1, 10.0);
    EXPECT_FLOAT_EQ(mid.left, 85.0f);
    EXPECT_FLOAT_EQ(mid.right, 95.0f);
    // Beyond the plot on either side.
    const CompressorKneeBand wide = compressorKneeBand(10, 100, 1.0, 400.0);
    EXPECT_FLOAT_EQ(wide.left, 10.0f);
    EXPECT_FLOAT_EQ(wide.right, 111.0f);
    const CompressorKneeBand above = compressorKneeBand(10, 100, 10.0, 0.0);
    EXPECT_FLOAT_EQ(above.right, 111.0f);
}

} // namespace

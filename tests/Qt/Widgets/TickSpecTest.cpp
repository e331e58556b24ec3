/*
 * Checks where tick marks are painted by drawing them into a small image and collecting the lit
 * pixels. The helper function builds a tick specification, TickImage paints it in its constructor
 * with a hidden widget supplying range, scale and palette, and the tests then compare the sets
 * returned by litAt() with expected places. With the usual travel of 100 pixels, a place reads as
 * a percentage of the travel.
 */
#include "Qt/Widgets/VLAbstractSingleValueWidget.h"
#include "Qt/Widgets/VLWidgetTickSpec.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

// Exists only to hand paintTicks() a range, a scale and a palette. It is never shown, so there is
// nothing to update when the value changes.
class ScaleProbe : public VLAbstractSingleValueWidget
{
protected:
    void updateFromValue() override {}
};

// The ticks a spec paints over a travel of 100 pixels (horizontal: along x
// from 0; vertical: along y from 0 at the maximum), in white on black.
class TickImage
{
public:
    // The specification is used only during construction, so a temporary may be passed.
    TickImage(Qt::Orientation orientation, double minimum, double maximum,
              const std::unique_ptr<VLWidgetTickSpec>& spec,
              VLAbstractValueWidget::Scale scale = VLAbstractValueWidget::Linear, int travel = 100)
        : orientation_(orientation)
    {
        ScaleProbe widget;
        QPalette palette = widget.palette();
        // Makes the ticks white, so that litAt() can tell them from the black fill whatever the
        // default palette is.
        palette.setColor(QPalette::Light, Qt::white);
        widget.setPalette(palette);
        widget.setScale(scale);
        widget.setRange(minimum, maximum);
        const int breadth = 16;
        // One pixel longer than the travel, because a tick at the maximum falls on pixel 100, not
        // 99.
        image_ = orientation == Qt::Horizontal ? QImage(travel + 1, breadth, QImage::Format_RGB32)
                                               : QImage(breadth, travel + 1, QImage::Format_RGB32);
        image_.fill(Qt::black);
        QPainter painter(&image_);
        if (orientation == Qt::Horizontal)
            paintTicks(painter, orientation, 0, 0, travel, breadth, *spec, widget);
        else
            paintTicks(painter, orientation, 0, 0, breadth, travel, *spec, widget);
    }

    // The places along the axis lit at transverse offset t from the edge
    // (negative: from the far edge).
    std::set<int> litAt(int t) const
    {
        // A pixel counts as lit from half brightness up. For t = -1 and a breadth of 16 the row or
        // column read is 15.
        std::set<int> lit;
        const bool horizontal = orientation_ == Qt::Horizontal;
        const int breadth = horizontal ? image_.height() : image_.width();
        const int length = horizontal ? image_.width() : image_.height();
        const int across = t >= 0 ? t : breadth + t;
        for (int along = 0; along < length; ++along) {
            const QRgb pixel = horizontal ? image_.pixel(along, across) : image_.pixel(across, along);
            if (qRed(pixel) > 127)
                lit.insert(along);
        }
        return lit;
    }

private:
    Qt::Orientation orientation_;
    QImage image_;
};

// Sets all four fields, so no test depends on the defaults of VLWidgetTickSpec.
std::unique_ptr<VLWidgetTickSpec> spec(VLWidgetTickSpec::TickStyle style, double interval = 1.0,
                                       bool endTicks = false, const QList<double>& manual = {})
{
    auto result = std::make_unique<VLWidgetTickSpec>();
    result->tickStyle_ = style;
    result->tickInterval_ = interval;
    result->endTicks_ = endTicks;
    result->manualTicks_ = manual;
    return result;
}

TEST(TickSpecTest, AutoTicksEveryIntervalAndEndTicksOneLongerAtEachEdge)
{
    const TickImage ticks(Qt::Horizontal, 0, 10, spec(VLWidgetTickSpec::Auto));
    const std::set<int> inner = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    EXPECT_EQ(ticks.litAt(1), inner);
    EXPECT_EQ(ticks.litAt(3), inner);
    EXPECT_EQ(ticks.litAt(-2), inner);
    EXPECT_EQ(ticks.litAt(-4), inner);
    // Ordinary ticks cover offsets 1 to 3 from each edge and leave the outermost line free. End
    // ticks also cover that line, which is how the tests tell them apart.
    EXPECT_TRUE(ticks.litAt(0).empty());
    EXPECT_TRUE(ticks.litAt(4).empty());
    EXPECT_TRUE(ticks.litAt(-1).empty());

    const TickImage withEnds(Qt::Horizontal, 0, 10, spec(VLWidgetTickSpec::Auto, 1.0, true));
    EXPECT_EQ(withEnds.litAt(0), (std::set<int>{0, 100}));
    EXPECT_EQ(withEnds.litAt(-1), (std::set<int>{0, 100}));
    std::set<int> all = inner;
    all.insert({0, 100});
    EXPECT_EQ(withEnds.litAt(2), all);
}

TEST(TickSpecTest, TicksCloserThanAPixelAreSkipped)
{
    // 1000 intervals over 200 pixels put the ticks a fifth of a pixel apart. The count is given as
    // a range because it depends on how the skipped fractions add up.
    const TickImage dense(Qt::Horizontal, 0, 1000, spec(VLWidgetTickSpec::Auto),
                          VLAbstractValueWidget::Linear, 200);
    const std::size_t drawn = dense.litAt(2).size();
    EXPECT_GE(drawn, 190u);
    EXPECT_LE(drawn, 200u);
}

TEST(TickSpecTest, LogarithmicTicksBunchTowardsTheMaximum)
{
    const TickImage ticks(Qt::Horizontal, 20, 20000, spec(VLWidgetTickSpec::Auto, 1000),
                          VLAbstractValueWidget::Logarithmic);
    const std::set<int> lit = ticks.litAt(2);
    ASSERT_FALSE(lit.empty());
    // The first tick, 1020, lies at log(51) / log(1000) = 0.569 of the
    // travel (pixel 56); 19000 (99.26) lies within a pixel of 18000 (98.48).
    EXPECT_EQ(*lit.begin(), 56);
    EXPECT_EQ(*lit.rbegin(), 98);
    // 19 ticks, fewer where they fall within a pixel of the last.
    EXPECT_LE(lit.size(), 19u);
    EXPECT_GE(lit.size(), 14u);
}

TEST(TickSpecTest, CentreDetentTickAtTheRangesCentreValue)
{
    struct Case
    {
        double minimum, maximum;
        std::set<int> expected;
    };
    // The places correspond to a centre of 0 for -1..1, of 1 for 0..2 and 0.2..4, and of 0.5 for
    // 0..1 and 0..0.8; 2..5 has none. For example 0.5 / 0.8 gives 62.5, cut to 62, and 0.8 / 3.8
    // gives 21.05, cut to 21.
    const Case cases[] = {
        {-1, 1, {50}}, {0, 2, {50}}, {0, 1, {50}}, {0, 0.8, {62}}, {0.2, 4, {21}}, {2, 5, {}},
    };
    for (const Case& c : cases) {
        const TickImage ticks(Qt::Horizontal, c.minimum, c.maximum, spec(VLWidgetTickSpec::AutoCentreDetent));
        EXPECT_EQ(ticks.litAt(2), c.expected) << c.minimum << ".." << c.maximum;
    }
}

TEST(TickSpecTest, ManualTicksInListOrder)
{
    // An empty list still gets its end ticks, since these do not come from the list.
    const TickImage none(Qt::Horizontal, 0, 1, spec(VLWidgetTickSpec::Manual, 1.0, true));
    EXPECT_EQ(none.litAt(2), (std::set<int>{0, 100}));
    const TickImage ticks(Qt::Horizontal, 0, 1,
                          spec(VLWidgetTickSpec::Manual, 1.0, false, {0.25, 0.255, 0.5, 0.1}));
    // 0.255 is half a pixel from 0.25 and adds no place of its own. 0.1 comes after 0.5 in the
    // list and is still painted, so the list need not be sorted.
    EXPECT_EQ(ticks.litAt(2), (std::set<int>{10, 25, 50}));
    const TickImage nothing(Qt::Horizontal, 0, 1, spec(VLWidgetTickSpec::None, 1.0, false, {0.5}));
    EXPECT_TRUE(nothing.litAt(2).empty());
}

TEST(TickSpecTest, VerticalTicksRunUpwardsFromTheBottom)
{
    const TickImage ticks(Qt::Vertical, 0, 10, spec(VLWidgetTickSpec::Auto, 2.5, true));
    EXPECT_EQ(ticks.litAt(2), (std::set<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(ticks.litAt(0), (std::set<int>{0, 100}));
    EXPECT_EQ(ticks.litAt(1), (std::set<int>{0, 25, 50, 75, 100}));
    EXPECT_EQ(ticks.litAt(-1), (std::set<int>{0, 100}));

    // The ticks above lie symmetrically and would look the same upside down. A single tick at 1
    // settles the direction: 100 - 10 = 90.
    const TickImage low(Qt::Vertical, 0, 10, spec(VLWidgetTickSpec::Manual, 1.0, false, {1}));
    EXPECT_EQ(low.litAt(2), (std::set<int>{90}));
}

} // namespace

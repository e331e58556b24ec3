// The close cross and the frame's rounded mask, probed pixel by pixel.

#include "Qt/ContraptionEditors/EditorFrameShapes.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QRegion>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EditorFrameShapesTest, CloseGlyph)
{
    const int side = 12;
    const QColor colour(200, 30, 40);
    const QImage image = closeGlyphPixmap(side, colour).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(side, side));
    struct Case
    {
        const char* what;
        QPoint at;
        bool inked;
    };
    const Case cases[] = {
        {"the crossing", {6, 6}, true},
        {"on the falling stroke", {3, 3}, true},
        {"on the rising stroke", {8, 3}, true},
        {"a corner, left out by the 2-pixel inset", {0, 0}, false},
        {"the opposite corner", {side - 1, side - 1}, false},
        {"the middle of the top edge", {6, 0}, false},
        {"the middle of the left edge", {0, 6}, false},
    };
    for (const Case& c : cases) {
        const QColor pixel = image.pixelColor(c.at);
        if (c.inked) {
            EXPECT_GT(pixel.alpha(), 128) << c.what;
            // The ink is the colour asked for; its edges only fade.
            EXPECT_EQ(pixel.toRgb().hue(), colour.hue()) << c.what;
        } else {
            EXPECT_EQ(pixel.alpha(), 0) << c.what;
        }
    }
}

TEST(EditorFrameShapesTest, RoundedMask)
{
    for (const QSize& size : {QSize(220, 110), QSize(40, 30)}) {
        const QImage mask = roundedFrameMask(size).toImage();
        ASSERT_EQ(mask.size(), size);
        const int w = size.width();
        const int h = size.height();
        // The bitmap's set bits (color1, black in its image) are the shown
        // part of the frame.
        auto shown = [&](int x, int y) { return mask.pixelColor(x, y) == QColor(Qt::black); };
        struct Case
        {
            const char* what;
            QPoint at;
            bool shown;
        };
        const Case cases[] = {
            {"top-left corner", {0, 0}, false},
            {"top-right corner", {w - 1, 0}, false},
            {"bottom-left corner", {0, h - 1}, false},
            {"bottom-right corner", {w - 1, h - 1}, false},
            {"centre", {w / 2, h / 2}, true},
            {"middle of the top edge", {w / 2, 0}, true},
            {"middle of the left edge", {0, h / 2}, true},
            {"middle of the right edge", {w - 1, h / 2}, true},
            {"middle of the bottom edge", {w / 2, h - 1}, true},
        };
        for (const Case& c : cases)
            EXPECT_EQ(shown(c.at.x(), c.at.y()), c.shown) << c.what << " of " << w << " x " << h;
    }
}

// The region the frame masks itself with is the mask's, pixel for pixel, at
// every size, those whose middle rows and columns are stretched included.
TEST(EditorFrameShapesTest, RoundedRegionIsTheMasksShape)
{
    std::vector<QSize> sizes;
    for (int w = 1; w <= 72; ++w)
        for (int h = 1; h <= 72; ++h)
            sizes.emplace_back(w, h);
    for (const QSize& size : {QSize(500, 37), QSize(33, 900), QSize(1000, 700), QSize(203, 97)})
        sizes.push_back(size);
    for (const QSize& size : sizes) {
        const QRegion fromMask(roundedFrameMask(size));
        const QRegion region = roundedFrameRegion(size);
        EXPECT_TRUE((region ^ fromMask).isEmpty()) << size.width() << " x " << size.height();
    }
}

// An editor stretched to the largest size a document may store: its region
// is made without a mask of that size, and still has its corners rounded.
TEST(EditorFrameShapesTest, RoundedRegionOfAHugeFrame)
{
    const int w = 100000;
    const int h = 100000;
    const QRegion region = roundedFrameRegion(QSize(w, h));
    EXPECT_EQ(region.boundingRect(),
              roundedFrameRegion(QSize(50, 50)).boundingRect().adjusted(0, 0, w - 50, h - 50));
    for (const QPoint& corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_FALSE(region.contains(corner)) << corner.x() << ", " << corner.y();
    for (const QPoint& inside :
         {QPoint(w / 2, h / 2), QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 2, h / 2),
          QPoint(w / 2, h - 2), QPoint(10, 10), QPoint(w - 12, h - 12)})
        EXPECT_TRUE(region.contains(inside)) << inside.x() << ", " << inside.y();
}

} // namespace

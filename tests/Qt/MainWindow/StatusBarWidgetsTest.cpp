/*
 * Checks by their pixels what the status bar's progress bars draw: each test sets a value, grabs
 * the widget's picture and asks paintsNothing() whether it is all one colour.
 */
#include "Qt/MainWindow/StatusBarWidgets.h"

#include <QtWidgets/QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Whether every pixel of the widget's picture has one colour.
bool paintsNothing(QWidget& widget)
{
    // Needs a widget of at least one pixel, since the corner pixel is the colour the others are
    // compared with.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

TEST(StatusBarWidgetsTest, TheStatusBarStyleDrawsNoProgressBarGroove)
{
    // A widget does not own its style, so both styles are declared before the bar and outlive it.
    NoFrameStatusBarStyle noFrame;
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(windows, nullptr);

    QProgressBar bar;
    bar.setTextVisible(false);
    bar.resize(120, 16);
    bar.setRange(0, 100);
    bar.setValue(0);

    // An empty bar is all groove.
    bar.setStyle(windows.get());
    // The control: with an ordinary style the groove is noticed.
    EXPECT_FALSE(paintsNothing(bar));
    bar.setStyle(&noFrame);
    EXPECT_TRUE(paintsNothing(bar));
    // The chunks are still drawn.
    bar.setValue(50);
    EXPECT_FALSE(paintsNothing(bar));
    bar.setStyle(nullptr);
}

TEST(StatusBarWidgetsTest, TheLoadingBarShowsFromOnePercent)
{
    SampleLoadProgressBar bar;
    bar.setTextVisible(false);
    bar.resize(120, 16);
    bar.setRange(0, 100);
    struct Case
    {
        int value;
        bool visible;
    };
    // The closing 0 checks that a full bar goes blank again.
    const Case cases[] = {{0, false}, {1, true}, {50, true}, {100, true}, {0, false}};
    for (const Case& c : cases) {
        bar.setValue(c.value);
        EXPECT_EQ(paintsNothing(bar), !c.visible) << c.value;
    }
}

} // namespace

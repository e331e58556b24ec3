// The loop location ring, probed on its own pixels in both colour schemes:
// the probes lie on the ring's centre line, computed from the drawing rule
// (a square of the shorter side, centred, inset by 4), at clock positions.

#include "Qt/ContraptionEditors/Loopers/LoopLocationIndicatorWidget.h"
#include "Support/AppearanceSchemes.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A probe position on the ring; the name only labels failures, the angle picks the pixel.
struct Clock
{
    const char* name;
    double degrees; // counter-clockwise from 3 o'clock, as Qt counts
};
constexpr Clock kAt1330{"1:30", 45.0};
constexpr Clock kAt6{"6", 270.0};
constexpr Clock kAt9{"9", 180.0};
constexpr Clock kAt430{"4:30", 315.0};

// Runs each test once per colour scheme. Tests write the indicator's fields directly, then read
// pixels from a fresh grab.
class LoopLocationIndicator : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The scheme is set before the widgets are built, so they are constructed under it.
        useColourScheme(GetParam());
        parent_ = std::make_unique<QWidget>();
        parent_->resize(100, 100);
        // Both widgets are raw pointers owned by parent_, which deletes them when the fixture is
        // destroyed.
        indicator_ = new LoopLocationIndicatorWidget(parent_.get());
        blank_ = new QWidget(parent_.get());
    }

    QImage grab(int w, int h)
    {
        indicator_->resize(w, h);
        // One fixed format lets two grabs be compared as whole images.
        return indicator_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // The pixel on the ring's centre line at a clock position.
    static QColor probe(const QImage& image, const Clock& clock)
    {
        const int w = image.width();
        const int h = image.height();
        const int side = std::min(w, h);
        // The integer division matches a square placed on whole pixels. For 60 by 30 the side is
        // 30, the square starts at x 15, cx is 30 and r is 11, so 9 o'clock falls at x 19.
        const double cx = (w - side) / 2 + side / 2.0;
        const double cy = (h - side) / 2 + side / 2.0;
        const double r = (side - 8) / 2.0;
        const double a = clock.degrees * M_PI / 180.0;
        // Sine is subtracted because y grows downwards. For 40 by 40 at 1:30, 20 + 11.31 gives x
        // 31 and 20 - 11.31 gives y 8.
        return image.pixelColor(int(std::floor(cx + r * std::cos(a))), int(std::floor(cy - r * std::sin(a))));
    }

    // Allows each channel to differ by up to 12 and ignores alpha. The checks are not fatal, so
    // later cases still run.
    static void expectColour(const QColor& seen, const QColor& wanted, const char* where)
    {
        EXPECT_LE(std::abs(seen.red() - wanted.red()), 12)
            << where << " " << seen.name().toStdString() << " wanted " << wanted.name().toStdString();
        EXPECT_LE(std::abs(seen.green() - wanted.green()), 12) << where;
        EXPECT_LE(std::abs(seen.blue() - wanted.blue()), 12) << where;
    }

    // The expected colours are read from the indicator's own palette at call time, so they follow
    // the scheme under test.
    QColor button() const { return indicator_->palette().button().color(); }
    QColor brightText() const { return indicator_->palette().brightText().color(); }
    QColor buttonText() const { return indicator_->palette().buttonText().color(); }

    std::unique_ptr<QWidget> parent_;
    LoopLocationIndicatorWidget* indicator_ = nullptr;
    QWidget* blank_ = nullptr;
};

TEST_P(LoopLocationIndicator, StartsEmptyAtTheTopInTheBrightColour)
{
    EXPECT_TRUE(indicator_->empty_);
    EXPECT_EQ(indicator_->location_, 0.0f);
    EXPECT_EQ(indicator_->colourMode_, 0);
}

TEST_P(LoopLocationIndicator, TheRingSplitsAtTheLocation)
{
    // Were the two colours equal, the cases below could not tell played from unplayed.
    ASSERT_NE(button(), brightText());
    struct Case
    {
        float location;
        Clock clock;
        bool played;
    };
    // The played part runs clockwise from the top: 0.25 ends at 3 o'clock, so 1:30 (0.125) is
    // played and 4:30 (0.375) is not; 0.6 lies between 6 (0.5) and 9 (0.75).
    const Case cases[] = {
        {0.0f, kAt1330, false}, {0.0f, kAt6, false},    {0.0f, kAt9, false},  {0.0f, kAt430, false},
        {1.0f, kAt1330, true},  {1.0f, kAt6, true},     {1.0f, kAt9, true},   {1.0f, kAt430, true},
        {0.25f, kAt1330, true}, {0.25f, kAt430, false}, {0.25f, kAt6, false}, {0.25f, kAt9, false},
        {0.6f, kAt6, true},     {0.6f, kAt9, false},
    };
    indicator_->empty_ = false;
    for (const Case& c : cases) {
        // No update call is needed after writing the field, since grab renders the widget anew.
        indicator_->location_ = c.location;
        SCOPED_TRACE(testing::Message() << "location " << c.location << " at " << c.clock.name);
        expectColour(probe(grab(40, 40), c.clock), c.played ? button() : brightText(), c.clock.name);
    }
}

TEST_P(LoopLocationIndicator, TheColourModeColoursTheRemainder)
{
    struct Case
    {
        int mode;
        QColor colour;
    };
    // Modes other than 0 and 1, negative ones included, fall back to the button text colour. The
    // location stays at its initial 0, so the probe at 6 lies in the remainder.
    const Case cases[] = {{0, brightText()},
                          {1, QColor(169, 51, 45)},
                          {2, buttonText()},
                          {5, buttonText()},
                          {-1, buttonText()}};
    indicator_->empty_ = false;
    for (const Case& c : cases) {
        indicator_->colourMode_ = c.mode;
        SCOPED_TRACE(c.mode);
        expectColour(probe(grab(40, 40), kAt6), c.colour, "6");
    }
}

TEST_P(LoopLocationIndicator, AWideWidgetCentresTheRingAndInsetsTheSquare)
{
    indicator_->empty_ = false;
    const QImage image = grab(60, 30);
    // The reference pixel lies at x 2, left of the square that starts at 15.
    const QColor background = image.pixelColor(2, 15);
    // The square spans x 15 to 44 and the ring's centre line runs 4 inside
    // it (x 19 and 41, 3 pixels wide); nothing is painted beside the square
    // nor in its inset.
    expectColour(probe(image, kAt9), brightText(), "left");
    expectColour(probe(image, Clock{"3", 0.0}), brightText(), "right");
    for (int x : {0, 10, 14, 45, 50, 59})
        EXPECT_EQ(image.pixelColor(x, 15), background) << x;
    for (int x : {15, 16, 43, 44})
        EXPECT_EQ(image.pixelColor(x, 15), background) << "inset " << x;
    EXPECT_NE(image.pixelColor(19, 15), background);
    EXPECT_NE(image.pixelColor(40, 15), background);
}

TEST_P(LoopLocationIndicator, AnEmptyIndicatorPaintsNothing)
{
    // A plain sibling of the same size supplies the expected background.
    blank_->resize(40, 40);
    const QImage background = blank_->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int mode : {0, 1, 5}) {
        for (float location : {0.0f, 0.3f, 1.0f}) {
            indicator_->empty_ = true;
            indicator_->colourMode_ = mode;
            indicator_->location_ = location;
            EXPECT_EQ(grab(40, 40), background) << mode << " " << location;
        }
    }
    // Guards against a comparison that would pass even if the ring were never drawn: mode 5 and
    // location 1 are left over from the loops, and only the empty flag changes.
    indicator_->empty_ = false;
    EXPECT_NE(grab(40, 40), background);
}

// The scheme's name becomes the suffix of each test name, so it must be unique and made of
// characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(Schemes, LoopLocationIndicator,
                         ::testing::Values(int(AppearanceSettings::DARK_COLOUR_SCHEME),
                                           int(AppearanceSettings::LIGHT_COLOUR_SCHEME)),
                         [](const auto& info) { return std::string(schemeName(info.param)); });

} // namespace

// Painting a double automation lane of 100,000 points, zoomed out to show
// them all, against the least that drawing the same line can cost. The
// product side is a VLDoubleBreakpointEdit, 1,200 by 120 pixels with the
// automation dock's margins and no grid, over the automated Amplitude of a
// real TestGen in a real document, rendered whole into an image (the lane
// copies its visible points under the automation lock, maps them, reduces
// the line per pixel column, strokes it and draws the handles). The peer
// fills an image of the same size and format with the lane's background and
// draws the same points, already mapped to the same pixel positions, with
// one QPainter::drawPolyline in the lane's pen (its line colour, width 1)
// with antialiasing.
//
// The points: one a beat (24 clocks), a slow sine with a deterministic
// jitter on top, so that every pixel column holds about 84 points spread
// over a few pixels.
//
// Before anything is timed, both images are checked and the program exits
// non-zero when one is wrong: neither is blank, and in each, in every
// column of the lane's inner width, (a) some painted pixel lies within the
// vertical span of the points that fall in that column, and (b) no painted
// pixel lies further than 4 pixels (the handles' reach plus a pixel of
// antialiasing) from the span of the points within 4 columns either side.
// A painted pixel is one that differs from the lane painted over an empty
// list, which paints its background only.
//
// Each round times one paint of each side, the order turning from round to
// round; processor time of the process; the figures are the medians over
// the rounds of each side's times and of the rounds' ratios. The target is
// a ratio of at most 2; it is reported, not asserted. A third side shows
// where the time goes: the same lane disabled, which draws the line but no
// handles (one handle a point, 100,000 small antialiased rounded
// rectangles, when enabled); it is checked as the others are.

#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/ParameterControl/Automation/AutomationControllerDispatcher.h"
#include "Portable/ParameterControl/Automation/DoubleTimepoints.h"
#include "Portable/ParameterControl/Automation/PropertyAutomationController.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Portable/PatchCore/ContraptionFactory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/ScalarPropertyExtendedBreakpointServices.h"
#include "Qt/Automation/VLDoubleBreakpointEdit.h"
#include "Qt/Automation/VLExtendedBreakpointsServices.h"
#include "Support/CpuClock.h"
#include "Support/Median.h"
#include "Support/WidgetBenchApplication.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kPoints = 100000;
constexpr double kClocksPerPoint = 24.0;
constexpr int kWidth = 1200;
constexpr int kHeight = 120;
constexpr int kMargin = 5;
constexpr int kTolerance = 4;
constexpr int kRounds = 31;
constexpr double kTarget = 2.0;
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "double lane bench: check failed: %s\n", why.c_str());
    std::exit(1);
}

// A slow sine with a jitter from a fixed linear congruential sequence.
std::vector<DoubleTimepoint> benchPoints()
{
    std::vector<DoubleTimepoint> points;
    points.reserve(kPoints);
    std::uint32_t state = 12345;
    for (int i = 0; i < kPoints; ++i) {
        state = state * 1664525u + 1013904223u;
        const double jitter = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.08;
        const double value = 0.5 + 0.35 * std::sin(2.0 * M_PI * i / 7000.0) + jitter;
        points.push_back(DoubleTimepoint{i * kClocksPerPoint, std::clamp(value, 0.0, 1.0)});
    }
    return points;
}

// The lane over a TestGen's automated Amplitude, zoomed out to all points.
class ProductSide
{
public:
    ProductSide()
    {
        SignalProcessor* tone =
            document_.patch().createContraption(Factory<SignalProcessor>::indexOf("TestGen"));
        if (tone == nullptr)
            fail("no TestGen could be made");
        ParameterControlSources& sources = tone->parameterControlSources();
        sources.ensurePropertyTargets();
        ParameterControlSources::TargetSources& target = sources.propertyTarget(0);
        target.enableAutomation();
        auto* controller = dynamic_cast<PropertyAutomationController*>(target.automationController());
        if (controller == nullptr)
            fail("the Amplitude has no automation controller");
        list_ = dynamic_cast<DoubleTimepoints*>(&controller->timepoints());
        auto* property = dynamic_cast<ScalarProperty*>(&controller->property());
        if (list_ == nullptr || property == nullptr)
            fail("the Amplitude is not a double lane");
        services_.reset(createScalarPropertyExtendedBreakpointsServices(*controller));

        points_ = benchPoints();
        {
            std::lock_guard guard(document_.patch().automationDispatcher().automationLock());
            list_->clear();
            for (const DoubleTimepoint& p : points_)
                list_->insertPoint(p);
        }
        for (VLDoubleBreakpointEdit* lane : {&lane_, &lineOnlyLane_, &emptyLane_}) {
            lane->setExtendedBreakpointsServices(services_.get());
            lane->setValueRange(property->minimum(), property->maximum());
            lane->setPositionRange(property->minimum(), property->maximum());
            lane->setMargins(kMargin, kMargin, kMargin, kMargin);
            lane->resize(kWidth, kHeight);
            lane->setVisibleRange(0.0, points_.back().time);
            lane->setActiveRange(0.0, points_.back().time);
            lane->setGridShown(false);
        }
        lane_.setTimepoints(list_);
        lineOnlyLane_.setTimepoints(list_);
        // A disabled lane draws its line without the handles.
        lineOnlyLane_.setEnabled(false);
        emptyLane_.setTimepoints(&empty_);
        for (VLDoubleBreakpointEdit* lane : {&lane_, &lineOnlyLane_, &emptyLane_})
            lane->itemsChanged();
        {
            std::lock_guard guard(document_.patch().automationDispatcher().automationLock());
            if (static_cast<int>(list_->points().size()) != kPoints)
                fail("the lane does not hold 100,000 points");
        }
    }

    ~ProductSide()
    {
        for (VLDoubleBreakpointEdit* lane : {&lane_, &lineOnlyLane_, &emptyLane_})
            lane->setExtendedBreakpointsServices(nullptr);
    }

    void paint(QImage& image) { lane_.render(&image); }
    void paintLineOnly(QImage& image) { lineOnlyLane_.render(&image); }
    void paintEmpty(QImage& image) { emptyLane_.render(&image); }

    // The points where the lane puts them.
    std::vector<QPointF> positions() const
    {
        std::vector<QPointF> at;
        at.reserve(points_.size());
        for (const DoubleTimepoint& p : points_)
            at.push_back(lane_.pointPosition(p.time, p.value));
        return at;
    }
    QColor lineColour() const { return appearanceColoursForWidget(&lane_)->colour("SchematicLine"); }

private:
    VLDocument document_;
    DoubleTimepoints* list_ = nullptr;
    DoubleTimepoints empty_;
    std::unique_ptr<VLExtendedBreakpointsServices> services_;
    std::vector<DoubleTimepoint> points_;
    VLDoubleBreakpointEdit lane_;
    VLDoubleBreakpointEdit lineOnlyLane_;
    VLDoubleBreakpointEdit emptyLane_;
};

class PeerSide
{
public:
    PeerSide(std::vector<QPointF> positions, const QColor& background, const QColor& line)
        : positions_(std::move(positions)), background_(background), pen_(line, 1.0)
    {
    }

    void paint(QImage& image)
    {
        image.fill(background_);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen_);
        painter.drawPolyline(positions_.data(), static_cast<int>(positions_.size()));
    }

private:
    std::vector<QPointF> positions_;
    QColor background_;
    QPen pen_;
};

QImage newImage()
{
    QImage image(kWidth, kHeight, kFormat);
    if (image.isNull())
        fail("no image could be made");
    image.fill(Qt::transparent);
    return image;
}

// Each column's span of point y, over the columns' pixels [0, kWidth).
struct ColumnSpans
{
    std::vector<double> low = std::vector<double>(kWidth, 1e9);
    std::vector<double> high = std::vector<double>(kWidth, -1e9);

    explicit ColumnSpans(const std::vector<QPointF>& positions)
    {
        for (const QPointF& p : positions) {
            const int column = static_cast<int>(std::floor(p.x()));
            if (column < 0 || column >= kWidth)
                fail("a point lies outside the lane");
            low[column] = std::min(low[column], p.y());
            high[column] = std::max(high[column], p.y());
        }
    }
    bool has(int column) const { return low[column] <= high[column]; }
};

void checkImage(const QImage& image, const QImage& empty, const ColumnSpans& spans, const char* side)
{
    int painted = 0;
    for (int x = kMargin; x < kWidth - kMargin; ++x) {
        if (!spans.has(x))
            fail(std::string(side) + ": no point falls in column " + std::to_string(x));
        double nearLow = 1e9;
        double nearHigh = -1e9;
        for (int c = std::max(0, x - kTolerance); c <= std::min(kWidth - 1, x + kTolerance); ++c) {
            if (spans.has(c)) {
                nearLow = std::min(nearLow, spans.low[c]);
                nearHigh = std::max(nearHigh, spans.high[c]);
            }
        }
        bool onSpan = false;
        for (int y = 0; y < kHeight; ++y) {
            if (image.pixel(x, y) == empty.pixel(x, y))
                continue;
            ++painted;
            if (y >= std::floor(spans.low[x]) - 1 && y <= std::ceil(spans.high[x]) + 1)
                onSpan = true;
            if (y < nearLow - kTolerance || y > nearHigh + kTolerance)
                fail(std::string(side) + ": column " + std::to_string(x) + " is painted at y " +
                     std::to_string(y) + ", away from its points (" + std::to_string(nearLow) + " to " +
                     std::to_string(nearHigh) + ")");
        }
        if (!onSpan)
            fail(std::string(side) + ": column " + std::to_string(x) + " shows no line between y " +
                 std::to_string(spans.low[x]) + " and " + std::to_string(spans.high[x]));
    }
    if (painted == 0)
        fail(std::string(side) + ": the image is blank");
}

using benchstats::median;

} // namespace

int main(int argc, char** argv)
{
    widgetbench::WidgetBenchApplication application(argc, argv);

    ProductSide product;
    QImage empty = newImage();
    product.paintEmpty(empty);
    // The lane's background is one colour: the peer fills with it.
    const QRgb background = empty.pixel(kWidth / 2, kHeight / 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (empty.pixel(x, y) != background)
                fail("the lane over an empty list paints more than its background");
    const std::vector<QPointF> positions = product.positions();
    PeerSide peer(positions, QColor::fromRgba(background), product.lineColour());

    // The checked round.
    const ColumnSpans spans(positions);
    QImage productImage = newImage();
    product.paint(productImage);
    checkImage(productImage, empty, spans, "double lane");
    QImage peerImage = newImage();
    peer.paint(peerImage);
    checkImage(peerImage, empty, spans, "drawPolyline");

    QImage lineOnlyImage = newImage();
    product.paintLineOnly(lineOnlyImage);
    checkImage(lineOnlyImage, empty, spans, "double lane without handles");

    // The three sides in turn, each round starting one further on.
    std::vector<double> times[3];
    std::vector<double> ratios, lineOnlyRatios;
    QImage* images[3] = {&productImage, &lineOnlyImage, &peerImage};
    for (int round = 0; round < kRounds; ++round) {
        double took[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k) {
            const int side = (round + k) % 3;
            const double start = cpuclock::processSeconds();
            if (side == 0)
                product.paint(*images[side]);
            else if (side == 1)
                product.paintLineOnly(*images[side]);
            else
                peer.paint(*images[side]);
            took[side] = cpuclock::processSeconds() - start;
        }
        for (int side = 0; side < 3; ++side)
            times[side].push_back(took[side]);
        ratios.push_back(took[0] / took[2]);
        lineOnlyRatios.push_back(took[1] / took[2]);
    }

    const double ratio = median(ratios);
    std::printf("double lane: %d points in %d x %d pixels, zoomed out to show them all\n", kPoints, kWidth,
                kHeight);
    std::printf("  processor time, medians of %d interleaved rounds\n", kRounds);
    std::printf("  paint: double lane %8.2f ms, drawPolyline %8.2f ms, ratio %.2f, target at most %.0f: %s\n",
                1e3 * median(times[0]), 1e3 * median(times[2]), ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    std::printf("  of which the line: the lane without handles (disabled) %8.2f ms, ratio %.2f\n",
                1e3 * median(times[1]), median(lineOnlyRatios));
    return 0;
}

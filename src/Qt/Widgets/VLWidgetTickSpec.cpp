/*
 * Draws a slider's tick marks by mapping values through the widget's scale to pixels along the
 * travel. paintTicks sets the pen, draws the end ticks and then the ticks of the chosen style,
 * while a TickPainter keeps the geometry and the position that spaced ticks are measured from.
 * That position moves with each spaced tick drawn, so the order of the values decides which
 * crowded ticks are dropped.
 */
#include "Qt/Widgets/VLWidgetTickSpec.h"

#include "Qt/Widgets/VLAbstractValueWidget.h"

#include <QtGui/QPainter>

#include <cmath>

namespace {

// Auto ticks are at most this many: an interval far too small for the range
// would otherwise loop for as long as the additions take.
constexpr int MAXIMUM_AUTO_TICKS = 100000;

class TickPainter
{
public:
    TickPainter(QPainter& painter, Qt::Orientation orientation, double x, double y, double width,
                double height, const VLAbstractValueWidget& widget)
        : painter_(painter), horizontal_(orientation == Qt::Horizontal), x_(x), y_(y), width_(width),
          height_(height), widget_(widget)
    {
        // Starting at the minimum's end means that a spaced tick within a pixel of that end is
        // dropped, even if no end tick was drawn there.
        lastPosition_ = position(0.0);
    }

    double positionOfValue(double v) const { return position(widget_.normalisedFromValue(v)); }

    // Pixel y grows downwards, so a vertical travel counts back from its bottom: with y 10 and
    // height 100, n = 0.25 gives 110 - 25 = 85.
    double position(double n) const { return horizontal_ ? x_ + width_ * n : (y_ + height_) - height_ * n; }

    void endTick(double p)
    {
        if (horizontal_) {
            const double b = height_;
            painter_.drawLine(QPointF(p, 0), QPointF(p, 3));
            painter_.drawLine(QPointF(p, b - 4), QPointF(p, b - 1));
        } else {
            const double b = width_;
            painter_.drawLine(QPointF(x_, p), QPointF(3, p));
            painter_.drawLine(QPointF(b - 4, p), QPointF(b - 1, p));
        }
    }

    void ordinaryTick(double p)
    {
        if (horizontal_) {
            const double b = height_;
            painter_.drawLine(QPointF(p, 1), QPointF(p, 3));
            painter_.drawLine(QPointF(p, b - 4), QPointF(p, b - 2));
        } else {
            const double b = width_;
            painter_.drawLine(QPointF(x_ + 1, p), QPointF(3, p));
            painter_.drawLine(QPointF(b - 4, p), QPointF(b - 2, p));
        }
    }

    // An ordinary tick unless it lies less than a pixel from the last one.
    void spacedTick(double v)
    {
        const double p = positionOfValue(v);
        if (std::fabs(p - lastPosition_) < 1.0)
            return;
        ordinaryTick(p);
        lastPosition_ = p;
    }

private:
    QPainter& painter_;
    bool horizontal_;
    double x_, y_, width_, height_;
    const VLAbstractValueWidget& widget_;
    double lastPosition_ = 0.0;
};

} // namespace

VLWidgetTickSpec::VLWidgetTickSpec() = default;

VLWidgetTickSpec::~VLWidgetTickSpec() = default;

void paintTicks(QPainter& painter, Qt::Orientation orientation, double x, double y, double width,
                double height, const VLWidgetTickSpec& description, const VLAbstractValueWidget& widget)
{
    // Width 0 and the cosmetic flag keep the lines one device pixel wide whatever scaling the
    // painter has.
    QPen pen(widget.palette().light().color(), 0);
    pen.setCosmetic(true);
    painter.setPen(pen);
    TickPainter ticks(painter, orientation, x, y, width, height, widget);

    if (description.endTicks_) {
        ticks.endTick(ticks.position(0.0));
        ticks.endTick(ticks.position(1.0));
    }

    const double minimum = widget.minimum();
    const double maximum = widget.maximum();
    switch (description.tickStyle_) {
    case VLWidgetTickSpec::Auto:
        if (description.tickInterval_ > 0.0) {
            int count = 0;
            // Both ends of the range are left to the end ticks: 0 to 10 in steps of 2.5 tries 2.5,
            // 5 and 7.5. The count includes values that spacedTick skips, so it limits the work
            // and not just the lines drawn.
            for (double v = minimum + description.tickInterval_; v < maximum && count < MAXIMUM_AUTO_TICKS;
                 v += description.tickInterval_, ++count)
                ticks.spacedTick(v);
        }
        break;
    case VLWidgetTickSpec::AutoCentreDetent:
        // The first case that fits wins: 0 to 1 marks 0.5, 0 to 2 marks 1, and -12 to 12 marks 0.
        if (0 <= minimum && minimum < 0.5 && 0.5 < maximum && maximum <= 1)
            ticks.ordinaryTick(ticks.positionOfValue(0.5));
        else if (0 <= minimum && minimum < 1 && 1 < maximum)
            ticks.ordinaryTick(ticks.positionOfValue(1.0));
        else if (minimum < 0 && 0 < maximum)
            ticks.ordinaryTick(ticks.positionOfValue(0.0));
        break;
    case VLWidgetTickSpec::Manual:
        for (double v : description.manualTicks_)
            ticks.spacedTick(v);
        break;
    case VLWidgetTickSpec::None:
    default:
        break;
    }
}

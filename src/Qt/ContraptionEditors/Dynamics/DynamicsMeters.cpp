/*
 * Turns the level properties of a dynamics contraption into a painted meter panel.
 * DynamicsMeterState::refresh reads the properties and stores them as positions from 0 to 1;
 * DynamicsMeterGeometry::of places the columns in the frame; paintDynamicsMeterPanel combines the
 * two through the drawing primitives. Bars, scale marks and markers share dynamicsMeterPosition,
 * which is what keeps them lined up, so a change to that curve moves them together. The markers
 * come last, after beginDynamicsMeterMarkers, as the primitives that draw them use whatever pen
 * and brush the painter holds.
 */
#include "Qt/ContraptionEditors/Dynamics/DynamicsMeters.h"

#include "Portable/Application/PortAudioAudioStreamController.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/AppearanceColours.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>
#include <QtWidgets/QFrame>

#include <algorithm>
#include <cmath>
#include <string>

float dynamicsMeterPosition(double gain)
{
    // Written as a negated comparison so that NaN also ends here and does not reach pow, and later
    // a conversion to int.
    if (!(gain < 1.0))
        return 1.0f;
    // The curve is down to 0.001 at this gain, so the step to 0 is invisible. Negative gains end
    // here too, where pow would give NaN.
    if (gain < 0.00001)
        return 0.0f;
    return static_cast<float>(std::pow(gain, 0.6));
}

float dynamicsMeterLogPosition(double gain)
{
    if (!(gain < 1.0))
        return 1.0f;
    if (gain < 0.001)
        return 0.0f;
    // A gain of 0.1 (-20 dB) gives -1 / 3 + 1, about 0.667. The max catches a rounding error just
    // above the cutoff.
    return std::max(0.0f, static_cast<float>(std::log10(gain) / 3.0 + 1.0));
}

namespace {

// Computed before main, so that no editor ever waits for them.
const std::array<double, 8> marks = [] {
    std::array<double, 8> made{};
    // The order must match the numbers in DynamicsMeterDigits, since a mark and its picture are
    // paired by index. The entry for 6 dB is a gain of 0.501 and a position of 0.661.
    const int decibels[] = {0, 1, 3, 6, 12, 18, 30, 60};
    for (size_t i = 0; i < made.size(); ++i)
        made[i] = dynamicsMeterPosition(1.0 / std::pow(10.0, decibels[i] * 0.05));
    return made;
}();

// 3 x 5 glyphs, one row a string, "#" set.
const char* const glyphRows[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", ".##", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
};

} // namespace

const std::array<double, 8>& dynamicsMeterMarks()
{
    // Filled during static initialisation of this file, so the static initialisers of other files
    // must not count on it.
    return marks;
}

DynamicsMeterDigits::DynamicsMeterDigits()
{
    const char* const numbers[] = {"0", "1", "3", "6", "12", "18", "30", "60"};
    for (size_t m = 0; m < digits_.size(); ++m) {
        QImage image(12, 5, QImage::Format_Mono);
        // A new one-bit image maps 0 to black and 1 to white, which
        // QBitmap::fromImage turns round: the set pixels would become the
        // bitmap's clear ones and the numbers would print as blocks with the
        // digits cut out. With 1 black, the set pixels are the ones drawn.
        image.setColor(0, qRgb(255, 255, 255));
        image.setColor(1, qRgb(0, 0, 0));
        // A new QImage has undefined contents, so the clear pixels have to be written as well.
        image.fill(0);
        int x = 0;
        // A glyph takes three columns and a blank one: "12" fills columns 0 to 2 and 4 to 6. The
        // characters must be digits, as they index glyphRows directly.
        for (const char* c = numbers[m]; *c != '\0'; ++c, x += 4)
            for (int row = 0; row < 5; ++row)
                for (int column = 0; column < 3; ++column)
                    if (glyphRows[*c - '0'][row][column] == '#')
                        image.setPixel(x + column, row, 1);
        digits_[m] = QBitmap::fromImage(image);
    }
}

const DynamicsMeterDigits& DynamicsMeterDigits::instance()
{
    // Made on first use because a QBitmap needs the GUI application to exist. It is never deleted,
    // so no bitmap is destroyed after the application has gone.
    static const DynamicsMeterDigits* const digits = new DynamicsMeterDigits();
    return *digits;
}

int dynamicsChannelCount(const SignalProcessor& contraption)
{
    // A type whose name begins with "S" counts as stereo whatever the rest says, and an empty name
    // counts as mono. The result must not exceed 2, the size of the record arrays.
    return !contraption.typeName().empty() && contraption.typeName()[0] == 'S' ? 2 : 1;
}

// ---- Primitives ---------------------------------------------------------------

namespace {

void fillInclusive(QPainter& painter, int x1, int y1, int x2, int y2, const QBrush& brush)
{
    // A QRect built from two points includes both corners, so equal y values fill one row.
    painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), brush);
}

int markY(int top, int bottom, double mark)
{
    // With top 20 and bottom 120, 0 dB falls on row 21, the top row of a full bar, and 6 dB on row
    // 120 - ceil(99 * 0.661) = 54.
    return bottom - static_cast<int>(std::ceil((bottom - top - 1) * mark));
}

float markerY(int top, int bottom, float value)
{
    // Takes a linear gain, not a position, and keeps fractions of a pixel for the antialiased
    // markers. Unity lands at top + 0.5 and silence at bottom + 0.5, the middle of a pixel row.
    return static_cast<float>(bottom + 0.5 - dynamicsMeterPosition(value) * (bottom - top));
}

void drawMarker(QPainter& painter, int top, int bottom, float tipX, float baseX, float value)
{
    const float y = markerY(top, bottom, value);
    // A triangle four pixels high whose tip sits at the value. Whether it points left or right
    // follows from which of tipX and baseX is larger.
    const QPointF points[3] = {{tipX, y}, {baseX, y - 2.0}, {baseX, y + 2.0}};
    painter.drawPolygon(points, 3, Qt::OddEvenFill);
}

} // namespace

void drawDynamicsMeterTicks(QPainter& painter, int top, int bottom, int xFrom, int xTo, const QColor& colour)
{
    for (double mark : dynamicsMeterMarks()) {
        const int y = markY(top, bottom, mark);
        fillInclusive(painter, xFrom, y, xTo, y, colour);
    }
}

void drawDynamicsMeterDigits(QPainter& painter, int top, int bottom, int x, const QColor& colour)
{
    const DynamicsMeterDigits& digits = DynamicsMeterDigits::instance();
    const QPen previous = painter.pen();
    // A QBitmap is drawn in the pen's colour where its bits are set; in this mode the clear bits
    // leave the panel untouched.
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setPen(colour);
    const auto& all = dynamicsMeterMarks();
    // Two rows up centres the five-row picture on its mark.
    for (size_t m = 0; m < all.size(); ++m)
        painter.drawPixmap(x, markY(top, bottom, all[m]) - 2, digits.digit(static_cast<int>(m)));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setPen(previous);
}

void drawDynamicsMeterBar(QPainter& painter, int top, int bottom, int xLeft, int xRight, const QColor& background,
                          const QBrush& gradient, float level, float peak, bool overload,
                          const QColor& overloadColour, bool gainReductionMode)
{
    fillInclusive(painter, xLeft, top, xRight, bottom - 1, background);
    // The top row is kept for the overload line and the bottom row is the base. With top 20 and
    // bottom 120, h is 98, and a level of 0.5 gives f = 49 and fills rows 70 to 119.
    const int h = bottom - top - 2;
    if (!gainReductionMode) {
        const int f = static_cast<int>(std::floor(h * level));
        if (f > 0)
            fillInclusive(painter, xLeft, bottom - 1 - f, xRight, bottom - 1, gradient);
        const int peakRow = bottom - 1 - static_cast<int>(std::floor(h * peak));
        // A peak of zero falls on the base row and draws no line.
        if (peakRow > top && peakRow < bottom - 1)
            fillInclusive(painter, xLeft, peakRow, xRight, peakRow, gradient);
        if (overload)
            fillInclusive(painter, xLeft, top, xRight, top, overloadColour);
        return;
    }
    // The reduction hangs from the top down to the current gain. With top 20 and bottom 120, -6 dB
    // has position 0.661, so f = 65 and rows 21 to 54 are filled, ending on the 6 dB tick.
    // Rounding up, as markY does, makes them meet. At unity f equals h and the column stays empty.
    const int f = static_cast<int>(std::ceil(h * level));
    if (f < h)
        fillInclusive(painter, xLeft, top + 1, xRight, bottom - 1 - f, gradient);
    const int peakRow = bottom - 1 - static_cast<int>(std::ceil(h * peak));
    if (peakRow > top + 1 && peakRow < bottom - 1)
        fillInclusive(painter, xLeft, peakRow, xRight, peakRow, gradient);
}

void drawDynamicsMeterBars(QPainter& painter, int top, int bottom, int xLeft, int xRight, int channels,
                           const DynamicsMeterLevel* records, const QColor& background, const QBrush& gradient,
                           const QColor& overloadColour)
{
    // Channels are separated by one pixel. From 10 to 16, two channels take 10 to 12 and 14 to 16,
    // while a single one takes 10 to 15.
    const int w = (xRight - xLeft) / channels;
    for (int i = 0; i < channels; ++i) {
        const int x = xLeft + i * (w + 1);
        drawDynamicsMeterBar(painter, top, bottom, x, x + w - 1, background, gradient, records[i].level,
                             records[i].peak, records[i].overload, overloadColour, false);
    }
}

void drawDynamicsMeterMarkerLeft(QPainter& painter, int top, int bottom, int x, float value)
{
    // The tip stops 2.5 pixels outside the column's edge x, with the base four pixels further out.
    drawMarker(painter, top, bottom, static_cast<float>(x - 2.5), static_cast<float>(x - 6.5), value);
}

void drawDynamicsMeterMarkerRight(QPainter& painter, int top, int bottom, int x, float value)
{
    drawMarker(painter, top, bottom, static_cast<float>(x + 2.5), static_cast<float>(x + 6.5), value);
}

void drawDynamicsMeterSpan(QPainter& painter, int top, int bottom, int x, float a, float b)
{
    float ya = markerY(top, bottom, a);
    float yb = markerY(top, bottom, b);
    // Two gains at or near zero both land just below the bottom, and nothing is drawn for them.
    if ((ya < top && yb < top) || (ya > bottom && yb > bottom))
        return;
    // A single end at zero gain lies half a pixel below the meter and is pulled back to its edge.
    ya = std::clamp(ya, static_cast<float>(top), static_cast<float>(bottom));
    yb = std::clamp(yb, static_cast<float>(top), static_cast<float>(bottom));
    // The span runs between the two whichever lies higher (the noise gate's
    // goes down from the top to its range), at least half a pixel long.
    float upper = std::min(ya, yb);
    float lower = std::max(ya, yb);
    if (lower - upper < 0.5f) {
        // The missing length is shared between both ends, so the span stays centred: 50 to 50
        // becomes 49.75 to 50.25.
        const float u = (0.5f - (lower - upper)) / 2.0f;
        upper -= u;
        lower += u;
    }
    const double lineX = x + 2.5;
    painter.drawLine(QPointF(lineX, upper), QPointF(lineX, lower));
}

QString dynamicsGainReductionText(float gain)
{
    // A gain of 0.5 reads "-6.0" and unity "0.0".
    return QString::number(20.0 * std::log10(static_cast<double>(gain)), 'f', 1);
}

// ---- Refresh ------------------------------------------------------------------

namespace {

PropertyRef<Range> levelProperty(SignalProcessor& contraption, const std::string& name)
{
    return PropertyRef<Range>(contraption.propertyTable().rep().findProperty(name));
}

DynamicsMeterLevel recordOf(const Range& range)
{
    // Low becomes the bar and high the peak line. Overload stays false; refresh sets it for the
    // outputs alone.
    return {dynamicsMeterPosition(range.low), dynamicsMeterPosition(range.high), false};
}

} // namespace

DynamicsMeterState::DynamicsMeterState(SignalProcessor& contraption, const char* detector, bool withOverlay)
    : channels_(dynamicsChannelCount(contraption)),
      withOverlay_(withOverlay),
      gainReductionLevel_(levelProperty(contraption, "GainReductionLevel"))
{
    // Only the slots of existing channels are filled; the second stays empty for a mono type, so
    // refresh must not go past channels_. The index completes the name, as in "KeyLevel_0".
    for (int i = 0; i < channels_; ++i) {
        detectorLevels_[static_cast<size_t>(i)].emplace(
            levelProperty(contraption, std::string(detector) + std::to_string(i)));
        outputLevels_[static_cast<size_t>(i)].emplace(levelProperty(contraption, "OutputLevel_" + std::to_string(i)));
    }
}

bool DynamicsMeterState::refresh(bool audioActive)
{
    if (audioActive) {
        active_ = true;
        for (size_t i = 0; i < static_cast<size_t>(channels_); ++i) {
            // Read once for both scales, so the bar and the trace on the curve show the same
            // moment.
            const Range key = detectorLevels_[i]->value();
            detector_[i] = recordOf(key);
            if (withOverlay_)
                overlay_[i] = {dynamicsMeterLogPosition(key.low), dynamicsMeterLogPosition(key.high), false};
            const Range out = outputLevels_[i]->value();
            output_[i] = recordOf(out);
            // Full scale reached: the output clips.
            output_[i].overload = out.high >= 1.0f;
        }
        const Range reduction = gainReductionLevel_.value();
        gainReduction_ = recordOf(reduction);
        // The printed number comes from the high end of the range, while the bar reaches down to
        // its low end.
        gainReductionGain_ = reduction.high;
        return true;
    }
    // active_ starts out true, so a first refresh without audio still passes this test, resets the
    // records and asks for one repaint.
    if (!active_)
        return false;
    active_ = false;
    detector_.fill({});
    overlay_.fill({});
    output_.fill({});
    // At rest the gain reduction stands at 1, not 0: unity gain leaves its column empty, whereas 0
    // would fill it.
    gainReduction_ = {1.0f, 1.0f, false};
    gainReductionGain_ = 1.0f;
    return true;
}

bool dynamicsAudioIsActive()
{
    RealTimeEngine* engine = RealTimeEngine::instance();
    return engine != nullptr && engine->streamController().audioIsActive();
}

// ---- Panel --------------------------------------------------------------------

DynamicsMeterGeometry DynamicsMeterGeometry::of(const QWidget* frame, bool withPlot)
{
    DynamicsMeterGeometry g;
    // The cast is unchecked, so the widget passed in must be a QFrame.
    const QRect contents = static_cast<const QFrame*>(frame)->contentsRect();
    const int x1 = contents.left();
    const int x2 = contents.right();
    const int y1 = contents.top();
    const int y2 = contents.bottom();
    const int ls = QFontMetrics(frame->font()).lineSpacing() + 4;
    g.top = ls;
    // One text line is set aside above and below, and the rest is cut to a multiple of five. A
    // contents height of 240 with ls = 18 gives q = 40 and bottom = 218. The + 1 is there because
    // QRect's bottom() is the last row inside.
    g.q = (y2 - y1 + 1 - 2 * ls) / 5;
    g.bottom = ls + 5 * g.q;
    g.contentsHeight = contents.height();
    if (!withPlot) {
        // Columns are seven pixels wide, left to left + 6, with the tick marks in the gaps.
        // LimiterForm and NoiseGateForm repeat some of these offsets for their markers.
        g.left = (x2 - x1 - 49) / 2;
        g.ticks1From = g.left + 10;
        g.ticks1To = g.left + 18;
        g.column2 = g.left + 22;
        g.ticks2From = g.left + 32;
        g.ticks2To = g.left + 40;
        g.column3 = g.left + 44;
        g.digits = g.left + 53;
        return g;
    }
    g.plotSize = 5 * g.q;
    // The plot is as wide as the meters are high, and the columns after it are placed from its
    // right end. Contents 400 wide with a plot of 200 give left = 67, plotX = 89, end = 289 and
    // column2 = 305.
    g.left = (x2 - x1 + 1 - g.plotSize - 66) / 2;
    g.plotX = g.left + 22;
    const int end = g.plotX + g.plotSize;
    g.ticks1From = g.left + 10;
    g.ticks1To = g.left + 14;
    g.column2 = end + 16;
    g.ticks2From = end + 26;
    g.ticks2To = end + 34;
    g.column3 = end + 38;
    g.digits = end + 47;
    return g;
}

void paintDynamicsMeterPanel(QPainter& painter, const QWidget* frame, const DynamicsMeterGeometry& g,
                             const DynamicsMeterState& state, const char* detectorLabel)
{
    const AppearanceColours* colours = appearanceColoursForWidget(frame);
    painter.fillRect(static_cast<const QFrame*>(frame)->contentsRect(), colours->colour("NonActiveSchematicBase"));
    // The gradients span the whole meter, not the filled part, so a colour belongs to a height.
    // The reduction's colours are swapped because its bar grows downwards from the top.
    QLinearGradient level(0, g.bottom, 0, g.top);
    level.setColorAt(0.0, colours->colour("ValueIndicatorMinimum"));
    level.setColorAt(1.0, colours->colour("ValueIndicatorMaximum"));
    QLinearGradient reduction(0, g.bottom, 0, g.top);
    reduction.setColorAt(0.0, colours->colour("ValueIndicatorMaximum"));
    reduction.setColorAt(1.0, colours->colour("ValueIndicatorMinimum"));
    const QBrush levelBrush(level);
    const QBrush reductionBrush(reduction);
    const QColor grid = colours->colour("SchematicGrid");
    const QColor line = colours->colour("SchematicLine");

    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(line);
    // The text boxes are as narrow as the columns, so labels and the dB value must be allowed to
    // spill over the sides.
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip;
    const std::pair<int, const char*> labels[] = {
        {g.left, detectorLabel}, {g.column2, "GR"}, {g.column3, "Out"}};
    for (const auto& [x, text] : labels)
        painter.drawText(QRect(QPoint(x, g.bottom), QPoint(x + 6, g.contentsHeight)), flags,
                         QString::fromLatin1(text));
    painter.drawText(QRect(QPoint(g.column2, 0), QPoint(g.column2 + 6, g.top)), flags,
                     dynamicsGainReductionText(state.gainReductionGain()));

    const QColor overload = colours->colour("ValueIndicatorOverload");
    drawDynamicsMeterBars(painter, g.top, g.bottom, g.left, g.left + 6, state.channels(), state.detector(), grid,
                          levelBrush, overload);
    drawDynamicsMeterTicks(painter, g.top, g.bottom, g.ticks1From, g.ticks1To, grid);
    const DynamicsMeterLevel& gr = state.gainReduction();
    drawDynamicsMeterBar(painter, g.top, g.bottom, g.column2, g.column2 + 6, grid, reductionBrush, gr.level, gr.peak,
                         false, overload, true);
    drawDynamicsMeterTicks(painter, g.top, g.bottom, g.ticks2From, g.ticks2To, grid);
    drawDynamicsMeterBars(painter, g.top, g.bottom, g.column3, g.column3 + 6, state.channels(), state.output(), grid,
                          levelBrush, overload);
    drawDynamicsMeterDigits(painter, g.top, g.bottom, g.digits, line);
}

CompressorKneeBand compressorKneeBand(int x0, int p, double threshold, double kneeWidth)
{
    // 0.2 * log10(threshold) is the threshold in dB over the 100 dB axis, and 0.2 * 0.025 is half
    // the knee width over 100. With x0 = 100, p = 200, a threshold of 0.1 and a width of 10, the
    // band runs from 250 to 270.
    float xa = static_cast<float>(x0 + p * (1.0 + 0.2 * (std::log10(threshold) - 0.025 * kneeWidth)));
    float xb = static_cast<float>(x0 + p * (1.0 + 0.2 * (std::log10(threshold) + 0.025 * kneeWidth)));
    // Widened before the limits are applied, so that a knee width of 0 still shows. The right
    // limit is one pixel past the plot, which leaves that pixel for a threshold of 1.
    xb = std::max(xb, xa + 1.0f);
    xa = std::max(xa, static_cast<float>(x0));
    xb = std::min(xb, static_cast<float>(x0 + p + 1));
    return {xa, xb};
}

void beginDynamicsMeterMarkers(QPainter& painter, const QWidget* frame)
{
    // Must be called again after other painting, since the panel and the curve leave their own pen
    // and brush behind.
    const QColor line = appearanceColoursForWidget(frame)->colour("SchematicLine");
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(line, 1.0));
    painter.setBrush(QBrush(line, Qt::SolidPattern));
}

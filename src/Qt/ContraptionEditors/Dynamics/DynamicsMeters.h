#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/Range.h"

#include <QtGui/QBitmap>
#include <QtGui/QColor>

#include <array>
#include <optional>

class QBrush;
class QLinearGradient;
class QPainter;
class QWidget;
class SignalProcessor;

// The meter panel the dynamics editors share: a detector column (key or
// input), the gain reduction hanging from the top with its value in dB above
// it, and the output, with scale marks for 0 to 60 dB between the columns and
// their numbers on the right. Positions are fractions of the meter's height,
// 0 at the bottom. GUI thread.

// The meter position of a linear gain: g^0.6, 0 below 1e-5, 1 from 1 up and
// for NaN.
float dynamicsMeterPosition(double gain);
// A position linear in dB over 60 dB (the compressor's key trace): 0 below
// 1e-3 (-60 dB), 1 from 1 up and for NaN.
float dynamicsMeterLogPosition(double gain);

// The positions of 0, 1, 3, 6, 12, 18, 30 and 60 dB, in that order.
const std::array<double, 8>& dynamicsMeterMarks();

// The numbers of the marks, one 12 x 5 one-bit picture each (the digits
// right-aligned), made the first time a panel draws them and kept for the run.
class DynamicsMeterDigits
{
public:
    static const DynamicsMeterDigits& instance();
    const QBitmap& digit(int mark) const { return digits_[static_cast<size_t>(mark)]; }

private:
    DynamicsMeterDigits();
    std::array<QBitmap, 8> digits_;
};

// One meter channel: the bar's height, the one-pixel peak line and, on an
// output, the overload line at the top.
struct DynamicsMeterLevel
{
    float level = 0.0f;
    float peak = 0.0f;
    bool overload = false;
};

// 2 for the stereo types (named with a leading "S"), else 1.
int dynamicsChannelCount(const SignalProcessor& contraption);

// The primitives; top and bottom bound the meter area, pixel ranges are
// inclusive.
void drawDynamicsMeterTicks(QPainter& painter, int top, int bottom, int xFrom, int xTo, const QColor& colour);
void drawDynamicsMeterDigits(QPainter& painter, int top, int bottom, int x, const QColor& colour);
void drawDynamicsMeterBar(QPainter& painter, int top, int bottom, int xLeft, int xRight, const QColor& background,
                          const QBrush& gradient, float level, float peak, bool overload,
                          const QColor& overloadColour, bool gainReductionMode);
void drawDynamicsMeterBars(QPainter& painter, int top, int bottom, int xLeft, int xRight, int channels,
                           const DynamicsMeterLevel* records, const QColor& background, const QBrush& gradient,
                           const QColor& overloadColour);
void drawDynamicsMeterMarkerLeft(QPainter& painter, int top, int bottom, int x, float value);
void drawDynamicsMeterMarkerRight(QPainter& painter, int top, int bottom, int x, float value);
void drawDynamicsMeterSpan(QPainter& painter, int top, int bottom, int x, float a, float b);

// The gain reduction as printed above its column, in decibels to one
// decimal at any depth: a reduction to nothing reads "-inf".
QString dynamicsGainReductionText(float gain);

// The level records of a panel and their refresh from the contraption's
// level properties. Live levels only while audio runs; when it stops (and at
// the first refresh of an editor opened without audio) the records are reset
// once and one repaint is asked for.
class DynamicsMeterState
{
public:
    // detector names the column-1 properties ("KeyLevel_" or "InputLevel_");
    // withOverlay keeps the compressor's key trace records too.
    DynamicsMeterState(SignalProcessor& contraption, const char* detector, bool withOverlay);

    // Whether the panel must be repainted.
    bool refresh(bool audioActive);

    int channels() const { return channels_; }
    bool active() const { return active_; }
    const DynamicsMeterLevel* detector() const { return detector_.data(); }
    const DynamicsMeterLevel* overlay() const { return overlay_.data(); }
    const DynamicsMeterLevel* output() const { return output_.data(); }
    const DynamicsMeterLevel& gainReduction() const { return gainReduction_; }
    float gainReductionGain() const { return gainReductionGain_; }

private:
    int channels_;
    bool withOverlay_;
    bool active_ = true;
    std::array<DynamicsMeterLevel, 2> detector_{};
    std::array<DynamicsMeterLevel, 2> overlay_{};
    DynamicsMeterLevel gainReduction_{};
    float gainReductionGain_ = 1.0f;
    std::array<DynamicsMeterLevel, 2> output_{};
    std::array<std::optional<PropertyRef<Range>>, 2> detectorLevels_;
    std::array<std::optional<PropertyRef<Range>>, 2> outputLevels_;
    PropertyRef<Range> gainReductionLevel_;
};

// Whether the program's audio stream runs (false without an engine).
bool dynamicsAudioIsActive();

// The panel's geometry, from the meters frame's contents and the form's font.
struct DynamicsMeterGeometry
{
    int top = 0;
    int bottom = 0;
    int q = 0;
    int left = 0;       // L
    int column2 = 0;    // the gain reduction's left edge
    int column3 = 0;    // the output's left edge
    int ticks1From = 0;
    int ticks1To = 0;
    int ticks2From = 0;
    int ticks2To = 0;
    int digits = 0;
    int plotX = 0;      // the compressor's x0
    int plotSize = 0;   // the compressor's p = 5q
    int contentsHeight = 0;

    // withPlot: the compressor's panel, its curve plot between the
    // detector and the gain reduction.
    static DynamicsMeterGeometry of(const QWidget* frame, bool withPlot);
};

// The compressor plot's knee band, [left, right) in pixels: the knee's limits
// (threshold +/- half the knee width) on the plot's 100 dB axis starting at
// x0 and p pixels wide, at least a pixel wide, kept within the plot and its
// right edge.
struct CompressorKneeBand
{
    float left;
    float right;
};
CompressorKneeBand compressorKneeBand(int x0, int p, double threshold, double kneeWidth);

// Paints a panel up to its markers (the compressor draws its plot, then
// every form its markers): background, labels, the gain reduction's value,
// the three columns, marks and numbers.
void paintDynamicsMeterPanel(QPainter& painter, const QWidget* frame, const DynamicsMeterGeometry& geometry,
                             const DynamicsMeterState& state, const char* detectorLabel);
// Sets up the painter for the markers: antialiased, 1-pixel pen and solid
// brush of "SchematicLine".
void beginDynamicsMeterMarkers(QPainter& painter, const QWidget* frame);

#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

// A closed curve through control points given as text, evaluated at a phase
// counted in control points, then rotated, scaled and moved. Each segment
// runs from its own control point to the next one, shaped by the points on
// either side through trigonometric blending weights; the rendered curve is
// kept in two tables of one turn so that evaluating it costs an
// interpolated table read.
//
// Thread: setControlPoints on the thread that owns the spline (it neither
// allocates nor locks, so a contraption may call it from its parameter
// update); pointAt and the transform fields on that thread too. The
// constructor allocates.
class TrigSpline
{
public:
    // The resolution of one turn.
    static constexpr int32_t tableSize_ = 2048;
    // More points than the table has entries cannot be rendered; the rest of
    // a longer text is ignored.
    static constexpr int32_t maximumPointCount_ = tableSize_;

    // The empty curve: every entry 0, one point, all of the table in use.
    TrigSpline();
    ~TrigSpline();
    TrigSpline(const TrigSpline&) = delete;
    TrigSpline& operator=(const TrigSpline&) = delete;

    // Parses comma-separated numbers x0,y0,x1,y1,... and renders the closed
    // curve through those points. A field that does not start with a number
    // (after blanks) reads as 0, as does one whose value is not finite as a
    // float. Two points or fewer give the single point (0, 0) before the
    // transform.
    void setControlPoints(std::string_view text);

    // The transformed point at phase (in control points; any value, whole
    // turns are dropped; one that is not finite reads as 0):
    // origin + scale * rotate(curve(phase)).
    void pointAt(float phase, float& x, float& y) const;

    int32_t pointCount() const { return pointCount_; }
    // The rendered entries in use: pointCount * (2048 / pointCount).
    int32_t usedLength() const { return usedLength_; }
    // tableSize_ + 1 entries; entry usedLength repeats entry 0.
    const float* xTable() const { return xTable_.get(); }
    const float* yTable() const { return yTable_.get(); }

    // The four blending weights at table position i (0 <= i < 2048), for
    // the curve's editor and tests: at 0 only the second is 1.
    static void basisWeights(int32_t i, float& b0, float& b1, float& b2, float& b3);

    // The transform, set by the owner. rotation in radians; the owner sets
    // its sine and cosine with it.
    float originX_ = 0.0f;
    float originY_ = 0.0f;
    double rotation_ = 0.0;
    double sinRotation_ = 0.0;
    double cosRotation_ = 1.0;
    double scale_ = 1.0;

private:
    void clear();

    int32_t usedLength_ = tableSize_;
    int32_t pointCount_ = 1;
    std::unique_ptr<float[]> xTable_;
    std::unique_ptr<float[]> yTable_;
};

#include "Portable/dsp/TrigSpline.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int32_t tableSize = TrigSpline::tableSize_;

// The four blending weights over one segment, from its start (only the
// segment's own point counts) towards its end (only the next point counts).
// Shared by every spline; built on first use.
struct BasisTables
{
    std::array<float, tableSize> b0{};
    std::array<float, tableSize> b1{};
    std::array<float, tableSize> b2{};
    std::array<float, tableSize> b3{};

    BasisTables()
    {
        for (int32_t i = 0; i < tableSize; ++i) {
            const auto t = static_cast<float>(1.0 - i * 0.00048828125);
            const double angle = t * 1.5707963267948966;
            const auto s = static_cast<float>(std::sin(angle));
            const auto c = static_cast<float>(std::cos(angle));
            const auto k = static_cast<std::size_t>(i);
            b0[k] = static_cast<float>(0.5 * c * (c - 1.0));
            b1[k] = static_cast<float>(0.5 * s * (s + 1.0));
            b2[k] = static_cast<float>(0.5 * c * (c + 1.0));
            b3[k] = static_cast<float>(0.5 * s * (s - 1.0));
        }
    }
};

const BasisTables& basisTables()
{
    static const BasisTables tables;
    return tables;
}

struct Point
{
    float x = 0.0f;
    float y = 0.0f;
};

// Reads the text as fields separated by commas; never allocates.
class FieldReader
{
public:
    explicit FieldReader(std::string_view text) : text_(text) {}

    // The start of the field after the one starting at position (the text's
    // end when it was the last field).
    std::size_t nextField(std::size_t position) const
    {
        const std::size_t comma = text_.find(',', position);
        return comma == std::string_view::npos ? text_.size() : comma + 1;
    }

    bool followedByComma(std::size_t position) const
    {
        return text_.find(',', position) != std::string_view::npos;
    }

    // The longest number at the field's start after blanks, rounded to
    // float; 0 when there is none or it does not fit a float.
    float value(std::size_t position) const
    {
        while (position < text_.size() && (text_[position] == ' ' || text_[position] == '\t' ||
                                           text_[position] == '\r' || text_[position] == '\n'))
            ++position;
        std::size_t end = 0;
        const auto v = static_cast<float>(decimalTextToDouble(text_.substr(position), end));
        return std::isfinite(v) ? v : 0.0f;
    }

    Point point(std::size_t xField, std::size_t yField) const { return {value(xField), value(yField)}; }

private:
    std::string_view text_;
};

} // namespace

TrigSpline::TrigSpline()
    : xTable_(std::make_unique<float[]>(tableSize + 1)), yTable_(std::make_unique<float[]>(tableSize + 1))
{
    basisTables();
    clear();
}

TrigSpline::~TrigSpline() = default;

void TrigSpline::basisWeights(int32_t i, float& b0, float& b1, float& b2, float& b3)
{
    VL_ASSERT(i >= 0 && i < tableSize);
    const BasisTables& tables = basisTables();
    const auto k = static_cast<std::size_t>(i);
    b0 = tables.b0[k];
    b1 = tables.b1[k];
    b2 = tables.b2[k];
    b3 = tables.b3[k];
}

void TrigSpline::clear()
{
    usedLength_ = tableSize;
    pointCount_ = 1;
    std::fill_n(xTable_.get(), tableSize + 1, 0.0f);
    std::fill_n(yTable_.get(), tableSize + 1, 0.0f);
}

void TrigSpline::setControlPoints(std::string_view text)
{
    const FieldReader reader(text);

    // Count the x fields that a comma follows (their y field may end the
    // text), and remember where the last counted pair starts.
    int32_t count = 0;
    std::size_t lastX = 0;
    std::size_t lastY = 0;
    for (std::size_t field = 0; count < maximumPointCount_ && reader.followedByComma(field);) {
        lastX = field;
        lastY = reader.nextField(field);
        ++count;
        field = reader.nextField(lastY);
    }
    if (count <= 2) {
        clear();
        return;
    }

    const BasisTables& basis = basisTables();
    const int32_t perSegment = tableSize / count;
    pointCount_ = count;
    usedLength_ = count * perSegment;
    const auto step = static_cast<float>(static_cast<double>(tableSize) / perSegment);

    // Points are read in order as the window moves round; after the last
    // counted pair the reader starts again at the front of the text.
    std::size_t cursor = 0;
    int32_t pointsRead = 0;
    auto readNext = [&] {
        if (pointsRead == count) {
            cursor = 0;
            pointsRead = 0;
        }
        const std::size_t yField = reader.nextField(cursor);
        const Point p = reader.point(cursor, yField);
        cursor = reader.nextField(yField);
        ++pointsRead;
        return p;
    };

    Point previous = reader.point(lastX, lastY);
    Point current = readNext();
    Point next = readNext();
    float* xs = xTable_.get();
    float* ys = yTable_.get();
    int32_t out = 0;
    for (int32_t segment = 0; segment < count; ++segment) {
        const Point after = readNext();
        for (int32_t k = 0; k < perSegment; ++k, ++out) {
            const auto b = static_cast<std::size_t>(
                std::min<int32_t>(static_cast<int32_t>(static_cast<float>(k) * step), tableSize - 1));
            xs[out] = static_cast<float>(
                static_cast<double>(basis.b0[b]) * previous.x + static_cast<double>(basis.b1[b]) * current.x +
                static_cast<double>(basis.b2[b]) * next.x + static_cast<double>(basis.b3[b]) * after.x);
            ys[out] = static_cast<float>(
                static_cast<double>(basis.b0[b]) * previous.y + static_cast<double>(basis.b1[b]) * current.y +
                static_cast<double>(basis.b2[b]) * next.y + static_cast<double>(basis.b3[b]) * after.y);
        }
        previous = current;
        current = next;
        next = after;
    }
    xs[usedLength_] = xs[0];
    ys[usedLength_] = ys[0];
}

void TrigSpline::pointAt(float phase, float& x, float& y) const
{
    const auto period = static_cast<float>(pointCount_);
    // Whole turns go in one remainder, never a loop: a huge phase would not
    // move by subtracting one turn at a time.
    if (!std::isfinite(phase)) {
        phase = 0.0f;
    } else if (phase >= period || phase < 0.0f) {
        phase = static_cast<float>(std::fmod(phase, period));
        if (phase < 0.0f)
            phase = static_cast<float>(phase + period);
        // A tiny negative remainder plus one turn may round up to the turn.
        if (phase >= period)
            phase = 0.0f;
    }
    const auto position = static_cast<float>(static_cast<double>(phase) / period * usedLength_);
    const auto k = static_cast<int32_t>(position);
    const float* xs = xTable_.get();
    const float* ys = yTable_.get();
    float cx = 0.0f;
    float cy = 0.0f;
    if (k >= usedLength_) {
        // Rounding carried a phase just below the turn onto its end, which
        // repeats the start.
        cx = xs[usedLength_];
        cy = ys[usedLength_];
    } else {
        const auto f = static_cast<float>(position - k);
        cx = static_cast<float>(xs[k] + f * (static_cast<double>(xs[k + 1]) - xs[k]));
        cy = static_cast<float>(ys[k] + f * (static_cast<double>(ys[k + 1]) - ys[k]));
    }
    x = static_cast<float>(originX_ + scale_ * (cx * cosRotation_ + cy * sinRotation_));
    y = static_cast<float>(originY_ + scale_ * (cy * cosRotation_ - cx * sinRotation_));
}

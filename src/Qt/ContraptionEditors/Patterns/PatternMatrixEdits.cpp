/*
 * Rewrites a step pattern in place, held either as matrix text with one fixed-length record per
 * step or as a list of trigger times. The text edits share one path: they take a step count such
 * as patternStepCount gives, build a new head of exactly that many records and let replaceHead
 * join it to whatever lay beyond. The trigger rotation works on times instead: it takes its
 * distance from a value such as drumsReframeStep gives and rebuilds the whole list from a copy.
 */
#include "Qt/ContraptionEditors/Patterns/PatternMatrixEdits.h"

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/Pattern.h"
#include "Portable/PatchCore/PatternStepModels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kBasslineDefault = Pattern::basslineDefaultRecord;

// The first length characters of text, padded with default records.
std::string paddedHead(const std::string& text, std::size_t length, std::string_view defaultRecord)
{
    std::string head = text.substr(0, std::min(length, text.size()));
    // Whole records are appended, so the head can overshoot and the resize below trims it.
    // defaultRecord must not be empty when the text is too short, or the loop would not end.
    while (head.size() < length)
        head.append(defaultRecord);
    head.resize(length);
    return head;
}

// head replaces the first head.size() characters; what lay beyond stays.
void replaceHead(std::string& text, const std::string& head)
{
    if (text.size() > head.size())
        text = head + text.substr(head.size());
    else
        text = head;
}

// Writes two upper-case digits, the high one first: note 60 becomes "3C". The note must not be
// negative, since the remainder is used as an index.
void writeNote(std::string& records, std::size_t at, int32_t note)
{
    records[at] = kHexDigits[(note / 16) & 15];
    records[at + 1] = kHexDigits[note % 16];
}

// Maps 1 to 0.0 and 2147483646 to just below 1.0, so a product such as 7.0 * r stays below 7.
double unitRandom(int32_t drawn)
{
    return (double(drawn) - 1.0) / 2147483646.0;
}

} // namespace

int32_t patternStepCount(const Pattern& pattern, std::size_t recordLength)
{
    const RhythmicUnitRef unit = pattern.matrixResolution();
    // The negated comparison also turns away a tick length that is not a number.
    if (!unit || !(unit->ticks() > 0.0) || !std::isfinite(pattern.duration()) || pattern.duration() <= 0.0)
        return 0;
    // A partial step at the end does not count: a duration of 1000 with a unit of 240 ticks gives
    // 4 steps.
    const double steps = std::floor(pattern.duration() / unit->ticks());
    // The limit is in whole records. It is applied while both values are still doubles, so a huge
    // quotient is cut down before the cast to int32_t.
    const double most = double(Pattern::maximumMatrixTextLength / std::max<std::size_t>(recordLength, 1));
    return static_cast<int32_t>(std::min(steps, most));
}

void transposeBasslineSteps(std::string& text, int32_t steps, int32_t semitones)
{
    // Must come before the conversion to size_t, which would turn a negative count into an
    // enormous length.
    if (steps <= 0)
        return;
    const std::size_t length = std::size_t(steps) * Pattern::basslineRecordLength;
    std::string head = paddedHead(text, length, kBasslineDefault);
    // The note's two digits follow the on, accent and tie characters, hence the start at 3. Each
    // step is judged alone: up 12, note 110 becomes 122 while 120 would be 132 and stays.
    for (std::size_t at = 3; at < length; at += Pattern::basslineRecordLength) {
        const int32_t moved = hexDigitPairValue(head[at], head[at + 1]) + semitones;
        if (moved >= 0 && moved <= 127)
            writeNote(head, at, moved);
    }
    replaceHead(text, head);
}

void reframeMatrixSteps(std::string& text, int32_t steps, std::size_t recordLength,
                        std::string_view defaultRecord, bool left)
{
    if (steps <= 0)
        return;
    const std::size_t length = std::size_t(steps) * recordLength;
    const std::string head = paddedHead(text, length, defaultRecord);
    // With records A B C, left gives B C A and right gives C A B. At least one step is present
    // here, so recordLength never exceeds length.
    const std::string rotated = left ? head.substr(recordLength) + head.substr(0, recordLength)
                                     : head.substr(length - recordLength) + head.substr(0, length - recordLength);
    replaceHead(text, rotated);
}

void randomiseBasslineSteps(std::string& text, int32_t steps, const std::function<int32_t()>& draw)
{
    if (steps <= 0)
        return;
    static constexpr std::array<int32_t, 7> kMajorScale{0, 2, 4, 5, 7, 9, 11};
    std::string head(std::size_t(steps) * Pattern::basslineRecordLength, ' ');
    for (int32_t i = 0; i < steps; ++i) {
        const std::size_t at = std::size_t(i) * Pattern::basslineRecordLength;
        // Separate statements fix the order of the five draws, so the same sequence of draws gives
        // the same records.
        const double r1 = unitRandom(draw());
        const double r2 = unitRandom(draw());
        const double r3 = unitRandom(draw());
        const double r4 = unitRandom(draw());
        const double r5 = unitRandom(draw());
        head[at] = 15.0 * r1 < 10.0 ? 'x' : '.';
        head[at + 1] = 15.0 * r2 < 5.0 ? '!' : ' ';
        head[at + 2] = 15.0 * r3 < 3.0 ? '-' : ' ';
        // Spread over the scale: the offset's index is never past its end.
        const auto degree = std::min<std::size_t>(6, static_cast<std::size_t>(std::floor(7.0 * r5)));
        // The sum is truncated once, at the end: r4 = r5 = 0.5 gives 20 + 12 + 5 = 37, written
        // "25". The highest result is 54.
        writeNote(head, at + 3, static_cast<int32_t>(20.0 + 24.0 * r4 + kMajorScale[degree]));
    }
    replaceHead(text, head);
}

double drumsReframeStep(RhythmicUnitRef unit, const TimeSignatureTimepoints* timeSignatures)
{
    if (!unit)
        return 0.0;
    if (!unit->isSpecial())
        return unit->ticks();
    // Any special unit other than bars and beats yields 0, which reframeTriggers takes as no move.
    const bool bars = unit == RhythmicUnit::bars();
    if (!bars && unit != RhythmicUnit::beats())
        return 0.0;
    if (timeSignatures == nullptr || timeSignatures->isEmpty())
        return 0.0;
    // Only the first signature sets the distance, even when later ones have another bar length.
    const TimeSignatureRef signature = timeSignatures->point(0).value;
    if (!signature)
        return 0.0;
    return bars ? signature->barTicks() : signature->basicPulseTicks();
}

void reframeTriggers(TriggerTimepoints& list, double duration, double step, bool left)
{
    // A step that rotates nothing sensible (none, or a whole pattern or more)
    // would make times negative or out of order: the hits stay.
    if (!(step > 0.0) || !(step < duration))
        return;
    // A copy, because the list is cleared before it is filled again.
    const std::vector<TriggerTimepoint> points(list.points().begin(), list.points().end());
    const auto m = points.size();
    const auto firstFrom = [&](std::size_t from, double t) {
        std::size_t i = from;
        while (i < m && points[i].time < t)
            ++i;
        return i;
    };
    // Splits the hits, which must be in time order, into [0, a), [a, b) and the rest from the
    // duration on. With duration 16, step 4 and hits at 0, 5 and 15, left gives a = 1 and new
    // times 1, 11, 12; right gives a = 2 and 3, 4, 9.
    const std::size_t a = firstFrom(0, left ? step : duration - step);
    const std::size_t b = firstFrom(a, duration);
    std::vector<TriggerTimepoint> rebuilt;
    rebuilt.reserve(m);
    // The group from a to b goes first because it lands earlier in both directions, so the rebuilt
    // times stay ascending.
    for (std::size_t i = a; i < b; ++i)
        rebuilt.push_back({points[i].time + (left ? -step : step - duration), points[i].value});
    for (std::size_t i = 0; i < a; ++i)
        rebuilt.push_back({points[i].time + (left ? duration - step : step), points[i].value});
    for (std::size_t i = b; i < m; ++i)
        rebuilt.push_back(points[i]);
    list.clear();
    for (const TriggerTimepoint& point : rebuilt) {
        // Inserted silently after the points of equal time, keeping each
        // hit's value.
        TriggerTimepoints::TimepointModifier modifier(list, point.time);
        modifier.setPoint(point);
    }
}

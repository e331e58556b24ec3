/*
 * Builds note lengths, keeps one shared object per distinct set of four numbers in a pool, and
 * converts between these objects and their text and XML forms. Reading goes from the XML element
 * through the published pool to the text parser, which either names a special unit or asks the
 * pool for the numbers it found. Since references compare by address, equality works only because
 * the pool hands back an existing unit instead of a twin. The three special units are static
 * objects outside the pools, so lookups and text conversion test for them separately.
 */
#include "Portable/MusicalTime/RhythmicUnit.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

// Constant-initialised and never destroyed in a way that matters (they are
// trivially destructible), so references to them are valid from before the
// first static initialiser until the process ends.
struct SpecialRhythmicUnits
{
    // RhythmicUnit makes this struct a friend, so its members can use the private constructor,
    // which accepts the numerator of 0 that the public one asserts against.
    static const RhythmicUnit visibleGrid;
    static const RhythmicUnit bars;
    static const RhythmicUnit beats;
};

// The second argument is stored as the denominator and merely keeps the three objects' contents
// distinct; the code below tells them apart by address. With constinit, an initialiser that needed
// to run at start-up would not compile.
constinit const RhythmicUnit SpecialRhythmicUnits::visibleGrid{RhythmicUnit::SpecialTag{}, 1};
constinit const RhythmicUnit SpecialRhythmicUnits::bars{RhythmicUnit::SpecialTag{}, 2};
constinit const RhythmicUnit SpecialRhythmicUnits::beats{RhythmicUnit::SpecialTag{}, 3};

namespace {

// A number of the unit text: 0 and numbers beyond 32 bits are refused, as
// they would make a special-looking unit or an endless or wrapped length.
bool readPositive(const std::string& token, uint32_t& value)
{
    uint32_t read = 0;
    if (token.empty() || !stringToUnsignedLong(token, read) || read == 0)
        return false;
    // The output is written only on success, so a caller's default survives a refused token.
    value = read;
    return true;
}

} // namespace

// ---- RhythmicUnit --------------------------------------------------------------------

RhythmicUnit::RhythmicUnit(uint32_t numerator, uint32_t denominator, uint32_t tupletCount,
                           uint32_t tupletSpan)
    : numerator_(numerator), denominator_(denominator), tupletCount_(tupletCount), tupletSpan_(tupletSpan)
{
    VL_ASSERT(numerator > 0 && denominator > 0 && tupletCount > 0 && tupletSpan > 0);
    // Each product of two 32-bit numbers fits in 64 bits.
    const uint64_t dividend = uint64_t{numerator} * tupletSpan;
    const uint64_t divisor = uint64_t{denominator} * tupletCount;
    // For 1/8 [3:2] this is 96 * 2 / 24 = 8 ticks. Fractions are not reduced: 2/16 and 1/8 both
    // last 12 ticks but remain different units.
    ticks_ = 96.0 * static_cast<double>(dividend) / static_cast<double>(divisor);
}

RhythmicUnitRef RhythmicUnit::visibleGrid()
{
    return RhythmicUnitRef(&SpecialRhythmicUnits::visibleGrid);
}

RhythmicUnitRef RhythmicUnit::bars()
{
    return RhythmicUnitRef(&SpecialRhythmicUnits::bars);
}

RhythmicUnitRef RhythmicUnit::beats()
{
    return RhythmicUnitRef(&SpecialRhythmicUnits::beats);
}

std::string RhythmicUnit::toString(const RhythmicUnit& unit)
{
    std::string text;
    if (unit.numerator_ == 1 && unit.denominator_ == 1)
        text = "1";
    else
        text = std::to_string(unit.numerator_) + "/" + std::to_string(unit.denominator_);
    if (unit.tupletCount_ != 1 || unit.tupletSpan_ != 1)
        text += " [" + std::to_string(unit.tupletCount_) + ":" + std::to_string(unit.tupletSpan_) + "]";
    return text;
}

// ---- RhythmicUnitPool ------------------------------------------------------------------

RhythmicUnitPool::~RhythmicUnitPool()
{
    // Clears the published pointer only if it is this pool's, so that readers do not follow it to
    // a destroyed pool and another pool's publication stays in place.
    if (persistenceInstance_ == this)
        persistenceInstance_ = nullptr;
}

void RhythmicUnitPool::addStandardUnits()
{
    // Seven plain values and six triplets, as 1/1 gets none; lengths run from 96 ticks down to 1
    // tick for 1/64 [3:2].
    for (uint32_t denominator = 1; denominator <= 64; denominator *= 2) {
        rhythmicUnit(1, denominator, 1, 1, true);
        if (denominator > 1)
            rhythmicUnit(1, denominator, 3, 2, true);
    }
}

RhythmicUnitRef RhythmicUnitPool::rhythmicUnit(uint32_t numerator, uint32_t denominator, uint32_t tupletCount,
                                               uint32_t tupletSpan, bool standard)
{
    // Compares the four numbers rather than the length, so 1/4 and 2/8 get separate units and each
    // keeps its own text.
    const auto matches = [&](const RhythmicUnit& u) {
        return u.numerator() == numerator && u.denominator() == denominator &&
               u.tupletCount() == tupletCount && u.tupletSpan() == tupletSpan;
    };
    return RhythmicUnitRef(findOrAdd(standard, matches, [&] {
        return std::make_unique<RhythmicUnit>(numerator, denominator, tupletCount, tupletSpan);
    }));
}

bool RhythmicUnitPool::contains(RhythmicUnitRef unit) const
{
    if (!unit)
        return false;
    if (unit == RhythmicUnit::visibleGrid() || unit == RhythmicUnit::bars() || unit == RhythmicUnit::beats())
        return true;
    // Searches by address: a unit of another pool is not contained here, even with the same four
    // numbers.
    return findEntry([&](const RhythmicUnit& u) { return &u == unit.get(); }) != nullptr;
}

RhythmicUnitRef RhythmicUnitPool::parse(std::string_view text, RhythmicUnitPool& pool,
                                        RhythmicUnitRef fallback)
{
    // Any text holding "x-" is treated as a name and never read as numbers, so an unknown name
    // ends in the fallback.
    if (text.find("x-") != std::string_view::npos) {
        if (text.find("x-visible-grid") != std::string_view::npos)
            return RhythmicUnit::visibleGrid();
        if (text.find("x-bars") != std::string_view::npos)
            return RhythmicUnit::bars();
        if (text.find("x-beats") != std::string_view::npos)
            return RhythmicUnit::beats();
        return fallback;
    }

    // Each token read moves position on, so the parts must be taken in the order they stand in the
    // text. Without a slash the denominator keeps its 1, and "3" reads as 3/1.
    std::size_t position = 0;
    uint32_t numerator = 0;
    uint32_t denominator = 1;
    if (text.find('/') == std::string_view::npos) {
        if (!readPositive(readDelimitedToken(text, position, '['), numerator))
            return fallback;
    } else {
        if (!readPositive(readDelimitedToken(text, position, '/'), numerator) ||
            !readPositive(readDelimitedToken(text, position, '['), denominator))
            return fallback;
    }

    uint32_t tupletCount = 1;
    uint32_t tupletSpan = 1;
    const std::string countText = readDelimitedToken(text, position, ':');
    const std::string spanText = readDelimitedToken(text, position, ']');
    if (!readPositive(countText, tupletCount) || !readPositive(spanText, tupletSpan)) {
        // Both are reset because the count may have been stored before the span was refused: "1/8
        // [3:0]" leaves 3 in tupletCount, and becomes plain 1/8 here.
        tupletCount = 1;
        tupletSpan = 1;
    }
    return pool.rhythmicUnit(numerator, denominator, tupletCount, tupletSpan, false);
}

bool RhythmicUnitPool::goesBefore(const RhythmicUnit& e, const RhythmicUnit& x)
{
    // The comparison is strict, so of two units with equal ticks neither goes before the other.
    return x.ticks() < e.ticks();
}

// ---- Text forms and the value element -------------------------------------------------

std::string rhythmicUnitToString(RhythmicUnitRef unit)
{
    return unit ? RhythmicUnit::toString(*unit) : std::string();
}

std::string rhythmicUnitToPersistentString(RhythmicUnitRef unit)
{
    if (!unit)
        return {};
    // The special units must be caught before the numeric form, which would give "0/1" for the
    // visible grid, a text that parse refuses for its zero numerator.
    if (unit == RhythmicUnit::visibleGrid())
        return "x-visible-grid";
    if (unit == RhythmicUnit::bars())
        return "x-bars";
    if (unit == RhythmicUnit::beats())
        return "x-beats";
    if (unit->isSpecial())
        return {};
    return RhythmicUnit::toString(*unit);
}

void writeRhythmicUnitValueXml(XmlWriter& writer, RhythmicUnitRef unit)
{
    writer.beginElement("rhythmic-unit");
    const std::string text = rhythmicUnitToPersistentString(unit);
    if (!text.empty())
        writer.textContent(text);
    writer.endElement();
}

bool readRhythmicUnitValueXml(const InstancePtr<DOM::Element>& element, RhythmicUnitRef* unit)
{
    RhythmicUnitPool* pool = RhythmicUnitPool::persistenceInstance_;
    VL_ASSERT_MSG(pool != nullptr, "persistenceInstance_ != 0");
    const InstancePtr<DOM::Element> found = findDescendantElement(element, "rhythmic-unit");
    // An element without content keeps the caller's unit, whereas content that cannot be read
    // replaces it with the 1/16 fallback.
    if (!found || !found->hasChildNodes())
        return false;
    *unit = RhythmicUnitPool::parse(elementText(found), *pool, pool->rhythmicUnit(1, 16, 1, 1));
    return true;
}

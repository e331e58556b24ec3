// Time-signature and rhythmic-unit texts come from documents, the clipboard
// and the user: whatever the bytes, the numerator, fraction and unit parsers
// must refuse or give a value within bounds, and a value they accepted must
// come back as the same pooled entry from the text the system writes for it
// (which is what saving and reloading a document does).

#include "Portable/MusicalTime/PulseHierarchy.h"
#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/MusicalTime/TimeSignatureStringParsers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkHierarchy(const PulseHierarchy& hierarchy)
{
    const int32_t count = hierarchy.basicPulseCount();
    const int32_t levels = hierarchy.levelCount();
    check(count >= 1 && count <= PulseHierarchy::maxBasicPulseCount);
    check(levels >= 1 && levels <= PulseHierarchy::maxLevelCount);
    check(static_cast<int32_t>(hierarchy.levels().size()) == count);
    check(hierarchy.level(0) == levels - 1);
    for (int32_t level : hierarchy.levels())
        check(level >= 0 && level < levels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    PulseHierarchy hierarchy;
    if (parseTimeSignatureExpression(text, hierarchy))
        checkHierarchy(hierarchy);

    PulseFraction fraction;
    if (parseFractionText(text, fraction))
        check(fraction.numerator > 0 && fraction.denominator > 0);

    TimeSignaturePool signatures;
    signatures.addStandardEntries();
    const TimeSignatureRef fallback = signatures.timeSignature(4, 4);
    const TimeSignatureRef signature = parseTimeSignatureValueText(text, signatures, fallback);
    check(static_cast<bool>(signature));
    checkHierarchy(signature->pulseHierarchy());
    check(std::isfinite(signature->barTicks()) && signature->barTicks() > 0.0);
    check(parseTimeSignatureValueText(timeSignatureValueText(signature), signatures, TimeSignatureRef()) ==
          signature);

    RhythmicUnitPool units;
    units.addStandardUnits();
    const RhythmicUnitRef unitFallback = units.rhythmicUnit(1, 16, 1, 1);
    const RhythmicUnitRef unit = RhythmicUnitPool::parse(text, units, unitFallback);
    check(units.contains(unit));
    if (!unit->isSpecial())
        check(std::isfinite(unit->ticks()) && unit->ticks() > 0.0);
    check(RhythmicUnitPool::parse(rhythmicUnitToPersistentString(unit), units, RhythmicUnitRef()) == unit);
    return 0;
}

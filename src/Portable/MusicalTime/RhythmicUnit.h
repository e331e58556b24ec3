#pragma once

#include "Portable/MusicalTime/ValuePool.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <string>
#include <string_view>

class XmlWriter;
class RhythmicUnitRef;

// A note value: numerator/denominator of a whole note, played as a tuplet
// of tupletCount notes in the time of tupletSpan (1:1 for a plain value).
// Made by its pool and never changed, so any thread may read it through a
// reference without a lock.
//
// A numerator of 0 marks one of the three special units, whose length
// depends on where they are used (the visible grid, one bar, one beat);
// they live outside every pool and have 0 ticks.
class RhythmicUnit
{
public:
    // All four at least 1 for a pooled unit (a programming error otherwise).
    RhythmicUnit(uint32_t numerator, uint32_t denominator, uint32_t tupletCount, uint32_t tupletSpan);

    RhythmicUnit(const RhythmicUnit&) = delete;
    RhythmicUnit& operator=(const RhythmicUnit&) = delete;

    uint32_t numerator() const { return numerator_; }
    uint32_t denominator() const { return denominator_; }
    uint32_t tupletCount() const { return tupletCount_; }
    uint32_t tupletSpan() const { return tupletSpan_; }
    // 96 × numerator × tupletSpan / (denominator × tupletCount): 1/4 is 24,
    // 1/4 [3:2] is 16, 3/8 is 36.
    double ticks() const { return ticks_; }
    bool isSpecial() const { return numerator_ == 0; }

    static RhythmicUnitRef visibleGrid();
    static RhythmicUnitRef bars();
    static RhythmicUnitRef beats();

    // "1" for 1/1, else "numerator/denominator"; then " [count:span]" unless
    // the ratio is 1:1. Special units are not named (the visible grid is 0/1).
    static std::string toString(const RhythmicUnit& unit);

private:
    struct SpecialTag
    {
    };
    constexpr RhythmicUnit(SpecialTag, uint32_t kind)
        : numerator_(0), denominator_(kind), tupletCount_(1), tupletSpan_(1), ticks_(0.0)
    {
    }
    friend struct SpecialRhythmicUnits;

    uint32_t numerator_;
    uint32_t denominator_;
    uint32_t tupletCount_;
    uint32_t tupletSpan_;
    double ticks_;
};

// An uncounted reference to a pooled or special rhythmic unit, or null.
// Equality is identity. Trivially copyable, so a property can hold one in an
// atomic cell that the audio thread reads.
class RhythmicUnitRef
{
public:
    constexpr RhythmicUnitRef() = default;
    constexpr explicit RhythmicUnitRef(const RhythmicUnit* unit) : unit_(unit) {}

    const RhythmicUnit* get() const { return unit_; }
    const RhythmicUnit* operator->() const { return unit_; }
    const RhythmicUnit& operator*() const { return *unit_; }
    explicit operator bool() const { return unit_ != nullptr; }

    friend bool operator==(RhythmicUnitRef, RhythmicUnitRef) = default;

private:
    const RhythmicUnit* unit_ = nullptr;
};

// The rhythmic units of one patch: thirteen standard ones (1/1 down to 1/64
// and their triplets) and the document units that texts brought in, each
// list ordered by length, longest first, equal lengths in the order they
// came. See ValuePool for the lifetime of units. GUI thread.
class RhythmicUnitPool final : public ValuePool<RhythmicUnitPool, RhythmicUnit, RhythmicUnitRef>
{
public:
    // The pool the value readers resolve texts against while a patch, a
    // clipboard fragment or a pasted preset is read; null otherwise (see
    // PersistencePoolScope).
    static inline RhythmicUnitPool* persistenceInstance_ = nullptr;

    RhythmicUnitPool() = default;
    ~RhythmicUnitPool();

    // Called once, right after construction.
    void addStandardUnits();

    // The unit with these four numbers, added when there is none. All at
    // least 1 (a programming error otherwise; texts go through parse).
    RhythmicUnitRef rhythmicUnit(uint32_t numerator, uint32_t denominator, uint32_t tupletCount,
                                 uint32_t tupletSpan, bool standard = false);

    // True for the special units and for the pool's standard and document
    // units; false for null and anything else.
    bool contains(RhythmicUnitRef unit) const;

    // Reads a persistent text (1/8 [3:2], 3/16, 1, x-bars): the special
    // units by name, the unit the numbers give, or the fallback when the
    // text names no unit. A numerator or denominator that is missing, 0 or
    // beyond 32 bits gives the fallback; a tuplet ratio that is missing or
    // holds such a number reads as 1:1.
    static RhythmicUnitRef parse(std::string_view text, RhythmicUnitPool& pool, RhythmicUnitRef fallback);

    // The pool order: e goes before x when it is longer.
    static bool goesBefore(const RhythmicUnit& e, const RhythmicUnit& x);
};

// RhythmicUnit::toString of the unit; "" for null.
std::string rhythmicUnitToString(RhythmicUnitRef unit);
// "x-visible-grid", "x-bars" or "x-beats" for the special units, else
// RhythmicUnit::toString; "" for null.
std::string rhythmicUnitToPersistentString(RhythmicUnitRef unit);

// The "rhythmic-unit" value element of rhythmic-unit properties. A null
// reference writes the element without content, which readers pass over.
void writeRhythmicUnitValueXml(XmlWriter& writer, RhythmicUnitRef unit);
// Finds the first descendant "rhythmic-unit" element; when it has content,
// stores its unit, or 1/16 when the text names none, and returns true.
// Otherwise leaves the reference alone and returns false. Needs
// RhythmicUnitPool::persistenceInstance_ (a programming error otherwise).
bool readRhythmicUnitValueXml(const InstancePtr<DOM::Element>& element, RhythmicUnitRef* unit);

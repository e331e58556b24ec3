#pragma once

#include "Portable/MusicalTime/PulseHierarchy.h"
#include "Portable/MusicalTime/TimeSignatureStringParsers.h"
#include "Portable/MusicalTime/ValuePool.h"
#include "Portable/XML/Dom.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class XmlWriter;
class TimeSignaturePool;

// Musical time is counted in ticks: 24 to a quarter note, 96 to a whole note.
constexpr double kTicksPerWholeNote = 96.0;

// One pooled time signature: how many basic pulses a bar has, how long one
// is, and how strong each is. Made by its pool and never changed, so any
// thread may read it through a reference without a lock.
class TimeSignature
{
public:
    // The texts are stored without blanks.
    TimeSignature(std::string_view numeratorText, std::string_view denominatorText,
                  const PulseHierarchy& hierarchy, PulseFraction pulseFraction);

    TimeSignature(const TimeSignature&) = delete;
    TimeSignature& operator=(const TimeSignature&) = delete;

    // The beat grouping (4, 3+2+2, (2+2)+3) and the pulse text (8, 8/3).
    const std::string& numeratorText() const { return numeratorText_; }
    const std::string& denominatorText() const { return denominatorText_; }
    const PulseHierarchy& pulseHierarchy() const { return hierarchy_; }
    // A basic pulse's share of a whole note.
    PulseFraction pulseFraction() const { return pulseFraction_; }
    int32_t basicPulseCount() const { return hierarchy_.basicPulseCount(); }

    // Lengths in ticks: 7/8 written 3+2+2 over 8 has pulses of 12 and bars of 84.
    double basicPulseTicks() const
    {
        return kTicksPerWholeNote * pulseFraction_.numerator / pulseFraction_.denominator;
    }
    double barTicks() const { return basicPulseTicks() * hierarchy_.basicPulseCount(); }

private:
    std::string numeratorText_;
    std::string denominatorText_;
    PulseHierarchy hierarchy_;
    PulseFraction pulseFraction_;
};

// An uncounted reference to a pooled time signature, or null. Two references
// are equal exactly when they name the same entry. Trivially copyable, so a
// property can hold one in an atomic cell that the audio thread reads.
class TimeSignatureRef
{
public:
    constexpr TimeSignatureRef() = default;
    constexpr explicit TimeSignatureRef(const TimeSignature* signature) : signature_(signature) {}

    const TimeSignature* get() const { return signature_; }
    const TimeSignature* operator->() const { return signature_; }
    const TimeSignature& operator*() const { return *signature_; }
    explicit operator bool() const { return signature_ != nullptr; }

    // The numerator and denominator texts; two empty texts for null.
    std::pair<std::string, std::string> textPair() const;

    friend bool operator==(TimeSignatureRef, TimeSignatureRef) = default;

private:
    const TimeSignature* signature_ = nullptr;
};

// The time signatures of one patch: nine standard ones (2/4, 3/4, 4/4, 5/4,
// 6/8, 7/8, 9/8, 11/8, 12/8) and the document entries that texts brought in.
// Each list is ordered by pulse length, longest first, and within one pulse
// length by bar length, shortest first. See ValuePool for the lifetime of
// entries. GUI thread.
class TimeSignaturePool final : public ValuePool<TimeSignaturePool, TimeSignature, TimeSignatureRef>
{
public:
    // The pool the value readers resolve texts against while a patch, a
    // clipboard fragment or a pasted preset is read; null otherwise. The
    // reading code sets it before and clears it after (PersistencePoolScope).
    static inline TimeSignaturePool* persistenceInstance_ = nullptr;

    TimeSignaturePool() = default;
    ~TimeSignaturePool();

    // Called once, right after construction.
    void addStandardEntries();

    // numerator/denominator with the default hierarchy for the numerator;
    // both at least 1 and the numerator at most
    // PulseHierarchy::maxBasicPulseCount (programming errors otherwise).
    TimeSignatureRef timeSignature(int32_t numerator, int32_t denominator, bool standard = false);

    // The entry with these texts (blanks ignored) and this pulse fraction,
    // added with a copy of the hierarchy when there is none. An entry that
    // exists keeps its own hierarchy.
    TimeSignatureRef intern(std::string_view numeratorText, std::string_view denominatorText,
                            const PulseHierarchy& hierarchy, PulseFraction pulseFraction, bool standard);

    // The entry for two texts from outside (documents, clipboard, the user),
    // added as a document entry when new; null when either text does not
    // parse (nothing is added then).
    static TimeSignatureRef parse(std::string_view denominatorText, TimeSignaturePool& pool,
                                  std::string_view numeratorText);

    // The standard or document entry with these texts (blanks ignored) and
    // this pulse fraction; null when there is none.
    TimeSignatureRef find(std::string_view numeratorText, std::string_view denominatorText,
                          PulseFraction pulseFraction) const;

    // The pool order: e goes before x when its pulse is longer, or as long
    // with a shorter bar.
    static bool goesBefore(const TimeSignature& e, const TimeSignature& x);
};

// "3+2+2/8", or "5/(8/3)" when the denominator text holds a "/"; "" for null.
std::string timeSignatureDisplayString(TimeSignatureRef signature);
// "3+2+2 | 8": the text of the "time-signature" value element; "" for null.
std::string timeSignatureValueText(TimeSignatureRef signature);

// Reads a value text: the numerator up to the first "|", the denominator
// after it. The fallback when it does not parse.
TimeSignatureRef parseTimeSignatureValueText(std::string_view text, TimeSignaturePool& pool,
                                             TimeSignatureRef fallback);

// The "time-signature" value element of time-signature properties. A null
// reference writes the element without content, which readers pass over.
void writeTimeSignatureValueXml(XmlWriter& writer, TimeSignatureRef signature);
// Finds the first descendant "time-signature" element; when it has content,
// stores its signature, or 4/4 when the text does not parse, and returns
// true. Otherwise leaves the reference alone and returns false. Needs
// TimeSignaturePool::persistenceInstance_ (a programming error otherwise).
bool readTimeSignatureValueXml(const InstancePtr<DOM::Element>& element, TimeSignatureRef* signature);

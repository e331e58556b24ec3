#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/RetirableValue.h"
#include "Portable/XML/Dom.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AbstractTimepointList;
class PatternRef;
class SignalProcessor;
class TimeSignatureTimepoints;
class TriggerTimepoints;
class XmlWriter;

// The score of a sequencing contraption: a duration in ticks, the step length
// of its matrices, and typed channels, two characters each in the channel
// types:
//   "tr" trigger timepoints ("trigger-timepoints" in XML),
//   "ts" time-signature timepoints ("time-signatures"),
//   "tt" a trigger-tie matrix text ("trigger-tie-matrix"),
//   "bm" a bassline matrix text ("bassline-pattern-matrix").
// A matrix text is a run of fixed-length step records (see the record
// constants below); a step past its end reads as the default record.
//
// Patterns are shared between the GUI and the audio thread by counting and
// are never changed while shared: an editor changes a private clone and
// stores a clone of that into the property (setPatternPropertyValue), which
// swaps the pointer under the patch lock and drops the old pattern after
// leaving it. The audio thread reads the property's pattern only while it
// holds the patch lock, and never counts.
//
// Thread: the count may be moved on any thread; everything else belongs to
// the thread that holds the only reference (a fresh clone) or reads under the
// patch lock.
class Pattern final : public RetirableValue
{
public:
    static constexpr double defaultDuration = 192.0; // two bars of 4/4

    // Matrix records: a trigger-tie step is 'x' or '.' then '-' or a blank;
    // a bassline step is 'x' or '.', '!' or a blank, '-' or a blank, then
    // the MIDI note as two upper-case hexadecimal digits.
    static constexpr std::size_t triggerTieRecordLength = 2;
    static constexpr const char* triggerTieDefaultRecord = ". ";
    static constexpr std::size_t basslineRecordLength = 5;
    static constexpr const char* basslineDefaultRecord = ".  24";

    // Bounds on what documents may bring in: longer matrix texts are cut to
    // whole records within the limit, further channels are skipped.
    static constexpr std::size_t maximumMatrixTextLength = 65536;
    static constexpr int32_t maximumChannelCount = 64;

    // A pattern of these channel types (an even number of characters, each
    // pair a code of the table; programming errors otherwise), every channel
    // empty, the default duration and no matrix resolution. The reference
    // holds the pattern's first count.
    static PatternRef create(std::string_view channelTypes);

    int32_t channelCount() const { return static_cast<int32_t>(channels_.size()); }
    // A copy of the channel-type string.
    std::string channelTypes() const { return channelTypes_; }
    // index must name a channel (a programming error otherwise).
    bool channelHasType(int32_t index, std::string_view code) const;

    double duration() const { return duration_; }
    // ticks must be finite (a programming error otherwise). Only on a pattern
    // nobody shares yet.
    void setDuration(double ticks);
    // The step length of the matrices; null unless set. Read from XML it is
    // always set.
    RhythmicUnitRef matrixResolution() const { return matrixResolution_; }
    void setMatrixResolution(RhythmicUnitRef unit) { matrixResolution_ = unit; }

    // The list of a "tr" or "ts" channel; null for a matrix or a bad index.
    AbstractTimepointList* channelList(int32_t index) const;
    // The list of channel 0 when it is a "ts" channel; null otherwise.
    TimeSignatureTimepoints* timeSignatures() const;
    // The list of a "tr" channel; null for another kind or a bad index.
    TriggerTimepoints* triggerTimepoints(int32_t index) const;
    // The text of a "tt" or "bm" channel; null for another kind or a bad
    // index. Change it only on a pattern nobody shares.
    std::string* matrixText(int32_t index);
    const std::string* matrixText(int32_t index) const;

    // A new pattern with the same channel types, duration and matrix
    // resolution, copies of every list (a "ts" list with the same
    // persistence context) and of every matrix text, holding one count.
    // Allocates: not for the audio thread.
    PatternRef clone() const;

    // Same channel types, duration, matrix resolution, points and texts.
    bool hasSameContent(const Pattern& other) const;

    // Any thread. The release that takes the count to 0 destroys the
    // pattern, so the audio thread never releases (see RetirableValue).
    void addRef() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept { dropCounts(1); }
    // The count now; momentarily out of date when others count.
    int32_t referenceCount() const { return count_.load(std::memory_order_acquire); }

private:
    friend class PatternRef;
    friend void readPatternXml(Pattern& pattern, const InstancePtr<DOM::Element>& element);
    friend bool readPatternValueXml(const InstancePtr<DOM::Element>& element, PatternRef& value);

    struct Channel
    {
        std::unique_ptr<AbstractTimepointList> list;
        std::string matrix;
    };

    // The empty pattern the XML reader fills: no channels, no resolution.
    Pattern();
    ~Pattern();

    void appendChannel(std::string_view code);
    void dropRetiredCounts(int32_t count) noexcept override { dropCounts(count); }
    void dropCounts(int32_t count) noexcept;

    std::atomic<int32_t> count_{1};
    double duration_ = defaultDuration;
    std::string channelTypes_;
    std::vector<Channel> channels_;
    RhythmicUnitRef matrixResolution_;
};

// A counted reference to a pattern, or null: copying counts up, destruction
// and reassignment count down. What pattern properties, editors and
// contraptions hold. Copy and destroy it off the audio thread.
class PatternRef
{
public:
    PatternRef() = default;
    // Counts the pattern up (null gives the null reference).
    explicit PatternRef(Pattern* pattern) : pattern_(pattern)
    {
        if (pattern_ != nullptr)
            pattern_->addRef();
    }
    PatternRef(const PatternRef& other) : PatternRef(other.pattern_) {}
    PatternRef(PatternRef&& other) noexcept : pattern_(other.pattern_) { other.pattern_ = nullptr; }
    PatternRef& operator=(PatternRef other) noexcept
    {
        std::swap(pattern_, other.pattern_);
        return *this;
    }
    ~PatternRef() { reset(); }

    // Takes over one count that the caller owns.
    static PatternRef adopt(Pattern* pattern)
    {
        PatternRef ref;
        ref.pattern_ = pattern;
        return ref;
    }
    // Gives up the count without dropping it; the caller owns it then.
    Pattern* detach() noexcept
    {
        Pattern* pattern = pattern_;
        pattern_ = nullptr;
        return pattern;
    }

    void reset() noexcept
    {
        if (pattern_ != nullptr)
            std::exchange(pattern_, nullptr)->release();
    }

    Pattern* get() const { return pattern_; }
    Pattern* operator->() const { return pattern_; }
    Pattern& operator*() const { return *pattern_; }
    explicit operator bool() const { return pattern_ != nullptr; }
    friend bool operator==(const PatternRef& a, const PatternRef& b) { return a.pattern_ == b.pattern_; }

    void setDuration(double ticks) { pattern_->setDuration(ticks); }

private:
    Pattern* pattern_ = nullptr;
};

// Drops the reference (null is ignored).
inline void releasePatternRef(PatternRef& ref)
{
    ref.reset();
}

// ---- XML --------------------------------------------------------------------

// The "pattern" element: "duration", "matrix-resolution" when set, then one
// "pattern-channel" per channel with its "channel-type" and its list element
// or matrix text. GUI thread.
void writePatternXml(XmlWriter& writer, const Pattern& pattern);
// Fills a pattern made by the reader (no channels yet) from the first
// "pattern" below element; nothing when there is none or it is empty.
// Channels of unknown types, and "time-signatures" or "trigger-timepoints"
// channels without their list, are skipped, so the channel types are those
// of the channels read. Needs both persistence pools published (programming
// errors otherwise). Document text: durations that are not finite or
// negative read as the default, texts and channel counts are bounded.
void readPatternXml(Pattern& pattern, const InstancePtr<DOM::Element>& element);

// The value element of pattern properties: the "pattern" element, or nothing
// for a null reference.
void writePatternValueXml(XmlWriter& writer, const PatternRef& value);
// Reads a pattern below element and stores it in value when value is null,
// or when its channel types equal those of value's pattern: a contraption's
// channel layout never changes through a document or a preset. Returns
// whether value changed.
bool readPatternValueXml(const InstancePtr<DOM::Element>& element, PatternRef& value);

// ---- The pattern property -------------------------------------------------------

// A pattern property's value: a pointer holding one count, exchanged
// atomically so that the audio thread may restore a memento (a preset
// recall) while the GUI thread reads. A displaced pattern is retired rather
// than released (see RetirableValue).
template <>
class PropertyValueCell<PatternRef, false>
{
public:
    PropertyValueCell() = default;
    // GUI thread: drops the count of the current pattern and what is retired.
    ~PropertyValueCell()
    {
        if (Pattern* pattern = current_.exchange(nullptr, std::memory_order_acq_rel))
            pattern->release();
        RetirableValue::releaseRetired();
    }

    PropertyValueCell(const PropertyValueCell&) = delete;
    PropertyValueCell& operator=(const PropertyValueCell&) = delete;

    // GUI thread: a counted reference to the current pattern. A pattern
    // displaced meanwhile waits on the retired list, which only this thread
    // drains, so it is still alive to be counted.
    PatternRef load() const { return PatternRef(current_.load(std::memory_order_acquire)); }
    // Any thread, uncounted: the audio thread's look at the pattern while it
    // holds the patch lock.
    Pattern* get() const { return current_.load(std::memory_order_acquire); }
    // Any thread, the audio thread included: counts the new pattern up and
    // retires the displaced one's count. Allocates and frees nothing.
    void store(const PatternRef& value) noexcept
    {
        Pattern* next = value.get();
        if (next != nullptr)
            next->addRef();
        Pattern* displaced = current_.exchange(next, std::memory_order_acq_rel);
        if (displaced != nullptr)
            displaced->retire();
    }

private:
    std::atomic<Pattern*> current_{nullptr};
};

template <>
struct PropertyValueXml<PropertyType<patternPropertyType, PatternRef>>
{
    static bool read(const InstancePtr<DOM::Element>& element, PatternRef* value)
    {
        return readPatternValueXml(element, *value);
    }
    static void write(XmlWriter& writer, const PatternRef& value) { writePatternValueXml(writer, value); }
};

using PatternProperty = PropertyT<PropertyType<patternPropertyType, PatternRef>, Property>;

template <>
struct PropertyRefClass<PatternRef, false>
{
    using type = PatternProperty;
};
template <>
struct PropertyRefClass<Pattern, false>
{
    using type = PatternProperty;
};
// The pattern editors tell their own stores from others' by the counter.
template <>
struct PropertyRefRemembersWrites<PatternProperty> : std::true_type
{
};

// ---- Exchanging a pattern with a contraption's property (GUI thread) -----------

// out := a private clone of the property's pattern (null when the property
// holds none). The patch lock is held only to count the current pattern.
void copyPatternPropertyValue(SignalProcessor& contraption, PatternRef& out, PropertyRef<Pattern>& property);

// Stores a clone of pattern into the property (the caller keeps its own and
// may go on editing it): under the patch lock the pointer is swapped and the
// counter moved, which the reference remembers as its own write; the old
// pattern is released after the lock is left, and is destroyed here when
// that was its last count. The property must not be read-only.
void setPatternPropertyValue(SignalProcessor& contraption, PropertyRef<Pattern>& property,
                             const PatternRef& pattern);

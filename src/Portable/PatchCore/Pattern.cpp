/*
 * Holds a pattern as a duration, a resolution and a row of channels, each with either a timepoint
 * list or a matrix text, and copies, compares, saves and reads it. The two characters at 2 * i of
 * channelTypes_ give the kind of channel i, so that string and channels_ must grow together, and
 * the code found there decides which cast of a list is valid. Exchanges with a property work on
 * clones, and the patch lock is held only while references change hands.
 */
#include "Portable/PatchCore/Pattern.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <algorithm>
#include <cmath>

namespace {

struct ChannelKind
{
    const char* code;
    const char* xmlName;
};

// The code is what channelTypes_ stores, the name what a document stores.
constexpr ChannelKind channelKinds[] = {
    {"tr", "trigger-timepoints"},
    {"ts", "time-signatures"},
    {"tt", "trigger-tie-matrix"},
    {"bm", "bassline-pattern-matrix"},
};

// The kind of a two-character code; a code outside the table is a
// programming error.
const ChannelKind& kindOfCode(std::string_view code)
{
    for (const ChannelKind& kind : channelKinds)
        if (code == kind.code)
            return kind;
    VL_ASSERT_MSG(false, "false");
    return channelKinds[0];
}

// Null for an unknown name, which is no programming error here because names come from documents;
// the reader skips such a channel.
const ChannelKind* kindOfXmlName(const std::string& name)
{
    for (const ChannelKind& kind : channelKinds)
        if (name == kind.xmlName)
            return &kind;
    return nullptr;
}

// Channels of these kinds keep their content in the matrix text and have a null list; the others
// have a list.
bool isMatrixCode(std::string_view code)
{
    return code == "tt" || code == "bm";
}

// A matrix text from a document, cut to whole records within the limit.
std::string boundedMatrixText(std::string text, std::string_view code)
{
    if (text.size() > Pattern::maximumMatrixTextLength) {
        const std::size_t record =
            code == "tt" ? Pattern::triggerTieRecordLength : Pattern::basslineRecordLength;
        // Integer division rounds down to whole records: a limit of 100 with records of 8, for
        // instance, would keep 100 / 8 * 8 = 96 characters.
        text.resize(Pattern::maximumMatrixTextLength / record * record);
    }
    return text;
}

// Holds the patch lock for one scope. The property functions at the end give it a block of its
// own, so that cloning and freeing patterns stay outside the lock.
class PatchLockGuard
{
public:
    explicit PatchLockGuard(SignalProcessor& contraption) : contraption_(contraption)
    {
        contraption_.lockPatch();
    }
    ~PatchLockGuard() { contraption_.unlockPatch(); }

    PatchLockGuard(const PatchLockGuard&) = delete;
    PatchLockGuard& operator=(const PatchLockGuard&) = delete;

private:
    SignalProcessor& contraption_;
};

} // namespace

// ---- Pattern ------------------------------------------------------------------

Pattern::Pattern() = default;
Pattern::~Pattern() = default;

// Codes follow each other without a separator: "tstrtr" makes a time signature channel and then
// two trigger channels, all empty.
PatternRef Pattern::create(std::string_view channelTypes)
{
    VL_ASSERT_MSG((channelTypes.size() & 0x01) == 0, "(channelTypes.size() & 0x01) == 0");
    PatternRef pattern = PatternRef::adopt(new Pattern());
    for (std::size_t i = 0; i < channelTypes.size(); i += 2)
        pattern->appendChannel(channelTypes.substr(i, 2));
    return pattern;
}

// Adds the channel and its code together, which keeps channelTypes_ twice as long as channels_. A
// matrix kind gets no list and starts with an empty text.
void Pattern::appendChannel(std::string_view code)
{
    const ChannelKind& kind = kindOfCode(code);
    Channel channel;
    if (code == "tr")
        channel.list = std::make_unique<TriggerTimepoints>();
    else if (code == "ts")
        channel.list = std::make_unique<TimeSignatureTimepoints>();
    channels_.push_back(std::move(channel));
    channelTypes_ += kind.code;
}

// In "tstrbm", index 2 starts at character 4 and so compares "bm" with the code.
bool Pattern::channelHasType(int32_t index, std::string_view code) const
{
    VL_ASSERT_MSG(index >= 0 && index < channelCount(), "index >= 0 && index < channels_.size()");
    return std::string_view(channelTypes_).substr(2 * static_cast<std::size_t>(index), 2) == code;
}

void Pattern::setDuration(double ticks)
{
    VL_ASSERT(std::isfinite(ticks));
    duration_ = ticks;
}

// Null for an index out of range and also for a matrix channel, so callers that do not know the
// kind must check.
AbstractTimepointList* Pattern::channelList(int32_t index) const
{
    if (index < 0 || index >= channelCount())
        return nullptr;
    return channels_[static_cast<std::size_t>(index)].list.get();
}

// Looks at channel 0 alone; a "ts" channel further along is not found.
TimeSignatureTimepoints* Pattern::timeSignatures() const
{
    if (channels_.empty() || !channelHasType(0, "ts"))
        return nullptr;
    return static_cast<TimeSignatureTimepoints*>(channels_[0].list.get());
}

// The type check is what makes the static_cast valid; a channel of another kind gives null.
TriggerTimepoints* Pattern::triggerTimepoints(int32_t index) const
{
    if (index < 0 || index >= channelCount() || !channelHasType(index, "tr"))
        return nullptr;
    return static_cast<TriggerTimepoints*>(channels_[static_cast<std::size_t>(index)].list.get());
}

std::string* Pattern::matrixText(int32_t index)
{
    // Both overloads share the checks of the const one; the cast only gives back the write access
    // that the caller already has to this pattern.
    return const_cast<std::string*>(static_cast<const Pattern*>(this)->matrixText(index));
}

// Null for a list channel as well as for a bad index; writePatternXml relies on this to choose
// between text and list.
const std::string* Pattern::matrixText(int32_t index) const
{
    if (index < 0 || index >= channelCount() ||
        !isMatrixCode(std::string_view(channelTypes_).substr(2 * static_cast<std::size_t>(index), 2)))
        return nullptr;
    return &channels_[static_cast<std::size_t>(index)].matrix;
}

// create makes empty lists from the same codes, so each target list has the type of its source and
// the casts below hold on both sides. The points and texts are then copied, and editing the
// clone's lists leaves this pattern alone.
PatternRef Pattern::clone() const
{
    PatternRef copy = create(channelTypes_);
    copy->duration_ = duration_;
    copy->matrixResolution_ = matrixResolution_;
    for (int32_t i = 0; i < channelCount(); ++i) {
        const Channel& from = channels_[static_cast<std::size_t>(i)];
        Channel& to = copy->channels_[static_cast<std::size_t>(i)];
        if (channelHasType(i, "ts")) {
            auto& list = static_cast<TimeSignatureTimepoints&>(*to.list);
            const auto& source = static_cast<const TimeSignatureTimepoints&>(*from.list);
            // Carries over the context that the reader sets, so that the clone's list has its time
            // signature pool too.
            list.persistenceContext() = source.persistenceContext();
            for (const TimeSignatureTimepoint& point : source.points())
                list.insertTimepointUnnotified(point);
        } else if (channelHasType(i, "tr")) {
            auto& list = static_cast<TriggerTimepoints&>(*to.list);
            for (const TriggerTimepoint& point : static_cast<const TriggerTimepoints&>(*from.list).points())
                list.insertTimepointUnnotified(point);
        } else {
            to.matrix = from.matrix;
        }
    }
    return copy;
}

bool Pattern::hasSameContent(const Pattern& other) const
{
    if (channelTypes_ != other.channelTypes_ || duration_ != other.duration_ ||
        matrixResolution_ != other.matrixResolution_)
        return false;
    // Equal channelTypes_ means equal channel counts and kinds, so other can be indexed and its
    // lists cast without further checks.
    for (int32_t i = 0; i < channelCount(); ++i) {
        const Channel& a = channels_[static_cast<std::size_t>(i)];
        const Channel& b = other.channels_[static_cast<std::size_t>(i)];
        if (channelHasType(i, "ts")) {
            const auto pa = static_cast<const TimeSignatureTimepoints&>(*a.list).points();
            const auto pb = static_cast<const TimeSignatureTimepoints&>(*b.list).points();
            // With both end iterators given, lists of different lengths compare unequal instead of
            // being read past their end.
            if (!std::equal(pa.begin(), pa.end(), pb.begin(), pb.end()))
                return false;
        } else if (channelHasType(i, "tr")) {
            const auto pa = static_cast<const TriggerTimepoints&>(*a.list).points();
            const auto pb = static_cast<const TriggerTimepoints&>(*b.list).points();
            if (!std::equal(pa.begin(), pa.end(), pb.begin(), pb.end()))
                return false;
        } else if (a.matrix != b.matrix) {
            return false;
        }
    }
    return true;
}

// fetch_sub returns the count from before the subtraction, so equality means that this call took
// the last ones: dropping 3 of 3 deletes the pattern, dropping 1 of 3 leaves 2. The
// acquire-release order makes the writes other threads made before their own drops visible to the
// delete.
void Pattern::dropCounts(int32_t count) noexcept
{
    if (count_.fetch_sub(count, std::memory_order_acq_rel) == count)
        delete this;
}

// ---- XML ----------------------------------------------------------------------

void writePatternXml(XmlWriter& writer, const Pattern& pattern)
{
    writer.beginElement("pattern");
    writer.doubleAttribute("duration", pattern.duration());
    if (pattern.matrixResolution())
        writer.stringAttribute("matrix-resolution",
                               rhythmicUnitToPersistentString(pattern.matrixResolution()));
    for (int32_t i = 0; i < pattern.channelCount(); ++i) {
        const std::string types = pattern.channelTypes();
        const ChannelKind& kind =
            kindOfCode(std::string_view(types).substr(2 * static_cast<std::size_t>(i), 2));
        writer.beginElement("pattern-channel");
        writer.stringAttribute("channel-type", kind.xmlName);
        // A channel without a matrix text has a list, so channelList cannot return null in the
        // other branch.
        if (const std::string* matrix = pattern.matrixText(i))
            writer.textContent(*matrix);
        else
            pattern.channelList(i)->writeXml(writer);
        writer.endElement();
    }
    writer.endElement();
}

// Fills a new pattern, which must have no channels yet because they are appended. Without a
// pattern element that has children, the pattern stays as it was. A channel of unknown type or
// without its list element is skipped, and those after it move down one index.
void readPatternXml(Pattern& pattern, const InstancePtr<DOM::Element>& element)
{
    VL_ASSERT(pattern.channels_.empty());
    const InstancePtr<DOM::Element> patternElement = findDescendantElement(element, "pattern");
    if (!patternElement || !patternElement->hasChildNodes())
        return;
    // Both pools must be in place before reading starts: the resolution, its 1/16 fallback and the
    // default 4/4 are taken from them.
    VL_ASSERT_MSG(RhythmicUnitPool::persistenceInstance_ != nullptr,
                  "RhythmicUnitPool::persistenceInstance_");
    VL_ASSERT_MSG(TimeSignaturePool::persistenceInstance_ != nullptr,
                  "TimeSignaturePool::persistenceInstance_");

    const double duration = attributeAsDouble(patternElement, "duration", Pattern::defaultDuration);
    // Players step through the cycle by the resolution, so neither may be
    // empty: a duration of 0 reads as the default, and so does a unit of no
    // length in a pattern with step matrices (below).
    pattern.duration_ = std::isfinite(duration) && duration > 0.0 ? duration : Pattern::defaultDuration;
    RhythmicUnitRef sixteenth = RhythmicUnitPool::persistenceInstance_->rhythmicUnit(1, 16, 1, 1);
    pattern.matrixResolution_ = RhythmicUnitPool::parse(attributeAsString(patternElement, "matrix-resolution"),
                                                        *RhythmicUnitPool::persistenceInstance_, sixteenth);
    bool stepped = false;

    // The elements come in document order, which becomes the channel order.
    const InstancePtr<DOM::NodeList> channelElements = element->getElementsByTagName("pattern-channel");
    const int32_t count = channelElements->getLength();
    // The limit counts the channels made, so skipped elements do not use it up.
    for (int32_t i = 0; i < count && pattern.channelCount() < Pattern::maximumChannelCount; ++i) {
        const InstancePtr<DOM::Element> channelElement = channelElements->item(i).castToElement();
        if (!channelElement)
            continue;
        const ChannelKind* kind = kindOfXmlName(attributeAsString(channelElement, "channel-type"));
        if (kind == nullptr)
            continue;
        const std::string_view code = kind->code;
        Pattern::Channel channel;
        if (code == "ts") {
            const InstancePtr<DOM::Element> listElement =
                findDescendantElement(channelElement, "time-signature-timepoints");
            if (!listElement)
                continue;
            auto list = std::make_unique<TimeSignatureTimepoints>();
            list->persistenceContext().pool = TimeSignaturePool::persistenceInstance_;
            list->readXml(listElement);
            // An empty list gets 4/4 at tick 0, so a time signature channel read from a document
            // has at least one point.
            if (list->isEmpty())
                list->insertTimepointUnnotified(TimeSignatureTimepoint{
                    0.0, TimeSignaturePool::persistenceInstance_->timeSignature(4, 4)});
            channel.list = std::move(list);
        } else if (code == "tr") {
            const InstancePtr<DOM::Element> listElement =
                findDescendantElement(channelElement, "trigger-timepoints");
            if (!listElement)
                continue;
            auto list = std::make_unique<TriggerTimepoints>();
            list->readXml(listElement);
            channel.list = std::move(list);
        } else {
            channel.matrix = boundedMatrixText(elementText(channelElement), code);
            stepped = true;
        }
        // Reached only when the content is complete; each continue above comes before both appends
        // and so leaves the channels and their codes in step.
        pattern.channels_.push_back(std::move(channel));
        pattern.channelTypes_ += code;
    }

    // A pattern of timepoint lists only snaps to its unit in the editor: it
    // keeps a special one (a new drum pattern's visible grid), so that it
    // saves again as it was read.
    const RhythmicUnitRef unit = pattern.matrixResolution_;
    const bool special =
        unit == RhythmicUnit::visibleGrid() || unit == RhythmicUnit::bars() || unit == RhythmicUnit::beats();
    // A visible grid of no length stays if only "tr" and "ts" channels were read, but becomes 1/16
    // as soon as one matrix channel was. A missing unit, or one of no length that is not special,
    // becomes 1/16 in either case.
    if (!unit || (!(unit->ticks() > 0.0) && (stepped || !special)))
        pattern.matrixResolution_ = sixteenth;
}

void writePatternValueXml(XmlWriter& writer, const PatternRef& value)
{
    if (!value)
        return;
    // A reference of our own keeps the pattern alive until it is written, even if value is set to
    // another one meanwhile.
    const PatternRef held(value);
    writePatternXml(writer, *held);
}

// Returns whether value was changed. A null value takes whatever pattern is read; otherwise the
// channel types must match exactly, so a "tstr" value refuses a "tr" pattern and also an absent
// one. If value is null and nothing is read, the result is false.
bool readPatternValueXml(const InstancePtr<DOM::Element>& element, PatternRef& value)
{
    PatternRef read;
    const InstancePtr<DOM::Element> patternElement = findDescendantElement(element, "pattern");
    if (patternElement && patternElement->hasChildNodes()) {
        // Reading goes into a separate pattern, so a refused one leaves value untouched.
        read = PatternRef::adopt(new Pattern());
        readPatternXml(*read, element);
    }
    const bool accepted = !value || (read && read->channelTypes() == value->channelTypes());
    if (!accepted || read == value)
        return false;
    value = std::move(read);
    return true;
}

// ---- Exchanging with a property ---------------------------------------------------

void copyPatternPropertyValue(SignalProcessor& contraption, PatternRef& out, PropertyRef<Pattern>& property)
{
    PatternRef current;
    {
        PatchLockGuard lock(contraption);
        // Taking a reference is all that needs the lock; it keeps the pattern alive while it is
        // cloned afterwards.
        current = property->value();
    }
    out = current ? current->clone() : PatternRef();
    // Given up before the release below, so that our count does not keep the pattern alive if a
    // recall has displaced it by then.
    current.reset();
    // Patterns that recalls displaced meanwhile are dropped here, off the
    // audio thread and outside the lock.
    RetirableValue::releaseRetired();
}

void setPatternPropertyValue(SignalProcessor& contraption, PropertyRef<Pattern>& property,
                             const PatternRef& pattern)
{
    // Cloned before locking, so that the allocation does not hold up the audio thread. The
    // property gets the copy, and later edits to the caller's pattern do not reach it.
    PatternRef copy = pattern ? pattern->clone() : PatternRef();
    PatternRef old;
    {
        PatchLockGuard lock(contraption);
        // This extra count keeps the old pattern from being deleted during the swap, while the
        // lock is held.
        old = property->value();
        // Moves the counter and remembers it as this reference's own write.
        property.set(copy);
    }
    // The swap retired the property's count of the old pattern; dropping it
    // and ours frees the old pattern here, outside the lock, unless someone
    // else still holds it.
    RetirableValue::releaseRetired();
    old.reset();
    copy.reset();
}

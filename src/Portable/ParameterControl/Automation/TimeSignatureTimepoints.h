#pragma once

#include "Portable/MusicalTime/TimeSignature.h"
#include "Portable/ParameterControl/Automation/DiscreteTimepointList.h"

#include <cstddef>
#include <string>
#include <string_view>

// A change of time signature: from time (ticks) on, the signature holds.
struct TimeSignatureTimepoint
{
    double time = 0.0;
    TimeSignatureRef value;
    friend bool operator==(const TimeSignatureTimepoint&, const TimeSignatureTimepoint&) = default;
};

// Where the texts of read points are resolved: the patch's pool for the
// clock's list, the pattern's for a "ts" channel. Set by the owner before
// any point is read; reading with no pool is a programming error.
struct TimeSignatureTimepointPersistenceContext
{
    TimeSignaturePool* pool = nullptr;
};

struct TimeSignatureTimepointsXmlTagName
{
    static constexpr const char* name = "time-signature-timepoints";
};

// One point's line: the time (shortest exact text), a tab, the numerator
// text, a tab, "|", a tab, the denominator text, a line feed. A point
// without a signature writes nothing: its line could not be read back, and
// the reader stops at the first line it cannot read.
void writeTimeSignatureTimepointText(const TimeSignatureTimepoint& point, std::string& text);
// Reads one line from position: the time, the numerator up to "|" (trimmed)
// and the denominator token, resolved through the context's pool. False,
// with point and position anywhere, when the time is not a finite number or
// the texts do not parse.
bool readTimeSignatureTimepointText(std::string_view text, std::size_t& position,
                                    TimeSignatureTimepoint& point,
                                    const TimeSignatureTimepointPersistenceContext& context);

template <>
struct TimepointTraits<TimeSignatureTimepoint>
{
    using Value = TimeSignatureRef;
    // Null for an empty list; the first point's signature up to its time,
    // the last one's from its time on, else rule S.
    static TimeSignatureRef valueAt(std::span<const TimeSignatureTimepoint> points, double t)
    {
        if (points.empty())
            return TimeSignatureRef();
        if (t < points.front().time)
            return points.front().value;
        if (t >= points.back().time)
            return points.back().value;
        return points[stepRuleIndex(points, t)].value;
    }
    static void writeText(const TimeSignatureTimepoint& point, std::string& text)
    {
        writeTimeSignatureTimepointText(point, text);
    }
    static bool readText(std::string_view text, std::size_t& position, TimeSignatureTimepoint& point,
                         const TimeSignatureTimepointPersistenceContext& context)
    {
        return readTimeSignatureTimepointText(text, position, point, context);
    }
};

extern template class ConcreteTimepointList<TimeSignatureTimepoint, TimeSignatureTimepointsXmlTagName,
                                            TimeSignatureTimepointPersistenceContext>;
extern template class DiscreteTimepointList<TimeSignatureTimepoint, TimeSignatureTimepointsXmlTagName,
                                            TimeSignatureTimepointPersistenceContext>;

// The time-signature changes of the patch clock (owner: the clock record)
// and of a pattern's "ts" channel (no owner). Edited like a discrete
// automation lane; the automation selection cuts, pastes and inserts or
// deletes time in it with the other lanes.
//
// Threads: the clock's list is edited on the GUI thread, in step with block
// processing, and read on the audio thread after every block; a pattern's
// list is edited only on a private copy. The list locks nothing itself.
class TimeSignatureTimepoints final
    : public DiscreteTimepointList<TimeSignatureTimepoint, TimeSignatureTimepointsXmlTagName,
                                   TimeSignatureTimepointPersistenceContext>
{
public:
    using DiscreteTimepointList::DiscreteTimepointList;
};

// The signature in force at t (see TimepointTraits<TimeSignatureTimepoint>);
// under the lock or in the thread that guards the list.
inline TimeSignatureRef stepValueAtTime(const TimeSignatureTimepoints& list, double t)
{
    return list.valueAt(t);
}

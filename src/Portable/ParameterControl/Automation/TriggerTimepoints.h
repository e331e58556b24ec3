#pragma once

#include "Portable/ParameterControl/Automation/DiscreteTimepointList.h"

struct TriggerTimepointsXmlTagName
{
    static constexpr const char* name = "trigger-timepoints";
};

extern template class ConcreteTimepointList<TriggerTimepoint, TriggerTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;
extern template class DiscreteTimepointList<TriggerTimepoint, TriggerTimepointsXmlTagName,
                                            DefaultTimepointPersistenceContext>;

// A lane of trigger events: a trigger lane and the "tr" channels of
// patterns. Points are events, not values; time insertion moves them as the
// discrete lists do, while deletion, clearing and paste drop or splice events
// without pinning anything.
class TriggerTimepoints final : public DiscreteTimepointList<TriggerTimepoint, TriggerTimepointsXmlTagName,
                                                             DefaultTimepointPersistenceContext>
{
public:
    using DiscreteTimepointList::DiscreteTimepointList;

    // Triggers in (start, end] go; later ones move earlier by end - start.
    void deleteTime(double start, double end) override;
    // Triggers in (start, end] go: one at exactly start stays.
    void clearTimeRange(double start, double end) override;
    // The range holds the triggers in (start, end], the span the other edits
    // work on, between its two boundary triggers at 0 and end - start.
    void writeRangeXml(XmlWriter& writer, double start, double end) const override;
    // The pasted range's first and last triggers (its boundary points) are dropped.
    bool replaceRangeFromXml(const InstancePtr<DOM::Element>& parent, double start, double end,
                             double newDuration) override;

private:
    // Removes the triggers in (start, end], moves later ones by shift (the
    // new length of the span less its old one), and returns the index where
    // the span's triggers go.
    int32_t splice(double start, double end, double shift);
};

// The list's value at t: always the default trigger; under the lock that
// guards the list.
inline Trigger triggerTimepointValueAt(const TriggerTimepoints& list, double t)
{
    return list.valueAt(t);
}

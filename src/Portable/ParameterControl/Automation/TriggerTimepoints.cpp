/*
 * Edits a lane of events over spans that leave out start and include end. deleteTime and the paste
 * share splice, which empties the span, moves later points and returns the index where new ones
 * belong; clearTimeRange empties the span without moving anything. writeRangeXml frames the copied
 * events with two extra points, and replaceRangeFromXml inserts the whole run and then deletes
 * those two.
 */
#include "Portable/ParameterControl/Automation/TriggerTimepoints.h"

#include "Portable/Foundation/Assert.h"

template class ConcreteTimepointList<TriggerTimepoint, TriggerTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;
template class DiscreteTimepointList<TriggerTimepoint, TriggerTimepointsXmlTagName,
                                     DefaultTimepointPersistenceContext>;

// With points at 1, 3, 5 and 7, splice(2, 5, -3) finds i = 1 and j = 3, deletes the points at 3
// and 5, moves 7 to 4 and returns 1.
int32_t TriggerTimepoints::splice(double start, double end, double shift)
{
    int32_t result = -1;
    if (lastPointTime() > start) {
        const int32_t i = indexOfFirstPointAfter(start);
        const int32_t j = indexOfFirstPointAfter(end);
        if (j != -1) {
            if (i == j) {
                // No point lies in the span here, and the range i to j - 1 would run backwards.
                shiftPointRange(j, lastIndex(), shift, false, 0);
                result = j;
            } else {
                deletePointRange(i, j - 1, false, 0);
                shiftPointRange(i, lastIndex(), shift, false, 0);
                result = i;
            }
        } else {
            deletePointRange(i, lastIndex(), false, 0);
            result = pointCount();
        }
    } else {
        result = pointCount();
    }
    VL_ASSERT(result != -1);
    return result;
}

void TriggerTimepoints::deleteTime(double start, double end)
{
    if (validSpan(start, end))
        splice(start, end, 0.0 - (end - start));
}

void TriggerTimepoints::clearTimeRange(double start, double end)
{
    if (!validSpan(start, end) || lastPointTime() <= start)
        return;
    const int32_t i = indexOfFirstPointAfter(start);
    int32_t j = indexOfFirstPointAfter(end);
    if (j == -1)
        j = pointCount();
    // j is the first point kept, so equal indices mean there is nothing to delete.
    if (i != j)
        deletePointRange(i, j - 1, false, 0);
}

void TriggerTimepoints::writeRangeXml(XmlWriter& writer, double start, double end) const
{
    // The paste drops the range's first and last points as its boundaries:
    // a trigger standing exactly at end must not be one of them, or copying
    // a span and pasting it over the same span would lose it.
    std::string text;
    // Copying from 4 to 8 with points at 4, 6 and 8 writes the times 0, 2, 4 and 4.
    Traits::writeText(TriggerTimepoint{0.0, Trigger{}}, text);
    int32_t i = indexOfFirstPointAfter(start);
    if (i >= 0)
        for (; i < pointCount() && pointTime(i) <= end; ++i)
            Traits::writeText(TriggerTimepoint{pointTime(i) - start, Trigger{}}, text);
    Traits::writeText(TriggerTimepoint{end - start, Trigger{}}, text);
    writer.beginElement(tagName());
    writer.textContent(text);
    writer.endElement();
}

bool TriggerTimepoints::replaceRangeFromXml(const InstancePtr<DOM::Element>& parent, double start, double end,
                                            double newDuration)
{
    std::vector<TriggerTimepoint> run;
    double shift = 0.0;
    const int32_t next = indexOfFirstPointAfter(end);
    if (!readPasteRun(parent, start, end, newDuration, run) ||
        !placePaste(start, end, newDuration,
                    next >= 0 ? std::optional<double>(pointTime(next)) : std::nullopt, run, shift))
        return false;
    // Comes after both checks, since splice needs the shift that placePaste works out.
    const int32_t e = splice(start, end, shift);
    const int32_t n = insertPlacedRun(std::move(run), e);
    // The last boundary goes first: deleting the one at e would move it down by one index.
    deletePoint(e + n - 1, false, 0);
    deletePoint(e, false, 0);
    return true;
}

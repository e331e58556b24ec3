/*
 * Turns time-signature points into lines of text and back, and instantiates their list templates.
 * Writing takes the two texts from the signature; reading resolves them through the context's
 * pool, so a point read back refers to a signature obtained from that pool.
 */
#include "Portable/ParameterControl/Automation/TimeSignatureTimepoints.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Foundation/TextConversion.h"

// A time and a pointer, as every point type is a time and one 8-byte value.
static_assert(sizeof(TimeSignatureTimepoint) == 16);

template class ConcreteTimepointList<TimeSignatureTimepoint, TimeSignatureTimepointsXmlTagName,
                                     TimeSignatureTimepointPersistenceContext>;
template class DiscreteTimepointList<TimeSignatureTimepoint, TimeSignatureTimepointsXmlTagName,
                                     TimeSignatureTimepointPersistenceContext>;

void writeTimeSignatureTimepointText(const TimeSignatureTimepoint& point, std::string& text)
{
    if (!point.value)
        return;
    // A 3/4 signature at time 1.5 becomes the fields 1.5, 3, | and 4, separated by tabs.
    const auto [numerator, denominator] = point.value.textPair();
    TimepointText::appendDouble(text, point.time);
    text += '\t';
    text += numerator;
    text += "\t|\t";
    text += denominator;
    text += '\n';
}

bool readTimeSignatureTimepointText(std::string_view text, std::size_t& position,
                                    TimeSignatureTimepoint& point,
                                    const TimeSignatureTimepointPersistenceContext& context)
{
    VL_ASSERT(context.pool != nullptr);
    double time = 0.0;
    if (!TimepointText::readDouble(text, position, time))
        return false;
    // The numerator ends at the bar and not at whitespace, so the bar must stay in the written
    // form.
    const std::string numerator = readDelimitedToken(text, position, '|');
    const std::string denominator = readWhitespaceDelimitedToken(text, position);
    // parse takes the denominator before the numerator, the reverse of their order in the text.
    const TimeSignatureRef signature = TimeSignaturePool::parse(denominator, *context.pool, numerator);
    if (!signature)
        return false;
    point = TimeSignatureTimepoint{time, signature};
    return true;
}

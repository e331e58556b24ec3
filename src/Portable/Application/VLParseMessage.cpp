/*
 * Turns what a document read could not use into sentences for the user. Each constructor takes its
 * strings by value and moves them in, so a message does not depend on the element it came from,
 * and the sentence is put together anew at each call of text().
 */
#include "Portable/Application/VLParseMessage.h"

#include <utility>

VLParseMessage::~VLParseMessage() = default;

VLUnknownContraptionTypeParseMessage::VLUnknownContraptionTypeParseMessage(std::string className)
    : VLParseMessage(unknownContraptionType), className_(std::move(className))
{
}

std::string VLUnknownContraptionTypeParseMessage::text() const
{
    return "'" + className_ + "' is not a valid contraption type.";
}

VLNotAPatchParseMessage::VLNotAPatchParseMessage(std::string elementName)
    : VLParseMessage(notAPatch), elementName_(std::move(elementName))
{
}

std::string VLNotAPatchParseMessage::text() const
{
    // The empty name stands for "no element at all"; without this case the sentence would open
    // with a pair of empty quotes.
    if (elementName_.empty())
        return "There is no patch element; nothing was read.";
    return "'" + elementName_ + "' is not a patch element; nothing was read.";
}

VLDroppedConnectionParseMessage::VLDroppedConnectionParseMessage(bool midi, std::string from, std::string outlet,
                                                                 std::string to, std::string inlet, Reason reason)
    : VLParseMessage(droppedConnection), midi_(midi), from_(std::move(from)), outlet_(std::move(outlet)),
      to_(std::move(to)), inlet_(std::move(inlet)), reason_(reason)
{
}

std::string VLDroppedConnectionParseMessage::text() const
{
    // Used twice: in the opening, and again in the two port reasons, so that a bad MIDI outlet 2
    // reads "has no MIDI outlet 2".
    const char* kind = midi_ ? "MIDI" : "audio";
    const std::string outlet = outlet_.empty() ? "?" : outlet_;
    const std::string inlet = inlet_.empty() ? "?" : inlet_;
    // The opening ends in ": ", and the reason chosen below completes the sentence.
    std::string text = std::string("The ") + kind + " connection from '" + from_ + "' outlet " + outlet + " to '" +
                       to_ + "' inlet " + inlet + " was dropped: ";
    switch (reason_) {
    case Reason::missingSource:
        return text + "there is no contraption '" + from_ + "'.";
    case Reason::missingDestination:
        return text + "there is no contraption '" + to_ + "'.";
    case Reason::missingBoth:
        return text + "there are no contraptions '" + from_ + "' and '" + to_ + "'.";
    case Reason::outletOutOfRange:
        return text + "'" + from_ + "' has no " + kind + " outlet " + outlet + ".";
    case Reason::inletOutOfRange:
        return text + "'" + to_ + "' has no " + kind + " inlet " + inlet + ".";
    }
    // Not reached with a value of the enumeration, since all five return above.
    return text;
}

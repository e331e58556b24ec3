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

/*
 * Converts a device identity to one settings string and back, and tells a default descriptor from
 * a chosen "None". Both have an empty unique name, so only the display name separates them.
 */
#include "Portable/Foundation/DeviceDescriptor.h"

#include "Portable/Utility/HashEscaping.h"

#include <utility>


DeviceDescriptor::DeviceDescriptor(std::string displayName, std::string uniqueName)
    : displayName_(std::move(displayName)), uniqueName_(std::move(uniqueName))
{
}

DeviceDescriptor DeviceDescriptor::none()
{
    return DeviceDescriptor("None", std::string());
}

bool DeviceDescriptor::isNull() const
{
    return displayName_.empty() && uniqueName_.empty();
}

bool DeviceDescriptor::isNone() const
{
    return displayName_ == "None" && uniqueName_.empty();
}

std::string DeviceDescriptor::toText() const
{
    std::string text;
    // Covers both names and the separator; each doubled '#' adds one character more.
    text.reserve(displayName_.size() + uniqueName_.size() + 2);
    // For example, display name "A#1" with unique name "x" gives "A##1#!x".
    escapeHashes(displayName_, text);
    text += "#!";
    escapeHashes(uniqueName_, text);
    return text;
}

DeviceDescriptor DeviceDescriptor::fromText(const std::string& text)
{
    DeviceDescriptor descriptor;
    size_t position = 0;
    // The shared position carries the second call on from where the first stopped.
    unescapeHashesUntilSeparator(text, descriptor.displayName_, position);
    unescapeHashesUntilSeparator(text, descriptor.uniqueName_, position);
    return descriptor;
}

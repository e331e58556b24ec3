#pragma once

#include <string>

// The identity of a MIDI device: a display name, shown to the user, and a
// unique name, by which lists compare and find devices (the MIDI layer makes
// duplicate display names unique). A default descriptor has both names empty;
// the "no device" descriptor is display name "None" with an empty unique name.
class DeviceDescriptor
{
public:
    DeviceDescriptor() = default;
    DeviceDescriptor(std::string displayName, std::string uniqueName);

    // The "no device" descriptor.
    static DeviceDescriptor none();

    const std::string& displayName() const { return displayName_; }
    const std::string& uniqueName() const { return uniqueName_; }
    // The unique name, under the name the lookups use.
    const std::string& lookupKey() const { return uniqueName_; }

    // Both names empty.
    bool isNull() const;
    // "None" with an empty unique name: no device chosen.
    bool isNone() const;

    // The form kept in the settings: the display name with every '#' doubled,
    // "#!", then the unique name with every '#' doubled.
    std::string toText() const;

    // Reads the display name up to the first "#!" that is not part of a
    // doubled '#' ("##" is one '#', any other '#' stands for itself), then the
    // unique name the same way. A text without "#!" is all display name.
    static DeviceDescriptor fromText(const std::string& text);

private:
    std::string displayName_;
    std::string uniqueName_;
};

#pragma once

#include "Portable/Property/HasProperties.h"
#include "Portable/Property/PresetBank.h"

// An object with properties and numbered presets of them: the base of every
// contraption. The bank is built right after the property table it snapshots.
class HasPresets : public HasProperties
{
public:
    HasPresets();
    ~HasPresets() override;

    PresetBank& presetBank() { return presetBank_; }
    const PresetBank& presetBank() const { return presetBank_; }

private:
    PresetBank presetBank_;
};

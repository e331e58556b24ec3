#pragma once

#include "Portable/Foundation/Assert.h"
#include "Portable/Property/PresetBank.h"

#include <cstdint>

// One preset of a bank, as the preset window addresses it (clipboard, drag
// and drop). GUI thread.
class Preset
{
public:
    Preset(PresetBank* bank, int32_t number) : bank_(bank), number_(number)
    {
        VL_ASSERT(bank != nullptr);
        VL_ASSERT_MSG(number > 0, "number1 > 0");
    }

    static const char* tagName() { return "preset"; }

    PresetBank* bank() const { return bank_; }
    int32_t number() const { return number_; }

    void writeXml(XmlWriter& writer) const { bank_->writePresetXml(number_, writer); }
    // batchLoad: set while a whole bank is read; a single preset (a paste)
    // reaches the audio thread at once.
    void readXml(const InstancePtr<DOM::Element>& element, bool batchLoad) const
    {
        bank_->readPresetXml(number_, element, batchLoad);
    }

private:
    PresetBank* bank_;
    int32_t number_;
};

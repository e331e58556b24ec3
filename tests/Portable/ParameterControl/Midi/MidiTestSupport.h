/*
 * Shared helpers for the MIDI controller tests: property descriptors with known ranges, the
 * widening of 7-bit values, and a controller that logs what it receives. The descriptors are
 * function-local statics, so each is built once, at its first use, and keeps one address for the
 * whole run.
 */
#pragma once

#include "Portable/ParameterControl/Midi/MidiController.h"
#include "Portable/ParameterControl/Midi/MidiControllerDispatcher.h"
#include "Portable/Property/PropertyScale.h"
#include "Portable/Property/PropertyUnit.h"
#include "Support/TestProperties.h"
#include "Support/XmlTextSupport.h"

#include <string>
#include <vector>

namespace miditest {

using testsupport::ParsedXml;
using testsupport::parseXml;
using testsupport::writtenXml;

// ---- Properties with their descriptors ----

using testsupport::fireTraits;
using testsupport::levelTraits;
using testsupport::switchTraits;
using testsupport::TestProperty;

inline const ScalarPropertyTraits& stepsTraits()
{
    static const ScalarPropertyTraits traits("Steps", 0, 0.0, 10.0, &intNoUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& transposeTraits()
{
    static const ScalarPropertyTraits traits("Transpose", 0, -24.0, 24.0, &intNoUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& shapeTraits()
{
    // Four values, 0 to 3, for the enum tests.
    static const ScalarPropertyTraits traits("Shape", 0, 0.0, 3.0, &intNoUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& bandTraits()
{
    static const ScalarPropertyTraits traits("Band", 0, 0.0, 1.0, &noUnit, &linearScale);
    return traits;
}
inline const ScalarPropertyTraits& frequencyTraits()
{
    // Has to come before the descriptor, which takes its address. Being static, the scale also
    // outlives it, as statics are destroyed in reverse order.
    static const LogScale scale(20.0, 20000.0);
    static const ScalarPropertyTraits traits("Frequency", 0, 20.0, 20000.0, &frequencyUnit, &scale);
    return traits;
}
inline const ScalarPropertyTraits& snapshotTraits()
{
    static const ScalarPropertyTraits traits("Snapshot", 0, 1.0, 128.0, &intNoUnit, &linearScale);
    return traits;
}

// A 7-bit value as the dispatcher widens it.
constexpr uint16_t widened(uint16_t v)
{
    // Repeats the seven bits in the upper half, so that 0 stays 0 and 127 reaches the full 16383;
    // 64 gives 8256 and 100 gives 12900. The argument must not exceed 127, or the halves overlap.
    return static_cast<uint16_t>(v | (v << 7));
}

// A consumer that keeps every (spec, value) the dispatcher hands it, to show
// what the dispatcher delivers and in which order.
class RecordingController final : public MidiController
{
public:
    struct Received
    {
        uint32_t spec;
        uint16_t value;
        int tag = 0; // which controller received it
        friend bool operator==(const Received&, const Received&) = default;
    };

    // Several controllers can share one log, which then shows the order of delivery among them,
    // told apart by tag. A shared log must outlive its controllers; without one, each writes to
    // its own.
    explicit RecordingController(MidiControllerDispatcher& dispatcher, std::vector<Received>* log = nullptr,
                                 int tag = 0)
        : MidiController(dispatcher, nullptr), log_(log ? log : &own_), tag_(tag)
    {
    }

    void handleValue(MidiMessageSpec spec, uint16_t value) override
    {
        log_->push_back({spec.value(), value, tag_});
    }
    void readXml(const InstancePtr<DOM::Element>&) override {}
    void writeXml(XmlWriter&) const override {}

    const std::vector<Received>& received() const { return *log_; }

private:
    // Stays empty when the constructor was given a log.
    std::vector<Received> own_;
    std::vector<Received>* log_;
    int tag_;
};

} // namespace miditest

#pragma once

// The sequenced generators rendered through a compiled schedule with a
// running patch clock (48 kHz, 120 BPM unless a test sets others: 1000
// samples to a tick, a sixteenth every 6000 samples), measured by the numpy
// peer sequencer_analysis.py.

#include "Portable/Contraptions/ContraptionRenderSupport.h"

#include "Portable/PatchCore/Pattern.h"

#include <cmath>
#include <string>
#include <vector>

namespace sequencertest {

inline const char* const folder = "Portable/Contraptions/SignalGenerators";

class SequencerRig : public contraptiontest::ContraptionRig
{
public:
    explicit SequencerRig(const std::string& shortName, double rate = 48000.0,
                          std::vector<bool> connected = {})
        : ContraptionRig(shortName, rate, std::move(connected))
    {
    }

    void start() { patch_.clock_.setRunning(true); }
    void stop() { patch_.clock_.setRunning(false); }

    std::vector<double> analyse(const std::vector<float>& samples, const std::string& command,
                                const std::string& arguments)
    {
        return contraptiontest::analyse(folder, "sequencer_analysis.py", samples, command,
                                        std::to_string(static_cast<int>(patch_.rate_)) + " " + arguments);
    }
};

// The frequency of a MIDI note.
inline double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A private copy of a contraption's pattern, changed by edit and stored back
// (off the audio thread, between blocks).
template <class Edit>
void editPattern(PatternProperty& property, Edit&& edit)
{
    PatternRef copy = property.valueCell().get()->clone();
    edit(*copy);
    property.setValue(copy);
}

} // namespace sequencertest

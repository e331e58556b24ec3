/*
 * Turns times and pitches into display text, and frequencies into MIDI notes. Unusable input gives
 * a fixed result instead of an error: a clamped time, an empty string or kNoMidiNote. The offset
 * and cents functions build on the plain note functions and rely on their range checks.
 */
#include "Portable/Utility/FormatValues.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/Utility/IntToString.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Indexed by note % 12, so the list must start at C.
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

} // namespace

std::string formatSeconds(double seconds, bool forceHours)
{
    // The seconds become an unsigned 32-bit count; keep the conversion defined.
    double x = seconds;
    if (!(x > 0.0))
        x = 0.0;
    else if (x > 4294967295.0)
        x = 4294967295.0;

    // 3725.5 seconds gives 1 hour, 62 % 60 = 2 minutes, 5 seconds and 500 milliseconds:
    // "01:02:05.500".
    auto const whole = static_cast<uint32_t>(x);
    uint32_t const hours = whole / 3600;
    uint32_t const minutes = (whole / 60) % 60;
    uint32_t const secs = whole % 60;
    auto const millis = static_cast<int>((x - secs - 60.0 * minutes - 3600.0 * hours) * 1000.0);

    // Integer conversions of printf do not depend on the locale.
    char s[100];
    int const sprintflen = hours > 0 || forceHours
                               ? std::snprintf(s, sizeof(s), "%02d:%02d:%02d.%03d", static_cast<int>(hours),
                                               static_cast<int>(minutes), static_cast<int>(secs), millis)
                               : std::snprintf(s, sizeof(s), "%02d:%02d.%03d", static_cast<int>(minutes),
                                               static_cast<int>(secs), millis);
    VL_ASSERT_MSG(sprintflen >= 0 && static_cast<std::size_t>(sprintflen) < sizeof(s),
                  "sprintflen < sizeof(s)");
    return std::string(s, static_cast<std::size_t>(sprintflen));
}

std::string formatElapsedAndTotalTime(double elapsedSeconds, double totalSeconds)
{
    if (!(totalSeconds > 0.0))
        return {};
    // The total decides for both, so a short elapsed time shows hours too: 65 of 3600 seconds
    // gives "00:01:05.000 / 01:00:00.000".
    bool const hours = totalSeconds >= 3600.0;
    return formatSeconds(elapsedSeconds, hours) + " / " + formatSeconds(totalSeconds, hours);
}

std::string midiNoteName(int note)
{
    if (note < 0 || note > 127)
        return {};
    return std::string(kNoteNames[note % 12]) + IntToString(note / 12).c_str();
}

std::string midiNoteNameWithOffset(int note, int offset)
{
    std::string name = midiNoteName(note);
    if (name.empty() || offset == 0)
        return name;
    // IntToString writes the minus sign itself, so only a positive offset needs a sign added.
    name += offset > 0 ? " +" : " ";
    name += IntToString(offset).c_str();
    return name;
}

int frequencyToMidiNote(double frequencyHz)
{
    if (!(frequencyHz > 0.0) || !std::isfinite(frequencyHz))
        return kNoMidiNote;
    // Finite for every finite positive double: between about -12900 and 12400.
    return static_cast<int>(12.0 * std::log(frequencyHz / 440.0) / std::log(2.0) + 69.0 + 0.5);
}

int frequencyToMidiNoteAndCents(double frequencyHz, int& cents)
{
    cents = 0;
    int const note = frequencyToMidiNote(frequencyHz);
    // Must come before note - 69, which would overflow for kNoMidiNote.
    if (note == kNoMidiNote)
        return note;
    double const reference = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    if (reference > 0.0) {
        // 430 Hz lies about 39.8 cents below note 69 and gives -39; 450 Hz lies about 38.9 above
        // it and gives 38.
        double const c = 1200.0 * std::log(frequencyHz / reference) / std::log(2.0);
        // Bounded: the reference is within half a semitone of the frequency
        // unless it lies in the denormal range, where precision, not range,
        // is lost.
        cents = static_cast<int>(c >= 0.0 ? std::floor(c) : std::ceil(c));
    }
    return note;
}

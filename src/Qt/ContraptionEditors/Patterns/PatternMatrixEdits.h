#pragma once

#include "Portable/MusicalTime/RhythmicUnit.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class Pattern;
class TimeSignatureTimepoints;
class TriggerTimepoints;

// The whole-pattern edits of the pattern editors' buttons, on a working copy
// that nobody shares. Only the steps inside the pattern length change:
// records beyond it (left there when the pattern was shortened) stay as they
// are, and a text shorter than the length is first padded with default
// records. GUI thread.

// The steps inside the pattern length, floor(duration / step length); 0
// without a resolution of some length. Never more steps than a matrix text
// of recordLength-character records may hold.
int32_t patternStepCount(const Pattern& pattern, std::size_t recordLength);

// Moves every step of a bassline text by `semitones`; a note that would
// leave 0..127 keeps its place. On, accent and tie stay.
void transposeBasslineSteps(std::string& text, int32_t steps, int32_t semitones);

// Rotates the first `steps` records by one: left makes the first step the
// last, right the last the first.
void reframeMatrixSteps(std::string& text, int32_t steps, std::size_t recordLength,
                        std::string_view defaultRecord, bool left);

// New bassline records for the first `steps` steps from five draws each of
// `draw` (values 1 .. 2147483646, as the shared generator gives them): on
// with 2/3, accent with 1/3, tie with 1/5, and a note of the major scale
// from 20 up.
void randomiseBasslineSteps(std::string& text, int32_t steps, const std::function<int32_t()>& draw);

// How far the drums' reframe moves the hits for a snapping unit: its length
// for a plain unit, a bar or a beat of the first signature for "Bars" and
// "Beats", 0 for the visible grid, none, or bars and beats without a
// signature.
double drumsReframeStep(RhythmicUnitRef unit, const TimeSignatureTimepoints* timeSignatures);

// Rotates the hits inside [0, duration) by one step: left moves them `step`
// earlier and those of the first step to the last, right the reverse. Hits
// at or after the end stay. A step of 0 or not below the duration moves
// nothing. Silent: the list's listeners hear nothing.
void reframeTriggers(TriggerTimepoints& list, double duration, double step, bool left);

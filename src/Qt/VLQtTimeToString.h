#pragma once

#include <QtCore/QString>

class TimeSignatureTimepoints;

// Formats of VLQtTimeToString, flags & 7; any other value gives bar, beat
// and tick ("2·2.28").
constexpr int VLQT_TIME_BARS = 1;       // "2"
constexpr int VLQT_TIME_BARS_BEATS = 3; // "2·2"
// Added to a format: the position is rounded to the nearest tick (48 to a
// beat) instead of truncated.
constexpr int VLQT_TIME_ROUND_TO_TICK = 8;

// A time in ticks of the musical clock (24 to a quarter note) as bars, beats
// and ticks against the time-signature changes of list, counted from bar 1,
// beat 1: a change in the middle of a bar counts that partial bar whole. An
// empty list reads as one 4/4 from time 0. GUI thread, or whoever guards the
// list.
QString VLQtTimeToString(const TimeSignatureTimepoints& list, double time, int flags);

#pragma once

#include "Portable/Contraptions/SignalGenerators/RotatingSineOscillator.h"

// The turn tables of rotating sines (RotatingSineSteps), one per step and
// shared by every oscillator that holds it: a patch of many generators at
// one frequency reads one kilobyte of turns per block instead of one
// each, which left the others' tables to be fetched again every block.
//
// A fixed number of tables, made before main; acquire and release run on
// any thread, never allocate and never wait: while another thread is
// acquiring, or when every table holds another step, acquire answers null
// and the caller prepares a table of its own. A table's turns are those
// prepare finds for the step, so a shared table renders the bits of an
// oscillator's own.
namespace sharedsinesteps {

// The turns of oscillator's step, held until release: a table already
// holding that step (k1 and k2 equal) or a free one prepared for it; null
// when none is to be had.
const RotatingSineSteps* acquire(const RotatingSineOscillator& oscillator);

// Gives back a table acquire answered (null is ignored); the caller reads
// it no more.
void release(const RotatingSineSteps* steps);

// For tests: how many tables there are.
int32_t tableCount();

} // namespace sharedsinesteps

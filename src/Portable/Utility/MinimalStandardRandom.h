#pragma once

#include <atomic>
#include <cstdint>

// The program-wide seed of the minimal standard generator, shared by every
// user (mostly contraptions on the audio thread). It lies in 1 .. 2147483646;
// it is set from the calendar time as the program starts. Users that advance it in
// place load and store it with relaxed ordering, as minimalStandardRandom does;
// concurrent users may then draw the same value, which is harmless for noise.
std::atomic<int32_t>& minimalStandardRandomSeed();

// Advances the shared seed (Park and Miller: seed x 16807 mod 2147483647) and
// returns it, a value in 1 .. 2147483646. Map a result r onto 0 .. 1 as
// (r - 1) / 2147483646. Any thread, the audio thread included: no lock, no
// allocation.
int32_t minimalStandardRandom();

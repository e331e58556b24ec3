#pragma once

#include <cstdint>

// The audio that flows between contraptions, one block at a time. A signal is
// a handle: a pointer to a cell that holds the address of a buffer of
// signalVectorCapacity 32-bit floats aligned to signalVectorAlignment bytes.
// Cells and buffers belong to the graph compiler's pool (or to the contraption
// that publishes them); a cell, once made, holds the same buffer for its whole
// life (the schedule takes the addresses it meters when it is laid out). A
// contraption reads and writes the buffer the cell holds during process. Only
// the first current-vector-length samples of a block are meaningful.
using Signal = float* const*;

inline constexpr int32_t signalVectorCapacity = 64;
inline constexpr int32_t signalVectorAlignment = 16;

#pragma once

// The processor's vector intrinsics, for the kernels of every layer.
//
// GCC 12 reports its own AVX-512 intrinsics as reading an uninitialised
// value (the undefined source operand they pass on); the report points into
// the header, so it is silenced where the header is read. Clang has no such
// warning and would refuse the unknown name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

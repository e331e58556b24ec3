#pragma once

// Vectors of eight doubles (or eight words, sixteen floats) held as parts as
// wide as one register of the instruction set at hand: for eight doubles,
// four parts of two lanes for SSE2, two of four for AVX2, one of eight for
// AVX-512. Kernels are written once on these, lane by lane in the same order
// whatever the parts, and compiled for each instruction set; without
// contraction into fused multiply-adds (the build does not allow it) every
// form rounds alike. Moves across lanes (shifts, conversions between widths,
// splats) are written part by part: a compiler given one vector of eight
// doubles where its registers hold two or four splits every such move into
// stores and loads of single lanes, slower than the plain loop; part by
// part, each move is a shuffle or two of whole registers, or none (a move by
// a whole part only renames one). Lanes a move fills with zeros are still
// added to as the other lanes are (-0 + 0 is +0), so no form may skip them.
// Header only, for the kernels' own files.

#include <cstddef>
#include <utility>

namespace vectorparts {

// Width lanes of T in one vector.
template <typename T, int Width>
struct PartOf
{
    // (A typedef: GCC drops the attribute from an alias of a dependent type.)
    typedef T Type __attribute__((vector_size(sizeof(T) * Width)));
};

template <typename T, int Count, int Width>
struct Lanes
{
    using Part = typename PartOf<T, Width>::Type;
    static constexpr int partCount = Count / Width;
    Part parts[partCount];
};

template <typename T, int Count, int Width>
__attribute__((always_inline)) inline Lanes<T, Count, Width> operator+(const Lanes<T, Count, Width>& a,
                                                                       const Lanes<T, Count, Width>& b)
{
    Lanes<T, Count, Width> out;
    for (int q = 0; q < out.partCount; ++q)
        out.parts[q] = a.parts[q] + b.parts[q];
    return out;
}

template <typename T, int Count, int Width>
__attribute__((always_inline)) inline Lanes<T, Count, Width> operator-(const Lanes<T, Count, Width>& a,
                                                                       const Lanes<T, Count, Width>& b)
{
    Lanes<T, Count, Width> out;
    for (int q = 0; q < out.partCount; ++q)
        out.parts[q] = a.parts[q] - b.parts[q];
    return out;
}

template <typename T, int Count, int Width>
__attribute__((always_inline)) inline Lanes<T, Count, Width> operator*(const Lanes<T, Count, Width>& a,
                                                                       const Lanes<T, Count, Width>& b)
{
    Lanes<T, Count, Width> out;
    for (int q = 0; q < out.partCount; ++q)
        out.parts[q] = a.parts[q] * b.parts[q];
    return out;
}

template <typename T, int Count, int Width>
__attribute__((always_inline)) inline Lanes<T, Count, Width> operator*(T a, const Lanes<T, Count, Width>& b)
{
    Lanes<T, Count, Width> out;
    for (int q = 0; q < out.partCount; ++q)
        out.parts[q] = a * b.parts[q];
    return out;
}

// Every lane value.
template <typename L, typename T>
__attribute__((always_inline)) inline L splat(T value)
{
    L out;
    for (int q = 0; q < out.partCount; ++q)
        out.parts[q] = typename L::Part{} + value;
    return out;
}

// Lane k values[k].
template <typename L, typename T, int Count>
__attribute__((always_inline)) inline L lanesOf(const T (&values)[Count])
{
    L out;
    __builtin_memcpy(&out, values, sizeof out);
    return out;
}

template <typename T, int Count, int Width>
__attribute__((always_inline)) inline T lane(const Lanes<T, Count, Width>& v, int k)
{
    return v.parts[k / Width][k % Width];
}

template <typename T, int Count, int Width>
__attribute__((always_inline)) inline void setLane(Lanes<T, Count, Width>& v, int k, T value)
{
    v.parts[k / Width][k % Width] = value;
}

// Part P of the lanes (below, v).
template <int P, typename L>
__attribute__((always_inline)) inline const typename L::Part& partOfPair(const L& v, const L& below)
{
    if constexpr (P < L::partCount)
        return below.parts[P];
    else
        return v.parts[P - L::partCount];
}

// One part of v moved up by Shift lanes, the top lanes of below coming in
// at the bottom: part q of the lanes (below, v) from lane Count + q Width -
// Shift on, which spans at most two parts of the pair.
template <int Shift, int Q, typename L, std::size_t... I>
__attribute__((always_inline)) inline void movePart(const L& v, const L& below, L& out,
                                                    std::index_sequence<I...>)
{
    constexpr int width = static_cast<int>(sizeof...(I));
    constexpr int start = L::partCount * width + Q * width - Shift;
    constexpr int first = start / width;
    constexpr int offset = start % width;
    if constexpr (offset == 0)
        out.parts[Q] = partOfPair<first>(v, below);
    else
        out.parts[Q] = __builtin_shufflevector(partOfPair<first>(v, below), partOfPair<first + 1>(v, below),
                                               (offset + static_cast<int>(I))...);
}

template <int Shift, typename L, std::size_t... Q>
__attribute__((always_inline)) inline L movedUp(const L& v, const L& below, std::index_sequence<Q...>)
{
    constexpr int width = sizeof(typename L::Part) / sizeof(v.parts[0][0]);
    L out;
    (movePart<Shift, static_cast<int>(Q)>(v, below, out, std::make_index_sequence<width>()), ...);
    return out;
}

// Lane k of the result is lane k - Shift of v, or for k < Shift lane
// Count + k - Shift of below.
template <int Shift, typename L>
__attribute__((always_inline)) inline L up(const L& v, const L& below)
{
    return movedUp<Shift>(v, below, std::make_index_sequence<L::partCount>());
}

// Lane Lane of v in every lane.
template <int Lane, typename L, std::size_t... I>
__attribute__((always_inline)) inline L spreadLane(const L& v, std::index_sequence<I...>)
{
    constexpr int width = static_cast<int>(sizeof...(I));
    const auto& part = v.parts[Lane / width];
    const typename L::Part spread =
        __builtin_shufflevector(part, part, (Lane % width + 0 * static_cast<int>(I))...);
    L out;
    for (int q = 0; q < out.partCount; ++q)
        out.parts[q] = spread;
    return out;
}

template <int Lane, typename L>
__attribute__((always_inline)) inline L spread(const L& v)
{
    constexpr int width = sizeof(typename L::Part) / sizeof(v.parts[0][0]);
    return spreadLane<Lane>(v, std::make_index_sequence<width>());
}

// Lanes from memory and to memory, part by part (a copy of the whole would
// go through the stack).
template <typename L, typename T>
__attribute__((always_inline)) inline void load(const T* x, L& out)
{
    for (int q = 0; q < out.partCount; ++q)
        __builtin_memcpy(&out.parts[q], x + q * (sizeof out.parts[q] / sizeof(T)), sizeof out.parts[q]);
}

template <typename L, typename T>
__attribute__((always_inline)) inline void store(const L& v, T* y)
{
    for (int q = 0; q < v.partCount; ++q)
        __builtin_memcpy(y + q * (sizeof v.parts[q] / sizeof(T)), &v.parts[q], sizeof v.parts[q]);
}

// Eight doubles in parts of Width.
template <int Width>
using Doubles = Lanes<double, 8, Width>;

// Eight floats from memory, widened. Written lane by lane: the compilers
// then load and widen in one instruction where the processor has one (a
// conversion of a whole wider vector is split in halves and joined again).
// (Given back through a reference: a vector returned by value would take
// an instruction-set-dependent calling convention.)
template <int Width>
__attribute__((always_inline)) inline void widen(const float* x, Doubles<Width>& out)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        for (int q = 0; q < out.partCount; ++q)
            out.parts[q] =
                typename Doubles<Width>::Part{static_cast<double>(x[q * Width + static_cast<int>(I)])...};
    }
    (std::make_index_sequence<Width>());
}

// Eight doubles rounded to float, into memory.
template <int Width>
__attribute__((always_inline)) inline void narrow(const Doubles<Width>& v, float* y)
{
    using FloatPart = typename PartOf<float, Width>::Type;
    for (int q = 0; q < v.partCount; ++q) {
        const FloatPart out = __builtin_convertvector(v.parts[q], FloatPart);
        __builtin_memcpy(y + q * Width, &out, sizeof out);
    }
}

} // namespace vectorparts

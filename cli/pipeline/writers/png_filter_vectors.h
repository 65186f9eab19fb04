// The filter kernels' loops over whole vectors, written once for every
// instruction set. A kernel file defines ROWDECODE_VECTOR_TARGET (the
// attribute that its vector functions need, or nothing) and
// ROWDECODE_VECTOR_INLINE (the same for its building blocks, inlined),
// includes this header, and instantiates VectorCosts and VectorFilter with a
// struct of its vector operations:
//   Vector, kLanes                   the vector type and its bytes
//   Load(p), Store(p, v)             unaligned
//   Sub(x, y)                        x - y in each byte
//   Average(a, b)                    (a + b) >> 1 in each byte
//   Paeth(a, b, c)                   the Paeth predictor in each byte
//   Sums, NoSums(), AddMagnitudes(sums, v), Total(sums)
//                                    sums of the bytes' distances from zero,
//                                    taken as signed
// Everything here has internal linkage, so each file's instantiations,
// compiled for its instruction set, stay its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writers/png_filters.h"

namespace rowdecode::cli {
namespace {

// A vector of the row's bytes from i (i >= bpp) and their neighbours.
template <class V>
struct Neighbours {
    typename V::Vector x, a, b, c;
};

template <class V>
ROWDECODE_VECTOR_INLINE Neighbours<V> LoadAt(const uint8_t *row, const uint8_t *previous, size_t i,
                                             size_t bpp) {
    return {V::Load(row + i), V::Load(row + i - bpp), V::Load(previous + i),
            V::Load(previous + i - bpp)};
}

template <class V, PngFilter kType>
ROWDECODE_VECTOR_INLINE typename V::Vector Filtered(const Neighbours<V> &v) {
    switch (kType) {
        case PngFilter::None:
            return v.x;
        case PngFilter::Sub:
            return V::Sub(v.x, v.a);
        case PngFilter::Up:
            return V::Sub(v.x, v.b);
        case PngFilter::Average:
            return V::Sub(v.x, V::Average(v.a, v.b));
        case PngFilter::Paeth:
            return V::Sub(v.x, V::Paeth(v.a, v.b, v.c));
    }
    return v.x;
}

template <class V>
ROWDECODE_VECTOR_TARGET size_t VectorCosts(const uint8_t *row, const uint8_t *previous,
                                           size_t begin, size_t count, size_t bpp,
                                           uint64_t cost[kPngFilterCount]) {
    typename V::Sums none = V::NoSums(), sub = none, up = none, average = none, paeth = none;
    size_t i = begin;
    for (; i + V::kLanes <= count; i += V::kLanes) {
        const Neighbours<V> v = LoadAt<V>(row, previous, i, bpp);
        V::AddMagnitudes(none, Filtered<V, PngFilter::None>(v));
        V::AddMagnitudes(sub, Filtered<V, PngFilter::Sub>(v));
        V::AddMagnitudes(up, Filtered<V, PngFilter::Up>(v));
        V::AddMagnitudes(average, Filtered<V, PngFilter::Average>(v));
        V::AddMagnitudes(paeth, Filtered<V, PngFilter::Paeth>(v));
    }
    cost[0] += V::Total(none), cost[1] += V::Total(sub), cost[2] += V::Total(up);
    cost[3] += V::Total(average), cost[4] += V::Total(paeth);
    return i;
}

template <class V, PngFilter kType>
ROWDECODE_VECTOR_TARGET size_t FilterVectors(const uint8_t *row, const uint8_t *previous,
                                             size_t begin, size_t count, size_t bpp, uint8_t *to) {
    size_t i = begin;
    for (; i + V::kLanes <= count; i += V::kLanes)
        V::Store(to + i, Filtered<V, kType>(LoadAt<V>(row, previous, i, bpp)));
    return i;
}

template <class V>
size_t VectorFilter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                    size_t count, size_t bpp, uint8_t *to) {
    constexpr decltype(&FilterVectors<V, PngFilter::None>) kFilters[kPngFilterCount] = {
        FilterVectors<V, PngFilter::None>, FilterVectors<V, PngFilter::Sub>,
        FilterVectors<V, PngFilter::Up>, FilterVectors<V, PngFilter::Average>,
        FilterVectors<V, PngFilter::Paeth>};
    return kFilters[static_cast<int>(type)](row, previous, begin, count, bpp, to);
}

}  // namespace
}  // namespace rowdecode::cli

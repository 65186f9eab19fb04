// The one frame of every SIMD kernel, of every instruction set: what a row
// does around the kernel's blocks of pixels. A SIMD kernel is a type Simd:
//   Simd(arguments...)   what it keeps for one row, from the arguments of the
//                        mode's portable kernel (pointers, vector constants);
//   Simd::kBlock         the pixels of one block;
//   Block(j)             decodes pixels j to j + kBlock - 1 of the span, the
//                        blocks in order from j = 0;
//   Simd::kShortestRow   (optional) the least row worth its setup.
// Row<Simd, portable>::Run, with the portable kernel's arguments, sends a
// row whose step is not 1, or that is shorter than kShortestRow, whole to
// the portable kernel; else Simd decodes the whole blocks from pixel 0, and
// the portable kernel the pixels after them, its arguments moved on to the
// first of those. A set's kernels are these Runs and the portable kernels of
// the modes that the set lacks.
//
// ROWDECODE_SIMD_ROW(Row, attributes) defines Row in the file that expands
// it, with the attributes that its instruction set needs (the AVX2 target)
// on Run: a template cannot take the target of the kernels it is
// instantiated with, and a function without it cannot inline them, so the
// frame is written once here and given its target where it is expanded.
//
// Also the one piece that the bitmap kernels of both instruction sets share:
// the row's next eight bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "decode/kernels.h"
#include "decode/pixels.h"

namespace rowdecode {

namespace simd_row_detail {

// Each kind of kernel argument (decode/kernels.h) moved on by j pixels of a
// row whose step is 1.
inline const uint8_t *Advance(const uint8_t *samples, uint32_t j) { return samples + j; }
inline FloatPlane Advance(FloatPlane plane, uint32_t j) { return {plane.bytes + 4 * size_t{j}}; }
inline BitPlane Advance(BitPlane plane, uint32_t j) { return {plane.bytes, plane.first + j}; }
inline ColourTable Advance(ColourTable table, uint32_t) { return table; }
inline int32_t Advance(int32_t step, uint32_t) { return step; }
inline RowSpan Advance(RowSpan span, uint32_t j) {
    return {span.out + j, span.count - j, span.alpha};
}

// Whether an argument lets the blocks run: a step must be 1, the samples
// then lie one after another; every other argument does.
inline bool Contiguous(int32_t step) { return step == 1; }
template <class Argument>
inline bool Contiguous(Argument) {
    return true;
}

template <class Simd>
inline bool TooShort(RowSpan span) {
    if constexpr (requires { Simd::kShortestRow; }) return span.count < Simd::kShortestRow;
    return false;
}

}  // namespace simd_row_detail

#define ROWDECODE_SIMD_ROW(Row, attributes)                                          \
    template <class Simd, auto portable>                                             \
    struct Row;                                                                      \
    template <class Simd, class... Arguments, void (*portable)(Arguments...)>        \
    struct Row<Simd, portable> {                                                     \
        attributes static void Run(Arguments... arguments) {                         \
            using namespace ::rowdecode::simd_row_detail;                            \
            const RowSpan span = std::get<RowSpan>(std::tuple{arguments...});        \
            if (!(Contiguous(arguments) && ...) || TooShort<Simd>(span))             \
                return portable(arguments...);                                       \
            Simd simd(arguments...);                                                 \
            uint32_t j = 0;                                                          \
            for (; span.count - j >= Simd::kBlock; j += Simd::kBlock) simd.Block(j); \
            portable(Advance(arguments, j)...);                                      \
        }                                                                            \
    }

// The bitmap's next eight pixels from the byte of their first bit and that
// bit's place in it (shift, 0 to 7, from the most significant): their bits
// in bits 7 (the first) to 0 of the result. Bits 8 and above hold bits of
// bytes[0] before the first, which the kernels' per-pixel masks (0x80 for
// the first down to 0x01) never test, so they are not cleared. bytes[1] is
// read only when shift is not 0, when the eight bits reach into it and it is
// then the row's.
inline uint32_t NextEightBits(const uint8_t *bytes, unsigned shift) {
    return shift == 0 ? bytes[0] : (uint32_t{bytes[0]} << shift | bytes[1] >> (8 - shift));
}

}  // namespace rowdecode

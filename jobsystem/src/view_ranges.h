// Narrows the views of a worker's copy of the job record to the elements that
// one batch of rows may touch, so that the library's own range checks catch a
// row that strays outside them.
#pragma once

#include <rowdecode.h>

#include <cstdint>

namespace rowdecode {

// How a pixel mode reads one plane: not at all, by byte positions, by bit
// positions, or as floats through a float view.
enum class PlaneRead { None, Bytes, Bits, Floats };

// How pixelMode reads plane (0 to 3); None for every plane of a value that
// is none of the pixel modes.
PlaneRead PlaneReadOf(int32_t pixelMode, int plane);

// Sets minIndex and maxIndex of the views of job for the rows
// begin .. begin + count - 1 of a job of jobRows rows:
//
//  - surface: each row's pixels from (originY + i) * surfaceStride + originX
//    on, rowWidth of them, and at least that first one, which is read for the
//    row alpha even when rowWidth is 0 or negative. In a job of more than one
//    row a row gets at most |surfaceStride| of them: it stops short of the
//    next row's first pixel, so rows that overlap in the surface abort
//    instead of having two workers write the same pixels.
//  - the planes that the pixel mode reads as bytes: the positions
//    sampleBytes * i * rowWidth + x * sampleBytes for x = 0 .. rowWidth - 1,
//    each plus 1 when sampleBytes is 2 (the second byte of two-byte
//    samples). Bitmap positions are bits, of byte position >> 3.
//  - the planes that the mode does not read: none of their elements.
//  - left as laid out: the planes of the float modes, which are read through
//    a float view that ignores minIndex and maxIndex, and the colour table,
//    in which any row may look up any colour.
//
// The spans are exact in wide arithmetic and then clamped to the array; a
// span that misses the array, and every span of an empty or negative count,
// is the empty range minIndex 0, maxIndex -1. Geometry that wraps around in
// the library's 32-bit arithmetic lands outside the exact span and is caught
// there. The job's lengths must be 0 or more.
void NarrowViewsToBatch(RowDecodeJob &job, int32_t jobRows, int32_t begin, int32_t count);

}  // namespace rowdecode

// The row frame that every decoder follows for one row:
//   1. read the row alpha: a checked read of surface element destStart, made
//      for every row, also for one that writes nothing;
//   2. return when destStart >= destEnd;
//   3. for x = destStart .. destEnd - 1, with s from sourceStart advancing by
//      the step: the decoder's checked reads at s and its conversion to
//      r | g << 8 | b << 16, then the checked write of that word with the row
//      alpha at surface element x.
// A failed check ends the job: pixels stored before stay, the failing one and
// those after it are not stored.
#pragma once

#include <cstdint>

#include "job/checked_access.h"

namespace rowdecode {

// Adds in 32-bit two's complement, wrapping on overflow.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Runs the frame with readPixel(s) giving the colour of the pixel at source
// position s. The step is read from the record for every pixel: sampleBytes
// for the byte and bit modes, 4 for the float modes (stepIsFloat).
template <bool stepIsFloat, class ReadPixelFn>
inline void DecodeRowFrame(const RowDecodeJob &job, int32_t destStart, int32_t destEnd,
                           int32_t sourceStart, ReadPixelFn readPixel) {
    const uint32_t alpha = ReadPixel(job.surface, destStart) & 0xFF000000u;
    if (destStart >= destEnd) return;
    int32_t s = sourceStart;
    for (int32_t x = destStart;;) {
        const uint32_t rgb = readPixel(s);
        WritePixel(job.surface, x, rgb | alpha);
        ++x;  // x < destEnd before the increment, so this cannot overflow
        s = WrapAdd(s, stepIsFloat ? 4 : job.sampleBytes);
        if (x == destEnd) return;
    }
}

}  // namespace rowdecode

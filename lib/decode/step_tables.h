// Constant tables of the fast path's Lab and float kernels, in the generated
// source decode/step_tables.cpp. Its generator (tools/make_step_tables.cpp)
// derives every entry from the plain conversions (decode/conversions.h), and
// a test regenerates the source and compares it with the one checked in.
//
// Each channel byte is a monotone step function of what it is made from:
// the byte of a float sample of its bit pattern on (0, 1), the byte of a Lab
// channel of its linear value v. The tables cut that domain into buckets
// narrow enough that no bucket holds more than one step, and give for each
// bucket the byte at its start and where in it the step lies: one lookup and
// one compare give the byte, with no arithmetic that could round differently.
#pragma once

#include <cstdint>

namespace rowdecode {

// ---- Float samples --------------------------------------------------------
// Bucket k holds the bit patterns k << 16 to (k << 16) + 0xFFFF, for the
// patterns below 1.0; the last bucket stands for 1.0 up to +infinity. Entry:
// the bucket's first byte << 16 | the greatest low 16 bits before its step
// (0xFFFF: no step), so the byte is entry >> 16, plus one when the pattern's
// low 16 bits exceed entry & 0xFFFF. The steps lie at least 144,000 patterns
// apart, so no bucket holds two.
inline constexpr uint32_t kFloatBucketShift = 16;
inline constexpr uint32_t kFloatOneBits = 0x3F800000u;       // 1.0f
inline constexpr uint32_t kFloatInfinityBits = 0x7F800000u;  // +infinity
inline constexpr uint32_t kFloatBuckets = (kFloatOneBits >> kFloatBucketShift) + 1;
extern const uint32_t kFloatSteps[kFloatBuckets];

// ---- Lab ------------------------------------------------------------------
// Per-byte terms of the plain conversion, the very doubles that it forms:
// fy and Y = LabY(fy) by L8, a* / 500 by a8, b* / 200 by b8.
extern const double kLabFy[256];
extern const double kLabY[256];
extern const double kLabATerm[256];
extern const double kLabBTerm[256];

// The sRGB byte of a linear value v, taken as bounded to 0 to 1 (every v
// below 0 gives 0 and every v from 1 up gives 255): bucket k holds
// k / 4096 <= v < (k + 1) / 4096, the last bucket v = 1 alone. Entry: the
// bucket's first byte << 56 | the low 56 bits of the pattern of the least v
// of the bucket whose byte is one more (all ones: none). The high 8 bits of
// that pattern are kSrgbStepHighBits for every step, as each lies between
// 2^-12 and 1; none then stands for a pattern above that of every v the
// bucket holds. So the byte is entry >> 56, plus one when v's pattern is at
// least the step's, compared as signed integers (which order the patterns
// of doubles from -0 up as their values). The steps lie at least 3e-4
// apart, more than a bucket's width.
inline constexpr int32_t kSrgbBucketsPerUnit = 4096;
inline constexpr int32_t kSrgbBuckets = kSrgbBucketsPerUnit + 1;
inline constexpr uint64_t kSrgbStepLowBits = 0x00FFFFFFFFFFFFFFu;
inline constexpr uint64_t kSrgbStepHighBits = 0x3F00000000000000u;
extern const uint64_t kSrgbSteps[kSrgbBuckets];

}  // namespace rowdecode

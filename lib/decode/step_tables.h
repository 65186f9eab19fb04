// Constant tables of the fast path's Lab and float kernels, in the generated
// source decode/step_tables.cpp. Its generator (tools/make_step_tables.cpp)
// derives every entry from the plain conversions (decode/conversions.h), and
// a test regenerates the source and compares it with the one checked in.
//
// Each channel byte is a monotone step function of what it is made from:
// the byte of a float sample of its bit pattern on (0, 1), the byte of a Lab
// channel of its linear value v. The tables cut that domain into buckets
// narrow enough that no bucket holds more than one step, and give for each
// bucket the byte at its start and where in it the step lies, held so that
// one lookup and one integer add give the byte, with no arithmetic that
// could round differently.
#pragma once

#include <bit>
#include <cstdint>

namespace rowdecode {

// ---- Float samples --------------------------------------------------------
// Bucket k holds the bit patterns k << 16 to (k << 16) + 0xFFFF, for the
// patterns below 1.0; the last bucket stands for 1.0 up to +infinity, whose
// patterns are taken as that of 1.0. Entry, modulo 2^32: (the bucket's first
// byte - k) << 16, plus 0xFFFF less the greatest low 16 bits before its
// step (0 for no step). Adding the pattern carries into bit 16 exactly when
// its low 16 bits reach the step, so the byte is the sum >> 16. The steps
// lie at least 144,000 patterns apart, so no bucket holds two.
inline constexpr uint32_t kFloatBucketShift = 16;
inline constexpr uint32_t kFloatOneBits = 0x3F800000u;       // 1.0f
inline constexpr uint32_t kFloatInfinityBits = 0x7F800000u;  // +infinity
inline constexpr uint32_t kFloatBuckets = (kFloatOneBits >> kFloatBucketShift) + 1;
extern const uint32_t kFloatSteps[kFloatBuckets];

// ---- Lab ------------------------------------------------------------------
// X, Y and Z of the plain conversion, the very doubles that it forms. Y
// depends on L8 alone; X on L* and a8, Z on L* and b8. L8 takes only
// kLabRows values of L* (0 to 100): row kLabRow[L8] / 256 of X and Z is
// that of L8's L*, and X is kLabX[kLabRow[L8] + a8], Z kLabZ[kLabRow[L8] + b8].
inline constexpr uint32_t kLabRows = 101;
extern const uint16_t kLabRow[256];
extern const double kLabX[kLabRows * 256];
extern const double kLabY[256];
extern const double kLabZ[kLabRows * 256];

// The sRGB byte of a linear value v, taken as bounded to kSrgbLeast (2^-15)
// to 1: every v below gives 0, as 2^-15 does, and every v from 1 up gives
// 255. Bucket k holds k / 4096 <= v < (k + 1) / 4096, the last bucket v = 1
// alone. The high 8 bits of the pattern of every bounded v are 0x3F
// (kSrgbStepHighBits), and so are those of each step: the least v whose byte
// is one more than its bucket's first byte. Entry, modulo 2^64: (the first
// byte - 0x3F) << 56, plus 2^56 less the low 56 bits of the step's pattern
// (0 for none). Adding v's pattern carries into bit 56 exactly when v's low
// 56 bits reach the step's, so the byte is the high 8 bits of the sum. The
// steps lie at least 3e-4 apart, more than a bucket's width.
inline constexpr double kSrgbLeast = 0x1p-15;
// Their patterns, which order as signed integers as the doubles do.
inline constexpr int64_t kSrgbLeastBits = std::bit_cast<int64_t>(kSrgbLeast);
inline constexpr int64_t kSrgbOneBits = std::bit_cast<int64_t>(1.0);
inline constexpr int32_t kSrgbBucketsPerUnit = 4096;
inline constexpr int32_t kSrgbBuckets = kSrgbBucketsPerUnit + 1;
inline constexpr uint64_t kSrgbStepLowBits = 0x00FFFFFFFFFFFFFFu;
inline constexpr uint64_t kSrgbStepHighBits = 0x3F00000000000000u;
extern const uint64_t kSrgbSteps[kSrgbBuckets];

}  // namespace rowdecode

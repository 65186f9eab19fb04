// The PNG filter kernels in NEON, 16 bytes at a time, for every AArch64
// processor.
#if defined(__aarch64__)

#include <arm_neon.h>

#define ROWDECODE_VECTOR_TARGET
#define ROWDECODE_VECTOR_INLINE inline

#include "writers/png_filter_vectors.h"
#include "writers/png_filters.h"

namespace rowdecode::cli {
namespace {

struct Neon {
    using Vector = uint8x16_t;
    // Four 32-bit sums: each gains at most 4 x 128 a vector, so a row of
    // PNG's widest (4 million bytes) stays far below 2^32.
    using Sums = uint32x4_t;
    static constexpr size_t kLanes = 16;

    static Vector Load(const uint8_t *p) { return vld1q_u8(p); }
    static void Store(uint8_t *p, Vector v) { vst1q_u8(p, v); }
    static Vector Sub(Vector x, Vector y) { return vsubq_u8(x, y); }
    static Vector Average(Vector a, Vector b) { return vhaddq_u8(a, b); }

    // pa = |b - c| and pb = |a - c| fit in a byte, and pc = |(b - c) + (a - c)|
    // is pa + pb where b - c and a - c have the same sign, else |pa - pb|.
    // Saturated at 255 it still compares with pa and pb as the whole value
    // does, since they are at most 255.
    static Vector Paeth(Vector a, Vector b, Vector c) {
        const uint8x16_t pa = vabdq_u8(b, c), pb = vabdq_u8(a, c);
        const uint8x16_t sameSide = vceqq_u8(vcleq_u8(b, c), vcleq_u8(a, c));
        const uint8x16_t pc = vbslq_u8(sameSide, vqaddq_u8(pa, pb), vabdq_u8(pa, pb));
        const uint8x16_t takeA = vandq_u8(vcleq_u8(pa, pb), vcleq_u8(pa, pc));
        const uint8x16_t takeB = vcleq_u8(pb, pc);
        return vbslq_u8(takeA, a, vbslq_u8(takeB, b, c));
    }

    static Sums NoSums() { return vdupq_n_u32(0); }
    static void AddMagnitudes(Sums &sums, Vector filtered) {
        const uint8x16_t magnitudes = vreinterpretq_u8_s8(vabsq_s8(vreinterpretq_s8_u8(filtered)));
        sums = vpadalq_u16(sums, vpaddlq_u8(magnitudes));
    }
    static uint64_t Total(Sums sums) { return vaddlvq_u32(sums); }
};

}  // namespace

size_t NeonCosts(const uint8_t *row, const uint8_t *previous, size_t begin, size_t count,
                 size_t bpp, uint64_t cost[kPngFilterCount]) {
    return VectorCosts<Neon>(row, previous, begin, count, bpp, cost);
}

size_t NeonFilter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                  size_t count, size_t bpp, uint8_t *to) {
    return VectorFilter<Neon>(type, row, previous, begin, count, bpp, to);
}

}  // namespace rowdecode::cli

#endif

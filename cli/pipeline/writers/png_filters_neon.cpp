// The PNG filter kernels in NEON, 16 bytes at a time, for every AArch64
// processor.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "writers/png_filters.h"

namespace rowdecode::cli {
namespace {

constexpr size_t kLanes = 16;

// 16 bytes of the row at i (i >= bpp) and their neighbours a, b, c.
struct Neighbours {
    uint8x16_t x, a, b, c;
};

inline Neighbours LoadAt(const uint8_t *row, const uint8_t *previous, size_t i, size_t bpp) {
    return {vld1q_u8(row + i), vld1q_u8(row + i - bpp), vld1q_u8(previous + i),
            vld1q_u8(previous + i - bpp)};
}

// The Paeth predictor in bytes: pa = |b - c| and pb = |a - c| fit in a byte,
// and pc = |(b - c) + (a - c)| is pa + pb where b - c and a - c have the same
// sign, else |pa - pb|. Saturated at 255 it still compares with pa and pb
// as the whole value does, since they are at most 255.
inline uint8x16_t Paeth(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
    const uint8x16_t pa = vabdq_u8(b, c), pb = vabdq_u8(a, c);
    const uint8x16_t sameSide = vceqq_u8(vcleq_u8(b, c), vcleq_u8(a, c));
    const uint8x16_t pc = vbslq_u8(sameSide, vqaddq_u8(pa, pb), vabdq_u8(pa, pb));
    const uint8x16_t takeA = vandq_u8(vcleq_u8(pa, pb), vcleq_u8(pa, pc));
    const uint8x16_t takeB = vcleq_u8(pb, pc);
    return vbslq_u8(takeA, a, vbslq_u8(takeB, b, c));
}

template <PngFilter kType>
inline uint8x16_t Filtered(const Neighbours &v) {
    switch (kType) {
        case PngFilter::None:
            return v.x;
        case PngFilter::Sub:
            return vsubq_u8(v.x, v.a);
        case PngFilter::Up:
            return vsubq_u8(v.x, v.b);
        case PngFilter::Average:
            return vsubq_u8(v.x, vhaddq_u8(v.a, v.b));  // (a + b) >> 1
        case PngFilter::Paeth:
            return vsubq_u8(v.x, Paeth(v.a, v.b, v.c));
    }
    return v.x;
}

// Adds the bytes' distances from zero, taken as signed, to the four sums;
// each gains at most 4 x 128 a call, so a row of PNG's widest (4 million
// bytes) stays far below 2^32.
inline void AddMagnitudes(uint32x4_t &sums, uint8x16_t filtered) {
    const uint8x16_t magnitudes = vreinterpretq_u8_s8(vabsq_s8(vreinterpretq_s8_u8(filtered)));
    sums = vpadalq_u16(sums, vpaddlq_u8(magnitudes));
}

template <PngFilter kType>
size_t FilterVectors(const uint8_t *row, const uint8_t *previous, size_t begin, size_t count,
                     size_t bpp, uint8_t *to) {
    size_t i = begin;
    for (; i + kLanes <= count; i += kLanes)
        vst1q_u8(to + i, Filtered<kType>(LoadAt(row, previous, i, bpp)));
    return i;
}

constexpr decltype(&FilterVectors<PngFilter::None>) kFilterVectors[kPngFilterCount] = {
    FilterVectors<PngFilter::None>, FilterVectors<PngFilter::Sub>, FilterVectors<PngFilter::Up>,
    FilterVectors<PngFilter::Average>, FilterVectors<PngFilter::Paeth>};

}  // namespace

size_t NeonCosts(const uint8_t *row, const uint8_t *previous, size_t begin, size_t count,
                 size_t bpp, uint64_t cost[kPngFilterCount]) {
    uint32x4_t sums[kPngFilterCount] = {vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0),
                                        vdupq_n_u32(0), vdupq_n_u32(0)};
    size_t i = begin;
    for (; i + kLanes <= count; i += kLanes) {
        const Neighbours v = LoadAt(row, previous, i, bpp);
        AddMagnitudes(sums[0], Filtered<PngFilter::None>(v));
        AddMagnitudes(sums[1], Filtered<PngFilter::Sub>(v));
        AddMagnitudes(sums[2], Filtered<PngFilter::Up>(v));
        AddMagnitudes(sums[3], Filtered<PngFilter::Average>(v));
        AddMagnitudes(sums[4], Filtered<PngFilter::Paeth>(v));
    }
    for (int type = 0; type < kPngFilterCount; ++type) cost[type] += vaddlvq_u32(sums[type]);
    return i;
}

size_t NeonFilter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                  size_t count, size_t bpp, uint8_t *to) {
    return kFilterVectors[static_cast<int>(type)](row, previous, begin, count, bpp, to);
}

}  // namespace rowdecode::cli

#endif

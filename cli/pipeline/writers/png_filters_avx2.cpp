// The PNG filter kernels in AVX2, 32 bytes at a time. Every function that
// holds AVX2 instructions carries the target attribute and is reached only
// through the "avx2" set, which is chosen only where the processor runs it.
#if defined(__x86_64__)

#include <immintrin.h>

#include "writers/png_filters.h"

#define ROWDECODE_AVX2 __attribute__((target("avx2")))
#define ROWDECODE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace rowdecode::cli {
namespace {

constexpr size_t kLanes = 32;

// 32 bytes of the row at i (i >= bpp) and their neighbours a, b, c.
struct Neighbours {
    __m256i x, a, b, c;
};

ROWDECODE_AVX2_INLINE __m256i Load(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

ROWDECODE_AVX2_INLINE Neighbours LoadAt(const uint8_t *row, const uint8_t *previous, size_t i,
                                        size_t bpp) {
    return {Load(row + i), Load(row + i - bpp), Load(previous + i), Load(previous + i - bpp)};
}

// All ones in the bytes where x <= y, unsigned.
ROWDECODE_AVX2_INLINE __m256i LessOrEqual(__m256i x, __m256i y) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

ROWDECODE_AVX2_INLINE __m256i Distance(__m256i x, __m256i y) {
    return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
}

// (a + b) >> 1: the rounding-up average less the bit that it rounded up.
ROWDECODE_AVX2_INLINE __m256i Average(__m256i a, __m256i b) {
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
}

// The Paeth predictor in bytes: pa = |b - c| and pb = |a - c| fit in a byte,
// and pc = |(b - c) + (a - c)| is pa + pb where b - c and a - c have the same
// sign, else |pa - pb|. Saturated at 255 it still compares with pa and pb
// as the whole value does, since they are at most 255.
ROWDECODE_AVX2_INLINE __m256i Paeth(__m256i a, __m256i b, __m256i c) {
    const __m256i pa = Distance(b, c), pb = Distance(a, c);
    const __m256i sameSide = _mm256_cmpeq_epi8(LessOrEqual(b, c), LessOrEqual(a, c));
    const __m256i pc = _mm256_blendv_epi8(Distance(pa, pb), _mm256_adds_epu8(pa, pb), sameSide);
    const __m256i takeA = _mm256_and_si256(LessOrEqual(pa, pb), LessOrEqual(pa, pc));
    const __m256i takeB = LessOrEqual(pb, pc);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, takeB), a, takeA);
}

template <PngFilter kType>
ROWDECODE_AVX2_INLINE __m256i Filtered(const Neighbours &v) {
    switch (kType) {
        case PngFilter::None:
            return v.x;
        case PngFilter::Sub:
            return _mm256_sub_epi8(v.x, v.a);
        case PngFilter::Up:
            return _mm256_sub_epi8(v.x, v.b);
        case PngFilter::Average:
            return _mm256_sub_epi8(v.x, Average(v.a, v.b));
        case PngFilter::Paeth:
            return _mm256_sub_epi8(v.x, Paeth(v.a, v.b, v.c));
    }
    return v.x;
}

// Adds the bytes' distances from zero, taken as signed, to the four sums.
ROWDECODE_AVX2_INLINE void AddMagnitudes(__m256i &sums, __m256i filtered) {
    sums =
        _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_abs_epi8(filtered), _mm256_setzero_si256()));
}

ROWDECODE_AVX2_INLINE uint64_t Total(__m256i sums) {
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}

template <PngFilter kType>
ROWDECODE_AVX2 size_t FilterVectors(const uint8_t *row, const uint8_t *previous, size_t begin,
                                    size_t count, size_t bpp, uint8_t *to) {
    size_t i = begin;
    for (; i + kLanes <= count; i += kLanes)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i),
                            Filtered<kType>(LoadAt(row, previous, i, bpp)));
    return i;
}

constexpr decltype(&FilterVectors<PngFilter::None>) kFilterVectors[kPngFilterCount] = {
    FilterVectors<PngFilter::None>, FilterVectors<PngFilter::Sub>, FilterVectors<PngFilter::Up>,
    FilterVectors<PngFilter::Average>, FilterVectors<PngFilter::Paeth>};

}  // namespace

bool ProcessorRunsAvx2() { return __builtin_cpu_supports("avx2"); }

ROWDECODE_AVX2 size_t Avx2Costs(const uint8_t *row, const uint8_t *previous, size_t begin,
                                size_t count, size_t bpp, uint64_t cost[kPngFilterCount]) {
    __m256i sums[kPngFilterCount] = {};
    size_t i = begin;
    for (; i + kLanes <= count; i += kLanes) {
        const Neighbours v = LoadAt(row, previous, i, bpp);
        AddMagnitudes(sums[0], Filtered<PngFilter::None>(v));
        AddMagnitudes(sums[1], Filtered<PngFilter::Sub>(v));
        AddMagnitudes(sums[2], Filtered<PngFilter::Up>(v));
        AddMagnitudes(sums[3], Filtered<PngFilter::Average>(v));
        AddMagnitudes(sums[4], Filtered<PngFilter::Paeth>(v));
    }
    for (int type = 0; type < kPngFilterCount; ++type) cost[type] += Total(sums[type]);
    return i;
}

size_t Avx2Filter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                  size_t count, size_t bpp, uint8_t *to) {
    return kFilterVectors[static_cast<int>(type)](row, previous, begin, count, bpp, to);
}

}  // namespace rowdecode::cli

#endif

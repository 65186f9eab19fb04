// The PNG filter kernels in AVX2, 32 bytes at a time. Every function that
// holds AVX2 instructions carries the target attribute and is reached only
// through the "avx2" set, which is chosen only where the processor runs it.
#if defined(__x86_64__)

#include <immintrin.h>

#define ROWDECODE_VECTOR_TARGET __attribute__((target("avx2")))
#define ROWDECODE_VECTOR_INLINE __attribute__((target("avx2"), always_inline)) inline

#include "writers/png_filter_vectors.h"
#include "writers/png_filters.h"

namespace rowdecode::cli {
namespace {

struct Avx2 {
    using Vector = __m256i;
    using Sums = __m256i;  // four 64-bit sums
    static constexpr size_t kLanes = 32;

    ROWDECODE_VECTOR_INLINE static Vector Load(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    ROWDECODE_VECTOR_INLINE static void Store(uint8_t *p, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    ROWDECODE_VECTOR_INLINE static Vector Sub(Vector x, Vector y) { return _mm256_sub_epi8(x, y); }

    // All ones in the bytes where x <= y, unsigned.
    ROWDECODE_VECTOR_INLINE static Vector LessOrEqual(Vector x, Vector y) {
        return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
    }
    ROWDECODE_VECTOR_INLINE static Vector Distance(Vector x, Vector y) {
        return _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
    }

    // The rounding-up average less the bit that it rounded up.
    ROWDECODE_VECTOR_INLINE static Vector Average(Vector a, Vector b) {
        const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
        return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
    }

    // pa = |b - c| and pb = |a - c| fit in a byte, and pc = |(b - c) + (a - c)|
    // is pa + pb where b - c and a - c have the same sign, else |pa - pb|.
    // Saturated at 255 it still compares with pa and pb as the whole value
    // does, since they are at most 255.
    ROWDECODE_VECTOR_INLINE static Vector Paeth(Vector a, Vector b, Vector c) {
        const __m256i pa = Distance(b, c), pb = Distance(a, c);
        const __m256i sameSide = _mm256_cmpeq_epi8(LessOrEqual(b, c), LessOrEqual(a, c));
        const __m256i pc = _mm256_blendv_epi8(Distance(pa, pb), _mm256_adds_epu8(pa, pb), sameSide);
        const __m256i takeA = _mm256_and_si256(LessOrEqual(pa, pb), LessOrEqual(pa, pc));
        const __m256i takeB = LessOrEqual(pb, pc);
        return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, takeB), a, takeA);
    }

    ROWDECODE_VECTOR_INLINE static Sums NoSums() { return _mm256_setzero_si256(); }
    ROWDECODE_VECTOR_INLINE static void AddMagnitudes(Sums &sums, Vector filtered) {
        sums = _mm256_add_epi64(sums,
                                _mm256_sad_epu8(_mm256_abs_epi8(filtered), _mm256_setzero_si256()));
    }
    ROWDECODE_VECTOR_INLINE static uint64_t Total(Sums sums) {
        const __m128i half =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
               static_cast<uint64_t>(_mm_extract_epi64(half, 1));
    }
};

}  // namespace

bool ProcessorRunsAvx2() { return __builtin_cpu_supports("avx2"); }

size_t Avx2Costs(const uint8_t *row, const uint8_t *previous, size_t begin, size_t count,
                 size_t bpp, uint64_t cost[kPngFilterCount]) {
    return VectorCosts<Avx2>(row, previous, begin, count, bpp, cost);
}

size_t Avx2Filter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                  size_t count, size_t bpp, uint8_t *to) {
    return VectorFilter<Avx2>(type, row, previous, begin, count, bpp, to);
}

}  // namespace rowdecode::cli

#endif

// This file is built with auto-vectorisation off (see CMakeLists.txt): the
// scalar kernels are meant to run one pixel at a time.
#include "baselines.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstring>

namespace rowdecode::bench {
namespace {

inline uint8_t PowByte(float v) {
    // v in [0, 1] keeps the product in [0, 255], so the cut is defined.
    return static_cast<uint8_t>(std::pow(static_cast<double>(v), 256.0 / 563.0) * 255.0);
}

}  // namespace

void InterleaveScalar(const uint8_t *r, const uint8_t *g, const uint8_t *b, Rgba32 *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // One 32-bit store per pixel (r, g, b, a at increasing addresses).
        const uint32_t word = r[i] | g[i] << 8 | b[i] << 16 | 0xFF000000u;
        std::memcpy(&out[i], &word, sizeof word);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void InterleaveAvx2(const uint8_t *r, const uint8_t *g,
                                                    const uint8_t *b, Rgba32 *out, size_t n) {
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r + i));
        const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        // The unpacks work within 128-bit lanes: rg and ba pairs of pixels
        // 0-7 | 16-23 (Lo) and 8-15 | 24-31 (Hi) ...
        const __m256i rgLo = _mm256_unpacklo_epi8(vr, vg);
        const __m256i rgHi = _mm256_unpackhi_epi8(vr, vg);
        const __m256i baLo = _mm256_unpacklo_epi8(vb, alpha);
        const __m256i baHi = _mm256_unpackhi_epi8(vb, alpha);
        // ... then whole pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27 and
        // 12-15 | 28-31, whose lanes are put back in order on the store.
        const __m256i p0 = _mm256_unpacklo_epi16(rgLo, baLo);
        const __m256i p1 = _mm256_unpackhi_epi16(rgLo, baLo);
        const __m256i p2 = _mm256_unpacklo_epi16(rgHi, baHi);
        const __m256i p3 = _mm256_unpackhi_epi16(rgHi, baHi);
        __m256i *dst = reinterpret_cast<__m256i *>(out + i);
        _mm256_storeu_si256(dst + 0, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(dst + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    InterleaveScalar(r + i, g + i, b + i, out + i, n - i);
}

bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#else
bool HasAvx2() { return false; }
#endif

void PowConvertRgb(const float *r, const float *g, const float *b, Rgba32 *out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = Rgba32{PowByte(r[i]), PowByte(g[i]), PowByte(b[i]), 255};
}

void PowConvertGrey(const float *v, Rgba32 *out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = PowByte(v[i]);
        out[i] = Rgba32{byte, byte, byte, 255};
    }
}

}  // namespace rowdecode::bench

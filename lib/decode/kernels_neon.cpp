// The NEON kernels, for AArch64, where NEON is part of every processor, each
// a block of pixels in the one frame of every SIMD kernel
// (decode/simd_row.h). The byte modes (Rgb and Grey, Cmyk, Bitmap) take 8 or
// 16 pixels a block; Indexed, Lab and the float modes are table lookups,
// which NEON cannot gather, and keep the portable kernels.
#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstdint>

#include "decode/kernels.h"
#include "decode/simd_row.h"

namespace rowdecode {
namespace {

// 16 pixels r[j], g[j], b[j], a at out: vst4 lays the four vectors out byte
// by byte, r, g, b, a at increasing addresses, as an Rgba32 is.
inline void StorePixels16(Rgba32 *out, uint8x16_t r, uint8x16_t g, uint8x16_t b, uint8x16_t a) {
    vst4q_u8(reinterpret_cast<uint8_t *>(out), uint8x16x4_t{{r, g, b, a}});
}

// The row alpha in every byte lane: the fourth byte of each pixel.
inline uint8x16_t AlphaBytes(RowSpan span) {
    return vdupq_n_u8(static_cast<uint8_t>(span.alpha >> 24));
}

struct InterleaveNeon {
    static constexpr uint32_t kBlock = 16;
    const uint8_t *r, *g, *b;
    Rgba32 *out;
    uint8x16_t alpha;

    InterleaveNeon(const uint8_t *r, const uint8_t *g, const uint8_t *b, int32_t, RowSpan span)
        : r(r), g(g), b(b), out(span.out), alpha(AlphaBytes(span)) {}
    void Block(uint32_t j) const {
        StorePixels16(out + j, vld1q_u8(r + j), vld1q_u8(g + j), vld1q_u8(b + j), alpha);
    }
};

// Eight lanes of CmykChannel on 16-bit x and k: k - (255 - x) * k / 255. The
// product t is at most 65,025, and t / 255 is (t + 1 + (t >> 8)) >> 8 for
// every such t, without overflow in 16 bits.
inline uint16x8_t CmykChannel8(uint16x8_t x, uint16x8_t k) {
    const uint16x8_t t = vmulq_u16(vsubq_u16(vdupq_n_u16(255), x), k);
    const uint16x8_t q = vshrq_n_u16(vaddq_u16(vaddq_u16(t, vdupq_n_u16(1)), vshrq_n_u16(t, 8)), 8);
    return vsubq_u16(k, q);
}

// 16 bytes of CmykChannel.
inline uint8x16_t CmykChannel16(uint8x16_t x, uint8x16_t k) {
    const uint16x8_t low = CmykChannel8(vmovl_u8(vget_low_u8(x)), vmovl_u8(vget_low_u8(k)));
    const uint16x8_t high = CmykChannel8(vmovl_high_u8(x), vmovl_high_u8(k));
    return vcombine_u8(vmovn_u16(low), vmovn_u16(high));
}

struct CmykNeon {
    static constexpr uint32_t kBlock = 16;
    const uint8_t *c, *m, *y, *k;
    Rgba32 *out;
    uint8x16_t alpha;

    CmykNeon(const uint8_t *c, const uint8_t *m, const uint8_t *y, const uint8_t *k, int32_t,
             RowSpan span)
        : c(c), m(m), y(y), k(k), out(span.out), alpha(AlphaBytes(span)) {}
    void Block(uint32_t j) const {
        const uint8x16_t black = vld1q_u8(k + j);
        StorePixels16(out + j, CmykChannel16(vld1q_u8(c + j), black),
                      CmykChannel16(vld1q_u8(m + j), black), CmykChannel16(vld1q_u8(y + j), black),
                      alpha);
    }
};

// Eight pixels, one byte of bits: a clear bit is white.
struct BitmapNeon {
    static constexpr uint32_t kBlock = 8;
    static constexpr uint32_t kMasksLow[4] = {0x80, 0x40, 0x20, 0x10};
    static constexpr uint32_t kMasksHigh[4] = {0x08, 0x04, 0x02, 0x01};
    const uint8_t *next;  // the byte of the next block's first bit
    unsigned shift;       // that bit's place in it, the same in every block
    Rgba32 *out;
    uint32x4_t masksLow, masksHigh, white, alpha;

    BitmapNeon(BitPlane plane, int32_t, RowSpan span)
        : next(plane.bytes + (plane.first >> 3)),
          shift(plane.first & 7),
          out(span.out),
          masksLow(vld1q_u32(kMasksLow)),
          masksHigh(vld1q_u32(kMasksHigh)),
          white(vdupq_n_u32(0xFFFFFF)),
          alpha(vdupq_n_u32(span.alpha)) {}
    void Block(uint32_t j) {
        const uint32x4_t bits = vdupq_n_u32(NextEightBits(next++, shift));
        // vtst gives all ones where a bit is set: black, so white is kept
        // where it gives zero.
        const uint32x4_t low = vorrq_u32(vbicq_u32(white, vtstq_u32(bits, masksLow)), alpha);
        const uint32x4_t high = vorrq_u32(vbicq_u32(white, vtstq_u32(bits, masksHigh)), alpha);
        vst1q_u32(reinterpret_cast<uint32_t *>(out + j), low);
        vst1q_u32(reinterpret_cast<uint32_t *>(out + j + 4), high);
    }
};

ROWDECODE_SIMD_ROW(NeonRow, );

}  // namespace

constinit const RowKernels kNeonKernels = {
    NeonRow<InterleaveNeon, InterleaveRow>::Run,
    NeonRow<CmykNeon, CmykRow>::Run,
    NeonRow<BitmapNeon, BitmapRow>::Run,
    IndexedRow,
    LabRow,
    RgbFloatRow,
    GreyFloatRow,
};

}  // namespace rowdecode

#endif  // __aarch64__

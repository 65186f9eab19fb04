/*
 * Describes the pixel modes in one constant table and derives from it the names, sample sizes and
 * plane lengths that the rest of the command works with. PlaneBytes also enforces the job's index
 * limit, using DescribeImage to word the failure. Two helpers at the end rework sample bytes: one
 * inverts them in place, the other closes the padding between rows of bits.
 */
#include "bands/planar_image.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

#include "errors.h"

namespace rowdecode::cli {
namespace {

// Flags that a row leaves out are false. The table has static storage, so pointers and spans into
// it stay valid for the whole run.
constexpr ModeInfo kModes[] = {
    {.name = "rgbfloat", .mode = PixelMode::RgbFloat, .planes = 3, .samples = SampleKind::Floats},
    {.name = "greyfloat",
     .mode = PixelMode::GreyFloat,
     .planes = 1,
     .samples = SampleKind::Floats,
     .onlyGreys = true},
    {.name = "rgb",
     .mode = PixelMode::Rgb,
     .planes = 3,
     .samples = SampleKind::Bytes,
     .twoByteSamples = true},
    {.name = "cmyk",
     .mode = PixelMode::Cmyk,
     .planes = 4,
     .samples = SampleKind::Bytes,
     .twoByteSamples = true},
    {.name = "bitmap",
     .mode = PixelMode::Bitmap,
     .planes = 1,
     .samples = SampleKind::Bits,
     .onlyGreys = true},
    {.name = "grey",
     .mode = PixelMode::Grey,
     .planes = 1,
     .samples = SampleKind::Bytes,
     .twoByteSamples = true,
     .onlyGreys = true},
    // A palette index is one byte: the high byte of a 16-bit index would be
    // no index at all.
    {.name = "indexed",
     .mode = PixelMode::Indexed,
     .planes = 1,
     .samples = SampleKind::Bytes,
     .palette = true},
    {.name = "lab",
     .mode = PixelMode::Lab,
     .planes = 3,
     .samples = SampleKind::Bytes,
     .twoByteSamples = true},
};

// The table is indexed by PixelMode value.
static_assert([] {
    // Evaluated at compile time: a row out of place, or a table of another length than
    // ROWDECODE_PIXEL_MODE_COUNT, stops the build.
    for (size_t i = 0; i < std::size(kModes); ++i)
        if (static_cast<size_t>(kModes[i].mode) != i) return false;
    return std::size(kModes) == ROWDECODE_PIXEL_MODE_COUNT;
}());

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, which a plain char may
        // hold, hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::span<const ModeInfo> AllModes() { return kModes; }

const ModeInfo *FindMode(std::string_view name) {
    for (const ModeInfo &mode : kModes)
        if (EqualIgnoringCase(mode.name, name)) return &mode;
    return nullptr;
}

std::string ModeNames() {
    std::string names;
    for (const ModeInfo &mode : kModes) {
        if (!names.empty()) names += ", ";
        names += mode.name;
    }
    return names;
}

// Bits count as 1 here, so that PlaneBytes gets a number of bits from the same product that gives
// bytes for the other kinds.
int32_t DefaultSampleBytes(const ModeInfo &mode) {
    return mode.samples == SampleKind::Floats ? 4 : 1;
}

bool AcceptsSampleBytes(const ModeInfo &mode, int32_t sampleBytes) {
    // Grey thus takes 1 or 2, indexed only 1, and the float modes only 4.
    return sampleBytes == DefaultSampleBytes(mode) || (mode.twoByteSamples && sampleBytes == 2);
}

std::string DescribeImage(const PlanarLayout &layout) {
    std::string text = "the " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                       " " + std::string(layout.mode->name) + " image";
    // The other kinds have a single sample size, which the mode's name already implies.
    if (layout.mode->samples == SampleKind::Bytes)
        text += " with " + std::to_string(layout.sampleBytes) + "-byte samples";
    return text;
}

int64_t PlaneBytes(const PlanarLayout &layout) {
    // The job addresses samples (bits for Bitmap) by 32-bit positions, and a
    // plane's length is a 32-bit count.
    const bool bits = layout.mode->samples == SampleKind::Bits;
    // Widening the first factor makes the whole product 64-bit; in 32 bits a large image could
    // overflow before the check.
    const int64_t positions = int64_t{layout.sampleBytes} * layout.width * layout.height;
    if (positions > std::numeric_limits<int32_t>::max())
        throw Failure(DescribeImage(layout) + " needs " + std::to_string(positions) +
                      (bits ? " bits" : " bytes") +
                      " per plane, beyond the job's 32-bit indices (at most 2147483647)");
    // Only the end of the plane is rounded up, not each row: a 10x3 bitmap has 30 bits and takes 4
    // bytes.
    return bits ? (positions + 7) / 8 : positions;
}

void InvertBytes(std::vector<uint8_t> &bytes) {
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(255 - b);
}

// `padded` must hold height rows of rowBytes each, and packedBytes must cover width * height bits,
// as neither is checked here. At width 10, pixel (1, 1) is read from byte 2 with mask 0x40 and
// becomes bit 11, which is byte 1 with mask 0x10.
std::vector<uint8_t> RepackPaddedBits(const std::vector<uint8_t> &padded, int32_t width,
                                      int32_t height, size_t packedBytes) {
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> packed(packedBytes);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y)
        for (size_t x = 0; x < static_cast<size_t>(width); ++x)
            if (padded[y * rowBytes + x / 8] & (0x80u >> (x % 8))) {
                const size_t p = y * static_cast<size_t>(width) + x;
                // The plane starts out zeroed, so only set bits need writing; the OR keeps
                // neighbours already placed in the same byte, which may belong to the row before.
                packed[p / 8] |= static_cast<uint8_t>(0x80u >> (p % 8));
            }
    return packed;
}

}  // namespace rowdecode::cli

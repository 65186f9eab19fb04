// Planar source images in memory: the eight pixel modes as the command knows
// them, and the planes, sample size and colour table of one image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rowdecode.h>

namespace rowdecode::cli {

// How a mode's planes hold their samples.
enum class SampleKind {
    Bytes,   // one byte per sample, or two (little-endian, high byte decoded)
    Floats,  // little-endian float32, 4 bytes per sample
    Bits,    // 1 bit per pixel, most significant bit first
};

struct ModeInfo {
    std::string_view name;  // lower-case, as written on the command line
    PixelMode mode;
    int planes;  // plane files it reads
    SampleKind samples;
    bool twoByteSamples = false;  // accepts --sample-bytes 2
    bool palette = false;         // reads a colour table
    bool onlyGreys = false;       // every pixel it gives is grey: r = g = b
};

// The eight modes in PixelMode order.
std::span<const ModeInfo> AllModes();
// The mode of a name, ignoring case; nullptr when there is none.
const ModeInfo *FindMode(std::string_view name);
// "rgbfloat, greyfloat, ...", for messages.
std::string ModeNames();

// The sample size a mode takes when none is given: 4 for the float modes,
// 1 for the others.
int32_t DefaultSampleBytes(const ModeInfo &mode);
bool AcceptsSampleBytes(const ModeInfo &mode, int32_t sampleBytes);

inline constexpr size_t kPaletteBytes = 768;  // 256 red, then 256 green, then 256 blue

// How the planes of an image hold it: its mode, its size, and the bytes of
// a sample (1 or 2 for the byte modes, 4 for floats, 1 for bits).
struct PlanarLayout {
    const ModeInfo *mode = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleBytes = 1;
};

// "the 640x480 rgb image with 2-byte samples", for messages.
std::string DescribeImage(const PlanarLayout &layout);

// The bytes each plane of the layout holds, computed in 64 bits. Throws
// Failure when the job's source positions would not fit its 32-bit indices.
int64_t PlaneBytes(const PlanarLayout &layout);

// A run of `count` pixels of row `row` of an image from column x on.
struct PixelRun {
    int32_t row;
    int32_t x;
    int32_t count;
};

// One planar image, ready for a job: mode->planes planes of exactly
// PlaneBytes() bytes each, and for Indexed a palette of kPaletteBytes.
// Bitmap planes run bit-continuous from row to row.
struct PlanarImage : PlanarLayout {
    std::vector<uint8_t> planes[4];
    std::vector<uint8_t> palette;
    // The image's own alpha, one byte per pixel, or nothing; laid over the
    // decoded pixels, which the job gives the canvas's alpha. Associated
    // alpha is the factor that the file's colour already carries.
    std::vector<uint8_t> alpha;
    bool alphaAssociated = false;
    // Pixels whose samples the source lacks (a block cut short by the end of
    // its file), made black after the job; their alpha stays as decoded.
    std::vector<PixelRun> missing;
};

// A colour sample of 0..max that carries associated alpha `alpha` (of
// 0..max too), with the alpha divided out: colour * max / alpha to the
// nearest, at most max; 0 where alpha is 0.
constexpr uint32_t Unassociated(uint32_t colour, uint32_t alpha, uint32_t max) {
    if (alpha == 0) return 0;
    const uint32_t v = (colour * max + alpha / 2) / alpha;
    return v < max ? v : max;
}

// Every byte b becomes 255 - b: ink coverage into its complement, grey or
// bits of the opposite sense into the ones the job decodes. On little-endian
// 16-bit samples it turns v into 65535 - v.
void InvertBytes(std::vector<uint8_t> &bytes);

// Rows of 1-bit pixels padded to whole bytes ((width + 7) / 8 bytes per row),
// made bit-continuous: pixel (x, y) moves to bit y * width + x, most
// significant bit first, of a plane of packedBytes bytes. Padding bits are
// dropped.
std::vector<uint8_t> RepackPaddedBits(const std::vector<uint8_t> &padded, int32_t width,
                                      int32_t height, size_t packedBytes);

}  // namespace rowdecode::cli

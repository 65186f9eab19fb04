// The eight pixel modes in the order of their values, each with the name the
// tests and benchmarks print for it and the name the command takes and writes.
#pragma once

#include <rowdecode.h>

#include <cstddef>
#include <iterator>

namespace rowdecode::testing {

struct NamedMode {
    PixelMode mode;
    const char *name;     // "RgbFloat"
    const char *command;  // "rgbfloat": --mode, the demo's files and table
};

inline constexpr NamedMode kNamedModes[] = {
    {PixelMode::RgbFloat, "RgbFloat", "rgbfloat"},
    {PixelMode::GreyFloat, "GreyFloat", "greyfloat"},
    {PixelMode::Rgb, "Rgb", "rgb"},
    {PixelMode::Cmyk, "Cmyk", "cmyk"},
    {PixelMode::Bitmap, "Bitmap", "bitmap"},
    {PixelMode::Grey, "Grey", "grey"},
    {PixelMode::Indexed, "Indexed", "indexed"},
    {PixelMode::Lab, "Lab", "lab"},
};
static_assert(
    [] {
        for (size_t i = 0; i < std::size(kNamedModes); ++i)
            if (static_cast<size_t>(kNamedModes[i].mode) != i) return false;
        return std::size(kNamedModes) == ROWDECODE_PIXEL_MODE_COUNT;
    }(),
    "a row per pixel mode, in the order of their values");

constexpr const NamedMode &NamedModeOf(PixelMode mode) {
    return kNamedModes[static_cast<int>(mode)];
}

}  // namespace rowdecode::testing

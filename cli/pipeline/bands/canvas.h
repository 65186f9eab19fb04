// The surface that the job decodes into, and the rows of an image that one
// job decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <rowdecode.h>

namespace rowdecode::cli {

// A surface of pixels, row after row, `width` pixels per row.
struct Canvas {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgba32> pixels;
};

// A canvas whose every pixel is `fill`. The library writes every pixel of a
// row with the alpha its first pixel held, so the fill's alpha becomes the
// alpha of the decoded image.
inline Canvas MakeCanvas(int32_t width, int32_t height, Rgba32 fill) {
    return {width, height,
            std::vector<Rgba32>(static_cast<size_t>(width) * static_cast<size_t>(height), fill)};
}

// The rows first .. first + count - 1 of an image.
struct RowRange {
    int32_t first;
    int32_t count;
};

}  // namespace rowdecode::cli

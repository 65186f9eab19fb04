/*
 * Writes an RGBA buffer to an open stdio stream through libpng's simplified API. WritePng runs the
 * size check itself, before it touches the stream, and turns libpng's error text into a Failure.
 */
#include "png_writer.h"

#include <png.h>

#include <limits>

#include "errors.h"

namespace rowdecode::cli {

void CheckPngSize(int32_t width, int32_t height) {
    if (width > kMaxPngSide || height > kMaxPngSide)
        throw Failure("the " + std::to_string(width) + "x" + std::to_string(height) +
                      " canvas is too large for PNG output: at most " +
                      std::to_string(kMaxPngSide) + " pixels wide and high");
}

void WritePng(FILE *stream, const Rgba32 *pixels, int32_t width, int32_t height, int32_t stride,
              const std::string &name) {
    CheckPngSize(width, height);
    // libpng needs a zeroed struct, its opaque pointer null, before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;  // r, g, b, a at increasing addresses, as Rgba32
    image.flags = PNG_IMAGE_FLAG_FAST;  // faster filtering and compression, a little larger files
    // Computed in 64 bits: a stride of 600000000 pixels makes 2400000000 components, past the
    // 32-bit limit tested below.
    const int64_t componentStride = int64_t{stride} * 4;  // libpng counts components
    if (componentStride > std::numeric_limits<png_int_32>::max())
        throw Failure("cannot write PNG '" + name + "': rows too far apart");
    const bool written = png_image_write_to_stdio(&image, stream, 0, pixels,
                                                  static_cast<png_int_32>(componentStride),
                                                  nullptr) != 0;
    // The text is copied and libpng's state freed before the throw, so a failed write releases it
    // too.
    const std::string message = image.message;
    png_image_free(&image);
    if (!written) throw Failure("cannot write PNG '" + name + "': " + message);
}

}  // namespace rowdecode::cli

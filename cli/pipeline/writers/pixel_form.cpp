/*
 * Packs RGBA pixels into the bytes that a writer stores, dropping the channels its form leaves
 * out. PackRows runs PackRow over a band and turns the first row that would lose information into
 * a Failure worded by MisfitFailure.
 */
#include "writers/pixel_form.h"

#include <cstring>

#include "errors.h"

namespace rowdecode::cli {

bool PackRow(const Rgba32 *pixels, int32_t width, PixelForm form, uint8_t *to) {
    // Collects differing bits over the row without leaving early: an alpha of 254 gives 254 ^ 255
    // = 1, and the row is refused at the end. RGBA drops nothing, so it stays 0.
    unsigned misfit = 0;
    if (!form.grey && form.alpha) {
        std::memcpy(to, pixels, static_cast<size_t>(width) * 4);
    } else if (!form.grey) {
        for (int32_t x = 0; x < width; ++x, to += 3) {
            const Rgba32 p = pixels[x];
            to[0] = p.r, to[1] = p.g, to[2] = p.b;
            misfit |= p.a ^ 255u;
        }
    } else if (form.alpha) {
        for (int32_t x = 0; x < width; ++x, to += 2) {
            const Rgba32 p = pixels[x];
            to[0] = p.r, to[1] = p.a;
            misfit |= (p.r ^ p.g) | (p.r ^ p.b);
        }
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const Rgba32 p = pixels[x];
            to[x] = p.r;
            misfit |= (p.r ^ p.g) | (p.r ^ p.b) | (p.a ^ 255u);
        }
    }
    return misfit == 0;
}

void PackRows(const Rgba32 *rows, int32_t count, int32_t stride, int32_t width, PixelForm form,
              uint8_t *to, const std::string &name) {
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(form.channels());
    // Source rows step by stride in pixels, packed rows by rowBytes with no gap.
    for (size_t r = 0; r < static_cast<size_t>(count); ++r)
        if (!PackRow(rows + r * static_cast<size_t>(stride), width, form, to + r * rowBytes))
            throw Failure(MisfitFailure(name, form));
}

std::string MisfitFailure(const std::string &name, PixelForm form) {
    const char *const promise = !form.grey ? "opaque" : form.alpha ? "grey" : "grey and opaque";
    return "cannot write '" + name + "': the job gave pixels that are not " + promise +
           " where its mode and alpha promise them";
}

}  // namespace rowdecode::cli

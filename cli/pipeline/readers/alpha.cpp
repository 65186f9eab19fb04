/*
 * Makes stored alpha samples into one byte per pixel, and divides associated alpha out of colour
 * planes in place. The division takes alpha in the same sample form as the colour, not the bytes
 * made for the output.
 */
#include "readers/alpha.h"

#include <algorithm>
#include <cmath>

#include "bands/planar_image.h"
#include "readers/samples.h"

namespace rowdecode::cli {
namespace {

uint8_t FloatAlpha(double v) {
    if (!(v > 0)) return 0;  // NaN too
    // Values from 1 up, infinity included, never reach lround. 0.5 gives 127.5, which rounds to
    // 128.
    return v >= 1 ? 255 : static_cast<uint8_t>(std::lround(v * 255));
}

}  // namespace

std::vector<uint8_t> AlphaBytes(const std::vector<uint8_t> &samples, AlphaSamples form,
                                size_t rows) {
    // Ten 1-bit samples take (10 + 7) / 8 = 2 bytes; the samples must hold this many for each row.
    const size_t rowBytes = (form.width * form.bits + 7) / 8;
    std::vector<uint8_t> alpha(form.width * rows);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t *row = samples.data() + y * rowBytes;
        uint8_t *to = alpha.data() + y * form.width;
        for (size_t x = 0; x < form.width; ++x)
            to[x] = form.floats
                        ? FloatAlpha(FloatSampleAt(row, x, form.bits))
                        : static_cast<uint8_t>(
                              Widen16(WholeAt(row, x, {form.bits, form.isSigned, form.width}),
                                      {form.bits, form.isSigned, form.width}) >>
                              8);
    }
    return alpha;
}

void UnassociateWhole(std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha,
                      int32_t sampleBytes) {
    if (sampleBytes == 1) {
        for (size_t i = 0; i < colour.size(); ++i)
            colour[i] = static_cast<uint8_t>(Unassociated(colour[i], alpha[i], 255));
        return;
    }
    for (size_t i = 0; i + 1 < colour.size(); i += 2) {
        // The low byte comes first: 0x34, 0x12 is 0x1234.
        const uint32_t v = Unassociated(colour[i] | uint32_t{colour[i + 1]} << 8,
                                        alpha[i] | uint32_t{alpha[i + 1]} << 8, 65535);
        colour[i] = static_cast<uint8_t>(v), colour[i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void UnassociateFloats(std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha) {
    for (size_t i = 0; i + 3 < colour.size(); i += 4) {
        const float a = FloatAt(&alpha[i]);
        // Nothing is cut at 1: colour 0.6 with alpha 0.5 gives 1.2. A NaN alpha fails the
        // comparison and gives 0.
        PutFloat(&colour[i], a > 0 ? FloatAt(&colour[i]) / a : 0.0f);
    }
}

}  // namespace rowdecode::cli

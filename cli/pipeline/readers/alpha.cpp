#include "readers/alpha.h"

#include <algorithm>
#include <cmath>

#include "readers/samples.h"

namespace rowdecode::cli {
namespace {

uint8_t FloatAlpha(double v) {
    if (!(v > 0)) return 0;  // NaN too
    return v >= 1 ? 255 : static_cast<uint8_t>(std::lround(v * 255));
}

// c * max / a to the nearest, at most max; 0 where a is 0.
uint32_t Divide(uint32_t colour, uint32_t alpha, uint32_t max) {
    if (alpha == 0) return 0;
    return std::min(max, (colour * max + alpha / 2) / alpha);
}

}  // namespace

std::vector<uint8_t> AlphaBytes(const std::vector<uint8_t> &samples, AlphaSamples form,
                                size_t rows) {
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
            colour[i] = static_cast<uint8_t>(Divide(colour[i], alpha[i], 255));
        return;
    }
    for (size_t i = 0; i + 1 < colour.size(); i += 2) {
        const uint32_t v = Divide(colour[i] | uint32_t{colour[i + 1]} << 8,
                                  alpha[i] | uint32_t{alpha[i + 1]} << 8, 65535);
        colour[i] = static_cast<uint8_t>(v), colour[i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void UnassociateFloats(std::vector<uint8_t> &colour, const std::vector<uint8_t> &alpha) {
    for (size_t i = 0; i + 3 < colour.size(); i += 4) {
        const float a = FloatAt(&alpha[i]);
        PutFloat(&colour[i], a > 0 ? FloatAt(&colour[i]) / a : 0.0f);
    }
}

void LayAlpha(const PlanarImage &image, RowRange rows, Canvas &canvas, int32_t x, int32_t y) {
    const auto width = static_cast<size_t>(image.width);
    for (size_t r = 0; r < static_cast<size_t>(rows.count); ++r) {
        const uint8_t *alpha = &image.alpha[(static_cast<size_t>(rows.first) + r) * width];
        Rgba32 *pixel =
            &canvas.pixels[(static_cast<size_t>(y) + r) * static_cast<size_t>(canvas.width) +
                           static_cast<size_t>(x)];
        for (size_t c = 0; c < width; ++c, ++pixel) {
            if (image.alphaAssociated) {
                pixel->r = static_cast<uint8_t>(Divide(pixel->r, alpha[c], 255));
                pixel->g = static_cast<uint8_t>(Divide(pixel->g, alpha[c], 255));
                pixel->b = static_cast<uint8_t>(Divide(pixel->b, alpha[c], 255));
            }
            pixel->a = alpha[c];
        }
    }
}

}  // namespace rowdecode::cli

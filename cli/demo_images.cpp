#include "demo_images.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

namespace rowdecode::cli {
namespace {

constexpr int32_t kW = kDemoWidth;
constexpr int32_t kH = kDemoHeight;
constexpr double kPi = std::numbers::pi;

double U(int32_t x) { return x / double(kW - 1); }
double V(int32_t y) { return y / double(kH - 1); }

uint32_t Byte(double unit) {
    return static_cast<uint32_t>(std::clamp(unit, 0.0, 1.0) * 255.0 + 0.5);
}

// A plane of kW x kH samples of `bytes` bytes each, little-endian; sample(x, y)
// gives the sample's bits.
template <class Sample>
std::vector<uint8_t> Plane(int bytes, Sample sample) {
    std::vector<uint8_t> plane;
    plane.reserve(size_t{kW} * kH * bytes);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t bits = sample(x, y);
            for (int b = 0; b < bytes; ++b) plane.push_back(static_cast<uint8_t>(bits >> (8 * b)));
        }
    return plane;
}

template <class Value>
std::vector<uint8_t> FloatPlane(Value value) {
    return Plane(4, [&](int32_t x, int32_t y) {
        return std::bit_cast<uint32_t>(static_cast<float>(value(x, y)));
    });
}

PlanarImage Image(PixelMode mode, int32_t sampleBytes) {
    PlanarImage image;
    image.mode = &AllModes()[static_cast<size_t>(mode)];
    image.width = kW;
    image.height = kH;
    image.sampleBytes = sampleBytes;
    return image;
}

// Red rises to the right, green downward and blue to the left, each to 1.5,
// so that a third of every ramp lies past 1.0; a sun of up to 3.0 burns out
// the middle.
PlanarImage RgbFloatImage() {
    PlanarImage image = Image(PixelMode::RgbFloat, 4);
    const auto sun = [](int32_t x, int32_t y) {
        const double dx = (x - kW * 0.5) / (kH * 0.16), dy = (y - kH * 0.5) / (kH * 0.16);
        return 3.0 * std::exp(-(dx * dx + dy * dy));
    };
    image.planes[0] = FloatPlane([&](int32_t x, int32_t y) { return 1.5 * U(x) + sun(x, y); });
    image.planes[1] = FloatPlane([&](int32_t x, int32_t y) { return 1.5 * V(y) + sun(x, y); });
    image.planes[2] =
        FloatPlane([&](int32_t x, int32_t y) { return 1.5 * (1 - U(x)) + 0.4 * sun(x, y); });
    return image;
}

// Top half: a smooth ramp from 0 to 2.0. Bottom half: sixteen steps of 0.1
// from 0 to 1.5; the steps from 1.0 on are all white.
PlanarImage GreyFloatImage() {
    PlanarImage image = Image(PixelMode::GreyFloat, 4);
    image.planes[0] = FloatPlane([](int32_t x, int32_t y) {
        return y < kH / 2 ? 2.0 * U(x) : 0.1 * std::floor(x * 16.0 / kW);
    });
    return image;
}

// Hue runs once round across; downward the colours go from white to full
// colour at the middle and on to black.
PlanarImage RgbImage() {
    PlanarImage image = Image(PixelMode::Rgb, 1);
    // Full colour of the hue, per channel; the hue offsets of red, green and
    // blue on the six-step wheel are 0, 4 and 2.
    const double offsets[3] = {0.0, 4.0, 2.0};
    for (int c = 0; c < 3; ++c)
        image.planes[c] = Plane(1, [&](int32_t x, int32_t y) {
            const double wheel = std::fmod(6.0 * U(x) + offsets[c], 6.0);
            const double full = std::clamp(std::abs(wheel - 3.0) - 1.0, 0.0, 1.0);
            const double v = V(y);
            return Byte(v < 0.5 ? 1.0 - 2.0 * v * (1.0 - full) : full * 2.0 * (1.0 - v));
        });
    return image;
}

// Top half: four bands, cyan, magenta, yellow and black, each ink ramping
// from none to full across. Bottom half: cyan across, magenta downward and
// yellow upward. The planes hold 255 - ink.
PlanarImage CmykImage() {
    PlanarImage image = Image(PixelMode::Cmyk, 1);
    const auto ink = [](int plane, int32_t x, int32_t y) {
        if (y < kH / 2) return plane == y * 8 / kH ? U(x) : 0.0;
        const double v = (y - kH / 2) / double(kH - kH / 2 - 1);
        const double field[4] = {U(x), v, 1.0 - v, 0.0};
        return field[plane];
    };
    for (int p = 0; p < 4; ++p)
        image.planes[p] = Plane(1, [&](int32_t x, int32_t y) { return 255 - Byte(ink(p, x, y)); });
    return image;
}

// A zone plate: rings of cos(k r^2) around the middle, black where it is
// negative, narrowing outward to one ring per two pixels in the corners.
PlanarImage BitmapImage() {
    PlanarImage image = Image(PixelMode::Bitmap, 1);
    const double corner = std::hypot(kW * 0.5, kH * 0.5);
    const double k = kPi / (2.0 * corner);
    image.planes[0].assign((size_t{kW} * kH + 7) / 8, 0);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const double dx = x + 0.5 - kW * 0.5, dy = y + 0.5 - kH * 0.5;
            if (std::cos(k * (dx * dx + dy * dy)) < 0) {
                const size_t bit = size_t(y) * kW + x;
                image.planes[0][bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
            }
        }
    return image;
}

// A sphere lit from the upper left, with a highlight, on a ramp from black
// to white; 16-bit little-endian samples, of which the high byte is decoded.
PlanarImage GreyImage() {
    PlanarImage image = Image(PixelMode::Grey, 2);
    image.planes[0] = Plane(2, [](int32_t x, int32_t y) {
        const double radius = kH * 0.4;
        const double nx = (x - kW * 0.5) / radius, ny = (y - kH * 0.5) / radius;
        const double rr = nx * nx + ny * ny;
        double level = U(x);
        if (rr < 1.0) {
            const double nz = std::sqrt(1.0 - rr);
            const double lx = -0.45, ly = -0.55, lz = 0.70;  // unit vector to the light
            const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
            const double reflected = 2.0 * diffuse * nz - lz;  // z of the reflected light
            level =
                std::min(1.0, 0.08 + 0.8 * diffuse + 0.5 * std::pow(std::max(0.0, reflected), 40));
        }
        return static_cast<uint32_t>(level * 65535.0 + 0.5);
    });
    return image;
}

// The Mandelbrot set: outside points take the colour of four times their
// escape count, round a palette that runs from deep blue through white and
// orange to near black and back; the set itself is colour 255, black.
PlanarImage IndexedImage() {
    PlanarImage image = Image(PixelMode::Indexed, 1);
    image.planes[0] = Plane(1, [](int32_t x, int32_t y) {
        const std::complex<double> c(-2.2 + 3.3 * U(x), -1.1 + 2.2 * V(y));
        std::complex<double> z = 0;
        for (uint32_t n = 0; n < 1000; ++n) {
            z = z * z + c;
            if (std::norm(z) > 16.0) return n * 4 % 255;
        }
        return 255u;
    });
    struct Stop {
        double at, r, g, b;
    };
    constexpr Stop stops[] = {{0.0, 0, 7, 100},      {0.16, 32, 107, 203}, {0.42, 237, 255, 255},
                              {0.6425, 255, 170, 0}, {0.8575, 0, 2, 0},    {1.0, 0, 7, 100}};
    image.palette.resize(kPaletteBytes);  // colour 255 stays 0, 0, 0
    for (int k = 0; k < 255; ++k) {
        const double t = k / 255.0;
        size_t i = 0;
        while (stops[i + 1].at < t) ++i;
        const Stop &a = stops[i], &b = stops[i + 1];
        const double f = (t - a.at) / (b.at - a.at);
        image.palette[k] = static_cast<uint8_t>(a.r + f * (b.r - a.r));
        image.palette[256 + k] = static_cast<uint8_t>(a.g + f * (b.g - a.g));
        image.palette[512 + k] = static_cast<uint8_t>(a.b + f * (b.b - a.b));
    }
    return image;
}

// Three tiles across and two down, at L* 15, 30, 45, 60, 75 and 90; in each
// a* runs from -127 to 127 across and b* from -127 to 127 upward.
PlanarImage LabImage() {
    PlanarImage image = Image(PixelMode::Lab, 1);
    constexpr int32_t tileW = kW / 3, tileH = kH / 2;
    image.planes[0] = Plane(1, [](int32_t x, int32_t y) {
        const int tile = std::min(y / tileH, 1) * 3 + std::min(x / tileW, 2);
        return static_cast<uint32_t>(std::ceil((15.0 + 15.0 * tile) * 2.55));  // L8 of L*
    });
    image.planes[1] =
        Plane(1, [](int32_t x, int32_t) { return Byte(double(x % tileW) / (tileW - 1)); });
    image.planes[2] =
        Plane(1, [](int32_t, int32_t y) { return 255 - Byte(double(y % tileH) / (tileH - 1)); });
    return image;
}

}  // namespace

std::vector<PlanarImage> DemoImages() {
    std::vector<PlanarImage> images;
    images.push_back(RgbFloatImage());
    images.push_back(GreyFloatImage());
    images.push_back(RgbImage());
    images.push_back(CmykImage());
    images.push_back(BitmapImage());
    images.push_back(GreyImage());
    images.push_back(IndexedImage());
    images.push_back(LabImage());
    return images;
}

}  // namespace rowdecode::cli

// The demo's sample images, one for each pixel mode, built in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "bands/planar_image.h"

namespace rowdecode::cli {

inline constexpr int32_t kDemoWidth = 768;
inline constexpr int32_t kDemoHeight = 512;

// One kDemoWidth x kDemoHeight image per mode, in PixelMode order:
//   rgbfloat   colour gradients that run to 1.5, past 1.0, and a bright sun
//   greyfloat  a ramp from 0 to 2 over a step wedge from 0 to 1.5
//   rgb        every hue across, from white through full colour to black
//   cmyk       ramps of each ink alone, over a field of cyan, magenta, yellow
//   bitmap     a zone plate of rings that narrow outward
//   grey       a lit sphere on a ramp, in 16-bit samples
//   indexed    the Mandelbrot set through a 256-colour palette
//   lab        six lightness tiles, each sweeping a* across and b* up
std::vector<PlanarImage> DemoImages();

}  // namespace rowdecode::cli

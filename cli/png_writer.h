// RGBA pixels written as PNG with libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <rowdecode.h>

namespace rowdecode::cli {

// libpng writes no image wider or taller than this.
inline constexpr int32_t kMaxPngSide = 1000000;

// Throws Failure when a width x height canvas is beyond what PNG output takes.
void CheckPngSize(int32_t width, int32_t height);

// Encodes width x height pixels, whose rows lie `stride` pixels apart, as an
// 8-bit RGBA PNG into `stream`. Throws Failure naming `name`.
void WritePng(FILE *stream, const Rgba32 *pixels, int32_t width, int32_t height, int32_t stride,
              const std::string &name);

}  // namespace rowdecode::cli

// The forms in which the writers store pixels, a byte a channel: grey or
// red, green and blue, each with alpha after it or not. The job gives RGBA;
// a form that leaves a channel out holds only pixels that it implies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <rowdecode.h>

namespace rowdecode::cli {

struct PixelForm {
    bool grey = false;   // one colour channel: every pixel has r = g = b
    bool alpha = false;  // an alpha channel; without one every pixel is opaque

    int channels() const { return (grey ? 1 : 3) + (alpha ? 1 : 0); }
};

// One row of `width` pixels in the form's channels. Gives false when a
// channel that the form leaves out does not hold what the form implies.
bool PackRow(const Rgba32 *pixels, int32_t width, PixelForm form, uint8_t *to);

// `count` rows, `stride` pixels apart, packed one after the other. Throws
// Failure, naming `name`, when a pixel does not fit the form (MisfitFailure).
void PackRows(const Rgba32 *rows, int32_t count, int32_t stride, int32_t width, PixelForm form,
              uint8_t *to, const std::string &name);

// "cannot write 'NAME': the job gave pixels that are not grey where its
// mode and alpha promise them": a library that does not keep the promise
// of its mode.
std::string MisfitFailure(const std::string &name, PixelForm form);

}  // namespace rowdecode::cli

// Lab byte triples and the sRGB bytes they convert to, worked out from the
// conversion's formulas; the library's tests and the command's share them.
#pragma once

#include <cstdint>

namespace rowdecode::testing {

struct LabCase {
    uint8_t l, a, b;  // as stored in plane0, plane1, plane2
    uint8_t red, green, blue;
};

inline constexpr LabCase kLabCases[] = {
    // Black: the linear segment gives exactly 0.
    {.l = 0, .a = 128, .b = 128, .red = 0, .green = 0, .blue = 0},
    // L* 1 and 2, the linear segment of the transfer.
    {.l = 3, .a = 128, .b = 128, .red = 3, .green = 3, .blue = 3},
    {.l = 6, .a = 128, .b = 128, .red = 7, .green = 7, .blue = 7},
    // L* 3, the first grey in its power segment.
    {.l = 8, .a = 128, .b = 128, .red = 10, .green = 10, .blue = 10},
    // L* 7, below the threshold on f cubed.
    {.l = 18, .a = 128, .b = 128, .red = 21, .green = 21, .blue = 21},
    {.l = 19, .a = 128, .b = 128, .red = 21, .green = 21, .blue = 21},
    {.l = 20, .a = 128, .b = 128, .red = 21, .green = 21, .blue = 21},
    // L* 8, above it.
    {.l = 21, .a = 128, .b = 128, .red = 23, .green = 23, .blue = 23},
    {.l = 22, .a = 128, .b = 128, .red = 23, .green = 23, .blue = 23},
    // L* 50; 127 and 128 both mean 0.
    {.l = 128, .a = 128, .b = 128, .red = 119, .green = 119, .blue = 119},
    {.l = 128, .a = 127, .b = 127, .red = 119, .green = 119, .blue = 119},
    // White: red and green reach 256, bounded to 255.
    {.l = 255, .a = 128, .b = 128, .red = 255, .green = 255, .blue = 255},
    {.l = 255, .a = 0, .b = 0, .red = 0, .green = 255, .blue = 255},
    {.l = 255, .a = 255, .b = 255, .red = 255, .green = 70, .blue = 0},
    {.l = 255, .a = 128, .b = 255, .red = 255, .green = 251, .blue = 0},
    // Negative fz, then negative fx, keep their sign.
    {.l = 0, .a = 255, .b = 255, .red = 132, .green = 0, .blue = 0},
    {.l = 0, .a = 0, .b = 0, .red = 0, .green = 64, .blue = 193},
};

}  // namespace rowdecode::testing

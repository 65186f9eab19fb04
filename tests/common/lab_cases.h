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
    {0, 128, 128, 0, 0, 0},      // black: the linear segment gives exactly 0
    {3, 128, 128, 3, 3, 3},      // L* 1, linear segment of the transfer
    {6, 128, 128, 7, 7, 7},      // L* 2, likewise
    {8, 128, 128, 10, 10, 10},   // L* 3, the first grey in its power segment
    {18, 128, 128, 21, 21, 21},  // L* 7, below the threshold on f cubed
    {19, 128, 128, 21, 21, 21},     {20, 128, 128, 21, 21, 21},
    {21, 128, 128, 23, 23, 23},                                      // L* 8, above it
    {22, 128, 128, 23, 23, 23},     {128, 128, 128, 119, 119, 119},  // L* 50
    {128, 127, 127, 119, 119, 119},                                  // 127 and 128 both mean 0
    {255, 128, 128, 255, 255, 255},  // white: red and green reach 256, bounded to 255
    {255, 0, 0, 0, 255, 255},       {255, 255, 255, 255, 70, 0},
    {255, 128, 255, 255, 251, 0},   {0, 255, 255, 132, 0, 0},  // negative fz keeps its sign
    {0, 0, 0, 0, 64, 193},                                     // negative fx keeps its sign
};

}  // namespace rowdecode::testing

// Float samples and the bytes they convert to: 255 * v^(256/563) cut toward
// zero inside 0..1, saturating: 255 from 1 upward, 0 for 0, everything below
// it and NaN. Shared by the library's tests and the command's.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

namespace rowdecode::testing {

struct FloatCase {
    float sample;
    uint8_t byte;
};

inline constexpr FloatCase kFloatCases[] = {
    {0.0f, 0},
    {-0.0f, 0},
    {std::numeric_limits<float>::denorm_min(), 0},
    {1e-6f, 0},
    {1e-5f, 1},
    {0.1f, 89},
    {0.25f, 135},
    {0.5f, 186},
    {0.75f, 223},
    {std::bit_cast<float>(0x3F7FFFFFu), 254},  // the float below 1
    {1.0f, 255},
    {1.008f, 255},
    {1.01f, 255},
    {1.5f, 255},
    {2.0f, 255},
    {4.0f, 255},
    {1e16f, 255},
    {FLT_MAX, 255},
    {std::numeric_limits<float>::infinity(), 255},
    {-std::numeric_limits<float>::denorm_min(), 0},
    {-1e-30f, 0},
    {-0.5f, 0},
    {-1.0f, 0},
    {-FLT_MAX, 0},
    {-std::numeric_limits<float>::infinity(), 0},
    {std::numeric_limits<float>::quiet_NaN(), 0},
    {-std::numeric_limits<float>::quiet_NaN(), 0},
    {std::bit_cast<float>(0x7F800001u), 0},  // signalling NaN
    {std::bit_cast<float>(0xFFFFFFFFu), 0},
};

}  // namespace rowdecode::testing

// The layout of one input of the job fuzzer: a fixed header of 32-bit
// little-endian words (FuzzHeader), then the bytes of plane0, plane1, plane2,
// plane3 and colourTable in that order, each exactly as many as that view's
// length. An input too short for all of it reads as zeros past its end.
//
// Only the sizes of the arrays and of the batches are clamped, so that a run
// stays fast; geometry, sampleBytes, pixelMode, the version words and where
// each batch begins reach the library as they are, wrapping values included.
#pragma once

#include <cstdint>

namespace rowdecode::fuzzing {

// The six views of the record, in record order.
inline constexpr int kViewCount = 6;
inline constexpr int kColourTableView = 4;
inline constexpr int kSurfaceView = 5;

// Planes and the colour table hold at most this many bytes.
inline constexpr uint32_t kMaxPlaneBytes = 1024;
// The surface holds at most this many pixels; with no more than 256 every
// pixel can get an alpha of its own.
inline constexpr uint32_t kMaxSurfacePixels = 256;
inline constexpr uint32_t kMaxBatches = 8;
// A batch of more rows is cut to a length modulo kMaxBatchRows + 1.
inline constexpr uint32_t kMaxBatchRows = 64;

// A view's index range: [minIndex, maxIndex], each taken modulo the view's
// length, when bit 0 of restricted is set; else unrestricted (0 and
// length - 1). A view of length 0 is always unrestricted.
struct RangeSpec {
    uint32_t restricted;
    uint32_t minIndex;
    uint32_t maxIndex;
};

struct ViewSpec {
    uint32_t length;  // modulo kMaxPlaneBytes + 1, or kMaxSurfacePixels + 1
    RangeSpec range;
    uint32_t version;       // the handle's version
    uint32_t versionFlips;  // the version word is version XOR versionFlips
    uint32_t safetyId;
};

// One batch handed out by the range service: rows begin to begin + count - 1
// (wrapping). Its patch call sets the range of view patchView modulo 8 (6
// and 7: no view) to patchRange.
struct BatchSpec {
    int32_t begin;
    int32_t count;
    uint32_t patchView;
    RangeSpec patchRange;
};

struct FuzzHeader {
    int32_t originX;
    int32_t originY;
    int32_t rowWidth;
    int32_t surfaceStride;
    int32_t sampleBytes;
    int32_t pixelMode;
    int32_t jobIndex;
    uint32_t hostRefuses;  // bit 0: reads that reach the host, bit 1: writes
    uint32_t batchCount;   // modulo kMaxBatches + 1
    ViewSpec views[kViewCount];
    BatchSpec batches[kMaxBatches];
};
static_assert(sizeof(FuzzHeader) == 4 * (9 + 7 * kViewCount + 6 * kMaxBatches),
              "the header is packed 32-bit words");

}  // namespace rowdecode::fuzzing

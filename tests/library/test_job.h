// A job record with arrays of its own, and the helpers that the library
// tests share to run it through the test host and read what came out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "rowdecode.h"
#include "test_host.h"

bool operator==(const Rgba32 &a, const Rgba32 &b);
void PrintTo(const Rgba32 &pixel, std::ostream *os);

namespace rowdecode::testing {

// One of the six views of a record.
using ViewField = ChannelView RowDecodeJob::*;

constexpr Rgba32 Pixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }

// What every surface element of a new TestJob holds; no mode decodes any
// input into these colour bytes.
constexpr Rgba32 kUntouched = {1, 2, 3, 77};

// What a pixel mode reads for one pixel, in the order it reads it.
struct ModeReads {
    PixelMode mode;
    const char *name;
    std::vector<ViewField> pixelReads;  // one entry per checked read
    bool isFloat;

    // The views read, each once, in the order of their first read.
    std::vector<ViewField> Views() const;
};
void PrintTo(const ModeReads &mode, std::ostream *os);
std::span<const ModeReads> AllModes();  // in the order of their values
const ModeReads &ReadsOf(PixelMode mode);

// A record whose six views each reach an array of this object. Every view
// starts unrestricted over its array, with a handle of its own (its own
// version word and a distinct safetyId) that passes the read and the write
// check inline. The surface starts with one pixel per row element.
class TestJob {
public:
    TestJob(PixelMode mode, int32_t rowWidth, int32_t surfaceLength);
    TestJob(const TestJob &) = delete;
    TestJob &operator=(const TestJob &) = delete;

    RowDecodeJob job = {};
    std::vector<Rgba32> surface;

    // Replaces the array behind a byte view (a plane or the colour table)
    // and makes the view unrestricted over it.
    void SetBytes(ViewField view, std::vector<uint8_t> bytes);
    void SetFloats(ViewField view, const std::vector<float> &values);
    // The same for the surface.
    void SetSurface(std::vector<Rgba32> pixels);
    std::vector<uint8_t> &Bytes(ViewField view);
    ChannelView &View(ViewField view) { return job.*view; }

    // Makes every read and write check of the view reach the host.
    void ForceHostChecks(ViewField view);
    void ForceHostChecksOnAllViews();
    uint32_t &VersionWord(ViewField view);

    // Gives every plane that the mode reads `samples` zero samples (bytes,
    // or floats in the float modes) and the colour table its 768 zero bytes.
    void FillSources(int32_t samples);

    // The name of the view that the handle copy belongs to, or "?" when it
    // is no exact copy of a view's handle.
    std::string ViewName(const AtomicSafetyHandle &copy) const;

private:
    std::array<std::vector<uint8_t>, 5> bytes_;
    std::array<uint32_t, 6> versionWords_ = {};
};

const char *ViewName(ViewField view);

// Runs the rows [begin, end) as one batch.
std::optional<Abort> RunRows(TestHost &host, TestJob &t, int32_t begin, int32_t end);

// The read and write checks that reached the host in the last run, in
// order, as "read plane0", "write surface" and so on.
std::vector<std::string> HostChecks(const TestHost &host, const TestJob &t);

// The aborts that the library and the test host end a job with, the texts
// spelled out as hosts expect them.
Abort LengthAbort();
Abort RestrictedAbort();
Abort AliasingAbort();
Abort ReadRefusal();
Abort WriteRefusal();
void PrintTo(const Abort &abort, std::ostream *os);

}  // namespace rowdecode::testing

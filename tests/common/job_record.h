// The job record as a host lays it out for the library: the geometry and
// mode, then the six views in the order they lie in the record. Shared by
// the tests, the benchmarks and the fuzzer, which each make the views their
// own way.
#pragma once

#include <rowdecode.h>

#include <array>
#include <cstdint>

namespace rowdecode::testing {

// The views of a record by position: plane0 to plane3, the colour table, the
// surface.
inline constexpr int kRecordViews = 6;
using RecordViews = std::array<ChannelView, kRecordViews>;

struct RecordGeometry {
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t rowWidth = 0;
    int32_t surfaceStride = 0;
    int32_t sampleBytes = 0;
    int32_t pixelMode = 0;
};

// The record with this geometry and these views; the fields that are never
// read hold 0.
RowDecodeJob JobRecord(const RecordGeometry &geometry, const RecordViews &views);

// The view at this position of the record (0 to kRecordViews - 1).
ChannelView &RecordView(RowDecodeJob &job, int view);

}  // namespace rowdecode::testing

// The job record as a host lays it out for the library: its views by
// position, each with its name, from the ABI's one list of them; the
// arrays of a job description at those positions; and the record made of a
// geometry and six views. The job system lays out the record of every run
// with it, and the tests, the benchmarks and the fuzzer lay out theirs.
#pragma once

#include <rowdecode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "rowdecode/job_system.h"

namespace rowdecode {

// One view of the record: its name, as messages give it, and its field.
struct RecordView {
    const char *name;
    ChannelView RowDecodeJob::*field;
};

// The views by position: plane0 to plane3, the colour table, the surface.
// A view's position is the safetyId that the job system gives its handle.
inline constexpr RecordView kRecordViews[] = {
#define ROWDECODE_RECORD_VIEW(view) {#view, &RowDecodeJob::view},
    ROWDECODE_RECORD_VIEWS(ROWDECODE_RECORD_VIEW)
#undef ROWDECODE_RECORD_VIEW
};
inline constexpr uint32_t kRecordViewCount = static_cast<uint32_t>(std::size(kRecordViews));

// The positions follow the record, so that the first four are the planes.
static_assert(
    [] {
        constexpr size_t offsets[] = {
#define ROWDECODE_RECORD_OFFSET(view) offsetof(RowDecodeJob, view),
            ROWDECODE_RECORD_VIEWS(ROWDECODE_RECORD_OFFSET)
#undef ROWDECODE_RECORD_OFFSET
        };
        for (size_t i = 0; i < std::size(offsets); ++i)
            if (offsets[i] != offsetof(RowDecodeJob, plane0) + i * sizeof(ChannelView))
                return false;
        return true;
    }(),
    "the views in the order in which they lie in the record");

// The position of a view.
constexpr uint32_t PositionOf(ChannelView RowDecodeJob::*field) {
    uint32_t position = 0;
    while (position < kRecordViewCount && kRecordViews[position].field != field) ++position;
    return position;
}

inline constexpr uint32_t kColourTable = PositionOf(&RowDecodeJob::colourTable);
inline constexpr uint32_t kSurface = PositionOf(&RowDecodeJob::surface);

// The array of job whose view has this position.
inline const HostArray &ArrayOf(const JobDescription &job, uint32_t position) {
    return position < kColourTable   ? job.planes[position]
           : position == kColourTable ? job.colourTable
                                      : job.surface;
}

// The geometry and mode of a record.
struct RecordGeometry {
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t rowWidth = 0;
    int32_t surfaceStride = 0;
    int32_t sampleBytes = 0;
    int32_t pixelMode = 0;
};

// Those of a job description.
inline RecordGeometry GeometryOf(const JobDescription &job) {
    return {.originX = job.originX,
            .originY = job.originY,
            .rowWidth = job.rowWidth,
            .surfaceStride = job.surfaceStride,
            .sampleBytes = job.sampleBytes,
            .pixelMode = job.pixelMode};
}

// The views of a record by position.
using RecordViews = std::array<ChannelView, kRecordViewCount>;

// The record with this geometry and these views; the fields that are never
// read hold 0.
inline RowDecodeJob MakeRecord(const RecordGeometry &geometry, const RecordViews &views) {
    RowDecodeJob job = {};
    job.originX = geometry.originX;
    job.originY = geometry.originY;
    job.rowWidth = geometry.rowWidth;
    job.surfaceStride = geometry.surfaceStride;
    job.sampleBytes = geometry.sampleBytes;
    job.pixelMode = geometry.pixelMode;
    for (uint32_t position = 0; position < kRecordViewCount; ++position)
        job.*kRecordViews[position].field = views[position];
    return job;
}

}  // namespace rowdecode

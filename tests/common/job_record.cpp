/*
 * Builds a job record from plain geometry and an array of views, and reaches a view of a finished
 * record by its position. Both go through one table of member pointers, so a position names the
 * same field in each.
 */
#include "job_record.h"

namespace rowdecode::testing {
namespace {

// Position v here must match position v in RecordViews.
constexpr ChannelView RowDecodeJob::*kViews[kRecordViews] = {
    &RowDecodeJob::plane0, &RowDecodeJob::plane1,      &RowDecodeJob::plane2,
    &RowDecodeJob::plane3, &RowDecodeJob::colourTable, &RowDecodeJob::surface,
};

}  // namespace

RowDecodeJob JobRecord(const RecordGeometry &geometry, const RecordViews &views) {
    RowDecodeJob job = {};
    job.originX = geometry.originX;
    job.originY = geometry.originY;
    job.rowWidth = geometry.rowWidth;
    job.surfaceStride = geometry.surfaceStride;
    job.sampleBytes = geometry.sampleBytes;
    job.pixelMode = geometry.pixelMode;
    for (int v = 0; v < kRecordViews; ++v) job.*kViews[v] = views[static_cast<size_t>(v)];
    return job;
}

ChannelView &RecordView(RowDecodeJob &job, int view) { return job.*kViews[view]; }

}  // namespace rowdecode::testing

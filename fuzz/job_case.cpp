/*
 * Turns the raw bytes of one input into a complete job for the library. The constructor copies the
 * header, fills the planes and the colour table from the bytes that follow, and lists the batches.
 * Record then points a fresh record at that storage, and Patch changes one view's range for a
 * batch. The surface takes only its length from the input; ResetSurface fills it, and all records
 * of one case share it.
 */
#include "job_case.h"

#include <algorithm>
#include <cstring>

#include "job_record.h"
#include "test_host.h"

namespace rowdecode::fuzzing {
namespace {

static_assert(kViewCount == kRecordViewCount, "the input's views are the record's");

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Sets the range of view from the input's range record; it stays inside
// 0 .. length - 1, as a host keeps it.
void SetRange(ChannelView &view, const RangeSpec &spec) {
    const uint32_t length = static_cast<uint32_t>(view.length);
    // The length test keeps the modulo from dividing by zero. The two bounds are reduced
    // separately, so minIndex can end above maxIndex, a range that no index satisfies.
    if ((spec.restricted & 1) && length > 0) {
        view.minIndex = Wrap(spec.minIndex % length);
        view.maxIndex = Wrap(spec.maxIndex % length);
    } else {
        view.minIndex = 0;
        // For length 0 this wraps to -1, which leaves the range empty.
        view.maxIndex = Wrap(length - 1);
    }
}

// The end of a batch: begin + count, wrapping, with a batch of more than
// kMaxBatchRows rows cut short.
int32_t BatchEnd(const BatchSpec &batch) {
    const uint32_t begin = static_cast<uint32_t>(batch.begin);
    uint32_t rows = static_cast<uint32_t>(batch.count);
    // Only a batch that runs forwards is cut: 100 rows from 0 become 100 % 65 = 35. A reversed
    // batch, or one whose end wraps below begin, keeps its count, since it yields no rows.
    if (batch.begin < Wrap(begin + rows)) rows %= kMaxBatchRows + 1;
    return Wrap(begin + rows);
}

}  // namespace

JobCase::JobCase(const uint8_t *data, size_t size) {
    std::memcpy(&header_, data, std::min(size, sizeof header_));
    size_t offset = std::min(size, sizeof header_);
    for (int v = 0; v < kSurfaceView; ++v) {
        const uint32_t length = header_.views[v].length % (kMaxPlaneBytes + 1);
        // make_unique zeroes the array, so the part that a short input does not reach stays 0.
        bytes_[v] = std::make_unique<uint8_t[]>(length);
        const size_t taken = std::min<size_t>(length, size - offset);
        std::memcpy(bytes_[v].get(), data + offset, taken);
        offset += taken;
        lengths_[v] = Wrap(length);
    }
    lengths_[kSurfaceView] = Wrap(header_.views[kSurfaceView].length % (kMaxSurfacePixels + 1));
    surface_ = std::make_unique<Rgba32[]>(static_cast<size_t>(lengths_[kSurfaceView]));
    for (int v = 0; v < kViewCount; ++v)
        versionWords_[v] =
            std::make_unique<uint32_t>(header_.views[v].version ^ header_.views[v].versionFlips);

    for (uint32_t b = 0; b < header_.batchCount % (kMaxBatches + 1); ++b)
        batches.emplace_back(header_.batches[b].begin, BatchEnd(header_.batches[b]));
    grantRead = !(header_.hostRefuses & 1);
    grantWrite = !(header_.hostRefuses & 2);
    jobIndex = header_.jobIndex;
}

RowDecodeJob JobCase::Record() const {
    RecordViews views;
    for (int v = 0; v < kViewCount; ++v) {
        void *data = v == kSurfaceView ? static_cast<void *>(surface_.get()) : bytes_[v].get();
        ChannelView &view = views[static_cast<size_t>(v)];
        view =
            testing::MakeView(data, lengths_[v], versionWords_[v].get(), header_.views[v].version);
        view.safety.safetyId = header_.views[v].safetyId;
        SetRange(view, header_.views[v].range);
    }
    return MakeRecord({.originX = header_.originX,
                       .originY = header_.originY,
                       .rowWidth = header_.rowWidth,
                       .surfaceStride = header_.surfaceStride,
                       .sampleBytes = header_.sampleBytes,
                       .pixelMode = header_.pixelMode},
                      views);
}

void JobCase::Patch(RowDecodeJob &job, size_t batch) const {
    const BatchSpec &spec = header_.batches[batch];
    const uint32_t view = spec.patchView % 8;
    // The new range stays in the record for later batches until another patch replaces it.
    if (view < kViewCount) SetRange(job.*kRecordViews[view].field, spec.patchRange);
}

void JobCase::ResetSurface() {
    for (int32_t e = 0; e < lengths_[kSurfaceView]; ++e) {
        // Element 1 becomes (36, 64, 110, 1).
        const auto n = static_cast<uint32_t>(e);
        surface_[n] = Rgba32{static_cast<uint8_t>(n * 29 + 7), static_cast<uint8_t>(n * 53 + 11),
                             static_cast<uint8_t>(n * 97 + 13), static_cast<uint8_t>(n)};
    }
}

}  // namespace rowdecode::fuzzing

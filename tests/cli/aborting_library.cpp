// Job libraries with the rowdecode ABI that the command must not trust: built
// as they are, the job aborts at once, as the real one does on an index out
// of range; built with ROWDECODE_TEST_PAINTING, the job paints every pixel
// of its rows (1, 2, 3, 200), whatever the mode and the canvas's alpha.
#include <rowdecode.h>

namespace {
BurstAbortFn gAbort = nullptr;
GetWorkStealingRangeFn gRange = nullptr;
}  // namespace

extern "C" {

void BurstInitialize(ServiceResolver resolver) {
    gAbort = reinterpret_cast<BurstAbortFn>(resolver(ROWDECODE_SERVICE_ABORT));
    // The other four services are asked for as the real library asks.
    gRange = reinterpret_cast<GetWorkStealingRangeFn>(
        resolver(ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE));
    resolver(ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES);
    resolver(ROWDECODE_SERVICE_CHECK_READ);
    resolver(ROWDECODE_SERVICE_CHECK_WRITE);
}

void BurstInitializeExternals(ServiceResolver resolver) { BurstInitialize(resolver); }

void BurstInitializeStatics(void) {}

#ifdef ROWDECODE_TEST_PAINTING
void RowDecodeJobEntry(RowDecodeJob *job, void *, void *, void *ranges, int32_t jobIndex) {
    int32_t begin = 0, end = 0;
    while (gRange(ranges, jobIndex, &begin, &end))
        for (int32_t i = begin; i < end; ++i) {
            Rgba32 *row = static_cast<Rgba32 *>(job->surface.data) +
                          (job->originY + i) * job->surfaceStride + job->originX;
            for (int32_t x = 0; x < job->rowWidth; ++x) row[x] = Rgba32{1, 2, 3, 200};
        }
}
#else
void RowDecodeJobEntry(RowDecodeJob *, void *, void *, void *, int32_t) {
    gAbort(ROWDECODE_INDEX_OUT_OF_RANGE, ROWDECODE_MESSAGE_LENGTH);
}
#endif

}  // extern "C"

// The probe job library: see probe.h. Built three times: as it is, with
// PROBE_EXTRA_SERVICE (it also asks the resolver for that name), and with
// PROBE_WITHOUT_STATICS (it lacks the export burst.initialize.statics).
#include <rowdecode.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "live_threads.h"
#include "probe.h"

namespace {

using rowdecode::testing::ProbeBlock;
using rowdecode::testing::ThisThreadId;

BurstAbortFn gAbort;
GetWorkStealingRangeFn gRange;
PatchBufferMinMaxRangesFn gPatch;

void Bind(ServiceResolver resolver) {
    gAbort = reinterpret_cast<BurstAbortFn>(resolver(ROWDECODE_SERVICE_ABORT));
    gRange = reinterpret_cast<GetWorkStealingRangeFn>(
        resolver(ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE));
    gPatch = reinterpret_cast<PatchBufferMinMaxRangesFn>(
        resolver(ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES));
    resolver(ROWDECODE_SERVICE_CHECK_READ);
    resolver(ROWDECODE_SERVICE_CHECK_WRITE);
#ifdef PROBE_EXTRA_SERVICE
    resolver(PROBE_EXTRA_SERVICE);
#endif
}

// Counts an abort as unwound when the host's exception leaves this frame.
struct UnwindWitness {
    ProbeBlock &block;
    ~UnwindWitness() { block.unwound.fetch_add(1); }
};

void WaitUntil(const std::atomic<int32_t> &value, int32_t wanted) {
    while (value.load() != wanted) std::this_thread::yield();
}

// Out of line, so that the export itself has no cleanup: the compiler would
// name the cold part of a function with one after the export's symbol, which
// is quoted and cannot take a suffix.
[[gnu::noinline]] void RunScript(RowDecodeJob *job, void *patchData, void *ranges,
                                 int32_t jobIndex) {
    ProbeBlock &block = *static_cast<ProbeBlock *>(job->surface.data);
    const int32_t workers = job->originX;
    if (jobIndex < rowdecode::testing::kProbeMaxWorkers)
        block.threadOf[jobIndex].store(ThisThreadId());
    int32_t begin = 0, end = 0;
    if (job->pixelMode == rowdecode::testing::kProbeHeldUp && jobIndex == 1)
        std::this_thread::sleep_for(rowdecode::testing::kProbeHoldUp);
    if (job->pixelMode == rowdecode::testing::kProbeTally ||
        job->pixelMode == rowdecode::testing::kProbeSlowTally ||
        job->pixelMode == rowdecode::testing::kProbeHeldUp) {
        const bool slow = job->pixelMode != rowdecode::testing::kProbeTally;
        while (gRange(ranges, jobIndex, &begin, &end)) {
            gPatch(patchData, job, begin, end - begin);
            for (int32_t i = begin; i < end; ++i) {
                block.tally[i].fetch_add(1);
                if (!slow) continue;
                block.rowThread[i].store(ThisThreadId());
                block.rowOrder[i].store(block.rowsBegun.fetch_add(1));
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::microseconds(job->originX);
                while (std::chrono::steady_clock::now() < until) {}
            }
        }
        return;
    }
    if (!gRange(ranges, jobIndex, &begin, &end)) return;
    if (jobIndex == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gRange(ranges, jobIndex, &begin, &end);
    }
    block.arrived.fetch_add(1);
    WaitUntil(block.arrived, workers);
    if (job->pixelMode == rowdecode::testing::kProbeAbortOne && jobIndex != 0) {
        WaitUntil(block.unwound, 1);
        while (gRange(ranges, jobIndex, &begin, &end)) block.batchesAfterAbort.fetch_add(1);
        return;
    }
    if (job->pixelMode == rowdecode::testing::kProbeAbortInTurn) WaitUntil(block.unwound, jobIndex);
    UnwindWitness witness{block};
    char message[32];
    std::snprintf(message, sizeof message, "worker %d", static_cast<int>(jobIndex));
    gAbort(rowdecode::testing::kProbeAbortType, message);
}

}  // namespace

extern "C" {

void RowDecodeJobEntry(RowDecodeJob *job, void *, void *patchData, void *ranges, int32_t jobIndex) {
    RunScript(job, patchData, ranges, jobIndex);
}

void BurstInitialize(ServiceResolver resolver) { Bind(resolver); }

void BurstInitializeExternals(ServiceResolver resolver) { Bind(resolver); }

#ifndef PROBE_WITHOUT_STATICS
void BurstInitializeStatics(void) {}
#endif

}  // extern "C"

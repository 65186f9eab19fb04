// The host services, one function each, as the library calls them: from any
// number of worker threads at once.
#include "host_services.h"

#include <rowdecode.h>

#include <cstring>
#include <utility>

#include "run_state.h"
#include "view_ranges.h"

namespace rowdecode {

thread_local Worker *tWorker = nullptr;

namespace {

// Ends this worker's job: keeps the texts, claims the first abort of the run
// if no other worker has, stops the other workers at their next range
// request and unwinds this one back to its job entry call. Nothing of the
// library runs again on this thread's stack.
[[noreturn]] void EndJob(std::string exceptionType, std::string message) {
    Worker &worker = *tWorker;
    worker.abortType = std::move(exceptionType);
    worker.abortMessage = std::move(message);
    int none = -1;
    worker.run->firstAbort.compare_exchange_strong(none, worker.index);
    worker.run->aborted.store(true, std::memory_order_relaxed);
    throw JobAborted{};
}

void BurstAbort(const char *exceptionType, const char *message) {
    EndJob(exceptionType ? exceptionType : "", message ? message : "");
}

// The batch handed out at the previous request is finished when the worker
// asks again. Each worker notes when it first asked and when it found no
// batch, for what the run measures. Worker 0 runs on the calling thread,
// which alone may hand out the run's later tasks.
uint8_t GetWorkStealingRange(void *ranges, int32_t jobIndex, int32_t *begin, int32_t *end) {
    RunState &run = *static_cast<RunState *>(ranges);
    Worker &worker = run.workers[static_cast<size_t>(jobIndex)];
    worker.finishedRows += worker.handedRows;
    worker.handedRows = 0;
    if (worker.firstRequest == RunState::Clock::time_point())
        worker.firstRequest = RunState::Clock::now();
    else if (jobIndex == 0)
        run.PaceWorker0();
    if (run.aborted.load(std::memory_order_relaxed)) return 0;
    if (!run.ranges.Next(jobIndex, *begin, *end)) {
        worker.lastRequest = RunState::Clock::now();
        return 0;
    }
    worker.handedBegin = *begin;
    worker.handedRows = *end - *begin;
    return 1;
}

// job is the calling worker's own copy of the record, so narrowing it races
// with no other worker.
void PatchBufferMinMaxRanges(void *patchData, RowDecodeJob *job, int32_t begin, int32_t count) {
    NarrowViewsToBatch(*job, static_cast<const RunState *>(patchData)->rows, begin, count);
}

// Every array of the run may be read; only ReadWrite arrays may be written.
// A handle that this run did not issue is refused for both.
void CheckAccess(const AtomicSafetyHandle &handle, bool write) {
    const RunState &run = *tWorker->run;
    const uint32_t id = handle.safetyId;
    if (id >= kRecordViewCount || handle.versionNode != &run.versionWords[id])
        EndJob(kAccessRefusedType, "The job used a safety handle that this host did not issue.");
    if (write && run.access[id] == Access::ReadOnly)
        EndJob(kAccessRefusedType, std::string("The job may not write to ") +
                                       kRecordViews[id].name + ": it is read-only.");
}

void CheckRead(AtomicSafetyHandle *handleCopy) { CheckAccess(*handleCopy, false); }

void CheckWrite(AtomicSafetyHandle *handleCopy) { CheckAccess(*handleCopy, true); }

// A service's address, once its type has been checked against the ABI's.
template <class ServiceFn>
void *Service(ServiceFn service) {
    return reinterpret_cast<void *>(service);
}

}  // namespace

std::vector<std::string> &UnknownServiceNames() {
    // Filled and read while the registry's lock is held, by Bind alone.
    static std::vector<std::string> names;
    return names;
}

void *ResolveService(const char *name) {
    const std::pair<const char *, void *> services[] = {
        {ROWDECODE_SERVICE_ABORT, Service<BurstAbortFn>(&BurstAbort)},
        {ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE,
         Service<GetWorkStealingRangeFn>(&GetWorkStealingRange)},
        {ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES,
         Service<PatchBufferMinMaxRangesFn>(&PatchBufferMinMaxRanges)},
        {ROWDECODE_SERVICE_CHECK_READ, Service<CheckAccessFn>(&CheckRead)},
        {ROWDECODE_SERVICE_CHECK_WRITE, Service<CheckAccessFn>(&CheckWrite)},
    };
    if (name)
        for (const auto &[serviceName, address] : services)
            if (std::strcmp(serviceName, name) == 0) return address;
    UnknownServiceNames().emplace_back(name ? name : "(null)");
    return nullptr;
}

}  // namespace rowdecode

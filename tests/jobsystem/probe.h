// The probe job library (probe_library.cpp) has the job library's ABI but
// follows a script, for what the real library never does: tallying the rows
// it is handed, or aborting on chosen workers at chosen moments. The record's
// pixelMode picks the script, its originX gives the number of workers (the
// slow tally's cost of a row, in microseconds), and its surface data is a
// ProbeBlock that all workers share. Under every script each worker first
// writes the kernel id of its thread into threadOf.
// Under the scripts whose workers wait for one another, worker 0 spends 1 ms
// over its first batch before it asks for a second and waits with that: a
// job so long that the host wakes every worker it has, asleep or not.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace rowdecode::testing {

enum ProbeScript : int32_t {
    // Every worker takes batches until none is left and counts each row it
    // is handed in tally.
    kProbeTally = 0,
    // Every worker takes one batch and waits for all others to have theirs;
    // then worker 0 aborts, and each other worker, once worker 0 has unwound,
    // asks for more and counts what it still gets in batchesAfterAbort.
    kProbeAbortOne = 1,
    // Every worker takes one batch and waits for all others to have theirs;
    // then all abort in turn, worker k once worker k - 1 has unwound, each
    // with the message "worker k" from a buffer on its own stack.
    kProbeAbortInTurn = 2,
    // As kProbeTally, but each row keeps its worker busy for originX
    // microseconds, the thread that took it goes into rowThread and the
    // number of rows begun before it, counted in rowsBegun, into rowOrder.
    kProbeSlowTally = 3,
    // As kProbeSlowTally, but worker 1 waits kProbeHoldUp before it asks for
    // its first batch.
    kProbeHeldUp = 4,
};

inline constexpr std::chrono::milliseconds kProbeHoldUp{50};

inline constexpr const char *kProbeAbortType = "Probe.Abort";
inline constexpr int32_t kProbeMaxRows = 4096;
inline constexpr int32_t kProbeMaxWorkers = 64;

struct ProbeBlock {
    std::atomic<int32_t> arrived{0};  // workers that have their first batch
    std::atomic<int32_t> unwound{0};  // aborts unwound past their job entry frame
    std::atomic<int32_t> batchesAfterAbort{0};
    std::atomic<int32_t> tally[kProbeMaxRows] = {};
    std::atomic<int32_t> threadOf[kProbeMaxWorkers] = {};  // 0: the worker never ran
    std::atomic<int32_t> rowThread[kProbeMaxRows] = {};    // kProbeSlowTally
    std::atomic<int32_t> rowsBegun{0};                     // kProbeSlowTally
    std::atomic<int32_t> rowOrder[kProbeMaxRows] = {};     // kProbeSlowTally
};

}  // namespace rowdecode::testing

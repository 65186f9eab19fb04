// A small in-process host for running the job library in tests, benchmarks
// and the fuzzer: it hands out a scripted list of batches, records every
// service call with its arguments, and turns the library's abort into a C++
// exception that unwinds back to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rowdecode.h"

namespace rowdecode::testing {

// The two texts handed to burst_abort.
struct Abort {
    std::string exceptionType;
    std::string message;
    bool operator==(const Abort &) const = default;
};

// One call of a host service, as the library made it.
struct ServiceCall {
    enum Kind { Range, Patch, CheckRead, CheckWrite } kind;
    int32_t first = 0;               // Range: begin on entry; Patch: begin
    int32_t second = 0;              // Range: end on entry; Patch: count
    int32_t jobIndex = 0;            // Range only
    AtomicSafetyHandle handle = {};  // CheckRead, CheckWrite: the copy received
    bool operator==(const ServiceCall &o) const;
};

// The exports of a job library, as the host calls them.
struct JobExports {
    RowDecodeJobEntryFn entry;
    BurstInitializeFn initialize;
};

// The library linked into this process.
JobExports LinkedExports();

// Resolves the five service names to this host's services; gives null for
// any other name. Every name asked is appended to ResolvedNames(), which
// TestHost::Run clears before it binds the library: after a run it holds
// the names of that run's binding.
void *ResolveService(const char *name);
std::vector<std::string> &ResolvedNames();

// Sets the environment variable to value, or removes it when value is null:
// how the tests and benchmarks flip the library's switches
// (ROWDECODE_PLAIN_PATH, ROWDECODE_NO_SIMD), on every platform. The library
// reads them when it is initialised, as TestHost::Run does before each run.
void SetEnvironment(const char *name, const char *value);

class TestHost {
public:
    explicit TestHost(JobExports exports = LinkedExports());

    // Batches handed out, one per range request, in order; then false.
    std::vector<std::pair<int32_t, int32_t>> batches;
    // Called by PatchBufferMinMaxRanges with its arguments.
    std::function<void(RowDecodeJob *, int32_t begin, int32_t count)> onPatch;
    // The host's answer when a read or write check reaches it: grant (return)
    // or refuse with an abort of the host's own.
    bool grantRead = true;
    bool grantWrite = true;
    // When set, decides every read and write check that reaches the host,
    // after the call is recorded: true grants, false refuses. grantRead and
    // grantWrite are then not consulted.
    std::function<bool(const ServiceCall &)> onCheck;

    // Every service call of the last Run, in order.
    std::vector<ServiceCall> calls;

    // Binds the services and makes one job entry call with jobIndex. Gives
    // the abort, if the job ended in one.
    std::optional<Abort> Run(RowDecodeJob &job, int32_t jobIndex = 0);

    // Counts of one kind of call in the last Run.
    int Count(ServiceCall::Kind kind) const;

private:
    JobExports exports_;
    size_t nextBatch_ = 0;
    friend struct HostServicesImpl;
};

// An unrestricted view of length elements at data whose safety handle
// carries version and points at versionWord.
ChannelView MakeView(void *data, int32_t length, uint32_t *versionWord, uint32_t version = 0);

// The texts the host's own read and write checks abort with.
inline constexpr const char *kHostRefusalType = "System.InvalidOperationException";
inline constexpr const char *kHostReadRefusal = "The host refused a read.";
inline constexpr const char *kHostWriteRefusal = "The host refused a write.";

}  // namespace rowdecode::testing

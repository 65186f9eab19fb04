/*
 * Plays the host's side of the job library: Run binds the services through ResolveService, then
 * makes the entry call, passing the TestHost itself as both opaque pointers. The range and patch
 * services cast those pointers back to find the host, while the check services find it through a
 * thread-local pointer that Run sets. An abort is thrown as an exception, crosses the library's
 * frames and is caught in Run, which returns its texts.
 */
#include "test_host.h"

#include <stdlib.h>

#include <cstring>

namespace rowdecode::testing {
namespace {

// The host whose Run is active on this thread: the check services receive
// only a handle copy, so they find their host here.
thread_local TestHost *tCurrentHost = nullptr;

// A private type, so that the catch in Run takes aborts alone.
struct AbortSignal {
    Abort abort;
};

}  // namespace

bool ServiceCall::operator==(const ServiceCall &o) const {
    return kind == o.kind && first == o.first && second == o.second && jobIndex == o.jobIndex &&
           std::memcmp(&handle, &o.handle, sizeof handle) == 0;
}

struct HostServicesImpl {
    static void BurstAbort(const char *type, const char *message) {
        // Throwing keeps control from returning to AbortJob, where the trap would end the process.
        throw AbortSignal{Abort{type, message}};
    }
    static uint8_t GetWorkStealingRange(void *ranges, int32_t jobIndex, int32_t *begin,
                                        int32_t *end) {
        auto *host = static_cast<TestHost *>(ranges);
        // Recorded before the new batch is written, so it holds the values on entry: with batches
        // (0, 4) and (4, 6), the three requests of a full run show (0, 0), (0, 4) and (4, 6).
        host->calls.push_back({ServiceCall::Range, *begin, *end, jobIndex, {}});
        if (host->nextBatch_ == host->batches.size()) return 0;
        std::tie(*begin, *end) = host->batches[host->nextBatch_++];
        return 1;
    }
    static void PatchBufferMinMaxRanges(void *patchData, RowDecodeJob *job, int32_t begin,
                                        int32_t count) {
        auto *host = static_cast<TestHost *>(patchData);
        host->calls.push_back({ServiceCall::Patch, begin, count, 0, {}});
        if (host->onPatch) host->onPatch(job, begin, count);
    }
    static bool Grants(TestHost *host, const ServiceCall &call, bool grant) {
        host->calls.push_back(call);
        return host->onCheck ? host->onCheck(call) : grant;
    }
    static void CheckRead(AtomicSafetyHandle *copy) {
        TestHost *host = tCurrentHost;
        if (!Grants(host, {ServiceCall::CheckRead, 0, 0, 0, *copy}, host->grantRead))
            BurstAbort(kHostRefusalType, kHostReadRefusal);
    }
    static void CheckWrite(AtomicSafetyHandle *copy) {
        TestHost *host = tCurrentHost;
        if (!Grants(host, {ServiceCall::CheckWrite, 0, 0, 0, *copy}, host->grantWrite))
            BurstAbort(kHostRefusalType, kHostWriteRefusal);
    }
};

JobExports LinkedExports() { return {RowDecodeJobEntry, BurstInitialize}; }

std::vector<std::string> &ResolvedNames() {
    static std::vector<std::string> names;
    return names;
}

void *ResolveService(const char *name) {
    ResolvedNames().emplace_back(name);
    const std::pair<const char *, void *> services[] = {
        {ROWDECODE_SERVICE_ABORT, reinterpret_cast<void *>(&HostServicesImpl::BurstAbort)},
        {ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE,
         reinterpret_cast<void *>(&HostServicesImpl::GetWorkStealingRange)},
        {ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES,
         reinterpret_cast<void *>(&HostServicesImpl::PatchBufferMinMaxRanges)},
        {ROWDECODE_SERVICE_CHECK_READ, reinterpret_cast<void *>(&HostServicesImpl::CheckRead)},
        {ROWDECODE_SERVICE_CHECK_WRITE, reinterpret_cast<void *>(&HostServicesImpl::CheckWrite)},
    };
    for (const auto &[serviceName, address] : services)
        if (std::strcmp(serviceName, name) == 0) return address;
    return nullptr;
}

TestHost::TestHost(JobExports exports) : exports_(exports) {}

std::optional<Abort> TestHost::Run(RowDecodeJob &job, int32_t jobIndex) {
    calls.clear();
    // The batches stay in their list, so a second Run hands them out again from the first.
    nextBatch_ = 0;
    ResolvedNames().clear();
    exports_.initialize(&ResolveService);
    // Kept so that a Run made inside another on this thread, for instance from onPatch, gives the
    // check services their outer host back.
    TestHost *const outer = tCurrentHost;
    tCurrentHost = this;
    std::optional<Abort> result;
    try {
        exports_.entry(&job, nullptr, this, this, jobIndex);
    } catch (AbortSignal &signal) {
        result = std::move(signal.abort);
    }
    // Reached after an abort as well, since the catch above ends normally.
    tCurrentHost = outer;
    return result;
}

int TestHost::Count(ServiceCall::Kind kind) const {
    int n = 0;
    for (const ServiceCall &call : calls) n += call.kind == kind;
    return n;
}

ChannelView MakeView(void *data, int32_t length, uint32_t *versionWord, uint32_t version) {
    ChannelView view = {};
    view.data = data;
    view.length = length;
    view.minIndex = 0;
    // The same wrapping length - 1 by which FailIndexInRange knows an unrestricted view. Length 0
    // gives -1, so no index passes the bound test; the least int32_t wraps to the greatest without
    // signed overflow.
    view.maxIndex = static_cast<int32_t>(static_cast<uint32_t>(length) - 1u);
    view.safety.versionNode = versionWord;
    view.safety.version = version;
    return view;
}

void SetEnvironment(const char *name, const char *value) {
#if defined(_WIN32)
    _putenv_s(name, value ? value : "");  // "" removes it
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

}  // namespace rowdecode::testing

// libFuzzer target: runs the job of each input (layout in fuzz_input.h) on
// arrays that are each their own heap allocation of exactly their length,
// once with the plain decoders and once with the fast ones. Besides what
// AddressSanitizer and UndefinedBehaviorSanitizer catch:
//  - the plain run must agree with the independent model of job_model.h: the
//    same abort (or none), the same service calls, the surface stored exactly
//    where the model stores it and with the model's alphas, every other
//    element, inside and outside the rows handed out, unchanged, and the
//    record left as the host's patches left it;
//  - the fast run must give the same abort, the same service calls, the same
//    record and the same surface, byte for byte.
// A disagreement aborts the process, which libFuzzer reports as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "job_case.h"
#include "job_model.h"
#include "test_host.h"

namespace rowdecode::fuzzing {
namespace {

using testing::Abort;
using testing::ServiceCall;

struct RunOutcome {
    std::optional<Abort> abort;
    std::vector<ServiceCall> calls;
    std::vector<Rgba32> before;  // the surface before the job
    std::vector<Rgba32> after;   // and after it
    RowDecodeJob record = {};
};

std::vector<Rgba32> SurfaceOf(const RowDecodeJob &job) {
    const auto *pixels = static_cast<const Rgba32 *>(job.surface.data);
    return {pixels, pixels + job.surface.length};
}

enum class DecodePath { Fast, Plain };

// ROWDECODE_PLAIN_PATH=1 makes the library decode with its plain decoders
// alone; it reads the variable when it is initialised, as the test host does
// before every run.
void SelectPath(DecodePath path) {
    testing::SetEnvironment("ROWDECODE_PLAIN_PATH", path == DecodePath::Plain ? "1" : nullptr);
}

RunOutcome RunJob(JobCase &job, DecodePath path) {
    SelectPath(path);
    job.ResetSurface();
    const auto record = std::make_unique<RowDecodeJob>(job.Record());
    testing::TestHost host;
    host.batches = job.batches;
    host.grantRead = job.grantRead;
    host.grantWrite = job.grantWrite;
    size_t patches = 0;
    host.onPatch = [&](RowDecodeJob *patched, int32_t, int32_t) { job.Patch(*patched, patches++); };
    RunOutcome out;
    out.before = SurfaceOf(*record);
    out.abort = host.Run(*record, job.jobIndex);
    out.calls = std::move(host.calls);
    out.after = SurfaceOf(*record);
    out.record = *record;
    return out;
}

[[noreturn]] void Finding(const char *what) {
    std::fprintf(stderr, "job fuzzer: %s\n", what);
    std::abort();
}

void PrintAbort(const char *whose, const std::optional<Abort> &abort) {
    if (abort)
        std::fprintf(stderr, "  %s abort: %s: %s\n", whose, abort->exceptionType.c_str(),
                     abort->message.c_str());
    else
        std::fprintf(stderr, "  %s abort: none\n", whose);
}

void PrintCall(const char *whose, const std::vector<ServiceCall> &calls, size_t n) {
    if (n >= calls.size()) {
        std::fprintf(stderr, "  %s call %zu: none\n", whose, n);
        return;
    }
    const ServiceCall &call = calls[n];
    std::fprintf(stderr, "  %s call %zu: kind %d (%d, %d) job %d id %u\n", whose, n,
                 static_cast<int>(call.kind), call.first, call.second, call.jobIndex,
                 call.handle.safetyId);
}

// Each Require compares what a run must give ("expected": the model's or
// the plain run's) with what it gave.
void RequireSameAbort(const std::optional<Abort> &expected, const std::optional<Abort> &actual,
                      const char *finding) {
    if (expected == actual) return;
    PrintAbort("expected", expected);
    PrintAbort("actual", actual);
    Finding(finding);
}

void RequireSameCalls(const std::vector<ServiceCall> &expected,
                      const std::vector<ServiceCall> &actual, const char *finding) {
    if (expected == actual) return;
    size_t n = 0;
    while (n < expected.size() && n < actual.size() && expected[n] == actual[n]) ++n;
    PrintCall("expected", expected, n);
    PrintCall("actual", actual, n);
    Finding(finding);
}

void RequireSameRecord(const RowDecodeJob &expected, const RowDecodeJob &actual,
                       const char *finding) {
    if (std::memcmp(&expected, &actual, sizeof expected) != 0) Finding(finding);
}

void CheckAgainstModel(const RunOutcome &run, const ModelOutcome &model) {
    RequireSameAbort(model.abort, run.abort, "the job ended otherwise than it must");
    RequireSameCalls(model.calls, run.calls, "the host saw other service calls than it must");
    RequireSameRecord(model.record, run.record, "the record differs from what the host left");
    for (size_t e = 0; e < run.after.size(); ++e) {
        const bool kept = std::memcmp(&run.after[e], &run.before[e], sizeof(Rgba32)) == 0;
        if (run.after[e].a != model.alpha[e] || (!model.stored[e] && !kept)) {
            std::fprintf(stderr, "  element %zu: stored %d, alpha %u (expected %u), %s\n", e,
                         static_cast<int>(model.stored[e]), run.after[e].a, model.alpha[e],
                         kept ? "unchanged" : "changed");
            Finding("a surface element was stored or left otherwise than it must");
        }
    }
}

void CheckFastAgainstPlain(const RunOutcome &fast, const RunOutcome &plain) {
    RequireSameAbort(plain.abort, fast.abort, "the fast path ended otherwise than the plain");
    RequireSameCalls(plain.calls, fast.calls, "the fast path made other service calls");
    RequireSameRecord(plain.record, fast.record, "the fast path left another record");
    for (size_t e = 0; e < plain.after.size(); ++e) {
        if (std::memcmp(&plain.after[e], &fast.after[e], sizeof(Rgba32)) != 0) {
            std::fprintf(stderr, "  element %zu: plain %02x%02x%02x%02x, fast %02x%02x%02x%02x\n",
                         e, plain.after[e].r, plain.after[e].g, plain.after[e].b, plain.after[e].a,
                         fast.after[e].r, fast.after[e].g, fast.after[e].b, fast.after[e].a);
            Finding("the fast path stored another surface than the plain");
        }
    }
}

}  // namespace
}  // namespace rowdecode::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace rowdecode::fuzzing;
    JobCase job(data, size);
    job.ResetSurface();
    const ModelOutcome model = ModelJob(job);
    const RunOutcome plain = RunJob(job, DecodePath::Plain);
    CheckAgainstModel(plain, model);
    CheckFastAgainstPlain(RunJob(job, DecodePath::Fast), plain);
    return 0;
}

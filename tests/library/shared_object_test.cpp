// The shared object as a host sees it: loaded by the system's loader, its
// exports found by name, its services bound through the resolver, and a job
// run through it, aborts included.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <optional>
#include <string>
#include <vector>

#include "test_job.h"

namespace rowdecode::testing {
namespace {

// The order matters: the tests compare this whole list with the recorded requests, so a missing,
// extra or reordered name fails.
const std::vector<std::string> kServiceNames = {
    "burst_abort",
    "Unity.Jobs.LowLevel.Unsafe.JobsUtility::GetWorkStealingRange",
    "Unity.Jobs.LowLevel.Unsafe.JobsUtility::PatchBufferMinMaxRanges",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected",
};

// Each test loads the library in SetUp and releases it in TearDown, so a pointer obtained from
// Find must not be kept beyond its test.
class SharedObject : public ::testing::Test {
protected:
#if defined(_WIN32)
    void SetUp() override {
        library_ = LoadLibraryA(ROWDECODE_SHARED_OBJECT);
        ASSERT_NE(library_, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override {
        // TearDown runs even when the fatal assertion in SetUp has failed, so the handle may still
        // be null here.
        if (library_) FreeLibrary(library_);
    }
    void *Find(const char *name) {
        return reinterpret_cast<void *>(GetProcAddress(library_, name));
    }
    HMODULE library_ = nullptr;
#else
    void SetUp() override {
        // RTLD_NOW makes an unresolved function symbol fail the load here instead of at its first
        // call. RTLD_LOCAL keeps the exports out of the global symbol scope, so the tests reach
        // them through Find.
        library_ = dlopen(ROWDECODE_SHARED_OBJECT, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (library_) dlclose(library_);
    }
    void *Find(const char *name) { return dlsym(library_, name); }
    void *library_ = nullptr;
#endif
    // A name that is not found gives a null member, so callers check both before using them.
    JobExports Exports() {
        return {reinterpret_cast<RowDecodeJobEntryFn>(Find("4B57F329150937D0")),
                reinterpret_cast<BurstInitializeFn>(Find("burst.initialize"))};
    }
};

// The names as hosts look them up, written out here rather than taken from
// the header, from which the build writes the library's lists of exports: a
// wrong name there fails here.
TEST_F(SharedObject, ExportsItsFourNames) {
    for (const char *name : {"4B57F329150937D0", "burst.initialize", "burst.initialize.externals",
                             "burst.initialize.statics"})
        EXPECT_NE(Find(name), nullptr) << name;
}

TEST_F(SharedObject, InitialisersAskTheResolverForTheFiveServicesInOrder) {
    for (const char *name : {"burst.initialize", "burst.initialize.externals"}) {
        SCOPED_TRACE(name);
        auto initialize = reinterpret_cast<BurstInitializeFn>(Find(name));
        ASSERT_NE(initialize, nullptr);
        // The recorded names outlive a call, so they are cleared before each initialiser to judge
        // it by its own requests.
        ResolvedNames().clear();
        initialize(&ResolveService);
        EXPECT_EQ(ResolvedNames(), kServiceNames);
    }
    // This initialiser takes no resolver, and the list must stay empty after it runs.
    auto statics = reinterpret_cast<BurstInitializeStaticsFn>(Find("burst.initialize.statics"));
    ASSERT_NE(statics, nullptr);
    ResolvedNames().clear();
    statics();
    EXPECT_EQ(ResolvedNames(), std::vector<std::string>{});
}

// A host's abort unwinds through the loaded library's frames back to it.
TEST_F(SharedObject, RunsAJobAndEndsItThroughTheHostsAbort) {
    const JobExports exports = Exports();
    ASSERT_NE(exports.entry, nullptr);
    ASSERT_NE(exports.initialize, nullptr);
    // Two rows of two pixels need four samples, but each plane holds three: row 0 reads samples 0
    // and 1, row 1 reads sample 2 and then fails at index 3.
    TestJob t(PixelMode::Rgb, 2, 4);
    t.SetBytes(&RowDecodeJob::plane0, {10, 40, 70});
    t.SetBytes(&RowDecodeJob::plane1, {20, 50, 80});
    t.SetBytes(&RowDecodeJob::plane2, {30, 60, 90});
    t.ForceHostChecks(&RowDecodeJob::plane1);
    TestHost host(exports);
    host.batches = {{0, 2}};
    EXPECT_EQ(host.Run(t.job), LengthAbort());
    // One host check for each completed pixel; the fourth ends before plane1's check reaches the
    // host.
    EXPECT_EQ(HostChecks(host, t),
              (std::vector<std::string>{"read plane1", "read plane1", "read plane1"}));
    // The abort undoes nothing: the three pixels stored before it stay, including the first of the
    // unfinished row.
    EXPECT_EQ(t.surface, (std::vector<Rgba32>{Pixel(10, 20, 30, 77), Pixel(40, 50, 60, 77),
                                              Pixel(70, 80, 90, 77), kUntouched}));
}

}  // namespace
}  // namespace rowdecode::testing

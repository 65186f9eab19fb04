// Loading job libraries: what a load error names, jobs refused before they
// run, moved libraries, a file loaded twice, and nothing leaked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library_runs.h"
#include "probe.h"

namespace rowdecode::testing {
namespace {

std::string LoadError(const std::string &path) {
    try {
        JobLibrary::Load(path);
    } catch (const JobSystemError &error) {
        return error.what();
    }
    return "loaded";
}

TEST(JobLibrary, LoadErrorsNameWhatIsMissing) {
    const std::string missing = "/nonexistent/librowdecode.so";
    EXPECT_NE(LoadError(missing).find(missing), std::string::npos) << LoadError(missing);

    const std::string notALibrary = ::testing::TempDir() + "not_a_library.so";
    std::ofstream(notALibrary) << "not a shared object\n";
    EXPECT_NE(LoadError(notALibrary).find(notALibrary), std::string::npos);
    std::remove(notALibrary.c_str());

    const std::string noStatics = LoadError(PROBE_NO_STATICS_LIBRARY_PATH);
    EXPECT_NE(noStatics.find(ROWDECODE_EXPORT_INITIALIZE_STATICS), std::string::npos) << noStatics;
    EXPECT_NE(noStatics.find(PROBE_NO_STATICS_LIBRARY_PATH), std::string::npos) << noStatics;

    const std::string unknown = LoadError(PROBE_EXTRA_SERVICE_LIBRARY_PATH);
    EXPECT_NE(unknown.find("'" PROBE_EXTRA_SERVICE "'"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find(ROWDECODE_SERVICE_ABORT), std::string::npos) << unknown;
}

struct RefusedCase {
    const char *name;
    std::function<void(JobDescription &, RunOptions &)> change;
    const char *message;
};

// Jobs that cannot be run are refused before any thread starts, naming the
// field and its value: the surface is untouched.
TEST(JobLibrary, UnsoundJobsAreRefusedBeforeTheyRun) {
    const RefusedCase cases[] = {
        {"a mode past the last", [](JobDescription &job, RunOptions &) { job.pixelMode = 8; },
         "pixelMode is 8: none of the 8 pixel modes (PixelMode, 0 to 7)"},
        {"a mode far past it", [](JobDescription &job, RunOptions &) { job.pixelMode = 42; },
         "pixelMode is 42: none of the 8 pixel modes (PixelMode, 0 to 7)"},
        {"a negative mode", [](JobDescription &job, RunOptions &) { job.pixelMode = -1; },
         "pixelMode is -1: none of the 8 pixel modes (PixelMode, 0 to 7)"},
        {"negative rows", [](JobDescription &job, RunOptions &) { job.rows = -1; },
         "rows is -1: give 0 or more"},
        {"rows of no pixels", [](JobDescription &job, RunOptions &) { job.rowWidth = 0; },
         "rowWidth is 0: a job of 8 rows needs 1 or more pixels a row"},
        {"a negative width", [](JobDescription &job, RunOptions &) { job.rowWidth = -3; },
         "rowWidth is -3: a job of 8 rows needs 1 or more pixels a row"},
        {"a negative length", [](JobDescription &job, RunOptions &) { job.planes[2].length = -4; },
         "plane2.length is -4: give 0 or more"},
        {"elements without data",
         [](JobDescription &job, RunOptions &) { job.colourTable.data = nullptr; },
         "colourTable has 768 elements but no data"},
        {"negative threads", [](JobDescription &, RunOptions &options) { options.threads = -1; },
         "threads is -1: give 1 or more, or 0 for the machine's cores"},
        {"a negative batch size",
         [](JobDescription &, RunOptions &options) { options.batchSize = -1; },
         "batchSize is -1: give 1 or more, or 0 to let the job system choose"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(PixelMode::Grey, 1, 8, 8);
        const std::vector<Rgba32> before = image.surface;
        JobDescription job = image.Description();
        RunOptions options;
        c.change(job, options);
        std::string refusal = "ran";
        try {
            Library().Run(job, options);
        } catch (const JobSystemError &error) {
            refusal = error.what();
        }
        EXPECT_EQ(refusal, c.message);
        EXPECT_TRUE(SameSurface(image.surface, before));
    }
    // The last mode runs, and so does a job of no rows whatever its width.
    TestImage image(PixelMode::Lab, 1, 8, 8);
    EXPECT_TRUE(Library().Run(image.Description()).completed);
    JobDescription none = image.Description();
    none.rows = 0;
    none.rowWidth = 0;
    EXPECT_TRUE(Library().Run(none).completed);
}

TEST(JobLibrary, MovedLibraryRunsAndTheMovedFromOneRefuses) {
    JobLibrary first = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
    JobLibrary second = std::move(first);
    TestImage image(PixelMode::Grey, 1, 8, 8);
    EXPECT_TRUE(second.Run(image.Description(), {2, 0}).completed);
    EXPECT_THROW(first.Run(image.Description()), JobSystemError);  // NOLINT: use after move
}

// Loading a file that is loaded already does not bind it again, which would
// write the service slots that the running job reads (ThreadSanitizer in CI
// reports such a race).
TEST(JobLibrary, LoadingWhileAJobOfTheSameFileRuns) {
    TestImage image(PixelMode::Rgb, 1, 64, 64);
    const std::vector<Rgba32> expected = Reference(image);
    std::jthread running([&] {
        for (int i = 0; i < 20; ++i) {
            TestImage run = image;
            EXPECT_TRUE(Library().Run(run.Description(), {4, 1}).completed);
            EXPECT_TRUE(SameSurface(run.surface, expected));
        }
    });
    for (int i = 0; i < 20; ++i) {
        TestImage run = image;
        const JobLibrary again = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
        EXPECT_TRUE(again.Run(run.Description(), {2, 1}).completed);
        EXPECT_TRUE(SameSurface(run.surface, expected));
    }
}

// Run under LeakSanitizer in CI: many jobs on one loaded library, half of them
// aborted, and repeated loading and unloading leak nothing.
TEST(JobLibrary, ManyJobsInARowLeakNothing) {
    TestImage image(PixelMode::Lab, 1, 16, 16);
    TestImage shortSurface = image;
    shortSurface.surface.resize(100);
    for (int i = 0; i < 200; ++i) {
        TestImage run = i % 2 ? image : shortSurface;
        EXPECT_EQ(Library().Run(run.Description(), {4, 1}).completed, i % 2 == 1);
    }
    for (int i = 0; i < 20; ++i) {
        const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
        TestImage run = shortSurface;
        EXPECT_FALSE(library.Run(run.Description(), {2, 1}).completed);
    }
}

}  // namespace
}  // namespace rowdecode::testing

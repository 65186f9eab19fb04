// Loading job libraries: what a load error names, jobs refused before they
// run, moved libraries, a file loaded twice, and nothing leaked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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

TEST(JobLibrary, UnsoundJobsAreRefusedBeforeTheyRun) {
    TestImage image(PixelMode::Grey, 1, 8, 8);
    const auto refusal = [](const JobDescription &job, RunOptions options = {}) -> std::string {
        try {
            Library().Run(job, options);
        } catch (const JobSystemError &error) {
            return error.what();
        }
        return "ran";
    };
    JobDescription job = image.Description();
    job.rows = -1;
    EXPECT_NE(refusal(job).find("rows"), std::string::npos);
    job = image.Description();
    job.planes[2].length = -4;
    EXPECT_NE(refusal(job).find("plane2"), std::string::npos);
    job = image.Description();
    job.colourTable.data = nullptr;
    EXPECT_NE(refusal(job).find("colourTable"), std::string::npos);
    EXPECT_NE(refusal(image.Description(), {-1, 0}).find("threads"), std::string::npos);
    EXPECT_NE(refusal(image.Description(), {1, -1}).find("batchSize"), std::string::npos);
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

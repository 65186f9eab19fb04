// The job system's C interface, as its shared library gives it: runs of
// every mode against the library's in-process host, failures as codes and
// texts, aborts with their diagnosis, and runs from several threads at once.
// The program links no other job system: one that also linked the static
// job system would bind the job library twice.
#include <gtest/gtest.h>

#include <rowdecode/job_system_c.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_host.h"
#include "test_image.h"

namespace rowdecode::testing {
namespace {

RowDecodeArray ArrayOf(const HostArray &array) {
    return {array.data, array.length,
            array.access == Access::ReadOnly ? ROWDECODE_READ_ONLY : ROWDECODE_READ_WRITE};
}

// The test image's job, laid out for the C interface: the same fields in
// the same order.
RowDecodeJobDescription CJob(TestImage &image) {
    const JobDescription job = image.Description();
    return {job.originX,
            job.originY,
            job.rowWidth,
            job.surfaceStride,
            job.sampleBytes,
            job.pixelMode,
            {ArrayOf(job.planes[0]), ArrayOf(job.planes[1]), ArrayOf(job.planes[2]),
             ArrayOf(job.planes[3])},
            ArrayOf(job.colourTable),
            ArrayOf(job.surface),
            job.rows};
}

// The surface of the image decoded in one batch by the in-process host.
std::vector<Rgba32> Decoded(TestImage image) {
    RowDecodeJob record = image.Record();
    TestHost host;
    host.batches = {{0, image.height}};
    EXPECT_FALSE(host.Run(record));
    return image.surface;
}

bool Same(const std::vector<Rgba32> &a, const std::vector<Rgba32> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

class CInterface : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(RowDecodeJobLibraryLoad(ROWDECODE_LIBRARY_PATH, &library_), ROWDECODE_OK)
            << RowDecodeErrorText();
    }
    static void TearDownTestSuite() { RowDecodeJobLibraryFree(library_); }

    static RowDecodeJobLibrary *library_;
};

RowDecodeJobLibrary *CInterface::library_ = nullptr;

// One implementation under both APIs: each mode comes out as the library's
// own host decodes it, on any number of threads.
TEST_F(CInterface, EveryModeAsTheInProcessHostDecodesIt) {
    for (int m = 0; m < ROWDECODE_PIXEL_MODE_COUNT; ++m) {
        const auto mode = static_cast<PixelMode>(m);
        const int32_t sampleBytes = m <= 1 ? 4 : 1;
        SCOPED_TRACE("pixelMode " + std::to_string(m));
        const TestImage image(mode, sampleBytes, 67, 45);
        const std::vector<Rgba32> expected = Decoded(image);
        for (int32_t threads : {1, 4, 16}) {
            TestImage run = image;
            RowDecodeJobDescription job = CJob(run);
            const RowDecodeRunOptions options = {threads, threads == 4 ? 3 : 0};
            RowDecodeRunResult result;
            ASSERT_EQ(RowDecodeRun(library_, &job, &options, &result), ROWDECODE_OK);
            EXPECT_EQ(result.completed, 1);
            EXPECT_EQ(result.rowsDecoded, 45);
            EXPECT_STREQ(result.diagnosis, "");
            EXPECT_TRUE(Same(run.surface, expected));
            RowDecodeResultFree(&result);
        }
    }
}

struct FailureCase {
    const char *name;
    std::function<RowDecodeStatus(RowDecodeJobLibrary *, TestImage &, RowDecodeRunResult &)> call;
    RowDecodeStatus status;
    std::string text;
};

// Every failure gives its code and a text, leaves the result empty, and the
// next success clears the text.
TEST_F(CInterface, FailuresAreCodesWithATextAndAnEmptyResult) {
    const auto run = [](RowDecodeJobLibrary *library, TestImage &image, RowDecodeRunResult &result,
                        const std::function<void(RowDecodeJobDescription &)> &change) {
        RowDecodeJobDescription job = CJob(image);
        change(job);
        return RowDecodeRun(library, &job, nullptr, &result);
    };
    const std::string missing = "/nonexistent/librowdecode.so";
    const FailureCase cases[] = {
        {"a null path",
         [](RowDecodeJobLibrary *, TestImage &, RowDecodeRunResult &) {
             RowDecodeJobLibrary *loaded = nullptr;
             return RowDecodeJobLibraryLoad(nullptr, &loaded);
         },
         ROWDECODE_ERROR_ARGUMENT, "path is null"},
        {"a library that cannot be loaded",
         [&](RowDecodeJobLibrary *, TestImage &, RowDecodeRunResult &) {
             RowDecodeJobLibrary *loaded = nullptr;
             const RowDecodeStatus status = RowDecodeJobLibraryLoad(missing.c_str(), &loaded);
             EXPECT_EQ(loaded, nullptr);
             return status;
         },
         ROWDECODE_ERROR_LOAD, "cannot load job library '" + missing + "'"},
        {"no library",
         [&](RowDecodeJobLibrary *, TestImage &image, RowDecodeRunResult &result) {
             return run(nullptr, image, result, [](RowDecodeJobDescription &) {});
         },
         ROWDECODE_ERROR_ARGUMENT, "library is null"},
        {"a mode that is none of the eight",
         [&](RowDecodeJobLibrary *library, TestImage &image, RowDecodeRunResult &result) {
             return run(library, image, result,
                        [](RowDecodeJobDescription &job) { job.pixelMode = 9; });
         },
         ROWDECODE_ERROR_JOB, "pixelMode is 9: none of the 8 pixel modes (PixelMode, 0 to 7)"},
        {"an access that is neither",
         [&](RowDecodeJobLibrary *library, TestImage &image, RowDecodeRunResult &result) {
             return run(library, image, result,
                        [](RowDecodeJobDescription &job) { job.planes[1].access = 7; });
         },
         ROWDECODE_ERROR_JOB,
         "planes[1].access is 7: give ROWDECODE_READ_ONLY (0) or ROWDECODE_READ_WRITE (1)"},
        {"negative threads",
         [](RowDecodeJobLibrary *library, TestImage &image, RowDecodeRunResult &result) {
             RowDecodeJobDescription job = CJob(image);
             const RowDecodeRunOptions options = {-2, 0};
             return RowDecodeRun(library, &job, &options, &result);
         },
         ROWDECODE_ERROR_JOB, "threads is -2: give 1 or more, or 0 for the machine's cores"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(PixelMode::Grey, 1, 8, 8);
        const std::vector<Rgba32> before = image.surface;
        RowDecodeRunResult result;
        std::memset(&result, 0xA5, sizeof result);
        const RowDecodeStatus status = c.call(library_, image, result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(std::string(RowDecodeErrorText()).substr(0, c.text.size()), c.text)
            << RowDecodeErrorText();
        if (c.status != ROWDECODE_ERROR_LOAD && c.status != ROWDECODE_ERROR_ARGUMENT) {
            EXPECT_EQ(result.completed, 0);
            EXPECT_EQ(result.texts, nullptr);
            EXPECT_STREQ(result.message, "");
        }
        EXPECT_TRUE(Same(image.surface, before));
        RowDecodeJobDescription job = CJob(image);
        ASSERT_EQ(RowDecodeRun(library_, &job, nullptr, &result), ROWDECODE_OK);
        EXPECT_STREQ(RowDecodeErrorText(), "");
        RowDecodeResultFree(&result);
    }
}

// An abort is a result: the library's texts as they came, the diagnosis,
// and the pixels stored before it; freeing the result empties it.
TEST_F(CInterface, AnAbortIsAResultWithItsDiagnosis) {
    TestImage image(PixelMode::Rgb, 1, 128, 32);
    RowDecodeJobDescription job = CJob(image);
    job.planes[2].length = 2048;
    const RowDecodeRunOptions options = {1, 1};
    RowDecodeRunResult result;
    ASSERT_EQ(RowDecodeRun(library_, &job, &options, &result), ROWDECODE_OK);
    EXPECT_EQ(result.completed, 0);
    EXPECT_EQ(result.rowsDecoded, 16);
    EXPECT_STREQ(result.exceptionType, ROWDECODE_INDEX_OUT_OF_RANGE);
    EXPECT_STREQ(result.message, ROWDECODE_MESSAGE_LENGTH);
    EXPECT_STREQ(result.diagnosis, "plane2 holds 2,048 bytes; row 16 reads bytes 2,048 to 2,175");
    RowDecodeResultFree(&result);
    EXPECT_EQ(result.texts, nullptr);
    EXPECT_STREQ(result.exceptionType, "");
    RowDecodeResultFree(nullptr);
}

// Runs from several threads at once on one library each give their own
// result, and each thread keeps its own error text.
TEST_F(CInterface, RunsFromSeveralThreadsAtOnce) {
    const TestImage image(PixelMode::Lab, 1, 97, 61);
    const std::vector<Rgba32> expected = Decoded(image);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 20; ++repeat) {
                TestImage run = image;
                RowDecodeJobDescription job = CJob(run);
                if (t == 0) job.pixelMode = -1;  // this thread's runs are refused
                RowDecodeRunResult result;
                const RowDecodeStatus status = RowDecodeRun(library_, &job, nullptr, &result);
                const std::string text = RowDecodeErrorText();
                if (t == 0) {
                    wrong[t] += status != ROWDECODE_ERROR_JOB || text.find("pixelMode is -1") != 0;
                    continue;
                }
                wrong[t] += status != ROWDECODE_OK || !result.completed || !text.empty() ||
                            !Same(run.surface, expected);
                RowDecodeResultFree(&result);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace rowdecode::testing

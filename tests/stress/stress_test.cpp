// Many random jobs back to back on 16 threads: random geometry, all eight
// pixel modes, planes and surfaces sometimes too short, so that a good share
// of the jobs abort after some of their rows were decoded; and jobs that the
// job system refuses before they run (invalid modes, rows of no pixels),
// which must leave the surface untouched.
//
// Every job runs three ways: on 16 threads and on one thread through the job
// system, and batch by batch through the in-process test host, with the job
// system's narrowing of the views for each batch. The batches of a job are
// fixed by its batch size alone, and the narrowed views keep them on disjoint
// parts of the surface, so a batch completes or aborts the same way whichever
// worker runs it and whenever. Running the batches one by one therefore tells
// which of them abort and with what texts, and from that:
//  - a job completes on 16 threads exactly when no batch aborts, and then its
//    surface equals the one-thread run's, byte for byte;
//  - one thread takes the batches in order: it reports the first aborting
//    batch's texts and keeps exactly the pixels stored before that abort;
//  - 16 threads report the abort that came first in time, which may be any
//    aborting batch's: its texts are one of theirs, and so equal the
//    one-thread run's whenever all aborting batches agree (when a single row
//    fails, say), while nothing more is determined when they differ.
// The jobs share one loaded library, so a run that leaves state behind shows
// in the jobs after it; under ASan, LeakSanitizer checks at exit that the
// aborts, unwound through the library's frames, leaked nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rowdecode/job_system.h"
#include "test_host.h"
#include "test_image.h"
#include "view_ranges.h"

namespace rowdecode::testing {

// How failure messages show the texts of an abort.
static void PrintTo(const Abort &abort, std::ostream *out) {
    *out << '"' << abort.exceptionType << "\" / \"" << abort.message << '"';
}

namespace {

constexpr uint64_t kDefaultSeed = 20240605;
constexpr int kThreads = 16;
// Larger surfaces than this come only from geometry that wraps around or
// lands far outside; such jobs get a small surface instead.
constexpr int64_t kMaxSurfacePixels = int64_t{1} << 20;

const Abort kReadOnlySurface = {kAccessRefusedType,
                                "The job may not write to surface: it is read-only."};

// The library's three aborts and the job system's refusal of a write.
const Abort kKnownAborts[] = {
    {ROWDECODE_INDEX_OUT_OF_RANGE, ROWDECODE_MESSAGE_LENGTH},
    {ROWDECODE_INDEX_OUT_OF_RANGE, ROWDECODE_MESSAGE_RESTRICTED},
    {ROWDECODE_INVALID_OPERATION, ROWDECODE_MESSAGE_ALIASING},
    kReadOnlySurface,
};

template <class Range>
bool Contains(const Range &range, const Abort &abort) {
    return std::find(std::begin(range), std::end(range), abort) != std::end(range);
}

// The whole number in the environment variable name, or fallback when it is
// unset. Anything else fails the test rather than being quietly ignored.
uint64_t FromEnvironment(const char *name, uint64_t fallback) {
    const char *text = std::getenv(name);
    if (!text) return fallback;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') {
        ADD_FAILURE() << name << " is not a whole number: '" << text << "'";
        return fallback;
    }
    return value;
}

// Numbers from one seeded stream. std::mt19937_64 gives the same sequence
// everywhere and no library distribution is used, so a seed makes the same
// jobs on every platform.
class Draw {
public:
    explicit Draw(uint64_t seed) : engine_(seed) {}

    // lo .. hi, both included; lo <= hi.
    int32_t Between(int64_t lo, int64_t hi) {
        return static_cast<int32_t>(
            lo + static_cast<int64_t>(engine_() % static_cast<uint64_t>(hi - lo + 1)));
    }
    bool OneIn(uint64_t n) { return engine_() % n == 0; }
    int32_t Of(std::initializer_list<int32_t> values) {
        return values.begin()[engine_() % values.size()];
    }
    uint32_t Bits() { return static_cast<uint32_t>(engine_()); }

private:
    std::mt19937_64 engine_;
};

bool IsFloatMode(int32_t mode) {
    return mode == static_cast<int32_t>(PixelMode::RgbFloat) ||
           mode == static_cast<int32_t>(PixelMode::GreyFloat);
}

// One job: the image's planes, colour table, surface and geometry, whether
// the surface may be written, and the rows per batch.
struct RandomJob {
    TestImage image;
    bool readOnlySurface;
    int32_t batchSize;

    // The job over the image, writing into surface (a copy of image.surface).
    JobDescription Description(std::vector<Rgba32> &surface) {
        JobDescription job = image.Description();
        job.surface = {surface.data(), static_cast<int32_t>(surface.size()),
                       readOnlySurface ? Access::ReadOnly : Access::ReadWrite};
        return job;
    }

    std::string Describe() const {
        std::ostringstream text;
        text << "mode " << static_cast<int32_t>(image.mode) << ", sampleBytes " << image.sampleBytes
             << ", rowWidth " << image.width << ", rows " << image.height << ", origin ("
             << image.originX << ", " << image.originY << "), stride " << image.stride
             << ", plane bytes " << image.planes[0].size() << '/' << image.planes[1].size() << '/'
             << image.planes[2].size() << '/' << image.planes[3].size() << ", colour table "
             << image.colourTable.size() << ", surface " << image.surface.size()
             << (readOnlySurface ? " read-only" : " read-write") << ", batch size " << batchSize;
        return text.str();
    }
};

// Origin and stride: mostly rows one below the other with a gap, sometimes
// rows that overlap, run upward, all sit in one place or wrap around in 32
// bits, and sometimes a first column left of the surface's.
void LayRectangle(Draw &draw, TestImage &image) {
    const int32_t width = std::max(image.width, 1);
    image.originX = draw.OneIn(12) ? -draw.Between(1, 16) : draw.Between(0, 16);
    image.originY = draw.Between(0, 6);
    image.stride = width + draw.Between(0, 24);
    switch (draw.Between(0, 19)) {
        case 0:
        case 1:
            image.stride = draw.Between(1, width);
            break;
        case 2:
            image.stride = -image.stride;
            image.originY = -(image.height - 1) - draw.Between(0, 3);
            break;
        case 3:
            image.stride = 0;
            break;
        case 4:  // rows on both sides of 2^31
            image.stride = 65536;
            image.originY = 32768 - draw.Between(0, image.height);
            break;
        default:
            break;
    }
}

// Surface elements up to the end of the rectangle's last row in memory, in
// wide arithmetic; 0 for no rows.
int64_t SurfaceExtent(const TestImage &image) {
    if (image.height == 0) return 0;
    const auto rowStart = [&](int64_t i) {
        return (image.originY + i) * image.stride + image.originX;
    };
    return std::max(rowStart(0), rowStart(image.height - 1)) + std::max(image.width, 1);
}

// Mostly large enough, with some slack; a quarter are cut short, so that the
// rows from some row on abort.
int32_t SurfacePixels(Draw &draw, const TestImage &image) {
    const int64_t extent = SurfaceExtent(image);
    if (extent < 2 || extent > kMaxSurfacePixels) return draw.Between(1, 4096);
    if (draw.OneIn(4)) return draw.Between(extent / 3 + 1, extent - 1);
    return static_cast<int32_t>(extent) + draw.Between(0, 40);
}

std::vector<Rgba32> RandomPixels(Draw &draw, int32_t count) {
    std::vector<Rgba32> pixels(static_cast<size_t>(count));
    for (Rgba32 &pixel : pixels) {
        const uint32_t bits = draw.Bits();
        std::memcpy(&pixel, &bits, sizeof pixel);
    }
    return pixels;
}

// A third of the jobs have one of their planes cut short and a sixth a short
// colour table: the rows that read past the end abort. A float plane is
// mostly cut to whole floats; one that is not aborts every row at its size
// check.
void ShortenPlanes(Draw &draw, TestImage &image) {
    std::vector<std::vector<uint8_t> *> filled;
    for (std::vector<uint8_t> &plane : image.planes)
        if (!plane.empty()) filled.push_back(&plane);
    if (!filled.empty() && draw.OneIn(3)) {
        std::vector<uint8_t> &plane =
            *filled[static_cast<size_t>(draw.Between(0, static_cast<int64_t>(filled.size()) - 1))];
        int32_t bytes = draw.Between(0, static_cast<int64_t>(plane.size()) - 1);
        if (IsFloatMode(static_cast<int32_t>(image.mode)) && !draw.OneIn(5)) bytes &= ~3;
        plane.resize(static_cast<size_t>(bytes));
    }
    if (draw.OneIn(6)) image.colourTable.resize(static_cast<size_t>(draw.Between(256, 767)));
}

RandomJob MakeRandomJob(Draw &draw, int32_t mode) {
    const int32_t sampleBytes = IsFloatMode(mode) ? (draw.OneIn(5) ? draw.Of({1, 2}) : 4)
                                : mode == static_cast<int32_t>(PixelMode::Bitmap)
                                    ? draw.Of({1, 2})
                                    : draw.Of({1, 1, 2, 3, 4});
    const int32_t width = draw.OneIn(20) ? draw.Of({0, -1, -9}) : draw.Between(1, 240);
    const int32_t rows = draw.OneIn(40) ? 0 : draw.Between(1, 150);
    RandomJob job{TestImage(static_cast<PixelMode>(mode), sampleBytes, std::max(width, 0), rows),
                  draw.OneIn(25), draw.Of({1, 1, 2, 3, 5, 8, 16, 40})};
    job.image.width = width;
    LayRectangle(draw, job.image);
    ShortenPlanes(draw, job.image);
    job.image.surface = RandomPixels(draw, SurfacePixels(draw, job.image));
    return job;
}

// What the batches of a job do when each runs by itself, in order, through
// the in-process test host.
struct BatchByBatch {
    std::optional<Abort> firstAbort;
    // The surface after every batch when none aborts, else as the first
    // abort left it.
    std::vector<Rgba32> surface;
    int64_t rowsBeforeFirstAbort = 0;
    int64_t rowsOfSoundBatches = 0;
    std::vector<Abort> aborts;  // the texts of the aborting batches, each once
};

BatchByBatch RunBatchByBatch(const RandomJob &job) {
    TestImage image = job.image;
    RowDecodeJob unrestricted = image.Record();
    // The version word of a read-only surface lets reads pass inline and
    // sends every write to the host, which refuses it.
    uint32_t readOnlyWord = 2;
    if (job.readOnlySurface) unrestricted.surface.safety.versionNode = &readOnlyWord;
    const int32_t rows = image.height;

    BatchByBatch result;
    for (int32_t begin = 0; begin < rows; begin += job.batchSize) {
        const int32_t end = std::min(begin + job.batchSize, rows);
        RowDecodeJob record = unrestricted;
        TestHost host;
        host.batches = {{begin, end}};
        host.grantWrite = !job.readOnlySurface;
        host.onPatch = [rows](RowDecodeJob *patched, int32_t first, int32_t count) {
            NarrowViewsToBatch(*patched, rows, first, count);
        };
        std::optional<Abort> abort = host.Run(record);
        if (!abort) {
            result.rowsOfSoundBatches += end - begin;
            if (!result.firstAbort) result.rowsBeforeFirstAbort += end - begin;
            continue;
        }
        // The job system refuses the write with texts of its own.
        if (*abort == Abort{kHostRefusalType, kHostWriteRefusal}) abort = kReadOnlySurface;
        if (!result.firstAbort) {
            result.firstAbort = abort;
            result.surface = image.surface;
        }
        if (!Contains(result.aborts, *abort)) result.aborts.push_back(*abort);
    }
    if (!result.firstAbort) result.surface = std::move(image.surface);
    return result;
}

const JobLibrary &Library() {
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY_PATH);
    return library;
}

Abort TextsOf(const RunResult &result) { return {result.exceptionType, result.message}; }

::testing::AssertionResult SameSurface(const std::vector<Rgba32> &actual,
                                       const std::vector<Rgba32> &expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "sizes " << actual.size() << " and " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        const Rgba32 a = actual[i], e = expected[i];
        if (std::memcmp(&a, &e, sizeof a) != 0)
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << +a.r << ',' << +a.g << ',' << +a.b << ',' << +a.a
                   << " instead of " << +e.r << ',' << +e.g << ',' << +e.b << ',' << +e.a;
    }
    return ::testing::AssertionSuccess();
}

enum class Outcome { Completed, AbortedMidJob, AbortedAtOnce, Refused };

// Whether the job system refuses the job before it runs: a mode that is none
// of the eight, or rows of no pixels.
bool Refused(const RandomJob &job) {
    return static_cast<uint32_t>(job.image.mode) >= ROWDECODE_PIXEL_MODE_COUNT ||
           (job.image.height > 0 && job.image.width <= 0);
}

// Runs the job on 16 threads, on one thread and batch by batch, and checks
// the runs against each other.
Outcome CheckJob(RandomJob &job) {
    if (Refused(job)) {
        for (int threads : {kThreads, 1}) {
            std::vector<Rgba32> surface = job.image.surface;
            EXPECT_THROW(Library().Run(job.Description(surface), {threads, job.batchSize}),
                         JobSystemError);
            EXPECT_TRUE(SameSurface(surface, job.image.surface));
        }
        return Outcome::Refused;
    }
    const BatchByBatch expected = RunBatchByBatch(job);
    std::vector<Rgba32> many = job.image.surface, one = job.image.surface;
    const RunResult onMany = Library().Run(job.Description(many), {kThreads, job.batchSize});
    const RunResult onOne = Library().Run(job.Description(one), {1, job.batchSize});

    if (!expected.firstAbort) {
        EXPECT_TRUE(onOne.completed) << ::testing::PrintToString(TextsOf(onOne));
        EXPECT_TRUE(onMany.completed) << ::testing::PrintToString(TextsOf(onMany));
        EXPECT_EQ(onOne.rowsDecoded, job.image.height);
        EXPECT_EQ(onMany.rowsDecoded, job.image.height);
        EXPECT_TRUE(SameSurface(one, expected.surface)) << "one thread against batch by batch";
        EXPECT_TRUE(SameSurface(many, one)) << "16 threads against one thread";
        return Outcome::Completed;
    }

    for (const Abort &abort : expected.aborts)
        EXPECT_TRUE(Contains(kKnownAborts, abort)) << ::testing::PrintToString(abort);
    EXPECT_FALSE(onOne.completed);
    EXPECT_EQ(TextsOf(onOne), *expected.firstAbort);
    EXPECT_EQ(onOne.rowsDecoded, expected.rowsBeforeFirstAbort);
    EXPECT_TRUE(SameSurface(one, expected.surface)) << "one thread against batch by batch";
    EXPECT_FALSE(onMany.completed);
    EXPECT_TRUE(Contains(expected.aborts, TextsOf(onMany)))
        << ::testing::PrintToString(TextsOf(onMany)) << " is none of the batches' "
        << ::testing::PrintToString(expected.aborts);
    EXPECT_LE(onMany.rowsDecoded, expected.rowsOfSoundBatches);
    return expected.rowsBeforeFirstAbort > 0 ? Outcome::AbortedMidJob : Outcome::AbortedAtOnce;
}

TEST(Stress, RandomJobsOnSixteenThreadsAgreeWithOneThread) {
    const uint64_t seed = FromEnvironment("ROWDECODE_STRESS_SEED", kDefaultSeed);
    const uint64_t jobs = FromEnvironment("ROWDECODE_STRESS_JOBS", ROWDECODE_STRESS_DEFAULT_JOBS);
    const std::string run = "seed " + std::to_string(seed) + ", " + std::to_string(jobs) +
                            " jobs (ROWDECODE_STRESS_SEED and ROWDECODE_STRESS_JOBS choose others)";
    std::cout << run << std::endl;
    SCOPED_TRACE(run);

    Draw draw(seed);
    uint64_t completed = 0, abortedMidJob = 0;
    for (uint64_t n = 0; n < jobs && !HasFailure(); ++n) {
        // The modes in turn, and after each round an invalid one, refused.
        constexpr int32_t kModes = ROWDECODE_PIXEL_MODE_COUNT;
        const int32_t mode =
            n % (kModes + 1) < kModes
                ? static_cast<int32_t>(n % (kModes + 1))
                : draw.Of({kModes, kModes + 1, -1, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max()});
        RandomJob job = MakeRandomJob(draw, mode);
        Outcome outcome = Outcome::AbortedAtOnce;
        // Each job is checked from a thread of its own. Under ThreadSanitizer
        // an abort that unwinds through the library's frames, which are built
        // without exceptions and so without cleanups, leaves their entries on
        // the unwinding thread's shadow stack; some 15,000 aborts on one
        // thread overflow it.
        std::thread([&] {
            SCOPED_TRACE(run);
            SCOPED_TRACE("job " + std::to_string(n) + ": " + job.Describe());
            outcome = CheckJob(job);
        }).join();
        completed += outcome == Outcome::Completed;
        abortedMidJob += outcome == Outcome::AbortedMidJob;
    }

    // The drawing of the jobs is meant to let a good share complete and a
    // good share abort after some rows; if it drifts away from either, the
    // checks above lose their strength.
    if (!HasFailure() && jobs >= 50) {
        EXPECT_GE(completed * 5, jobs) << completed << " of " << jobs << " jobs completed";
        EXPECT_GE(abortedMidJob * 5, jobs)
            << abortedMidJob << " of " << jobs << " jobs aborted after some rows";
    }
}

}  // namespace
}  // namespace rowdecode::testing

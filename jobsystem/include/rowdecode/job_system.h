// job_system.h - a host for rowdecode job libraries.
//
// Loads a job library by path, binds this host's five services to it and runs
// its parallel-for job over a rectangle of rows on real worker threads.
// For C++17 or later; rowdecode/job_system_c.h is its C interface.
#ifndef ROWDECODE_JOB_SYSTEM_H
#define ROWDECODE_JOB_SYSTEM_H

#include <rowdecode.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rowdecode {

// Reported before a job runs: a library that cannot be loaded, a missing
// export, a service name the library asked for that the host does not have,
// a job description that is not sound. what() names the file / symbol / name.
class JobSystemError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The exception type of this host's own aborts: an access that its checks
// refuse, such as a write to a read-only array. The message names the array.
inline constexpr const char *kAccessRefusedType = "rowdecode.AccessRefused";

// What a job may do to a host array; checked by the host when a read or write
// check reaches it.
enum class Access { ReadOnly, ReadWrite };

// One host-owned array lent to a job: its first element, its element count
// (bytes for planes and the colour table, Rgba32 pixels for the surface) and
// what the job may do to it. The job system gives it a version word and a
// safety handle of its own.
struct HostArray {
    void *data = nullptr;
    int32_t length = 0;
    Access access = Access::ReadOnly;
};

// One job: the record's geometry and mode, the arrays, and the number of rows
// (iteration indices 0 .. rows - 1).
struct JobDescription {
    int32_t originX = 0, originY = 0, rowWidth = 0, surfaceStride = 0;
    int32_t sampleBytes = 1;
    int32_t pixelMode = 0;  // a PixelMode value
    HostArray planes[4];
    HostArray colourTable;
    HostArray surface;  // Access::ReadWrite
    int32_t rows = 0;
};

struct RunOptions {
    int threads = 0;        // the most workers; 0: the CPUs this process may use
    int32_t batchSize = 0;  // rows per batch; 0: chosen by the job system
};

struct RunResult {
    bool completed = false;  // false: the job aborted
    // The abort's two texts, as the library or this host's checks gave them
    // (the library's are the ABI's templates, placeholders unfilled).
    std::string exceptionType;
    std::string message;
    // After an abort, what the job system works out from the record: the
    // view, the row and the elements the row needed against what the view
    // holds or was bounded to, such as "plane2 holds 2,048 bytes; row 16
    // reads bytes 2,048 to 2,175"; or the array lent read-only that a row
    // wrote.
    std::string diagnosis;
    int64_t rowsDecoded = 0;  // rows whose decoding finished
    double seconds = 0;       // wall time of the run
    // Set when options.threads was given and some of the workers that the
    // run planned had no thread, since the system would start no more: the
    // run went on with fewer. Says how many and the system's reason.
    std::string threadWarning;
};

// A loaded job library, bound to this host's five services. Move-only;
// unloads on destruction. Jobs may run from several threads at once, on one
// JobLibrary or on several of the same file: a file is bound once, when it
// is first loaded.
class JobLibrary {
public:
    static JobLibrary Load(const std::string &path);  // throws JobSystemError

    // Runs the job over its rows on up to options.threads workers and
    // returns when all have stopped. threads 0 means the CPUs of this
    // process's affinity mask, bounded by a CPU quota of its control groups
    // (Linux), read when the first run begins. With batchSize 0 the job
    // system brings in as many workers as the measured cost of the rows pays
    // for, and chooses the batches; a run has no more workers than batches,
    // so a job of one batch runs on the calling thread alone. Worker 0 runs
    // on the calling thread, the others on threads that the job system keeps
    // between runs and joins when the last JobLibrary is destroyed. Threads
    // that sleep are woken only when the work pays for it (docs/job-system.md,
    // "Scheduling"), so a short job after a pause runs on the calling thread
    // alone, and the workers of a job must not wait for one another. A run
    // takes no lock and allocates nothing once as many runs at once have had
    // as many workers. An abort is part of the result; a thread that cannot
    // be started costs the run a worker, not the run (threadWarning). Throws
    // JobSystemError, before anything runs, for a job or options that cannot
    // be run, naming the field and its value: negative counts, a pixelMode
    // that is none of the eight, rows of no pixels (rowWidth 0 or less with
    // rows), an array with elements but no data.
    RunResult Run(const JobDescription &job, const RunOptions &options = {}) const;

    JobLibrary(JobLibrary &&other) noexcept;
    JobLibrary &operator=(JobLibrary &&other) noexcept;
    JobLibrary(const JobLibrary &) = delete;
    JobLibrary &operator=(const JobLibrary &) = delete;
    ~JobLibrary();

private:
    JobLibrary(void *handle, RowDecodeJobEntryFn entry) : handle_(handle), entry_(entry) {}

    void *handle_ = nullptr;  // from the system's loader
    RowDecodeJobEntryFn entry_ = nullptr;
};

}  // namespace rowdecode

#endif  // ROWDECODE_JOB_SYSTEM_H

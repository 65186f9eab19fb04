// The C interface: each function a layer over the C++ API that turns its
// exceptions into a status and the calling thread's error text.
#include "rowdecode/job_system_c.h"

#include <exception>
#include <new>
#include <string>

#include "rowdecode/job_system.h"

// Lets C callers load a job library, run jobs on it and read the outcome without a C++ exception
// reaching them. Null pointers are turned away first; the loading or running then happens inside
// Guarded, which maps what is thrown to a status. A run moves its texts into a heap object that
// the C result points into until it is freed. Error text is kept per thread, so it is read on the
// thread whose call failed, before that thread loads or runs again.
struct RowDecodeJobLibrary {
    rowdecode::JobLibrary library;
};

namespace {

using rowdecode::Access;
using rowdecode::HostArray;
using rowdecode::JobDescription;
using rowdecode::JobSystemError;
using rowdecode::RunResult;

// The texts of the calling thread's last failure.
thread_local std::string tErrorText;

// Copies text, which may belong to an exception that ends with its handler. The copy can itself
// run out of memory, and that exception must not leave through a C function.
RowDecodeStatus Failed(RowDecodeStatus status, const char *text) {
    try {
        tErrorText = text;
    } catch (...) {
        tErrorText.clear();  // the status still says what failed
    }
    return status;
}

// Runs body, giving ROWDECODE_OK, or the status of what it threw:
// JobSystemError as refused, and whatever else the C++ API may throw.
template <class Body>
RowDecodeStatus Guarded(RowDecodeStatus refused, Body body) {
    try {
        tErrorText.clear();
        body();
        return ROWDECODE_OK;
    } catch (const JobSystemError &error) {
        // The handlers run from specific to general: std::bad_alloc is a std::exception, so placed
        // after that one it would be reported as a system error.
        return Failed(refused, error.what());
    } catch (const std::bad_alloc &) {
        return Failed(ROWDECODE_ERROR_MEMORY, "out of memory");
    } catch (const std::exception &error) {
        return Failed(ROWDECODE_ERROR_SYSTEM, error.what());
    } catch (...) {
        return Failed(ROWDECODE_ERROR_SYSTEM, "an unknown failure");
    }
}

// Throws on a bad access value, so it must run inside Guarded: a surface with access 2 makes
// RowDecodeRun return ROWDECODE_ERROR_JOB with a text naming surface.access.
HostArray ArrayOf(const RowDecodeArray &array, const char *name) {
    if (array.access != ROWDECODE_READ_ONLY && array.access != ROWDECODE_READ_WRITE)
        throw JobSystemError(std::string(name) + ".access is " + std::to_string(array.access) +
                             ": give ROWDECODE_READ_ONLY (0) or ROWDECODE_READ_WRITE (1)");
    return {array.data, array.length,
            array.access == ROWDECODE_READ_ONLY ? Access::ReadOnly : Access::ReadWrite};
}

// The same fields in the same order; the arrays are checked in it.
JobDescription DescriptionOf(const RowDecodeJobDescription &job) {
    return {job.originX,
            job.originY,
            job.rowWidth,
            job.surfaceStride,
            job.sampleBytes,
            job.pixelMode,
            {ArrayOf(job.planes[0], "planes[0]"), ArrayOf(job.planes[1], "planes[1]"),
             ArrayOf(job.planes[2], "planes[2]"), ArrayOf(job.planes[3], "planes[3]")},
            ArrayOf(job.colourTable, "colourTable"),
            ArrayOf(job.surface, "surface"),
            job.rows};
}

// The result's texts, kept until RowDecodeResultFree.
struct ResultTexts {
    std::string exceptionType, message, diagnosis, threadWarning;
};

// The texts are empty strings, not null, so they can be read after a failed run too; the null
// owner leaves nothing to free.
constexpr RowDecodeRunResult kEmptyResult = {0, 0, 0, "", "", "", "", nullptr};

}  // namespace

extern "C" {

RowDecodeStatus RowDecodeJobLibraryLoad(const char *path, RowDecodeJobLibrary **library) {
    if (!library) return Failed(ROWDECODE_ERROR_ARGUMENT, "library is null");
    *library = nullptr;
    if (!path) return Failed(ROWDECODE_ERROR_ARGUMENT, "path is null");
    return Guarded(ROWDECODE_ERROR_LOAD,
                   [&] { *library = new RowDecodeJobLibrary{rowdecode::JobLibrary::Load(path)}; });
}

void RowDecodeJobLibraryFree(RowDecodeJobLibrary *library) { delete library; }

RowDecodeStatus RowDecodeRun(const RowDecodeJobLibrary *library, const RowDecodeJobDescription *job,
                             const RowDecodeRunOptions *options, RowDecodeRunResult *result) {
    // The reset overwrites the owner pointer, so a result from an earlier run has to be freed
    // before it is reused here.
    if (!result) return Failed(ROWDECODE_ERROR_ARGUMENT, "result is null");
    *result = kEmptyResult;
    if (!library) return Failed(ROWDECODE_ERROR_ARGUMENT, "library is null");
    if (!job) return Failed(ROWDECODE_ERROR_ARGUMENT, "job is null");
    return Guarded(ROWDECODE_ERROR_JOB, [&] {
        rowdecode::RunOptions runOptions;
        if (options) runOptions = {options->threads, options->batchSize};
        // An aborted job does not throw: the status is ROWDECODE_OK, and completed is 0.
        RunResult run = library->library.Run(DescriptionOf(*job), runOptions);
        // The pointers are taken after the move, since a short string may keep its characters
        // inside the string object itself.
        auto *texts = new ResultTexts{std::move(run.exceptionType), std::move(run.message),
                                      std::move(run.diagnosis), std::move(run.threadWarning)};
        *result = {run.completed ? 1 : 0,
                   run.rowsDecoded,
                   run.seconds,
                   texts->exceptionType.c_str(),
                   texts->message.c_str(),
                   texts->diagnosis.c_str(),
                   texts->threadWarning.c_str(),
                   texts};
    });
}

void RowDecodeResultFree(RowDecodeRunResult *result) {
    if (!result) return;
    // Resetting the result afterwards makes a second call delete null, which does nothing.
    delete static_cast<ResultTexts *>(result->texts);
    *result = kEmptyResult;
}

const char *RowDecodeErrorText(void) { return tErrorText.c_str(); }

}  // extern "C"

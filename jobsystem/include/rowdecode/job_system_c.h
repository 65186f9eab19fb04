/* job_system_c.h - the job system's C interface.
 *
 * Loads a rowdecode job library by path, binds the job system's five services
 * to it and runs its job over a rectangle of rows on worker threads, as the
 * C++ API of rowdecode/job_system.h does (this interface is a layer over that
 * one). Plain C99 and C++11; no C++ type crosses it, no exception leaves it:
 * every function that can fail gives a RowDecodeStatus, and
 * RowDecodeErrorText() the text of the calling thread's last failure.
 *
 * Threads: RowDecodeRun may be called from several threads at once, on one
 * library or on several. A library may be freed only when no run of it is in
 * progress.
 *
 * Its shared library, librowdecode_jobsystem_c, holds a job system of its
 * own: a program uses it or links the C++ job system, not both, since each
 * binds the job libraries that it loads to its own services.
 *
 * Aborts: the services, the abort among them, are the job system's own, so
 * no code of the caller runs inside the job and nothing leaves the library
 * through the caller's frames. An abort is part of the result; when
 * RowDecodeRun returns, every worker has left the job.
 */
#ifndef ROWDECODE_JOB_SYSTEM_C_H
#define ROWDECODE_JOB_SYSTEM_C_H

#include <rowdecode.h>

#include <stdint.h>

/* The interface's functions, as the shared library exports them. */
#if defined(_WIN32)
#if defined(ROWDECODE_JOB_SYSTEM_C_BUILD)
#define ROWDECODE_JOB_SYSTEM_C_API __declspec(dllexport)
#else
#define ROWDECODE_JOB_SYSTEM_C_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ROWDECODE_JOB_SYSTEM_C_API __attribute__((visibility("default")))
#else
#define ROWDECODE_JOB_SYSTEM_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum RowDecodeStatus {
    ROWDECODE_OK = 0,
    ROWDECODE_ERROR_ARGUMENT = 1, /* a null pointer where one is needed */
    ROWDECODE_ERROR_LOAD = 2,     /* the library cannot be loaded or bound */
    ROWDECODE_ERROR_JOB = 3,      /* the job or the options cannot be run */
    ROWDECODE_ERROR_MEMORY = 4,   /* memory ran out */
    ROWDECODE_ERROR_SYSTEM = 5    /* the system refused something else */
} RowDecodeStatus;

/* A loaded job library, bound to the job system's services. */
typedef struct RowDecodeJobLibrary RowDecodeJobLibrary;

/* What a job may do to a host array. */
typedef enum RowDecodeAccess { ROWDECODE_READ_ONLY = 0, ROWDECODE_READ_WRITE = 1 } RowDecodeAccess;

/* One host-owned array lent to a job: its first element, its element count
 * (bytes for planes and the colour table, Rgba32 pixels for the surface) and
 * a RowDecodeAccess. */
typedef struct RowDecodeArray {
    void *data;
    int32_t length;
    int32_t access;
} RowDecodeArray;

/* One job: the record's geometry and mode (see rowdecode.h), the arrays and
 * the number of rows (iteration indices 0 .. rows - 1). sampleBytes is the
 * step of the source position: 1 or 2 for the byte modes, 4 for the float
 * modes. The surface is lent ROWDECODE_READ_WRITE. */
typedef struct RowDecodeJobDescription {
    int32_t originX, originY, rowWidth, surfaceStride;
    int32_t sampleBytes;
    int32_t pixelMode; /* a PixelMode value */
    RowDecodeArray planes[4];
    RowDecodeArray colourTable;
    RowDecodeArray surface;
    int32_t rows;
} RowDecodeJobDescription;

typedef struct RowDecodeRunOptions {
    int32_t threads;   /* the most workers; 0: the CPUs this process may use */
    int32_t batchSize; /* rows per batch; 0: chosen by the job system */
} RowDecodeRunOptions;

/* The result of a run. Its texts are "" where there is none and stay valid
 * until RowDecodeResultFree. */
typedef struct RowDecodeRunResult {
    int32_t completed;         /* 1: the job completed; 0: it aborted */
    int64_t rowsDecoded;       /* rows whose decoding finished */
    double seconds;            /* wall time of the run */
    const char *exceptionType; /* the abort's two texts, as the library gave them */
    const char *message;
    const char *diagnosis;     /* where the abort happened, worked out from the record */
    const char *threadWarning; /* workers that had no thread, when threads was given */
    void *texts;               /* the job system's; freed by RowDecodeResultFree */
} RowDecodeRunResult;

/* Loads and binds the job library at path. On success *library is the
 * library, to be freed with RowDecodeJobLibraryFree; on failure it is null
 * and RowDecodeErrorText() names the file, the missing export or the service
 * that the library asked for and the job system does not have. */
ROWDECODE_JOB_SYSTEM_C_API RowDecodeStatus RowDecodeJobLibraryLoad(const char *path,
                                                                   RowDecodeJobLibrary **library);

/* Unloads the library (null: nothing). The job system's worker threads are
 * joined when the last loaded library goes. */
ROWDECODE_JOB_SYSTEM_C_API void RowDecodeJobLibraryFree(RowDecodeJobLibrary *library);

/* Runs job on up to options->threads workers (options may be null: every
 * default) and returns when all have stopped. On success *result holds the
 * result, to be freed with RowDecodeResultFree; an abort is a result with
 * completed 0, not a failure. ROWDECODE_ERROR_JOB, before any thread starts:
 * the job or the options cannot be run (RowDecodeErrorText() names the field
 * and its value); *result is then empty. */
ROWDECODE_JOB_SYSTEM_C_API RowDecodeStatus RowDecodeRun(const RowDecodeJobLibrary *library,
                                                        const RowDecodeJobDescription *job,
                                                        const RowDecodeRunOptions *options,
                                                        RowDecodeRunResult *result);

/* Frees the result's texts and empties it (null: nothing). */
ROWDECODE_JOB_SYSTEM_C_API void RowDecodeResultFree(RowDecodeRunResult *result);

/* The text of the calling thread's last failure ("" after a success), valid
 * until its next call of this interface. */
ROWDECODE_JOB_SYSTEM_C_API const char *RowDecodeErrorText(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROWDECODE_JOB_SYSTEM_C_H */

/* A host of its own: loads the job library, binds the five services itself
 * and calls the job entry on this thread. Its abort service leaves the
 * library by longjmp. It decodes a grey picture of 4 x 3 pixels into a
 * surface two pixels too short, so that the job aborts at pixel 2 of row 2,
 * and then the whole picture into a surface that holds it.
 * Usage: abi_host path/to/librowdecode.so */
#include <rowdecode.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

static jmp_buf abortJump;
static const char *abortType, *abortMessage;

/* Never returns into the library: back to the setjmp in RunJob. */
static void Abort(const char *exceptionType, const char *message) {
    abortType = exceptionType;
    abortMessage = message;
    longjmp(abortJump, 1);
}

/* All rows in one batch: *ranges holds the rows not handed out yet. */
static uint8_t Range(void *ranges, int32_t jobIndex, int32_t *begin, int32_t *end) {
    int32_t *rows = ranges;
    (void)jobIndex;
    if (*rows == 0) return 0;
    *begin = 0;
    *end = *rows;
    *rows = 0;
    return 1;
}

/* The views stay as laid out; every access is allowed. */
static void Patch(void *patchData, RowDecodeJob *job, int32_t begin, int32_t count) {
    (void)patchData, (void)job, (void)begin, (void)count;
}
static void Check(AtomicSafetyHandle *handle) { (void)handle; }

static void *Resolve(const char *name) {
    if (!strcmp(name, ROWDECODE_SERVICE_ABORT)) return (void *)Abort;
    if (!strcmp(name, ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE)) return (void *)Range;
    if (!strcmp(name, ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES)) return (void *)Patch;
    if (!strcmp(name, ROWDECODE_SERVICE_CHECK_READ)) return (void *)Check;
    if (!strcmp(name, ROWDECODE_SERVICE_CHECK_WRITE)) return (void *)Check;
    return NULL;
}

static ChannelView View(void *data, int32_t length, uint32_t *versionWord) {
    ChannelView view = {0};
    view.data = data;
    view.length = length;
    view.maxIndex = length - 1;
    view.safety.versionNode = versionWord; /* 0, as version: every access passes inline */
    return view;
}

/* Decodes grey into the first surfaceLength pixels of surface; gives 1 when
 * the job completed, 0 when it aborted. */
static int RunJob(RowDecodeJobEntryFn entry, uint8_t *grey, Rgba32 *surface,
                  int32_t surfaceLength) {
    static uint32_t versionWord = 0;
    RowDecodeJob job = {0};
    job.rowWidth = job.surfaceStride = 4;
    job.sampleBytes = 1;
    job.pixelMode = PixelModeGrey;
    job.plane0 = View(grey, 12, &versionWord);
    job.surface = View(surface, surfaceLength, &versionWord);
    int32_t rows = 3;
    if (setjmp(abortJump)) return 0;
    entry(&job, NULL, NULL, &rows, 0);
    return 1;
}

/* The export of the library at path, or null. */
static void *Find(const char *path, const char *name) {
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path);
    return library ? (void *)GetProcAddress(library, name) : NULL;
#else
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : NULL;
#endif
}

int main(int argc, char **argv) {
    BurstInitializeFn initialize = NULL;
    RowDecodeJobEntryFn entry = NULL;
    if (argc == 2) {
        initialize = (BurstInitializeFn)Find(argv[1], ROWDECODE_EXPORT_INITIALIZE);
        entry = (RowDecodeJobEntryFn)Find(argv[1], ROWDECODE_EXPORT_JOB_ENTRY);
    }
    if (!initialize || !entry) {
        fprintf(stderr, "abi_host: give the path of a job library\n");
        return 1;
    }
    initialize(Resolve);

    uint8_t grey[12] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};
    Rgba32 surface[12];
    for (int32_t length = 10; length <= 12; length += 2) {
        for (int i = 0; i < 12; ++i) surface[i] = (Rgba32){1, 2, 3, 255};
        if (RunJob(entry, grey, surface, length))
            printf("completed:");
        else
            printf("aborted: %s: %s\nstored:", abortType, abortMessage);
        for (int i = 0; i < 12; ++i) printf(" %d", surface[i].r);
        printf("\n");
    }
    return 0;
}

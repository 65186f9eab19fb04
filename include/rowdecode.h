/* rowdecode.h - the binary interface of the rowdecode job library.
 *
 * A host loads librowdecode.so, runs one of the two initialisation exports
 * with a resolver that hands out its five services by name, and then calls
 * the job entry on any number of worker threads. Every call decodes the rows
 * of a rectangle that the host's work-stealing service hands it: planar
 * colour data in, 32-bit RGBA pixels written in place into the host's
 * surface. The record below is laid out by the host and only read by the
 * library; its layout is fixed to the byte (see the static asserts at the
 * end). For C99 or later and C++11 or later.
 */
#ifndef ROWDECODE_H
#define ROWDECODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host's safety handle of one array. Access is granted inline when
 * (*versionNode AND mask) equals version: mask 0xFFFFFFF9 for reads,
 * 0xFFFFFFFA for writes. Otherwise the library hands the host a copy of the
 * 16 bytes below and the host decides. */
typedef struct AtomicSafetyHandle {
    uint32_t *versionNode; /* host's version word of the array */
    uint32_t version;
    uint32_t safetyId;
} AtomicSafetyHandle;

/* A view of one host-owned array. It is unrestricted when minIndex is 0 and
 * maxIndex is length - 1; the host may narrow the pair for a batch of rows.
 * The host keeps 0 <= minIndex, maxIndex <= length - 1 and length >= 0. */
typedef struct ChannelView {
    void *data;            /* element 0 of the array */
    int32_t length;        /* elements in the array */
    int32_t minIndex;      /* lowest index this job may touch */
    int32_t maxIndex;      /* highest index this job may touch */
    uint32_t alignmentGap; /* never read */
    AtomicSafetyHandle safety;
    uint8_t hostData[16]; /* the host's own, never read */
} ChannelView;

/* Pixel modes. The record holds the mode as a plain int32 so that any value
 * can be represented: the driver skips every row whose mode, taken
 * unsigned, is ROWDECODE_PIXEL_MODE_COUNT or more. Every table with a row per
 * mode is bounded by this count. */
#define ROWDECODE_PIXEL_MODE_COUNT 8
#ifdef __cplusplus
enum class PixelMode : int32_t {
    RgbFloat = 0,  /* three planes of little-endian float32 */
    GreyFloat = 1, /* one plane of float32 */
    Rgb = 2,       /* three byte planes */
    Cmyk = 3,      /* four byte planes holding 255 - ink */
    Bitmap = 4,    /* one plane of bits, most significant first, set = black */
    Grey = 5,      /* one byte plane */
    Indexed = 6,   /* one byte plane of indices into colourTable */
    Lab = 7,       /* three byte planes of CIE L*a*b* */
};
#else
typedef enum PixelMode {
    PixelModeRgbFloat = 0,
    PixelModeGreyFloat = 1,
    PixelModeRgb = 2,
    PixelModeCmyk = 3,
    PixelModeBitmap = 4,
    PixelModeGrey = 5,
    PixelModeIndexed = 6,
    PixelModeLab = 7
} PixelMode;
#endif

/* One surface pixel: r, g, b, a at increasing addresses. */
typedef struct Rgba32 {
    uint8_t r, g, b, a;
} Rgba32;

/* The job record. Row i of the rectangle is written to surface elements
 * (originY + i) * surfaceStride + originX onward, rowWidth of them, and is
 * read from the planes at position sampleBytes * i * rowWidth (plus 1 when
 * sampleBytes is 2), all in 32-bit wrapping arithmetic. */
typedef struct RowDecodeJob {
    int32_t originX;
    int32_t originY;
    int32_t rowWidth;
    uint32_t reserved;     /* never read */
    int32_t surfaceStride; /* Rgba32 elements from one surface row to the next */
    int32_t sampleBytes;   /* step of the source position per pixel */
    int32_t pixelMode;     /* a PixelMode value */
    uint32_t alignmentGap; /* never read */
    ChannelView plane0;
    ChannelView plane1;
    ChannelView plane2;
    ChannelView plane3;
    ChannelView colourTable; /* 768 bytes for Indexed: red, green, blue blocks */
    ChannelView surface;     /* elements are Rgba32 */
} RowDecodeJob;

/* The record's views in the order in which they lie in it, one X(view) for
 * each, for code that goes through them by position. */
#define ROWDECODE_RECORD_VIEWS(X) X(plane0) X(plane1) X(plane2) X(plane3) X(colourTable) X(surface)

/* ---- Host services, bound by name through the resolver ---------------- */

/* Ends the job and never returns into the library. It leaves the library's
 * frames by throwing a C++ exception that the host catches outside its call
 * of the job entry (the library has unwind tables for it), or by longjmp to
 * a jmp_buf that the same thread set before that call. The library's frames
 * hold nothing to release or destroy, and it keeps nothing of the call, so
 * the job entry may be called again at once. The surface keeps the elements
 * stored before the refused access; that access and the rest of the call's
 * rows are not made; the record is untouched. Only the calling thread's call
 * ends: the host's other threads in the job go on until its
 * GetWorkStealingRange gives them no more work, and the host must wait for
 * every call to return before it lets the arrays go. */
typedef void (*BurstAbortFn)(const char *exceptionType, const char *message);
/* Writes the next batch [*begin, *end) and gives nonzero, or gives 0 when no
 * work is left. *begin and *end hold the previous batch on entry. */
typedef uint8_t (*GetWorkStealingRangeFn)(void *ranges, int32_t jobIndex, int32_t *begin,
                                          int32_t *end);
/* May narrow minIndex and maxIndex of the record's views for the batch. */
typedef void (*PatchBufferMinMaxRangesFn)(void *patchData, RowDecodeJob *job, int32_t begin,
                                          int32_t count);
/* Returns when the access is allowed, else ends the job. */
typedef void (*CheckAccessFn)(AtomicSafetyHandle *handleCopy);
/* Gives the address of the service with the given name. */
typedef void *(*ServiceResolver)(const char *name);

/* The names the library asks of the resolver, in this order. */
#define ROWDECODE_SERVICE_ABORT "burst_abort"
#define ROWDECODE_SERVICE_GET_WORK_STEALING_RANGE \
    "Unity.Jobs.LowLevel.Unsafe.JobsUtility::GetWorkStealingRange"
#define ROWDECODE_SERVICE_PATCH_BUFFER_MIN_MAX_RANGES \
    "Unity.Jobs.LowLevel.Unsafe.JobsUtility::PatchBufferMinMaxRanges"
#define ROWDECODE_SERVICE_CHECK_READ \
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected"
#define ROWDECODE_SERVICE_CHECK_WRITE \
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected"

/* The texts the library hands to burst_abort. The placeholders stay
 * unfilled; the second message ends in a line feed. */
#define ROWDECODE_INDEX_OUT_OF_RANGE "System.IndexOutOfRangeException"
#define ROWDECODE_INVALID_OPERATION "System.InvalidOperationException"
#define ROWDECODE_MESSAGE_LENGTH "Index {0} is out of range of '{1}' Length."
#define ROWDECODE_MESSAGE_RESTRICTED \
    "Index {0} is out of restricted IJobParallelFor range [{1}...{2}] in ReadWriteBuffer.\n"
#define ROWDECODE_MESSAGE_ALIASING                                        \
    "Types {0} (array length {1}) and {2} cannot be aliased due to size " \
    "constraints. The size of the types and lengths involved must line up."

/* ---- The four exports ------------------------------------------------- */

#define ROWDECODE_EXPORT_JOB_ENTRY "4B57F329150937D0"
#define ROWDECODE_EXPORT_INITIALIZE "burst.initialize"
#define ROWDECODE_EXPORT_INITIALIZE_EXTERNALS "burst.initialize.externals"
#define ROWDECODE_EXPORT_INITIALIZE_STATICS "burst.initialize.statics"

/* Types of the exports, for hosts that look them up with dlsym. */
typedef void (*RowDecodeJobEntryFn)(RowDecodeJob *job, void *unused, void *patchData, void *ranges,
                                    int32_t jobIndex);
typedef void (*BurstInitializeFn)(ServiceResolver resolver);
typedef void (*BurstInitializeStaticsFn)(void);

/* The exports under C names. On ELF targets each is bound to its export
 * name as its symbol: gcc hands the label to the assembler as written, so it
 * is quoted there (one name begins with a digit and three hold dots); clang
 * quotes it itself. On Windows the symbols keep their C names and the
 * module-definition file of the DLL exports them under the export names. */
#if defined(_WIN32) || defined(__GNUC__)
#if defined(_WIN32)
#define ROWDECODE_SYMBOL(name)
#elif defined(__clang__)
#define ROWDECODE_SYMBOL(name) __asm__(name)
#else
#define ROWDECODE_SYMBOL(name) __asm__("\"" name "\"")
#endif
void RowDecodeJobEntry(RowDecodeJob *job, void *unused, void *patchData, void *ranges,
                       int32_t jobIndex) ROWDECODE_SYMBOL(ROWDECODE_EXPORT_JOB_ENTRY);
void BurstInitialize(ServiceResolver resolver) ROWDECODE_SYMBOL(ROWDECODE_EXPORT_INITIALIZE);
void BurstInitializeExternals(ServiceResolver resolver)
    ROWDECODE_SYMBOL(ROWDECODE_EXPORT_INITIALIZE_EXTERNALS);
void BurstInitializeStatics(void) ROWDECODE_SYMBOL(ROWDECODE_EXPORT_INITIALIZE_STATICS);
#undef ROWDECODE_SYMBOL
#endif

/* ---- Layout, fixed to the byte ---------------------------------------- */

#if defined(__cplusplus)
#define ROWDECODE_STATIC_ASSERT(c, m) static_assert(c, m)
#define ROWDECODE_ALIGNOF(t) alignof(t)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ROWDECODE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#define ROWDECODE_ALIGNOF(t) _Alignof(t)
#else
/* C99 has neither: a condition that fails makes an array type of negative
 * size, named by its line; a type's alignment is its offset after a char. */
#define ROWDECODE_ASSERT_NAME(line) rowdecode_static_assert_line_##line
#define ROWDECODE_ASSERT_AT(c, line) typedef char ROWDECODE_ASSERT_NAME(line)[(c) ? 1 : -1]
#define ROWDECODE_STATIC_ASSERT(c, m) ROWDECODE_ASSERT_AT(c, __LINE__)
#define ROWDECODE_ALIGNOF(t) offsetof(struct { char c; t member; }, member)
#endif

ROWDECODE_STATIC_ASSERT(sizeof(void *) == 8, "64-bit targets only");
ROWDECODE_STATIC_ASSERT(sizeof(AtomicSafetyHandle) == 16, "AtomicSafetyHandle size");
ROWDECODE_STATIC_ASSERT(offsetof(AtomicSafetyHandle, versionNode) == 0, "versionNode");
ROWDECODE_STATIC_ASSERT(offsetof(AtomicSafetyHandle, version) == 8, "version");
ROWDECODE_STATIC_ASSERT(offsetof(AtomicSafetyHandle, safetyId) == 12, "safetyId");

ROWDECODE_STATIC_ASSERT(sizeof(ChannelView) == 56, "ChannelView size");
ROWDECODE_STATIC_ASSERT(ROWDECODE_ALIGNOF(ChannelView) == 8, "ChannelView alignment");
ROWDECODE_STATIC_ASSERT(offsetof(ChannelView, data) == 0, "data");
ROWDECODE_STATIC_ASSERT(offsetof(ChannelView, length) == 8, "length");
ROWDECODE_STATIC_ASSERT(offsetof(ChannelView, minIndex) == 12, "minIndex");
ROWDECODE_STATIC_ASSERT(offsetof(ChannelView, maxIndex) == 16, "maxIndex");
ROWDECODE_STATIC_ASSERT(offsetof(ChannelView, safety) == 24, "safety");
ROWDECODE_STATIC_ASSERT(offsetof(ChannelView, hostData) == 40, "hostData");

ROWDECODE_STATIC_ASSERT(sizeof(Rgba32) == 4, "Rgba32 size");
ROWDECODE_STATIC_ASSERT(sizeof(PixelMode) == 4, "PixelMode size");

ROWDECODE_STATIC_ASSERT(sizeof(RowDecodeJob) == 368, "RowDecodeJob size");
ROWDECODE_STATIC_ASSERT(ROWDECODE_ALIGNOF(RowDecodeJob) == 8, "RowDecodeJob alignment");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, originX) == 0, "originX");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, originY) == 4, "originY");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, rowWidth) == 8, "rowWidth");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, reserved) == 12, "reserved");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, surfaceStride) == 16, "surfaceStride");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, sampleBytes) == 20, "sampleBytes");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, pixelMode) == 24, "pixelMode");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, plane0) == 32, "plane0");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, plane1) == 88, "plane1");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, plane2) == 144, "plane2");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, plane3) == 200, "plane3");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, colourTable) == 256, "colourTable");
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, surface) == 312, "surface");
/* ROWDECODE_RECORD_VIEWS names views that fill the record from plane0 on. */
#define ROWDECODE_VIEW_BYTES(view) +sizeof(((RowDecodeJob *)0)->view)
ROWDECODE_STATIC_ASSERT(offsetof(RowDecodeJob, plane0) +
                                (0 ROWDECODE_RECORD_VIEWS(ROWDECODE_VIEW_BYTES)) ==
                            sizeof(RowDecodeJob),
                        "the record's views");
#undef ROWDECODE_VIEW_BYTES

#undef ROWDECODE_STATIC_ASSERT
#undef ROWDECODE_ALIGNOF
#undef ROWDECODE_ASSERT_AT
#undef ROWDECODE_ASSERT_NAME

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ROWDECODE_H */

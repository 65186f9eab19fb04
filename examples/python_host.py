"""Decodes a small image of every pixel mode on worker threads through the
job system's C interface, with ctypes. The planes and the surface are numpy
arrays where numpy is installed, plain bytearrays otherwise (or with
--bytearray).

Usage: python3 python_host.py LIBROWDECODE_JOBSYSTEM_C LIBROWDECODE [--bytearray]
"""
import ctypes
import struct
import sys

c_int32 = ctypes.c_int32


class RowDecodeArray(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("length", c_int32), ("access", c_int32)]


class RowDecodeJobDescription(ctypes.Structure):
    _fields_ = [(name, c_int32) for name in
                ("originX", "originY", "rowWidth", "surfaceStride", "sampleBytes", "pixelMode")]
    _fields_ += [("planes", RowDecodeArray * 4), ("colourTable", RowDecodeArray),
                 ("surface", RowDecodeArray), ("rows", c_int32)]


class RowDecodeRunResult(ctypes.Structure):
    _fields_ = [("completed", c_int32), ("rowsDecoded", ctypes.c_int64),
                ("seconds", ctypes.c_double)]
    _fields_ += [(name, ctypes.c_char_p) for name in
                 ("exceptionType", "message", "diagnosis", "threadWarning")]
    _fields_ += [("texts", ctypes.c_void_p)]


READ_ONLY, READ_WRITE = 0, 1
WIDTH, HEIGHT = 8, 4

# Each mode: its name and PixelMode value, how its samples are stored (bytes,
# floats or bits) and each plane's sample in the left and in the right half.
MODES = [
    ("rgbfloat", 0, "floats", [(1.0, 0.0), (0.5, 1.0), (0.0, 0.5)]),
    ("greyfloat", 1, "floats", [(0.5, 1.0)]),
    ("rgb", 2, "bytes", [(10, 200), (20, 100), (30, 50)]),
    ("cmyk", 3, "bytes", [(0, 128), (255, 64), (255, 200), (255, 100)]),  # 255 - ink
    ("bitmap", 4, "bits", [(0, 1)]),  # a set bit is black
    ("grey", 5, "bytes", [(200, 50)]),
    ("indexed", 6, "bytes", [(5, 200)]),  # colours of the table below
    ("lab", 7, "bytes", [(255, 0), (128, 128), (128, 128)]),  # L* * 2.55; a*, b* + 127.5
]

# The colour table: colour k is the bytes k, 256 + k and 512 + k.
TABLE = [0] * 768
TABLE[5], TABLE[256 + 5], TABLE[512 + 5] = 10, 20, 30
TABLE[200], TABLE[256 + 200], TABLE[512 + 200] = 1, 2, 3

try:
    import numpy
except ImportError:
    numpy = None
if "--bytearray" in sys.argv:
    numpy = None


def plane(storage, left, right):
    """A plane of the image, row after row: left in its left half, right in
    its right half. Bits run on from row to row, the first in the high bit."""
    if numpy is not None:
        values = numpy.empty((HEIGHT, WIDTH), numpy.float32 if storage == "floats" else numpy.uint8)
        values[:, :WIDTH // 2], values[:, WIDTH // 2:] = left, right
        return numpy.packbits(values) if storage == "bits" else values
    samples = [left if x < WIDTH // 2 else right for _ in range(HEIGHT) for x in range(WIDTH)]
    if storage == "floats":
        return bytearray(struct.pack("<%df" % len(samples), *samples))
    if storage == "bits":
        return bytearray(sum(bit << (7 - i) for i, bit in enumerate(samples[at:at + 8]))
                         for at in range(0, len(samples), 8))
    return bytearray(samples)


def surface():
    """The surface, laid with alpha 255: every row takes its first pixel's."""
    if numpy is not None:
        pixels = numpy.zeros((HEIGHT, WIDTH, 4), numpy.uint8)
        pixels[..., 3] = 255
        return pixels
    return bytearray([0, 0, 0, 255] * (WIDTH * HEIGHT))


def lend(memory, length, access=READ_ONLY):
    """The view of memory that the job takes: its address, its length."""
    if numpy is not None:
        address = memory.ctypes.data
    else:
        address = ctypes.addressof((ctypes.c_char * len(memory)).from_buffer(memory))
    return RowDecodeArray(address, length, access)


def pixel(pixels, x, y):
    if numpy is not None:
        return tuple(int(v) for v in pixels[y, x])
    return tuple(pixels[4 * (y * WIDTH + x):4 * (y * WIDTH + x) + 4])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    jobs = ctypes.CDLL(sys.argv[1])
    jobs.RowDecodeJobLibraryLoad.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
    jobs.RowDecodeRun.argtypes = [ctypes.c_void_p, ctypes.POINTER(RowDecodeJobDescription),
                                  ctypes.c_void_p, ctypes.POINTER(RowDecodeRunResult)]
    jobs.RowDecodeResultFree.argtypes = [ctypes.POINTER(RowDecodeRunResult)]
    jobs.RowDecodeJobLibraryFree.argtypes = [ctypes.c_void_p]
    jobs.RowDecodeErrorText.restype = ctypes.c_char_p

    library = ctypes.c_void_p()
    if jobs.RowDecodeJobLibraryLoad(sys.argv[2].encode(), ctypes.byref(library)) != 0:
        sys.exit(jobs.RowDecodeErrorText().decode())
    table = bytearray(TABLE) if numpy is None else numpy.array(TABLE, numpy.uint8)
    for name, mode, storage, samples in MODES:
        planes = [plane(storage, left, right) for left, right in samples]
        pixels = surface()
        job = RowDecodeJobDescription(rowWidth=WIDTH, surfaceStride=WIDTH, pixelMode=mode,
                                      sampleBytes=4 if storage == "floats" else 1, rows=HEIGHT)
        for p, memory in enumerate(planes):
            job.planes[p] = lend(memory, len(memory) if numpy is None else memory.nbytes)
        job.colourTable = lend(table, 768)
        job.surface = lend(pixels, WIDTH * HEIGHT, READ_WRITE)
        result = RowDecodeRunResult()
        if jobs.RowDecodeRun(library, ctypes.byref(job), None, ctypes.byref(result)) != 0:
            sys.exit(jobs.RowDecodeErrorText().decode())
        if not result.completed:
            sys.exit("%s: %s: %s\n%s" % (name, result.exceptionType.decode(),
                                         result.message.decode(), result.diagnosis.decode()))
        print("%s: %dx%d, left %s, right %s" % (name, WIDTH, HEIGHT, pixel(pixels, 0, 0),
                                                pixel(pixels, WIDTH - 1, HEIGHT - 1)))
        jobs.RowDecodeResultFree(ctypes.byref(result))
    jobs.RowDecodeJobLibraryFree(library)


main()

/* Decodes a 4 x 2 RGB picture on worker threads through the job system's C
 * interface. Usage: c_host path/to/librowdecode.so */
#include <rowdecode/job_system_c.h>
#include <stdio.h>

int main(int argc, char **argv) {
    uint8_t red[8], green[8], blue[8];
    Rgba32 pixels[8];
    for (int i = 0; i < 8; ++i) {
        /* The largest value is 32 * 7 = 224, which still fits a byte. */
        red[i] = (uint8_t)(32 * i), green[i] = 9, blue[i] = 255;
        pixels[i] = (Rgba32){0, 0, 0, 255}; /* every row takes its first pixel's alpha */
    }
    RowDecodeJobDescription job = {0};
    job.pixelMode = PixelModeRgb;
    /* With the stride equal to the row width, the second row starts at pixel 4, and 4 x 2 = 8
       elements fill each array below. */
    job.rowWidth = job.surfaceStride = 4;
    job.rows = 2;
    job.sampleBytes = 1;
    job.planes[0] = (RowDecodeArray){red, 8, ROWDECODE_READ_ONLY};
    job.planes[1] = (RowDecodeArray){green, 8, ROWDECODE_READ_ONLY};
    job.planes[2] = (RowDecodeArray){blue, 8, ROWDECODE_READ_ONLY};
    job.surface = (RowDecodeArray){pixels, 8, ROWDECODE_READ_WRITE};

    /* Null from the start, because the failure branch passes it to RowDecodeJobLibraryFree even
       when no load was tried. */
    RowDecodeJobLibrary *library = NULL;
    RowDecodeRunResult result;
    /* The order matters: argv[1] is read only once argc allows it, and the run needs the library
       that the load stored. */
    if (argc < 2 || RowDecodeJobLibraryLoad(argv[1], &library) != ROWDECODE_OK ||
        RowDecodeRun(library, &job, NULL, &result) != ROWDECODE_OK) {
        fprintf(stderr, "c_host: %s\n",
                argc < 2 ? "give the job library's path" : RowDecodeErrorText());
        RowDecodeJobLibraryFree(library);
        return 1;
    }
    /* ROWDECODE_OK alone does not mean that the pixels were decoded; a job that did not complete
       is told by `completed`. */
    if (!result.completed)
        fprintf(stderr, "%s: %s\n%s\n", result.exceptionType, result.message, result.diagnosis);
    for (int i = 0; result.completed && i < 8; ++i)
        printf("%d %d %d %d\n", pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a);
    /* Read before the result is freed. */
    int status = result.completed ? 0 : 1;
    RowDecodeResultFree(&result);
    RowDecodeJobLibraryFree(library);
    return status;
}

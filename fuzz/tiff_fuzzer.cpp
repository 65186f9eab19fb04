// libFuzzer target of the command's TIFF input: opens each input as a TIFF
// file in memory and does what `rowdecode decode` does with it, band by
// band: the reader maps the page onto a mode and converts its samples, the
// job decodes each band on one thread through the job system, the page's
// alpha is laid over the pixels, and the PNG writer (into /dev/null) takes
// the rows, refusing any pixel that its colour type cannot hold. The
// reader's Failure, the command's report of a file that it cannot decode, is
// a fine end. A crash, a sanitizer report, and any exception past the reader
// (an aborted job: planes that do not hold what the reader promised; a
// pixel that the PNG cannot hold) are findings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "pipeline/decode_job.h"
#include "errors.h"
#include "pipeline/band_reader.h"
#include "pipeline/png_writer.h"
#include "pipeline/tiff_reader.h"

namespace {

using namespace rowdecode;
using namespace rowdecode::cli;

// Pages larger than this are left alone, so that every input runs fast: the
// pixels of the page and the bytes of one strip or tile.
constexpr int64_t kMaxPixels = int64_t{1} << 18;
constexpr int64_t kMaxBlockBytes = int64_t{1} << 22;

void Decode(const JobLibrary &library, std::FILE *sink, const uint8_t *data, size_t size) {
    std::unique_ptr<TiffReader> opened;
    try {
        opened = std::make_unique<TiffReader>("input", std::span(data, size), 1);
    } catch (const Failure &) {
        return;
    }
    TiffReader &reader = *opened;
    const int32_t width = reader.width(), height = reader.height();
    if (int64_t{width} * height > kMaxPixels || reader.blockBytes() > kMaxBlockBytes) return;
    const bool opaque = !reader.hasAlpha();
    PngWriter png(sink, "/dev/null", width, height, ChoosePngColour(reader.mode().onlyGreys, opaque), 1);
    const int32_t bandRows = BandRows(reader, width);
    PlanarImage band;
    for (int32_t row = 0; row < height; row += bandRows) {
        const int32_t rows = std::min(bandRows, height - row);
        try {
            reader.Read(row, rows, band);
        } catch (const Failure &) {
            return;
        }
        Canvas canvas = MakeCanvas(width, rows, {0, 0, 0, 255});
        DecodeInto(library, band, {0, rows}, canvas, 0, 0, {.threads = 1});
        png.Write(canvas.pixels.data(), rows, width);
    }
    png.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY);
    static std::FILE *const sink = std::fopen("/dev/null", "wb");
    if (!sink) std::abort();
    Decode(library, sink, data, size);
    return 0;
}

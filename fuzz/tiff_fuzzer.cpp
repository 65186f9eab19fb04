// libFuzzer target of the command's TIFF input: opens each input as a TIFF
// file in memory and runs the command's DecodeImage on it, in small bands: the
// reader maps the page onto a mode and converts its samples band by band,
// reading ahead (strips taller than a band a row at a time), the job decodes
// each band on one thread through the job system, the page's alpha is laid
// over the pixels, the rows are turned upright as the page's Orientation
// says, and the PNG writer (into /dev/null) takes them with the page's
// colour profile where it is fit, refusing any pixel that its colour type
// cannot hold. The reader's Failure, the command's report of a file that it
// cannot decode, is a fine end. A crash, a sanitizer report, and any
// exception past the reader (an aborted job: planes that do not hold what
// the reader promised; a pixel that the PNG cannot hold) are findings.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "decode_image.h"
#include "errors.h"
#include "readers/tiff_reader.h"
#include "writers/writer_table.h"

namespace {

using namespace rowdecode;
using namespace rowdecode::cli;

// Pages larger than this are left alone, so that every input runs fast: the
// pixels of the page and the bytes of one strip or tile.
constexpr int64_t kMaxPixels = int64_t{1} << 18;
constexpr int64_t kMaxBlockBytes = int64_t{1} << 22;
// Bands of this many pixels: of 8 rows, the fewest that the loop takes, so
// that every page but the lowest goes through in several, read ahead, tiles
// in parts of a band and strips taller than a band a row at a time.
constexpr int64_t kFuzzBandPixels = 8;

// The reader, noting whether a Failure came from it.
class WatchedReader final : public BandReader {
public:
    explicit WatchedReader(BandReader &reader) : reader_(reader) {}
    bool refused() const { return refused_; }

    const SourceRecord &record() const override { return reader_.record(); }
    void Read(int32_t firstRow, int32_t rows, PlanarImage &band) override {
        try {
            reader_.Read(firstRow, rows, band);
        } catch (const Failure &) {
            refused_ = true;
            throw;
        }
    }

private:
    BandReader &reader_;
    bool refused_ = false;
};

void Decode(const JobLibrary &library, TaskPool &pool, std::FILE *sink, const uint8_t *data,
            size_t size) {
    std::unique_ptr<TiffReader> opened;
    try {
        opened =
            std::make_unique<TiffReader>(std::make_shared<TiffFile>("input", std::span(data, size)),
                                         1, UnspecifiedExtra::Alpha, kFuzzBandPixels);
    } catch (const Failure &) {
        return;
    }
    const SourceRecord &record = opened->record();
    if (int64_t{record.width} * record.height > kMaxPixels || opened->blockBytes() > kMaxBlockBytes)
        return;
    // Turned upright, with the profile that the command would write.
    WatchedReader reader(*opened);
    try {
        DecodeImage(reader, {Writers().front(), sink, "/dev/null"},
                    {.canvas = {.autoOrient = true},
                     .library = &library,
                     .run = {.threads = 1},
                     .pool = &pool,
                     .bandPixels = kFuzzBandPixels});
    } catch (const Failure &) {
        if (!reader.refused()) throw;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY);
    static TaskPool pool(1);
    static std::FILE *const sink = std::fopen("/dev/null", "wb");
    if (!sink) std::abort();
    Decode(library, pool, sink, data, size);
    return 0;
}

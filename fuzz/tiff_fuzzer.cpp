// libFuzzer target of the command's TIFF input: opens each input as a TIFF
// file in memory and runs the command's DecodeImage on it, in small bands: the
// reader maps the page onto a mode and converts its samples band by band,
// reading ahead (strips taller than a band a row at a time), the job decodes
// each band on one thread through the job system, the page's alpha is laid
// over the pixels, the rows are turned upright as the page's Orientation
// says, and a writer of the writer table (into /dev/null: PNG, and one
// other) takes them with the page's colour profile where it is fit,
// refusing any pixel that its form cannot hold. The reader's Failure, the
// command's report of a file that it cannot decode, is a fine end. A crash,
// a sanitizer report, and any exception past the reader (an aborted job:
// planes that do not hold what the reader promised; a pixel that the writer
// cannot hold) are findings.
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
    void Read(int32_t firstRow, int32_t rows, PlanarImage &band, TaskPool &pool) override {
        try {
            reader_.Read(firstRow, rows, band, pool);
        } catch (const Failure &) {
            refused_ = true;
            throw;
        }
    }

private:
    BandReader &reader_;
    bool refused_ = false;
};

// Page 1 of the file, or nothing where the reader refuses it or it is too
// large to run fast.
std::unique_ptr<TiffReader> OpenPage(const std::shared_ptr<TiffFile> &file) {
    try {
        auto opened =
            std::make_unique<TiffReader>(file, 1, UnspecifiedExtra::Alpha, kFuzzBandPixels);
        const SourceRecord &record = opened->record();
        if (int64_t{record.width} * record.height > kMaxPixels ||
            opened->blockBytes() > kMaxBlockBytes)
            return nullptr;
        return opened;
    } catch (const Failure &) {
        return nullptr;
    }
}

// The page through PNG, and again through one other writer of the table,
// chosen by the input's size: each writer with every kind of page. Turned
// upright, with the profile that the command would write; where a writer
// holds no alpha, laid over the background. Writers that cannot take the
// page (PGM an image in colour, JPEG a side of more than 65500 pixels) are
// left out.
void Decode(const JobLibrary &library, TaskPool &pool, std::FILE *sink, const uint8_t *data,
            size_t size) {
    const auto file = std::make_shared<TiffFile>("input", std::span(data, size));
    const std::span<const WriterKind> writers = Writers();
    for (const WriterKind *writer : {&writers.front(), &writers[1 + size % (writers.size() - 1)]}) {
        const std::unique_ptr<TiffReader> opened = OpenPage(file);
        if (!opened) return;
        const SourceRecord &record = opened->record();
        if ((!writer->colour && !record.mode->onlyGreys) || record.width > writer->maxSide ||
            record.height > writer->maxSide)
            continue;
        WatchedReader reader(*opened);
        try {
            DecodeImage(reader, {*writer, sink, "/dev/null"},
                        {.canvas = {.autoOrient = true},
                         .library = &library,
                         .run = {.threads = 1},
                         .pool = &pool,
                         .bandPixels = kFuzzBandPixels});
        } catch (const Failure &) {
            if (!reader.refused()) throw;
        }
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

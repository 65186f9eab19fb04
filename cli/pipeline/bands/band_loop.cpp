#include "bands/band_loop.h"

#include <algorithm>

#include "bands/decode_job.h"
#include "bands/orientation.h"

namespace rowdecode::cli {
namespace {

// One decode's loop. The job decodes each band into the canvas CanvasRows()
// at a time, and the sink takes those rows while the reader already fills
// the next band. Where the rows do not stream upright, they are decoded
// into a surface of the stored image's width instead, and go to the sink
// through an UprightSpool.
class BandLoop {
public:
    BandLoop(BandReader &reader, const Placement &placement, const JobLibrary &library,
             const RunOptions &run, TaskPool &pool, RowSink &sink,
             const std::function<void(int32_t rows)> &rowsDone, int64_t bandPixels)
        : reader_(reader),
          record_(reader.record()),
          placement_(placement),
          library_(library),
          run_(run),
          pool_(pool),
          sink_(sink),
          rowsDone_(rowsDone),
          bandPixels_(bandPixels),
          orientation_(Orientation::OfTiff(placement.orientation)),
          fill_{0, 0, 0, placement.alpha},
          canvasRows_(CanvasRows(placement.canvasWidth, bandPixels)),
          surface_{placement.canvasWidth, 0, {}} {}

    void Run() {
        WriteFill(placement_.y);
        if (orientation_.streams())
            StreamUpright();
        else
            TurnThroughSpool();
        WriteFill(placement_.canvasHeight - placement_.y -
                  orientation_.UprightHeight(record_.width, record_.height));
    }

private:
    // `canvas` made `rows` rows of the fill.
    void Fill(Canvas &canvas, int32_t rows) const {
        canvas.height = rows;
        canvas.pixels.assign(static_cast<size_t>(rows) * static_cast<size_t>(canvas.width), fill_);
    }

    // The first `rows` rows of the surface to the sink.
    void Written(int32_t rows) {
        sink_.Write(surface_.pixels.data(), rows, surface_.width);
        if (rowsDone_) rowsDone_(rows);
    }

    // Canvas rows of the fill alone, which need no job.
    void WriteFill(int32_t rows) {
        for (int32_t n; rows > 0; rows -= n) {
            n = std::min(rows, canvasRows_);
            Fill(surface_, n);
            Written(n);
        }
    }

    // Band `band` of rows firstRow on, read on a pool thread.
    TaskPool::Background ReadAhead(int32_t firstRow, int32_t bandRows, PlanarImage &band) {
        return pool_.Start([this, &band, firstRow, bandRows] {
            reader_.Read(firstRow, std::min(bandRows, record_.height - firstRow), band, pool_);
        });
    }

    // Decodes the stored rows from the top into `canvas`, each at column x,
    // at most CanvasRows() of its width at a time, and hands each run on,
    // while the next band is read.
    void DecodeStoredRows(Canvas &canvas, int32_t x,
                          const std::function<void(int32_t rows)> &decoded) {
        const int32_t height = record_.height;
        const int32_t bandRows = BandRows(reader_, canvas.width, bandPixels_);
        const int32_t runRows = CanvasRows(canvas.width, bandPixels_);
        PlanarImage bands[2];
        TaskPool::Background next = ReadAhead(0, bandRows, bands[0]);
        for (int32_t row = 0, current = 0; row < height; row += bandRows, current ^= 1) {
            next.Wait();
            const int32_t rows = std::min(bandRows, height - row);
            if (row + rows < height) next = ReadAhead(row + rows, bandRows, bands[current ^ 1]);
            for (int32_t first = 0, n; first < rows; first += n) {
                n = std::min(runRows, rows - first);
                Fill(canvas, n);
                DecodeInto(library_, bands[current], {first, n}, canvas, x, 0, run_);
                decoded(n);
            }
        }
    }

    // Rows that go out as they come in, each at most reversed: decoded into
    // the canvas's own rows.
    void StreamUpright() {
        DecodeStoredRows(surface_, placement_.x, [&](int32_t rows) {
            if (orientation_.reversedAcross)
                ReverseRows(&surface_.pixels[static_cast<size_t>(placement_.x)], rows,
                            record_.width, surface_.width);
            Written(rows);
        });
    }

    // A vertical flip or a quarter turn: the stored rows go into a spool,
    // and come out of it upright into the canvas's rows.
    void TurnThroughSpool() {
        UprightSpool spool(orientation_, record_.width, record_.height, canvasRows_, pool_);
        Canvas stored{record_.width, 0, {}};
        DecodeStoredRows(stored, 0, [&](int32_t rows) { spool.Put(stored.pixels.data(), rows); });
        stored.pixels = {};
        for (int32_t row = 0, n; row < spool.height(); row += n) {
            n = std::min(canvasRows_, spool.height() - row);
            Fill(surface_, n);
            spool.Get(row, &surface_.pixels[static_cast<size_t>(placement_.x)], surface_.width);
            Written(n);
        }
    }

    BandReader &reader_;
    const SourceRecord &record_;
    const Placement &placement_;
    const JobLibrary &library_;
    const RunOptions &run_;
    TaskPool &pool_;
    RowSink &sink_;
    const std::function<void(int32_t rows)> &rowsDone_;
    const int64_t bandPixels_;
    const Orientation orientation_;
    const Rgba32 fill_;
    const int32_t canvasRows_;  // of the canvas's width
    Canvas surface_;            // canvas rows on their way to the sink
};

}  // namespace

void DecodeInBands(BandReader &reader, const Placement &placement, const JobLibrary &library,
                   const RunOptions &run, TaskPool &pool, RowSink &sink,
                   const std::function<void(int32_t rows)> &rowsDone, int64_t bandPixels) {
    BandLoop(reader, placement, library, run, pool, sink, rowsDone, bandPixels).Run();
}

}  // namespace rowdecode::cli

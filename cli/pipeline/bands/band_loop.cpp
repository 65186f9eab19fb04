#include "bands/band_loop.h"

#include <algorithm>

#include "bands/decode_job.h"
#include "bands/orientation.h"

namespace rowdecode::cli {

// The job decodes each band into the canvas CanvasRows() at a time, and the
// sink takes those rows while the reader already fills the next band.
// Where the rows do not stream upright, they are decoded into a surface of
// the stored image's width instead, and go to the sink through an
// UprightSpool.
void DecodeInBands(BandReader &reader, const Placement &placement, const JobLibrary &library,
                   const RunOptions &run, TaskPool &pool, RowSink &sink,
                   const std::function<void(int32_t rows)> &rowsDone, int64_t bandPixels) {
    const SourceRecord &record = reader.record();
    const int32_t width = placement.canvasWidth;
    const Rgba32 fill{0, 0, 0, placement.alpha};
    const int32_t canvasRows = CanvasRows(width, bandPixels);
    Canvas surface{width, 0, {}};
    const auto fillRows = [&](Canvas &canvas, int32_t rows) {
        canvas.height = rows;
        canvas.pixels.assign(static_cast<size_t>(rows) * static_cast<size_t>(canvas.width), fill);
    };
    const auto written = [&](int32_t rows) {
        sink.Write(surface.pixels.data(), rows, width);
        if (rowsDone) rowsDone(rows);
    };
    const auto writeFill = [&](int32_t rows) {
        for (int32_t n; rows > 0; rows -= n) {
            n = std::min(rows, canvasRows);
            fillRows(surface, n);
            written(n);
        }
    };
    // Decodes the stored rows from the top into `canvas`, each at column x,
    // at most CanvasRows() of its width at a time, and hands each run on.
    const int32_t height = record.height;
    const auto decodeRows = [&](Canvas &canvas, int32_t x,
                                const std::function<void(int32_t rows)> &decoded) {
        const int32_t bandRows = BandRows(reader, canvas.width, bandPixels);
        const int32_t runRows = CanvasRows(canvas.width, bandPixels);
        PlanarImage bands[2];
        const auto readBand = [&](int32_t firstRow, PlanarImage &band) {
            return pool.Start([&reader, &band, firstRow, bandRows, height] {
                reader.Read(firstRow, std::min(bandRows, height - firstRow), band);
            });
        };
        TaskPool::Background next = readBand(0, bands[0]);
        for (int32_t row = 0, current = 0; row < height; row += bandRows, current ^= 1) {
            next.Wait();
            const int32_t rows = std::min(bandRows, height - row);
            if (row + rows < height) next = readBand(row + rows, bands[current ^ 1]);
            for (int32_t first = 0, n; first < rows; first += n) {
                n = std::min(runRows, rows - first);
                fillRows(canvas, n);
                DecodeInto(library, bands[current], {first, n}, canvas, x, 0, run);
                decoded(n);
            }
        }
    };

    const Orientation orientation = Orientation::OfTiff(placement.orientation);
    writeFill(placement.y);
    if (orientation.streams()) {
        decodeRows(surface, placement.x, [&](int32_t rows) {
            if (orientation.reversedAcross)
                ReverseRows(&surface.pixels[static_cast<size_t>(placement.x)], rows, record.width,
                            width);
            written(rows);
        });
    } else {
        UprightSpool spool(orientation, record.width, height, canvasRows, pool);
        Canvas stored{record.width, 0, {}};
        decodeRows(stored, 0, [&](int32_t rows) { spool.Put(stored.pixels.data(), rows); });
        stored.pixels = {};
        for (int32_t row = 0, n; row < spool.height(); row += n) {
            n = std::min(canvasRows, spool.height() - row);
            fillRows(surface, n);
            spool.Get(row, &surface.pixels[static_cast<size_t>(placement.x)], width);
            written(n);
        }
    }
    writeFill(placement.canvasHeight - placement.y -
              orientation.UprightHeight(record.width, height));
}

}  // namespace rowdecode::cli

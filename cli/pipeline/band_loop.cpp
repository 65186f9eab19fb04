#include "pipeline/band_loop.h"

#include <algorithm>

#include "pipeline/decode_job.h"
#include "pipeline/png_writer.h"

namespace rowdecode::cli {

// The job decodes each band into the canvas CanvasRows() at a time, and the
// writer appends those rows while the reader already fills the next band.
void DecodeInBands(BandReader &reader, const Placement &placement, const JobLibrary &library,
                   const RunOptions &run, TaskPool &pool, const PngOutput &output,
                   const std::function<void(int32_t rows)> &rowsDone, int64_t bandPixels) {
    const int32_t width = placement.canvasWidth;
    const Rgba32 fill{0, 0, 0, placement.alpha};
    // The job writes every pixel of a row with the canvas's alpha; an image
    // with an alpha of its own then takes it, and the fill keeps its alpha.
    PngWriter png(output.stream, output.name, width, placement.canvasHeight,
                  ChoosePngColour(reader.mode().onlyGreys, placement.alpha == 255 && !reader.hasAlpha()),
                  pool, output.iccProfile);
    const int32_t bandRows = BandRows(reader, width, bandPixels);
    const int32_t canvasRows = CanvasRows(width, bandPixels);
    Canvas surface{width, 0, {}};
    const auto written = [&](int32_t rows) {
        png.Write(surface.pixels.data(), rows, width);
        if (rowsDone) rowsDone(rows);
    };
    const auto writeFill = [&](int32_t rows) {
        for (int32_t n; rows > 0; rows -= n) {
            n = std::min(rows, canvasRows);
            surface.pixels.assign(static_cast<size_t>(n) * static_cast<size_t>(width), fill);
            written(n);
        }
    };

    writeFill(placement.y);
    const int32_t height = reader.height();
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
            n = std::min(canvasRows, rows - first);
            surface.height = n;
            surface.pixels.assign(static_cast<size_t>(n) * static_cast<size_t>(width), fill);
            DecodeInto(library, bands[current], {first, n}, surface, placement.x, 0, run);
            written(n);
        }
    }
    writeFill(placement.canvasHeight - placement.y - height);
    png.Finish();
}

}  // namespace rowdecode::cli

// The loop of a decode: a reader fills one band of planes, the job decodes
// them into the band's rows of the canvas, and a writer takes those rows,
// while the reader already fills the next band. An
// image stored on its side or upside down is turned upright on the way.
#pragma once

#include <cstdint>
#include <functional>

#include <rowdecode/job_system.h>

#include "bands/band_reader.h"
#include "bands/row_sink.h"
#include "bands/task_pool.h"

namespace rowdecode::cli {

// Where the image goes: a canvas of canvasWidth x canvasHeight pixels, black
// with alpha `alpha`, the upright image's top-left pixel at (x, y). The
// image is first turned upright as TIFF's Orientation `orientation` (1, as
// stored, to 8; see Orientation::OfTiff) says.
struct Placement {
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint8_t alpha = 255;
    int orientation = 1;
};

// Decodes the reader's image into the canvas, band by band, on the job
// library through the job system with `run`, and writes the canvas's rows
// from the top into `sink`; the next band is read, and the sink may work,
// on the pool's threads. Canvas rows above and below the image are the
// fill alone and need no job. Memory follows the band (of about
// `bandPixels` canvas pixels), not the image: a mirrored image has its rows
// reversed as they go, and one upside down or on its side goes through an
// UprightSpool, whose temporary file holds it. Calls rowsDone(n) for every
// n canvas rows written. Throws what the reader, DecodeInto and the sink
// throw; the sink is then left part-written.
void DecodeInBands(BandReader &reader, const Placement &placement, const JobLibrary &library,
                   const RunOptions &run, TaskPool &pool, RowSink &sink,
                   const std::function<void(int32_t rows)> &rowsDone,
                   int64_t bandPixels = kBandPixels);

}  // namespace rowdecode::cli

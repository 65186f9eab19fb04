// The loop of a decode: a reader fills one band of planes, the job decodes
// them into the band's rows of the canvas, and the PNG writer compresses and
// appends those rows, while the reader already fills the next band. An
// image stored on its side or upside down is turned upright on the way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include <rowdecode/job_system.h>

#include "bands/band_reader.h"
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

// Where the PNG goes: an open stream, named `name` in messages, and the
// colour profile of the pixels, if any, fit for the PNG (IccProfileFault).
struct PngOutput {
    FILE *stream;
    std::string name;
    std::span<const uint8_t> iccProfile{};
};

// Decodes the reader's image into the canvas, band by band, on the job
// library through the job system with `run`, and writes the canvas into
// `output` as one PNG of the smallest colour type that holds it; the next
// band is read, and the PNG compressed, on the pool's threads. Canvas rows
// above and below the image are the fill alone and need no job. Memory
// follows the band (of about `bandPixels` canvas pixels), not the image: a
// mirrored image has its rows reversed as they go, and one upside down or on
// its side goes through an UprightSpool, whose temporary file holds it.
// Calls rowsDone(n) for every n canvas rows written. Throws what the reader,
// DecodeInto and the PNG writer throw; the stream is then left part-written.
void DecodeInBands(BandReader &reader, const Placement &placement, const JobLibrary &library,
                   const RunOptions &run, TaskPool &pool, const PngOutput &output,
                   const std::function<void(int32_t rows)> &rowsDone,
                   int64_t bandPixels = kBandPixels);

}  // namespace rowdecode::cli

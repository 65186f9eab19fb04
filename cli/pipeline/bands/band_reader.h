// A source of an image's planes, one band of rows at a time, so that memory
// follows the band and not the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bands/metadata.h"
#include "bands/planar_image.h"
#include "bands/task_pool.h"

namespace rowdecode::cli {

// What a source knows of its image, found once when it is opened: what
// the command needs to place and write it, and what it says of the image.
struct SourceRecord {
    std::string name{};  // how messages name the source: "TIFF image 'scan.tif' page 1"
    const ModeInfo *mode = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Every band but the last starts and ends on a multiple of this many
    // rows: the rows the source stores together (a strip or a row of tiles).
    int32_t rowsPerBlock = 1;
    // Whether the bands carry the image's own alpha (PlanarImage::alpha).
    bool hasAlpha = false;
    // The ICC profile that describes the colours the job gives for the
    // image, or nothing: a source's profile is given only where the job
    // copies the colour samples it describes (RGB and grey), not where it
    // converts them (CMYK, Lab, floats, palette).
    std::vector<uint8_t> iccProfile{};
    // How the stored rows are to be turned to show the picture upright, as
    // TIFF's Orientation tag says it: 1 (rows from the top, each from the
    // left, as stored) to 8.
    int orientation = 1;
    // Its resolution and text, as it stores them for its stored rows.
    Metadata metadata{};
    // What the source holds that is decoded, but not as a careful writer
    // would have meant it, or not whole, for stderr.
    std::vector<std::string> warnings{};
};

// A source of an image's planes, one band of rows at a time.
class BandReader {
public:
    virtual ~BandReader() = default;

    virtual const SourceRecord &record() const = 0;

    // Fills `band` with rows firstRow .. firstRow + rows - 1 as a planar
    // image `rows` high, ready for a job (its buffers are reused). Bands come
    // in order from the top, each starting where the one before ended, at a
    // multiple of BandRows(). The reader may share the work out to `pool`'s
    // threads (ParallelFor). Throws Failure for data that cannot be read.
    virtual void Read(int32_t firstRow, int32_t rows, PlanarImage &band, TaskPool &pool) = 0;
};

// Canvas pixels per band: 8 MiB of RGBA, enough rows to keep every core
// compressing and few enough that memory stays small beside the image.
// (The TIFF fuzzer takes bands of 8 rows, so that its small pages go
// through in several.)
inline constexpr int64_t kBandPixels = int64_t{1} << 21;

// The canvas rows decoded and written at a time: a multiple of 8 rows that
// make about `bandPixels` of canvas `canvasWidth` pixels wide.
int32_t CanvasRows(int32_t canvasWidth, int64_t bandPixels = kBandPixels);

// The rows of a band: about CanvasRows(), or a quarter of an image that
// one band would hold, a multiple of the reader's record's rowsPerBlock, and
// for bit planes a multiple of 8 rows so that every band starts on a whole
// byte. A band of large strips is more than CanvasRows()
// and goes through in parts of CanvasRows().
int32_t BandRows(const BandReader &reader, int32_t canvasWidth, int64_t bandPixels = kBandPixels);

}  // namespace rowdecode::cli

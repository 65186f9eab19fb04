#include "bands/band_reader.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace rowdecode::cli {

int32_t CanvasRows(int32_t canvasWidth, int64_t bandPixels) {
    return static_cast<int32_t>(
        std::max<int64_t>(8, bandPixels / std::max(canvasWidth, 1) / 8 * 8));
}

int32_t BandRows(const BandReader &reader, int32_t canvasWidth, int64_t bandPixels) {
    const SourceRecord &record = reader.record();
    const int64_t unit =
        std::lcm(int64_t{record.rowsPerBlock}, record.mode->samples == SampleKind::Bits ? 8 : 1);
    // An image that one band would hold goes through in quarters, so that
    // the next is read while one is decoded and written (a run of many
    // small images goes so much the faster).
    const int64_t canvasRows = CanvasRows(canvasWidth, bandPixels);
    const int64_t wanted =
        record.height <= canvasRows ? (int64_t{record.height} + 3) / 4 : canvasRows;
    const int64_t rows = unit * std::max<int64_t>(1, wanted / unit);
    return static_cast<int32_t>(std::min<int64_t>(rows, std::numeric_limits<int32_t>::max()));
}

}  // namespace rowdecode::cli

#include "readers/planar_reader.h"

#include <algorithm>
#include <utility>

#include "errors.h"
#include "readers/alpha.h"

namespace rowdecode::cli {
namespace {

// The first `limit` bytes of a file, or all of it when it is shorter. The
// buffer grows with what arrives, so a short file costs no more memory than
// it holds, whatever the geometry asks for.
std::vector<uint8_t> ReadPrefix(InputFile &file, size_t limit) {
    std::vector<uint8_t> bytes;
    size_t got = 0;
    while (got < limit) {
        bytes.resize(std::min(limit, std::max<size_t>(2 * got, size_t{1} << 20)));
        const size_t wanted = bytes.size() - got;
        const size_t read = file.Read(bytes.data() + got, wanted);
        got += read;
        if (read < wanted) break;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

PlanarReader::PlanarReader(PlanarFiles files, std::vector<InputFile> planes)
    : files_(std::move(files)),
      record_{.name = DescribeImage(files_),
              .mode = files_.mode,
              .width = files_.width,
              .height = files_.height,
              .hasAlpha = !files_.alphaPlane.empty()},
      planes_(std::move(planes)) {
    const ModeInfo &mode = *files_.mode;
    const int64_t planeBytes = PlaneBytes(files_);
    fileBytes_ = files_.bitmapPadded ? int64_t{files_.height} * ((int64_t{files_.width} + 7) / 8)
                                     : planeBytes;
    if (!files_.alphaPlane.empty()) planes_.emplace_back(files_.alphaPlane, "plane file");
    for (size_t p = 0; p < planes_.size(); ++p)
        if (planes_[p].size() && *planes_[p].size() < fileBytes_) FailShort(p, *planes_[p].size());

    if (mode.palette) {
        InputFile palette(files_.palette, "palette file");
        palette_ = ReadPrefix(palette, kPaletteBytes + 1);
        if (palette_.size() != kPaletteBytes)
            throw Failure("palette file '" + files_.palette + "' holds " +
                          (palette_.size() > kPaletteBytes ? "more than 768"
                                                           : std::to_string(palette_.size())) +
                          " bytes; a palette is 768 bytes: 256 red, then 256 green, then 256 blue");
    }
}

void PlanarReader::FailShort(size_t plane, int64_t held) const {
    std::string layout = DescribeImage(files_);
    if (files_.bitmapPadded) layout += " with rows padded to whole bytes";
    throw Failure("plane file '" + planes_[plane].name() + "' holds " + std::to_string(held) +
                  " bytes, but " + layout + " needs " + std::to_string(fileBytes_) +
                  " bytes per plane");
}

void PlanarReader::Read(int32_t firstRow, int32_t rows, PlanarImage &band) {
    const ModeInfo &mode = *files_.mode;
    const int32_t width = files_.width;
    band.mode = &mode;
    band.width = width;
    band.height = rows;
    band.sampleBytes = files_.sampleBytes;
    band.palette = palette_;
    const auto planeBytes = static_cast<size_t>(PlaneBytes(band));
    // Where the band starts in the file, and what it takes of it. Bit planes
    // run on from row to row; a band starts at a multiple of 8 rows, so on a
    // whole byte.
    const int64_t paddedRow = (int64_t{width} + 7) / 8;
    const int64_t offset = files_.bitmapPadded ? firstRow * paddedRow
                           : mode.samples == SampleKind::Bits
                               ? int64_t{firstRow} * width / 8
                               : int64_t{firstRow} * width * band.sampleBytes;
    const size_t wanted = files_.bitmapPadded ? static_cast<size_t>(rows * paddedRow) : planeBytes;

    const size_t colours = static_cast<size_t>(mode.planes);
    for (size_t p = 0; p < planes_.size(); ++p) {
        std::vector<uint8_t> &bytes = files_.bitmapPadded ? padded_
                                      : p < colours       ? band.planes[p]
                                                          : band.alpha;
        bytes.resize(wanted);
        const size_t got = planes_[p].Read(bytes.data(), wanted);
        if (got < wanted) FailShort(p, offset + static_cast<int64_t>(got));
        if (p == colours) {
            // Bit rows run on unless padded: one long row of them.
            const bool continuous = mode.samples == SampleKind::Bits && !files_.bitmapPadded;
            const auto uwidth = static_cast<size_t>(width), urows = static_cast<size_t>(rows);
            band.alpha = AlphaBytes(
                bytes,
                {mode.samples == SampleKind::Bits ? 1u
                                                  : 8u * static_cast<uint32_t>(band.sampleBytes),
                 mode.samples == SampleKind::Floats, continuous ? uwidth * urows : uwidth},
                continuous ? 1 : urows);
            continue;
        }
        if (files_.bitmapPadded)
            band.planes[p] = RepackPaddedBits(padded_, width, rows, planeBytes);
        if (files_.cmykInk) InvertBytes(band.planes[p]);
    }
}

}  // namespace rowdecode::cli

#include "readers/planar_reader.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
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

// The bytes of a plane file of a width x height image with sampleBytes-byte
// samples, laid out as `files` says, or -1 for a size that the job cannot
// index.
int64_t FileBytes(const PlanarFiles &files, int32_t sampleBytes, int64_t width, int64_t height) {
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    if (width < 1 || height < 1 || width > kInt32Max || height > kInt32Max) return -1;
    try {
        const int64_t bytes = PlaneBytes({.mode = files.mode,
                                          .width = static_cast<int32_t>(width),
                                          .height = static_cast<int32_t>(height),
                                          .sampleBytes = sampleBytes});
        return files.bitmapPadded ? height * ((width + 7) / 8) : bytes;
    } catch (const Failure &) {
        return -1;
    }
}

std::string Times(int64_t k) {
    switch (k) {
        case 2:
            return "twice";
        case 3:
            return "three times";
        case 4:
            return "four times";
        default:
            return std::to_string(k) + " times";
    }
}

// A plane file that holds more bytes than the image needs (files with a
// trailer exist): what it holds against what the image needs, and what its
// bytes would fit: 2-byte samples, else the image wider or higher.
std::string LongerThanNeeded(const PlanarFiles &files, const std::string &name, int64_t held,
                             int64_t needed) {
    const ModeInfo &mode = *files.mode;
    std::string text =
        "'" + name + "' holds " + std::to_string(held) + " bytes, " +
        (held % needed == 0 ? Times(held / needed) + " what "
                            : std::to_string(held - needed) + " more than ") +
        std::to_string(files.width) + "x" + std::to_string(files.height) + " with " +
        (mode.samples == SampleKind::Bits ? std::string("1-bit")
                                          : std::to_string(files.sampleBytes) + "-byte") +
        " samples needs";
    std::vector<std::string> fits;
    if (files.sampleBytes == 1 && mode.twoByteSamples &&
        FileBytes(files, 2, files.width, files.height) == held) {
        fits.push_back("--sample-bytes 2");
    } else {
        // As many pixels across, or rows down, as the bytes hold; padded
        // rows of bits take whole bytes.
        const int64_t bits = mode.samples == SampleKind::Bits ? 1 : 8 * int64_t{files.sampleBytes};
        const int64_t rows = files.bitmapPadded ? held / ((int64_t{files.width} + 7) / 8)
                                                : held * 8 / (bits * files.width);
        const std::pair<int64_t, int64_t> sizes[] = {
            {held * 8 / (bits * files.height), files.height}, {files.width, rows}};
        for (const auto &[width, height] : sizes)
            if (FileBytes(files, files.sampleBytes, width, height) == held)
                fits.push_back("--size " + std::to_string(width) + "x" + std::to_string(height));
    }
    if (fits.empty()) return text + "; the bytes past those are not read";
    std::string joined;
    for (const std::string &fit : fits) joined += (joined.empty() ? "" : " or ") + fit;
    return text + ": " + joined + "?";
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
    PlaneBytes(files_);  // throws beyond the job's 32-bit indices
    fileBytes_ = FileBytes(files_, files_.sampleBytes, files_.width, files_.height);
    if (!files_.alphaPlane.empty()) planes_.emplace_back(files_.alphaPlane, "plane file");
    std::vector<int64_t> longer;  // the sizes of the files longer than needed, said once each
    for (size_t p = 0; p < planes_.size(); ++p) {
        const std::optional<int64_t> held = planes_[p].size();
        if (held && *held < fileBytes_) FailShort(p, *held);
        if (held && *held > fileBytes_ && std::ranges::find(longer, *held) == longer.end()) {
            longer.push_back(*held);
            record_.warnings.push_back(
                LongerThanNeeded(files_, planes_[p].name(), *held, fileBytes_));
        }
    }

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

void PlanarReader::Read(int32_t firstRow, int32_t rows, PlanarImage &band, TaskPool &) {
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

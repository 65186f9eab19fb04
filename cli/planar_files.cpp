/*
 * Loads raw plane and palette files into a PlanarImage and tells TIFF files by their first four
 * bytes. Both go through ReadPrefix, which stops at the caller's byte limit. LoadPlanarFiles
 * derives that limit from the geometry, checks the length that came back, and only then repacks
 * padded bits and inverts ink.
 */
#include "planar_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "errors.h"

namespace rowdecode::cli {
namespace {

// The first `limit` bytes of a file, or all of it when it is shorter. The
// buffer grows with what arrives, so a short file costs no more memory than
// it holds, whatever the geometry asks for.
std::vector<uint8_t> ReadPrefix(const std::string &path, size_t limit, const char *what) {
    // The smart pointer closes the file on every exit, the throws below included.
    const std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw Failure(std::string("cannot open ") + what + " '" + path + "': " +
                             std::strerror(errno));
    std::vector<uint8_t> bytes;
    size_t got = 0;
    while (got < limit) {
        // The size starts at 1 MiB and then doubles what has arrived, capped at the limit: a 5 MiB
        // limit gives 1, 2, 4, then 5 MiB. As got is below the limit here, wanted is never 0.
        bytes.resize(std::min(limit, std::max<size_t>(2 * got, size_t{1} << 20)));
        const size_t wanted = bytes.size() - got;
        const size_t read = std::fread(bytes.data() + got, 1, wanted, file.get());
        got += read;
        if (read < wanted) break;
    }
    // A short read means end of file or an error, and only ferror tells them apart.
    if (std::ferror(file.get()))
        throw Failure(std::string("cannot read ") + what + " '" + path + "': " +
                      std::strerror(errno));
    bytes.resize(got);
    return bytes;
}

}  // namespace

PlanarImage LoadPlanarFiles(const PlanarFiles &files) {
    const ModeInfo &mode = *files.mode;
    PlanarImage image{&mode, files.width, files.height, files.sampleBytes, {}, {}};
    const int64_t planeBytes = PlaneBytes(mode, files.sampleBytes, files.width, files.height);
    const bool padded = files.bitmapPadded;
    // Padded rows each round up to a byte, so 10 pixels take 2 bytes and 3 such rows 6. Widening
    // first keeps the product from overflowing 32 bits.
    const int64_t fileBytes =
        padded ? int64_t{files.height} * ((int64_t{files.width} + 7) / 8) : planeBytes;
    std::string layout = DescribeImage(mode, files.sampleBytes, files.width, files.height);
    if (padded) layout += " with rows padded to whole bytes";

    for (size_t p = 0; p < files.planes.size(); ++p) {
        const std::string &path = files.planes[p];
        std::vector<uint8_t> bytes = ReadPrefix(path, static_cast<size_t>(fileBytes), "plane file");
        if (static_cast<int64_t>(bytes.size()) < fileBytes)
            throw Failure("plane file '" + path + "' holds " + std::to_string(bytes.size()) +
                          " bytes, but " + layout + " needs " + std::to_string(fileBytes) +
                          " bytes per plane");
        if (padded)
            bytes = RepackPaddedBits(bytes, files.width, files.height,
                                     static_cast<size_t>(planeBytes));
        if (files.cmykInk) InvertBytes(bytes);
        image.planes[p] = std::move(bytes);
    }

    if (mode.palette) {
        // Asking for one byte beyond the palette size reveals a longer file without reading the
        // rest of it.
        image.palette = ReadPrefix(files.palette, kPaletteBytes + 1, "palette file");
        if (image.palette.size() != kPaletteBytes)
            throw Failure("palette file '" + files.palette + "' holds " +
                          (image.palette.size() > kPaletteBytes
                               ? "more than 768"
                               : std::to_string(image.palette.size())) +
                          " bytes; a palette is 768 bytes: 256 red, then 256 green, then 256 blue");
    }
    return image;
}

bool IsTiffFile(const std::string &path) {
    const std::vector<uint8_t> head = ReadPrefix(path, 4, "input file");
    // An empty range compares equal to anything, so without this test an empty file would pass as
    // TIFF.
    if (head.size() < 4) return false;
    // Each literal is four bytes plus its terminator; the comparison runs over head's four and
    // leaves the terminator out.
    const auto is = [&](const char (&bytes)[5]) { return std::equal(head.begin(), head.end(), bytes); };
    return is("II*\0") || is("MM\0*") || is("II+\0") || is("MM\0+");
}

}  // namespace rowdecode::cli

// rowdecode_png_stages: where the time of a TIFF-to-PNG decode goes, stage
// by stage, on one thread, and what each PNG compression level makes of the
// image's filtered rows.
//
//   rowdecode_png_stages IMAGE.tif [RUNS]     default 3 runs
//
// The stages: read (the TIFF reader fills the bands of planes), job (the
// job library decodes them into the canvas), pack (the canvas's pixels in
// the PNG's channels), filter (the five filters and the choice), deflate (the pieces at the default
// level, each from the 32 KiB before it) and write (the checksums and the
// file). Each is the median of RUNS passes in CPU time per canvas pixel;
// then, for every level, the deflate time per pixel and the IDAT bytes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <rowdecode/job_system.h>

#include "bands/band_reader.h"
#include "bands/canvas.h"
#include "bands/decode_job.h"
#include "readers/input_file.h"
#include "readers/reader_table.h"
#include "writers/png_deflate.h"
#include "writers/png_filters.h"

namespace rowdecode::cli {
namespace {

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The median CPU seconds of `runs` calls.
double Median(int runs, const std::function<void()> &pass) {
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const double start = CpuSeconds();
        pass();
        seconds.push_back(CpuSeconds() - start);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

std::unique_ptr<BandReader> OpenImage(const std::string &path) {
    InputFile input(path, "input file");
    const ReaderKind *kind = SniffReader(input.Peek(kSniffBytes));
    if (kind == nullptr)
        throw std::runtime_error("'" + path + "' is no image that rowdecode reads");
    ReadRequest request;
    request.files.push_back(std::move(input));
    return kind->open(std::move(request))->Page(1);
}

// The canvas's pixels as PNG channels: RGB, or RGBA where any is not opaque.
size_t Channels(const Canvas &canvas) {
    const bool opaque = std::all_of(canvas.pixels.begin(), canvas.pixels.end(),
                                    [](const Rgba32 &p) { return p.a == 255; });
    return opaque ? 3 : 4;
}

void Pack(const Canvas &canvas, size_t channels, std::vector<uint8_t> &packed) {
    packed.resize(canvas.pixels.size() * channels);
    uint8_t *to = packed.data();
    if (channels == 4) {
        std::memcpy(to, canvas.pixels.data(), packed.size());
        return;
    }
    for (const Rgba32 &p : canvas.pixels) to[0] = p.r, to[1] = p.g, to[2] = p.b, to += 3;
}

void Filter(const std::vector<uint8_t> &packed, size_t rowBytes, size_t bpp,
            std::vector<uint8_t> &filtered) {
    const size_t rows = packed.size() / rowBytes;
    filtered.resize(rows * (rowBytes + 1));
    const std::vector<uint8_t> zeros(rowBytes);
    const PngFilterSet &set = ChosenPngFilters();
    for (size_t r = 0; r < rows; ++r)
        FilterRow(set, &packed[r * rowBytes], r ? &packed[(r - 1) * rowBytes] : zeros.data(),
                  rowBytes, bpp, &filtered[r * (rowBytes + 1)]);
}

// The pieces as the writer deflates them, one after another.
std::vector<std::vector<uint8_t>> Deflate(int level, std::span<const uint8_t> filtered) {
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t begin = 0; begin < filtered.size(); begin += kPngPieceBytes) {
        const size_t size = std::min(kPngPieceBytes, filtered.size() - begin);
        const size_t reach = std::min(begin, kDeflateWindow);
        pieces.push_back(DeflatePiece(level, filtered.subspan(begin, size),
                                      filtered.subspan(begin - reach, reach),
                                      begin + size == filtered.size()));
    }
    return pieces;
}

size_t Bytes(const std::vector<std::vector<uint8_t>> &pieces) {
    size_t bytes = 0;
    for (const std::vector<uint8_t> &piece : pieces) bytes += piece.size();
    return bytes;
}

int Run(const std::string &path, int runs) {
    const JobLibrary library = JobLibrary::Load(ROWDECODE_STAGES_LIBRARY);
    const RunOptions oneThread{.threads = 1};
    TaskPool onePool(1);  // the reader's blocks on this thread alone
    std::unique_ptr<BandReader> reader = OpenImage(path);
    const SourceRecord record = reader->record();
    const int32_t bandRows = BandRows(*reader, record.width);
    Canvas canvas = MakeCanvas(record.width, record.height, Rgba32{0, 0, 0, 255});
    const double pixels = static_cast<double>(canvas.pixels.size());

    // Reading and decoding alternate band by band, as in the command; each
    // has its own clock.
    std::vector<double> reads, jobs;
    for (int run = 0; run < runs; ++run) {
        reader = OpenImage(path);
        PlanarImage band;
        double read = 0, job = 0;
        for (int32_t first = 0; first < record.height; first += bandRows) {
            const int32_t rows = std::min(bandRows, record.height - first);
            const double start = CpuSeconds();
            reader->Read(first, rows, band, onePool);
            const double decoded = CpuSeconds();
            const RunResult result =
                DecodeInto(library, band, {0, rows}, canvas, 0, first, oneThread);
            job += CpuSeconds() - decoded;
            read += decoded - start;
            if (!result.completed) throw std::runtime_error("the job aborted: " + result.message);
        }
        reads.push_back(read), jobs.push_back(job);
    }
    std::sort(reads.begin(), reads.end()), std::sort(jobs.begin(), jobs.end());
    const double readSeconds = reads[reads.size() / 2], jobSeconds = jobs[jobs.size() / 2];

    const size_t channels = Channels(canvas);
    const size_t rowBytes = static_cast<size_t>(record.width) * channels;
    std::vector<uint8_t> packed, filtered;
    const double packSeconds = Median(runs, [&] { Pack(canvas, channels, packed); });
    const double filterSeconds =
        Median(runs, [&] { Filter(packed, rowBytes, channels, filtered); });
    std::vector<std::vector<uint8_t>> pieces;
    const double deflateSeconds =
        Median(runs, [&] { pieces = Deflate(kDefaultPngLevel, filtered); });
    const double writeSeconds = Median(runs, [&] {
        FILE *const file = std::tmpfile();
        if (file == nullptr) throw std::runtime_error("no temporary file");
        const uint32_t adler = Adler32(1, filtered);
        for (const std::vector<uint8_t> &piece : pieces) {
            const uint32_t crc = Crc32(0, piece);
            std::fwrite(piece.data(), 1, piece.size(), file);
            std::fwrite(&crc, 1, 4, file);
        }
        std::fwrite(&adler, 1, 4, file);
        std::fclose(file);
    });

    std::printf("%s: %dx%d, %zu channels, filters %s, one thread, median of %d\n", path.c_str(),
                record.width, record.height, channels, ChosenPngFilters().name, runs);
    std::printf("%-8s %10s\n", "stage", "ns/pixel");
    const std::pair<const char *, double> stages[] = {
        {"read", readSeconds},     {"job", jobSeconds},         {"pack", packSeconds},
        {"filter", filterSeconds}, {"deflate", deflateSeconds}, {"write", writeSeconds},
    };
    double total = 0;
    for (const auto &[stage, seconds] : stages) {
        std::printf("%-8s %10.2f\n", stage, seconds * 1e9 / pixels);
        total += seconds;
    }
    std::printf("%-8s %10.2f\n\n", "total", total * 1e9 / pixels);

    std::printf("%-6s %16s %12s %12s\n", "level", "deflate ns/px", "IDAT bytes", "bytes/px");
    for (int level = 0; level <= kMaxPngLevel; ++level) {
        const double seconds = Median(runs, [&] { pieces = Deflate(level, filtered); });
        const size_t bytes = Bytes(pieces);
        std::printf("%-6d %16.2f %12zu %12.4f\n", level, seconds * 1e9 / pixels, bytes,
                    static_cast<double>(bytes) / pixels);
    }
    return 0;
}

}  // namespace
}  // namespace rowdecode::cli

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: rowdecode_png_stages IMAGE.tif [RUNS]\n");
        return 2;
    }
    try {
        return rowdecode::cli::Run(argv[1], argc == 3 ? std::max(1, std::atoi(argv[2])) : 3);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "rowdecode_png_stages: %s\n", error.what());
        return 1;
    }
}

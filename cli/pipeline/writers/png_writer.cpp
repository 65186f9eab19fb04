/*
 * Writes a PNG of 8 bits per channel to a stdio stream as its rows arrive, doing the heavy work on
 * a task pool. The constructor checks its arguments and writes everything that precedes the
 * pixels. Each Write then packs its rows, filters them, deflates the filtered bytes in pieces and
 * writes one IDAT chunk per piece. Tasks fill separate slots, and the calling thread alone writes
 * the chunks, in order. The last packed row, the recent filtered bytes and the running Adler-32
 * carry over between Writes, so Writes must come in row order and one at a time.
 */
#include "writers/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "errors.h"
#include "writers/icc_profile.h"
#include "writers/pixel_form.h"
#include "writers/png_deflate.h"
#include "writers/png_filters.h"
#include "writers/png_metadata.h"

namespace rowdecode::cli {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The pixels of a colour type: grey or not, alpha or not.
PixelForm FormOf(PngColour colour) {
    return {colour == PngColour::Grey || colour == PngColour::GreyAlpha,
            colour == PngColour::GreyAlpha || colour == PngColour::Rgba};
}

void PutBigEndian(uint8_t *to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The body of an iCCP chunk: the profile's name, a NUL, the compression
// method (0, deflate) and the profile as one zlib stream.
std::vector<uint8_t> ProfileChunk(std::span<const uint8_t> profile) {
    const std::string name = IccProfileName(profile);
    std::vector<uint8_t> body(name.begin(), name.end());
    body.push_back(0);
    body.push_back(0);
    // compressBound gives the worst case, so the output cannot run out of room. compress2 then
    // sets deflated to the true size, and the second resize trims the body to it.
    uLongf deflated = compressBound(static_cast<uLong>(profile.size()));
    const size_t head = body.size();
    body.resize(head + deflated);
    if (compress2(&body[head], &deflated, profile.data(), static_cast<uLong>(profile.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    body.resize(head + deflated);
    return body;
}

}  // namespace

PngColour ChoosePngColour(bool onlyGreys, bool opaque) {
    if (onlyGreys) return opaque ? PngColour::Grey : PngColour::GreyAlpha;
    return opaque ? PngColour::Rgb : PngColour::Rgba;
}

// The arguments are checked before the first byte goes to the stream. previousRow_ starts as
// zeros, the row that PNG filters assume above the first, and adler_ starts at 1, the Adler-32 of
// no bytes. rowBytes_ sizes previousRow_, so it must be declared before it in the class.
PngWriter::PngWriter(FILE *stream, std::string name, int32_t width, int32_t height,
                     PngColour colour, TaskPool &pool, std::span<const uint8_t> iccProfile,
                     int level, const Metadata *metadata)
    : stream_(stream),
      name_(std::move(name)),
      width_(width),
      height_(height),
      colour_(colour),
      pool_(pool),
      level_(level),
      rowBytes_(static_cast<size_t>(width) * static_cast<size_t>(FormOf(colour).channels())),
      adler_(1),
      previousRow_(rowBytes_) {
    if (width > kMaxPngSide || height > kMaxPngSide)
        throw std::logic_error("a PNG larger than PNG readers take");
    if (level < kMinPngLevel || level > kMaxPngLevel)
        throw std::logic_error("a PNG compression level outside 0 to 9");
    const bool grey = FormOf(colour).grey;
    if (!iccProfile.empty() && !IccProfileFault(iccProfile, grey).empty())
        throw std::logic_error("a colour profile unfit for the PNG");
    if (std::fwrite(kSignature, 1, sizeof kSignature, stream_) != sizeof kSignature)
        throw Failure("cannot write '" + name_ + "': " + std::strerror(errno));
    std::vector<uint8_t> header(13);
    PutBigEndian(&header[0], static_cast<uint32_t>(width));
    PutBigEndian(&header[4], static_cast<uint32_t>(height));
    header[8] = 8;  // bits per channel
    header[9] = static_cast<uint8_t>(colour);
    // compression 0 (deflate), filter method 0 (five filter types), no interlacing
    WriteChunk("IHDR", {&header});
    if (!iccProfile.empty()) {
        const std::vector<uint8_t> profile = ProfileChunk(iccProfile);
        WriteChunk("iCCP", {&profile});
    }
    if (metadata)
        for (const PngChunk &chunk : MetadataChunks(*metadata))
            WriteChunk(chunk.type, {&chunk.body});
}

// Writes one chunk whose body is the parts end to end, which saves joining them in memory first.
// The length counts the body alone, while the CRC covers the type and the body but not the length.
// Exactly four bytes of type are read, so it needs no terminator.
void PngWriter::WriteChunk(const char type[4],
                           const std::vector<const std::vector<uint8_t> *> &parts) {
    size_t length = 0;
    for (const std::vector<uint8_t> *part : parts) length += part->size();
    if (length > std::numeric_limits<int32_t>::max())
        throw std::logic_error("PNG chunk longer than 2^31 - 1 bytes");
    uint8_t head[8];
    PutBigEndian(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = Crc32(0, std::span(head + 4, 4));
    bool written = std::fwrite(head, 1, 8, stream_) == 8;
    for (const std::vector<uint8_t> *part : parts) {
        crc = Crc32(crc, *part);
        written = written && std::fwrite(part->data(), 1, part->size(), stream_) == part->size();
    }
    uint8_t tail[4];
    PutBigEndian(tail, static_cast<uint32_t>(crc));
    if (!written || std::fwrite(tail, 1, 4, stream_) != 4)
        throw Failure("cannot write '" + name_ + "': " + std::strerror(errno));
}

// Takes the next count rows from the top down; stride is in pixels, not bytes. A count of zero or
// less does nothing, and too many rows are refused before any work. The Write that reaches the
// image's height also ends the zlib stream and writes IEND.
void PngWriter::Write(const Rgba32 *rows, int32_t count, int32_t stride) {
    if (count <= 0) return;
    if (count > height_ - rowsWritten_) throw std::logic_error("PNG rows past the image's height");
    const auto rowCount = static_cast<size_t>(count);
    const size_t lineBytes = rowBytes_ + 1;
    // A line longer than a piece would give 0 rows per task and a division by zero below, hence
    // the minimum of 1. The task count rounds up: 10 rows at 4 per task make 3 tasks, the last
    // with 2 rows.
    const size_t rowsPerTask = std::max<size_t>(1, kPngPieceBytes / lineBytes);
    const size_t tasks = (rowCount + rowsPerTask - 1) / rowsPerTask;
    const auto rowsOf = [&](size_t task) {
        return std::pair(task * rowsPerTask, std::min(rowCount, (task + 1) * rowsPerTask));
    };

    packed_.resize(rowCount * rowBytes_);
    // Tasks only ever clear this flag, and it is read after they have all finished.
    std::atomic<bool> fits{true};
    pool_.ParallelFor(tasks, [&](size_t task) {
        const auto [first, end] = rowsOf(task);
        for (size_t r = first; r < end; ++r)
            if (!PackRow(rows + r * static_cast<size_t>(stride), width_, FormOf(colour_),
                         &packed_[r * rowBytes_]))
                fits = false;
    });
    // Thrown before this Write has put anything on the stream or changed what carries over to the
    // next.
    if (!fits) throw Failure(MisfitFailure(name_, FormOf(colour_)));

    filtered_.resize(rowCount * lineBytes);
    // Each channel is one byte, so the channel count is also the bytes per pixel.
    const auto bpp = static_cast<size_t>(FormOf(colour_).channels());
    const PngFilterSet &filters = ChosenPngFilters();
    pool_.ParallelFor(tasks, [&](size_t task) {
        const auto [first, end] = rowsOf(task);
        for (size_t r = first; r < end; ++r) {
            const uint8_t *const row = &packed_[r * rowBytes_];
            uint8_t *const line = &filtered_[r * lineBytes];
            if (level_ == 0) {  // stored: filters would only cost time
                line[0] = static_cast<uint8_t>(PngFilter::None);
                std::memcpy(line + 1, row, rowBytes_);
            } else {
                // The row above may belong to another task. It is ready because packing all rows
                // ended before filtering began, so the two passes cannot be merged. Only the first
                // row of a Write takes its predecessor from previousRow_.
                FilterRow(filters, row, r ? row - rowBytes_ : previousRow_.data(), rowBytes_, bpp,
                          line);
            }
        }
    });
    // Must wait until filtering is done, since row 0 still needed the old previousRow_.
    std::copy(packed_.end() - static_cast<ptrdiff_t>(rowBytes_), packed_.end(),
              previousRow_.begin());

    // Every piece starts from the 32 KiB before it: the end of the earlier
    // rows' history and this Write's own bytes.
    const bool last = rowsWritten_ + count == height_;
    // Pieces are cut by bytes, not at line ends, and only the last may be short.
    const size_t pieces = (filtered_.size() + kPngPieceBytes - 1) / kPngPieceBytes;
    std::vector<std::vector<uint8_t>> deflated(pieces);
    std::vector<uint32_t> adlers(pieces);
    pool_.ParallelFor(pieces, [&](size_t piece) {
        const size_t begin = piece * kPngPieceBytes;
        const size_t size = std::min(kPngPieceBytes, filtered_.size() - begin);
        std::vector<uint8_t> dictionary;
        // History fills whatever part of the window this Write's own bytes before begin do not.
        // With a window of 32,768 and begin at 10,000, up to 22,768 bytes come from history; from
        // 32,768 on, none do. The inner minimum keeps the subtraction from wrapping.
        const size_t fromHistory =
            std::min(history_.size(), kDeflateWindow - std::min(kDeflateWindow, begin));
        dictionary.insert(dictionary.end(), history_.end() - static_cast<ptrdiff_t>(fromHistory),
                          history_.end());
        dictionary.insert(
            dictionary.end(),
            filtered_.begin() + static_cast<ptrdiff_t>(begin - std::min(begin, kDeflateWindow)),
            filtered_.begin() + static_cast<ptrdiff_t>(begin));
        deflated[piece] = DeflatePiece(level_, std::span(&filtered_[begin], size), dictionary,
                                       last && piece + 1 == pieces);
        // Each piece's checksum starts afresh from 1, so that pieces need not wait for each other;
        // they are combined in order below.
        adlers[piece] = Adler32(1, std::span(&filtered_[begin], size));
    });

    const std::array<uint8_t, 2> header = ZlibHeader(level_);
    const std::vector<uint8_t> zlibHeader(header.begin(), header.end());
    for (size_t piece = 0; piece < pieces; ++piece) {
        const size_t size = std::min(kPngPieceBytes, filtered_.size() - piece * kPngPieceBytes);
        // adler32_combine needs the length of the second block, so size must be that of the
        // filtered bytes, not of the deflated ones.
        adler_ = static_cast<uint32_t>(
            adler32_combine(adler_, adlers[piece], static_cast<z_off_t>(size)));
        std::vector<const std::vector<uint8_t> *> parts{&deflated[piece]};
        // All the IDAT bodies together form one zlib stream: its header goes before the image's
        // first piece only, and its Adler-32 after the last piece only.
        if (rowsWritten_ == 0 && piece == 0) parts.insert(parts.begin(), &zlibHeader);
        std::vector<uint8_t> checksum(4);
        if (last && piece + 1 == pieces) {
            PutBigEndian(checksum.data(), adler_);
            parts.push_back(&checksum);
        }
        WriteChunk("IDAT", parts);
    }

    // Done after deflating, as the pieces read the old history. Appending before trimming keeps
    // older bytes when a Write is small: 30,000 held and 5,000 new make 35,000, of which the
    // oldest 2,232 go.
    history_.insert(
        history_.end(),
        filtered_.end() - static_cast<ptrdiff_t>(std::min(kDeflateWindow, filtered_.size())),
        filtered_.end());
    if (history_.size() > kDeflateWindow)
        history_.erase(history_.begin(), history_.end() - static_cast<ptrdiff_t>(kDeflateWindow));
    rowsWritten_ += count;
    if (last) WriteChunk("IEND", {});
}

// Only checks that all rows came; it writes nothing and neither flushes nor closes the stream.
void PngWriter::Finish() {
    if (rowsWritten_ != height_) throw std::logic_error("PNG finished before its last row");
}

// The writer keeps using the stream and the pool, so both must outlive the returned sink.
std::unique_ptr<RowSink> OpenPng(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &pool) {
    return std::make_unique<PngWriter>(
        stream, name, image.width, image.height, ChoosePngColour(image.grey, !image.alpha), pool,
        image.iccProfile, image.compression.value_or(kDefaultPngLevel), image.metadata);
}

// One Write takes the whole image, so the pixels must all be in memory, and the packed and
// filtered copies are of full size too.
void WritePng(FILE *stream, const Rgba32 *pixels, int32_t width, int32_t height, int32_t stride,
              PngColour colour, const std::string &name, TaskPool &pool) {
    PngWriter writer(stream, name, width, height, colour, pool);
    writer.Write(pixels, height, stride);
    writer.Finish();
}

}  // namespace rowdecode::cli

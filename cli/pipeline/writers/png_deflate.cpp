#include "writers/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#if defined(ROWDECODE_HAVE_ISAL)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace rowdecode::cli {
namespace {

// One way to deflate: zlib at one of its levels and strategies, or ISA-L's
// igzip at one of its levels with a window of 2^historyBits bytes (0: the
// whole 32 KiB). igzip with a window of two bytes codes literals and runs
// only: on photographic rows nearly as small as zlib's Huffman-only
// strategy and much faster, where whole-window LZ77 is larger.
struct Deflater {
    enum Library { Zlib, Isal } library;
    int level;
    int zlibStrategy = Z_DEFAULT_STRATEGY;
    int historyBits = 0;

    bool operator==(const Deflater &) const = default;
};

constexpr Deflater kStored = {.library = Deflater::Zlib, .level = 0};
constexpr Deflater kZlibLiterals = {
    .library = Deflater::Zlib, .level = 1, .zlibStrategy = Z_HUFFMAN_ONLY};
constexpr Deflater kIsalRuns = {.library = Deflater::Isal, .level = 1, .historyBits = 1};

constexpr Deflater Zlib(int level) { return {.library = Deflater::Zlib, .level = level}; }
constexpr Deflater Isal(int level) { return {.library = Deflater::Isal, .level = level}; }

// What each level deflates photographic pieces and the others with. igzip,
// far faster than zlib, takes the fast levels and the photographs of all
// levels; zlib's LZ77 levels 4 to 9 take the other pieces there, smaller
// than igzip's. At the smallest levels a photographic piece is also coded
// by zlib's Huffman-only strategy, and the smaller kept. Level 1, the
// fastest, codes every piece alike and spends nothing on a trial.
struct Level {
    Deflater photographic;
    Deflater repeating;
    std::optional<Deflater> photographicToo = std::nullopt;
};

constexpr Level kLevels[kMaxPngLevel + 1] = {
    {kStored, kStored},                   // 0
    {Isal(1), Isal(1)},                   // 1
    {kIsalRuns, Isal(2)},                 // 2
    {kIsalRuns, Isal(3)},                 // 3
    {kIsalRuns, Zlib(4)},                 // 4
    {kIsalRuns, Zlib(5)},                 // 5
    {kIsalRuns, Zlib(6)},                 // 6
    {kIsalRuns, Zlib(7), kZlibLiterals},  // 7
    {kIsalRuns, Zlib(8), kZlibLiterals},  // 8
    {kIsalRuns, Zlib(9), kZlibLiterals},  // 9
};

// The trial's two ways: literals and runs against LZ77, both fast. The
// start of a piece stands for the piece; LZ77 is taken unless literals come
// out a tenth smaller, since the levels' own LZ77 engines do better than
// the trial's.
constexpr size_t kTrialBytes = 16 * 1024;
constexpr double kLiteralsMargin = 1.1;
constexpr Deflater kTrialLiterals = kIsalRuns;
constexpr Deflater kTrialMatches = Isal(1);

// Where igzip is not built, zlib takes its place: its Huffman-only strategy
// for literals and runs, its own level for igzip's.
constexpr Deflater Available(Deflater deflater) {
#if defined(ROWDECODE_HAVE_ISAL)
    return deflater;
#else
    if (deflater.library == Deflater::Zlib) return deflater;
    return deflater.historyBits != 0 ? kZlibLiterals : Zlib(deflater.level);
#endif
}

// Whether the deflater looks back at all: a dictionary helps only those that do.
bool UsesDictionary(const Deflater &deflater) {
    return deflater.library == Deflater::Isal
               ? deflater.historyBits == 0
               : deflater.level > 0 && deflater.zlibStrategy != Z_HUFFMAN_ONLY;
}

std::vector<uint8_t> ZlibDeflate(const Deflater &deflater, std::span<const uint8_t> piece,
                                 std::span<const uint8_t> dictionary, bool last) {
    z_stream z{};
    if (deflateInit2(&z, deflater.level, Z_DEFLATED, -15, 8, deflater.zlibStrategy) != Z_OK)
        throw std::bad_alloc();
    const std::unique_ptr<z_stream, int (*)(z_stream *)> end(&z, &deflateEnd);
    if (!dictionary.empty())
        deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(piece.size())) + 64);
    z.next_in = const_cast<Bytef *>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    for (;;) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (result == Z_STREAM_END || (!last && result == Z_OK && z.avail_out > 0)) break;
        if (result != Z_OK && result != Z_BUF_ERROR) throw std::logic_error("deflate failed");
        out.resize(out.size() * 2);
    }
    out.resize(z.total_out);
    return out;
}

#if defined(ROWDECODE_HAVE_ISAL)
// igzip's working memory for its level, as its header advises.
uint32_t IsalLevelBytes(int level) {
    switch (level) {
        case 1:
            return ISAL_DEF_LVL1_DEFAULT;
        case 2:
            return ISAL_DEF_LVL2_DEFAULT;
        default:
            return ISAL_DEF_LVL3_DEFAULT;
    }
}

std::vector<uint8_t> IsalDeflate(const Deflater &deflater, std::span<const uint8_t> piece,
                                 std::span<const uint8_t> dictionary, bool last) {
    const auto stream = std::make_unique<isal_zstream>();
    isal_deflate_init(stream.get());
    const uint32_t levelBytes = IsalLevelBytes(deflater.level);
    const std::unique_ptr<uint8_t[]> levelBuffer(new uint8_t[levelBytes]);
    stream->level = static_cast<uint32_t>(deflater.level);
    stream->level_buf = levelBuffer.get();
    stream->level_buf_size = levelBytes;
    stream->hist_bits = static_cast<uint16_t>(deflater.historyBits);
    stream->flush = SYNC_FLUSH;
    stream->end_of_stream = last ? 1 : 0;
    if (!dictionary.empty() &&
        isal_deflate_set_dict(stream.get(), const_cast<uint8_t *>(dictionary.data()),
                              static_cast<uint32_t>(dictionary.size())) != COMP_OK)
        throw std::logic_error("igzip refused the dictionary");
    stream->next_in = const_cast<uint8_t *>(piece.data());
    stream->avail_in = static_cast<uint32_t>(piece.size());
    std::vector<uint8_t> out(piece.size() + piece.size() / 8 + 1024);
    for (;;) {
        stream->next_out = out.data() + stream->total_out;
        stream->avail_out = static_cast<uint32_t>(out.size() - stream->total_out);
        if (isal_deflate(stream.get()) != COMP_OK) throw std::logic_error("igzip failed");
        const bool flushed = stream->avail_in == 0 && stream->avail_out > 0;
        if (flushed && (!last || stream->internal_state.state == ZSTATE_END)) break;
        out.resize(out.size() * 2);
    }
    out.resize(stream->total_out);
    return out;
}
#endif

std::vector<uint8_t> Deflate(const Deflater &deflater, std::span<const uint8_t> piece,
                             std::span<const uint8_t> dictionary, bool last) {
    if (!UsesDictionary(deflater)) dictionary = {};
#if defined(ROWDECODE_HAVE_ISAL)
    if (deflater.library == Deflater::Isal) return IsalDeflate(deflater, piece, dictionary, last);
#endif
    return ZlibDeflate(deflater, piece, dictionary, last);
}

}  // namespace

std::array<uint8_t, 2> ZlibHeader(int level) {
    // FLEVEL 0 to 3 in the top bits of the second byte; FCHECK makes the
    // pair a multiple of 31.
    const int flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    const int flags = flevel << 6;
    return {0x78, static_cast<uint8_t>(flags + 31 - (0x78 * 256 + flags) % 31)};
}

bool LooksPhotographic(std::span<const uint8_t> piece, std::span<const uint8_t> dictionary) {
    const std::span<const uint8_t> sample = piece.first(std::min(piece.size(), kTrialBytes));
    const size_t literals = Deflate(Available(kTrialLiterals), sample, dictionary, false).size();
    const size_t matches = Deflate(Available(kTrialMatches), sample, dictionary, false).size();
    return static_cast<double>(literals) * kLiteralsMargin <= static_cast<double>(matches);
}

std::vector<uint8_t> DeflatePiece(int level, std::span<const uint8_t> piece,
                                  std::span<const uint8_t> dictionary, bool last) {
    if (level < kMinPngLevel || level > kMaxPngLevel)
        throw std::logic_error("a compression level outside 0 to 9");
    const Level &chosen = kLevels[level];
    const Deflater photographic = Available(chosen.photographic);
    const Deflater repeating = Available(chosen.repeating);
    if (photographic == repeating || !LooksPhotographic(piece, dictionary))
        return Deflate(repeating, piece, dictionary, last);
    std::vector<uint8_t> deflated = Deflate(photographic, piece, dictionary, last);
    if (chosen.photographicToo && Available(*chosen.photographicToo) != photographic) {
        std::vector<uint8_t> other =
            Deflate(Available(*chosen.photographicToo), piece, dictionary, last);
        if (other.size() < deflated.size()) deflated.swap(other);
    }
    return deflated;
}

uint32_t Adler32(uint32_t adler, std::span<const uint8_t> bytes) {
#if defined(ROWDECODE_HAVE_ISAL)
    return isal_adler32(adler, bytes.data(), bytes.size());
#else
    return static_cast<uint32_t>(adler32_z(adler, bytes.data(), bytes.size()));
#endif
}

uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes) {
#if defined(ROWDECODE_HAVE_ISAL)
    return crc32_gzip_refl(crc, bytes.data(), bytes.size());
#else
    return static_cast<uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
#endif
}

}  // namespace rowdecode::cli

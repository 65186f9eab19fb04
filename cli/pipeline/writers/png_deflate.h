// Deflate of a PNG's filtered rows in pieces, each piece by the engine that
// suits it at the chosen compression level: photographic rows (noisy
// residuals, few repeats) compress best and fastest as literals with runs,
// rows that repeat (graphics, flat areas) by LZ77 over the whole window. A
// trial on the start of each piece tells which it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rowdecode::cli {

// Compression levels as zlib numbers them: 0 stored, 1 the fastest, 9 the
// smallest. The default is the fastest level whose files of photographs and
// of graphics alike are no larger than zlib's level 4 alone makes them.
inline constexpr int kMinPngLevel = 0;
inline constexpr int kMaxPngLevel = 9;
inline constexpr int kDefaultPngLevel = 5;

inline constexpr size_t kPngPieceBytes = 256 * 1024;  // filtered bytes that one task deflates
inline constexpr size_t kDeflateWindow = 32 * 1024;   // deflate's reach back: a piece's dictionary

// The two bytes that open the zlib stream: deflate with a 32 KiB window,
// and how hard the compressor tried at `level`.
std::array<uint8_t, 2> ZlibHeader(int level);

// Whether the rows of `piece`, which follows `dictionary` in the stream,
// look photographic: a sample of its start deflates clearly smaller as
// literals and runs than by LZ77.
bool LooksPhotographic(std::span<const uint8_t> piece, std::span<const uint8_t> dictionary);

// Raw deflate of one piece at `level`, going on from `dictionary` (the up to
// 32 KiB of the stream before it): ends byte-aligned after a sync flush, or
// with the final block when `last`.
std::vector<uint8_t> DeflatePiece(int level, std::span<const uint8_t> piece,
                                  std::span<const uint8_t> dictionary, bool last);

// Adler-32 and CRC-32 going on from `adler` and `crc` (1 and 0 at the
// start), as zlib gives them; ISA-L's vector code computes them where it is
// built.
uint32_t Adler32(uint32_t adler, std::span<const uint8_t> bytes);
uint32_t Crc32(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace rowdecode::cli

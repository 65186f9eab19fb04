// Every kind of pixel data that the command reads from TIFF pages, as a
// table: how to make a page of random samples of it, and the pixels that
// the page must decode to, worked out from the kinds' rules; and the
// storage layouts that every kind is written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rowdecode.h>

#include "tiff_writer.h"

namespace rowdecode::testing {

using Samples = std::vector<uint64_t>;

// Not a multiple of the 16-pixel tiles, of 8 bits, nor of the strips.
constexpr uint32_t kWidth = 37, kHeight = 21, kPixels = kWidth * kHeight;
// The alpha given as --alpha in the kinds' cases: the pages' extra samples
// must not show it.
constexpr uint8_t kAlpha = 200;

// A case of the kinds' table: pages of one kind of pixel data, as the tests
// make them, and the colours that the kinds' rules give them. Every kind of
// the reader (cli::TiffKinds()) is met by a case in one of its storages.
struct TiffKindCase {
    const char *name;
    std::function<TiffImage(std::mt19937 &)> make;
    // The colour of a pixel, its alpha left to KindPixels.
    std::function<Rgba32(const TiffImage &, size_t)> colour;
};

// Names the kind in a test's name and messages.
void PrintTo(const TiffKindCase &kind, std::ostream *os);

std::span<const TiffKindCase> KindCases();
const TiffKindCase &FindKindCase(std::string_view name);

// The layouts that every kind is stored in.
std::span<const TiffStorage> TiffStorages();
// Those, then the codecs and predictors made for the kind.
std::vector<TiffStorage> StoragesOf(const TiffKindCase &kind);

// A page of the kind, from a seed of its own.
TiffImage MakePage(const TiffKindCase &kind);
// The pixels that a page of the kind decodes to when the command is given
// --alpha `alpha`: the kind's colours, with the page's alpha sample where it
// has one (associated alpha divided out), else `alpha`.
std::vector<Rgba32> KindPixels(const TiffKindCase &kind, const TiffImage &page,
                               uint8_t alpha = kAlpha);
// The pixels of that page stored so, in the file at `path`: KindPixels, but
// for JPEG, whose colours the codec makes, libtiff's own RGBA reading of the
// file with alpha `alpha` (the kinds stored in JPEG have no alpha sample).
std::vector<Rgba32> StoredPixels(const TiffKindCase &kind, const TiffImage &page,
                                 const TiffStorage &storage, const std::string &path,
                                 uint8_t alpha = kAlpha);

// A kWidth x kHeight page of random samples of `bits` bits: `colours`
// samples per pixel and `extra` extra ones tagged `extraType`.
TiffImage RandomPage(std::mt19937 &random, uint16_t photometric, uint16_t bits, int colours,
                     int extra = 0, uint16_t format = SAMPLEFORMAT_UINT,
                     uint16_t extraType = EXTRASAMPLE_UNASSALPHA);
// A palette page with a map of random 16-bit entries.
TiffImage PalettePage(std::mt19937 &random, uint16_t bits, int extra = 0);

// The whole number, to the nearest, that a stored CIE (or, `icc`, ICC) a*
// or b* sample of `bits` bits holds.
int LabValue(uint64_t stored, bool icc, uint32_t bits);

}  // namespace rowdecode::testing

/*
 * Turns an image's metadata into PNG chunk types and bodies, leaving lengths and checksums to
 * whoever writes them. Each text is first decoded as UTF-8, because its code points decide which
 * kind of text chunk holds it.
 */
#include "writers/png_metadata.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rowdecode::cli {
namespace {

void PutBigEndian(std::vector<uint8_t> &to, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<uint8_t>(value >> shift));
}

// A count of pixels for pHYs, from 1 to 2^31 - 1.
uint32_t PixelCount(double value) {
    // Clamping comes before the cast, since converting a double outside the range of uint32_t is
    // undefined. A value that rounds to 0 becomes 1.
    return static_cast<uint32_t>(std::clamp(std::round(value), 1.0, 2147483647.0));
}

PngChunk Phys(const Resolution &resolution) {
    // Converts pixels per unit to pixels per metre: 300 per inch is 300 / 0.0254 = 11811.02,
    // stored as 11811.
    const double perMetre = resolution.unit == Resolution::Unit::Inch         ? 1 / 0.0254
                            : resolution.unit == Resolution::Unit::Centimetre ? 100
                                                                              : 1;
    PngChunk chunk{"pHYs", {}};
    PutBigEndian(chunk.body, PixelCount(resolution.x * perMetre));
    PutBigEndian(chunk.body, PixelCount(resolution.y * perMetre));
    chunk.body.push_back(resolution.unit == Resolution::Unit::None ? 0 : 1);  // 1: the metre
    return chunk;
}

// The code points of UTF-8 text, or nothing where it is not UTF-8.
std::optional<std::vector<uint32_t>> CodePoints(const std::string &text) {
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The bytes that follow a lead byte: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three.
        const int more = lead < 0x80       ? 0
                         : lead >> 5 == 6  ? 1
                         : lead >> 4 == 14 ? 2
                         : lead >> 3 == 30 ? 3
                                           : -1;
        // A sequence needs more + 1 bytes, so text cut off inside a character is refused here,
        // before the loop below reads past its end.
        if (more < 0 || text.size() - i <= static_cast<size_t>(more)) return std::nullopt;
        // The mask keeps the lead byte's payload: five, four or three bits for one, two or three
        // followers. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        uint32_t point = more == 0 ? lead : lead & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
            if (next >> 6 != 2) return std::nullopt;
            point = point << 6 | (next & 0x3Fu);
        }
        // The least code point for each length refuses overlong forms: C0 80 decodes to 0, below
        // 0x80. Surrogates and values past 0x10FFFF are refused too.
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (point < least[more] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000))
            return std::nullopt;
        points.push_back(point);
        i += static_cast<size_t>(more) + 1;
    }
    return points;
}

PngChunk Text(std::string_view keyword, const std::string &text) {
    std::vector<uint8_t> body(keyword.begin(), keyword.end());
    body.push_back(0);
    const std::optional<std::vector<uint32_t>> points = CodePoints(text);
    // A single code point above 0xFF moves the whole text to iTXt.
    if (points && std::ranges::any_of(*points, [](uint32_t p) { return p > 0xFF; })) {
        // iTXt: uncompressed, no language, no translated keyword, then UTF-8.
        body.insert(body.end(), {0, 0, 0, 0});
        body.insert(body.end(), text.begin(), text.end());
        return {"iTXt", body};
    }
    // Every point is at most 0xFF here, so the cast loses nothing.
    if (points)
        for (const uint32_t p : *points) body.push_back(static_cast<uint8_t>(p));
    else
        body.insert(body.end(), text.begin(), text.end());
    return {"tEXt", body};
}

}  // namespace

std::vector<PngChunk> MetadataChunks(const Metadata &metadata) {
    std::vector<PngChunk> chunks;
    if (metadata.resolution.given()) chunks.push_back(Phys(metadata.resolution));
    // The chunks follow the order of kTextTags, and empty fields give none.
    for (const TextTag &tag : kTextTags)
        if (!(metadata.*tag.field).empty())
            chunks.push_back(Text(tag.pngKeyword, metadata.*tag.field));
    return chunks;
}

}  // namespace rowdecode::cli

/*
 * Checks whether an ICC profile suits the PNG pixels it would accompany, and derives a PNG keyword
 * and a UTF-8 description from its 'desc' tag. FitIccProfile passes a non-empty profile through
 * only when IccProfileFault returns an empty string. The name and the description both come
 * through Tag and then Description; the name goes on through Keyword and has a fixed fallback.
 * Those lookups do their own bounds checks, so they don't depend on the profile having been
 * checked first.
 */
#include "writers/icc_profile.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace rowdecode::cli {
namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kTagBytes = 12;  // signature, offset, size
constexpr size_t kMaxNameBytes = 79;
constexpr char kFixedName[] = "ICC profile";

// ICC profiles are big-endian throughout.
uint32_t Big32(std::span<const uint8_t> bytes, size_t at) {
    // Nothing is checked here: callers must ensure that at + 4 bytes exist. Widening before the
    // shift keeps a top byte of 0x80 or more out of the sign bit of an int.
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The result views the caller's bytes and is not NUL-terminated.
std::string_view Signature(std::span<const uint8_t> bytes, size_t at) {
    return {reinterpret_cast<const char *>(bytes.data() + at), 4};
}

// A four-byte signature for a message, a '?' for each byte that is not
// printable ASCII.
std::string Printable(std::string_view signature) {
    std::string text(signature);
    for (char &c : text)
        if (c < 32 || c > 126) c = '?';
    return "'" + text + "'";
}

// The bytes of the tag `signature`, or nothing where the profile has no
// such tag inside it.
std::optional<std::span<const uint8_t>> Tag(std::span<const uint8_t> profile,
                                            std::string_view signature) {
    const size_t size = profile.size();
    // Besides covering the read of the count, this keeps the subtraction in the loop condition
    // from wrapping.
    if (size < kHeaderBytes + 4) return std::nullopt;
    const uint32_t count = Big32(profile, kHeaderBytes);
    // The second bound stops at the entries that fit, whatever the count claims: 156 bytes hold
    // (156 - 132) / 12 = 2.
    for (size_t t = 0; t < count && t < (size - kHeaderBytes - 4) / kTagBytes; ++t) {
        const size_t entry = kHeaderBytes + 4 + t * kTagBytes;
        const uint32_t offset = Big32(profile, entry + 4), length = Big32(profile, entry + 8);
        // Testing offset first keeps size - offset from wrapping. A matching entry that lies
        // outside the profile is passed over, and the search goes on.
        if (Signature(profile, entry) == signature && offset <= size && length <= size - offset)
            return profile.subspan(offset, length);
    }
    return std::nullopt;
}

// The text of a description tag, as Latin-1 bytes up to its first NUL, or
// nothing: a v2 textDescriptionType ('desc': a count and ASCII characters,
// taken only when they are ASCII) or a v4 multiLocalizedUnicodeType
// ('mluc': records of UTF-16 text, of which the first is taken, and only
// when every character is Latin-1).
std::optional<std::string> Description(std::span<const uint8_t> tag) {
    if (tag.size() < 12) return std::nullopt;
    std::string text;
    if (Signature(tag, 0) == "desc") {
        // A count larger than the tag is clamped to the bytes that follow the 12-byte prefix.
        const size_t count = std::min<size_t>(Big32(tag, 8), tag.size() - 12);
        text.assign(reinterpret_cast<const char *>(tag.data() + 12), count);
        // Without a NUL, find gives npos and the minimum keeps the whole text.
        text.resize(std::min(text.size(), text.find('\0')));
        if (std::ranges::any_of(text, [](char c) { return static_cast<uint8_t>(c) > 127; }))
            return std::nullopt;
    } else if (Signature(tag, 0) == "mluc") {
        // 28 bytes are the 16-byte prefix and one 12-byte record, whose length and offset are read
        // below.
        if (tag.size() < 28 || Big32(tag, 8) == 0 || Big32(tag, 12) < kTagBytes)
            return std::nullopt;
        const size_t length = Big32(tag, 20), offset = Big32(tag, 24);
        if (offset > tag.size() || length > tag.size() - offset) return std::nullopt;
        // The offset counts from the start of the tag. An odd last byte is ignored: a length of 5
        // reads two units.
        for (size_t i = 0; i + 1 < length; i += 2) {
            const unsigned unit = unsigned{tag[offset + i]} << 8 | tag[offset + i + 1];
            if (unit == 0) break;
            if (unit > 255) return std::nullopt;
            text.push_back(static_cast<char>(unit));
        }
    } else {
        return std::nullopt;
    }
    // This may be an empty string, which Keyword turns into nothing.
    return text;
}

// Text as a PNG keyword, or nothing when a character is not printable
// Latin-1 or no character is left.
std::optional<std::string> Keyword(const std::string &text) {
    std::string keyword;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 32 || (byte > 126 && byte < 161)) return std::nullopt;
        // Leading and repeated spaces are dropped, so "  a  b" becomes "a b".
        if (byte == ' ' && (keyword.empty() || keyword.back() == ' ')) continue;
        keyword.push_back(c);
    }
    // The cut comes before the trailing trim because it can itself leave a space at the end.
    if (keyword.size() > kMaxNameBytes) keyword.resize(kMaxNameBytes);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    if (keyword.empty()) return std::nullopt;
    return keyword;
}

}  // namespace

// Returns the first fault found as a clause about "it", or an empty string if there is none. The
// length check must stay first, since the fixed-offset reads after it rely on it.
std::string IccProfileFault(std::span<const uint8_t> profile, bool grey) {
    const size_t size = profile.size();
    if (size < kHeaderBytes + 4)
        return "it is " + std::to_string(size) +
               " bytes long, shorter than a profile's header and tag count (" +
               std::to_string(kHeaderBytes + 4) + " bytes)";
    if (Big32(profile, 0) != size)
        return "its header gives its size as " + std::to_string(Big32(profile, 0)) +
               " bytes, but it is " + std::to_string(size);
    if (Signature(profile, 36) != "acsp") return "it has no profile signature ('acsp')";
    const std::string_view space = grey ? "GRAY" : "RGB ";
    if (Signature(profile, 16) != space)
        return "its colour space is " + Printable(Signature(profile, 16)) + ", not the " +
               Printable(space) + " of the PNG's pixels";
    const std::string_view kind = Signature(profile, 12);
    if (kind == "abst" || kind == "link" || kind == "nmcl")
        return "it is of class " + Printable(kind) + ", which describes no image's colours";
    const std::string_view connection = Signature(profile, 20);
    if (connection != "XYZ " && connection != "Lab ")
        return "its connection space is " + Printable(connection) + ", neither 'XYZ ' nor 'Lab '";
    const uint32_t count = Big32(profile, kHeaderBytes);
    // Dividing the space left, rather than multiplying the count, avoids a product that could wrap
    // in a 32-bit size_t. The loop below relies on this check to read each entry.
    if (count > (size - kHeaderBytes - 4) / kTagBytes)
        return "its table of " + std::to_string(count) + " tags runs past its end";
    for (size_t t = 0; t < count; ++t) {
        const size_t entry = kHeaderBytes + 4 + t * kTagBytes;
        const uint32_t offset = Big32(profile, entry + 4), length = Big32(profile, entry + 8);
        if (offset > size || length > size - offset)
            return "its tag " + Printable(Signature(profile, entry)) + " lies outside it";
    }
    return {};
}

// An empty profile yields an empty span without a fault, so callers can tell absence from
// rejection only through fault. It may be null, and is written only on rejection.
std::span<const uint8_t> FitIccProfile(std::span<const uint8_t> profile, bool grey,
                                       std::string *fault) {
    if (profile.empty()) return {};
    std::string why = IccProfileFault(profile, grey);
    if (why.empty()) return profile;
    if (fault) *fault = std::move(why);
    return {};
}

std::string IccProfileName(std::span<const uint8_t> profile) {
    const std::optional<std::span<const uint8_t>> tag = Tag(profile, "desc");
    const std::optional<std::string> text = tag ? Description(*tag) : std::nullopt;
    const std::optional<std::string> keyword = text ? Keyword(*text) : std::nullopt;
    // A failure at any stage, from a missing tag to unusable text, ends in the fixed name.
    return keyword ? *keyword : kFixedName;
}

std::string IccProfileDescription(std::span<const uint8_t> profile) {
    const std::optional<std::span<const uint8_t>> tag = Tag(profile, "desc");
    const std::optional<std::string> text = tag ? Description(*tag) : std::nullopt;
    std::string utf8;
    for (const char c : text.value_or("")) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes suffice: 0xE9 becomes 0xC3
            // 0xA9.
            utf8 += static_cast<char>(0xC0 | byte >> 6);
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

}  // namespace rowdecode::cli

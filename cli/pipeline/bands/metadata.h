// What a source says of its image beside its pixels: its resolution and
// the text it carries, which the writers keep where their formats hold it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rowdecode::cli {

struct Resolution {
    enum class Unit { None, Inch, Centimetre };

    double x = 0;            // pixels per unit across; 0: none given
    double y = 0;            // and down
    Unit unit = Unit::None;  // None: only the shape of a pixel, x against y, is known

    bool given() const { return x > 0 && y > 0; }
};

struct Metadata {
    Resolution resolution{};
    // Text as the source stores it (TIFF's ASCII, in practice UTF-8 or
    // Latin-1); empty where the source has none.
    std::string description{};
    std::string artist{};
    std::string copyright{};
    std::string software{};
    std::string dateTime{};
};

// The text that images carry, a row for each: where Metadata keeps it, its
// TIFF tag, and the PNG keyword it goes under.
struct TextTag {
    std::string Metadata::*field;
    uint32_t tiffTag;
    std::string_view pngKeyword;
};

inline constexpr TextTag kTextTags[] = {
    {&Metadata::description, 270, "Description"},  // ImageDescription
    {&Metadata::artist, 315, "Author"},            // Artist
    {&Metadata::copyright, 33432, "Copyright"},   {&Metadata::software, 305, "Software"},
    {&Metadata::dateTime, 306, "Creation Time"},  // DateTime, "YYYY:MM:DD HH:MM:SS"
};

}  // namespace rowdecode::cli

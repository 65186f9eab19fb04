#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "messages.h"
#include "readers/reader_table.h"

namespace rowdecode::cli {
namespace {

// What TIFF's Orientation values say of the stored rows.
std::string OrientationText(int orientation) {
    static const char *const kNames[] = {
        "top-left: as stored",
        "top-right: mirrored",
        "bottom-right: upside down",
        "bottom-left: upside down, mirrored",
        "left-top: on its side, mirrored",
        "right-top: on its side, upright a quarter turn clockwise",
        "right-bottom: on its side, mirrored",
        "left-bottom: on its side, upright a quarter turn anticlockwise",
    };
    return std::to_string(orientation) + " (" +
           (orientation >= 1 && orientation <= 8 ? kNames[orientation - 1] : "unknown") + ")";
}

std::string Blocks(const PageInfo &page) {
    return std::to_string(page.blocks) + (page.tiled ? " tile" : " strip") +
           (page.blocks == 1 ? "" : "s") + " of " + std::to_string(page.blockWidth) + "x" +
           std::to_string(page.blockHeight);
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

const char *UnitName(Resolution::Unit unit) {
    return unit == Resolution::Unit::Inch         ? "inch"
           : unit == Resolution::Unit::Centimetre ? "centimetre"
                                                  : "none";
}

std::string ResolutionText(const Resolution &resolution) {
    if (!resolution.given()) return "none";
    const std::string size = Number(resolution.x) + "x" + Number(resolution.y);
    return resolution.unit == Resolution::Unit::None
               ? size + " (no unit: the shape of a pixel)"
               : size + " pixels per " + UnitName(resolution.unit);
}

std::string Profile(const PageInfo &page) {
    if (!page.hasProfile) return "none";
    return (page.profile.empty() ? std::string("without a description")
                                 : "'" + page.profile + "'") +
           ", " + std::to_string(page.profileBytes) + " bytes, " +
           (page.profileKept ? "written" : "not written");
}

// A page as lines of a name and its value.
void PrintPage(const PageInfo &page) {
    std::printf("  page %d: %llux%llu pixels\n", page.page,
                static_cast<unsigned long long>(page.width),
                static_cast<unsigned long long>(page.height));
    const auto line = [](const char *name, const std::string &value) {
        std::printf("    %-12s %s\n", name, value.c_str());
    };
    if (page.samples == 0) {  // libtiff could not read the page's tags
        line("refused", page.refused);
        return;
    }
    line("kind", page.kind.empty() ? "none that rowdecode decodes" : page.kind);
    if (!page.mode.empty()) line("mode", page.mode);
    line("samples", std::to_string(page.samples) + " per pixel, " + std::to_string(page.bits) +
                        "-bit " + page.sampleFormat);
    line("compression", page.compression);
    line("layout",
         std::string(page.separate ? "separate planes" : "interleaved") + ", " + Blocks(page));
    if (page.refused.empty()) line("alpha", page.alpha);
    line("profile", Profile(page));
    line("orientation", OrientationText(page.orientation));
    line("resolution", ResolutionText(page.resolution));
    for (const std::string &note : page.notes) line("note", note);
    if (!page.refused.empty()) line("refused", page.refused);
}

// Text as a JSON string: valid UTF-8 as it is, every other byte as the
// Latin-1 character of its value, controls escaped.
std::string Json(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        for (size_t k = 1; k < length; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                length = 0;
        if (c >= 0x80 && length) {
            out.append(text, i, length);
            i += length - 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A JSON object, its members in the order given.
class JsonObject {
public:
    JsonObject &Add(const char *name, const std::string &json) {
        text_ += (text_.empty() ? "{" : ",") + Json(name) + ":" + json;
        return *this;
    }
    JsonObject &Text(const char *name, const std::string &text) { return Add(name, Json(text)); }
    JsonObject &Number(const char *name, uint64_t n) { return Add(name, std::to_string(n)); }
    std::string Done() const { return text_ + "}"; }

private:
    std::string text_;
};

void PrintJson(const std::string &file, size_t pages, const PageInfo &page) {
    JsonObject object;
    object.Text("file", file)
        .Number("page", static_cast<uint64_t>(page.page))
        .Number("pages", pages);
    if (page.samples != 0) {
        std::string notes;
        for (const std::string &note : page.notes) notes += (notes.empty() ? "" : ",") + Json(note);
        JsonObject profile;
        profile.Text("description", page.profile)
            .Number("bytes", page.profileBytes)
            .Add("written", page.profileKept ? "true" : "false");
        object.Number("width", page.width)
            .Number("height", page.height)
            .Add("kind", page.kind.empty() ? "null" : Json(page.kind))
            .Add("mode", page.mode.empty() ? "null" : Json(page.mode))
            .Number("samples", page.samples)
            .Number("bits", page.bits)
            .Text("format", page.sampleFormat)
            .Text("compression", page.compression)
            .Text("planar", page.separate ? "separate" : "interleaved")
            .Text("blocks", page.tiled ? "tiles" : "strips")
            .Number("blockCount", page.blocks)
            .Number("blockWidth", page.blockWidth)
            .Number("blockHeight", page.blockHeight)
            .Add("alpha", page.refused.empty() ? Json(page.alpha) : "null")
            .Add("profile", page.hasProfile ? profile.Done() : "null")
            .Number("orientation", static_cast<uint64_t>(page.orientation))
            .Add("resolution", page.resolution.given()
                                   ? JsonObject()
                                         .Add("x", Number(page.resolution.x))
                                         .Add("y", Number(page.resolution.y))
                                         .Text("unit", UnitName(page.resolution.unit))
                                         .Done()
                                   : "null")
            .Add("notes", "[" + notes + "]");
    }
    object.Add("refused", page.refused.empty() ? "null" : Json(page.refused));
    std::printf("%s\n", object.Done().c_str());
}

// One file: 0 when decode takes every page, 1 when it refuses one or the
// file cannot be read.
int Describe(const std::string &name, bool json) {
    std::vector<PageInfo> pages;
    try {
        InputFile file(name, "input file");
        const std::span<const uint8_t> head = file.Peek(kSniffBytes);
        const ReaderKind *reader = SniffReader(head);
        if (!reader) throw Failure("'" + name + "' is not a TIFF image: " + WhatItBeginsLike(head));
        ReadRequest request;
        request.files.push_back(std::move(file));
        pages = reader->info(std::move(request));
        if (!json)
            std::printf("%s: %s of %zu %s\n", name.c_str(), std::string(reader->name).c_str(),
                        pages.size(), pages.size() == 1 ? "page" : "pages");
    } catch (const Failure &e) {
        if (json)
            std::printf("%s\n",
                        JsonObject().Text("file", name).Text("error", e.what()).Done().c_str());
        return Report(e.what(), 1);
    }
    int status = 0;
    for (const PageInfo &page : pages) {
        if (json)
            PrintJson(name, pages.size(), page);
        else
            PrintPage(page);
        if (!page.refused.empty()) status = 1;
    }
    return status;
}

}  // namespace

int RunInfo(const InfoOptions &options) {
    int status = 0;
    for (const std::string &file : options.files)
        status = std::max(status, Describe(file, options.json));
    return status;
}

}  // namespace rowdecode::cli

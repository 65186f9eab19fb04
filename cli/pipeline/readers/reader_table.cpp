/*
 * Picks a reader for an input from its first bytes and opens the input through a static table of
 * function pointers. SniffReader walks the table in order; the chosen row's open function takes
 * the ReadRequest by value and moves its files into a PageSource, which then makes band readers
 * page by page. TIFF pages share one open file, while raw planes are given away whole to a single
 * reader. When no row matches, WhatItBeginsLike supplies the wording for a message.
 */
#include "readers/reader_table.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "errors.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "readers/tiff_reader.h"
#endif

namespace rowdecode::cli {
namespace {

bool BeginsWith(std::span<const uint8_t> head, std::string_view magic) {
    // The length test comes first so that a head shorter than the magic is not read past its end.
    // The cast matters where char is signed: 0xFF would otherwise compare as -1 against 255.
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// A TIFF header: "II" or "MM" (the byte order) followed by 42, or by 43 for
// BigTIFF, in that order.
bool IsTiff(std::span<const uint8_t> head) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero byte in the length. As a plain C string, "MM\0*" would end
    // after "MM" and match any input starting with those two letters.
    return BeginsWith(head, "II*\0"sv) || BeginsWith(head, "MM\0*"sv) ||
           BeginsWith(head, "II+\0"sv) || BeginsWith(head, "MM\0+"sv);
}

#ifdef ROWDECODE_HAVE_TIFF
// Every page through one open file.
class TiffPages final : public PageSource {
public:
    // Needs at least one file in the request, since front() is taken without a test.
    explicit TiffPages(ReadRequest request)
        : file_(std::make_shared<TiffFile>(std::move(request.files.front()))),
          extra_(request.extra),
          bandPixels_(request.bandPixels) {}

    std::unique_ptr<BandReader> Page(int32_t page) override {
        return std::make_unique<TiffReader>(file_, page, extra_, bandPixels_);
    }

    int32_t Pages() override { return TiffPage(file_, 1).Pages(); }

private:
    // Shared, since Page passes it to each reader it makes and such a reader may outlive this
    // source.
    std::shared_ptr<TiffFile> file_;
    UnspecifiedExtra extra_;
    int64_t bandPixels_;
};

std::unique_ptr<PageSource> OpenTiff(ReadRequest request) {
    return std::make_unique<TiffPages>(std::move(request));
}

// Every page; one that libtiff cannot read says why as its refusal.
std::vector<PageInfo> TiffInfo(ReadRequest request) {
    const auto file = std::make_shared<TiffFile>(std::move(request.files.front()));
    const int32_t pages = TiffPage(file, 1).Pages();
    std::vector<PageInfo> infos;
    // The try sits inside the loop, so a Failure costs only its own page and the later ones are
    // still listed. A Failure from opening the file or counting the pages, above, ends the whole
    // call.
    for (int32_t page = 1; page <= pages; ++page) try {
            infos.push_back(TiffReader::Info(file, page, request.extra));
        } catch (const Failure &e) {
            infos.push_back({.page = page, .refused = e.what()});
        }
    return infos;
}
#else
// The table keeps its TIFF row without libtiff, so a TIFF is still recognised and gets this
// message instead of passing for an unknown input.
[[noreturn]] void NotBuilt(const ReadRequest &request) {
    throw Failure("'" + request.files.front().name() +
                  "' is a TIFF image, but TIFF support was not built into this rowdecode "
                  "(libtiff was not found when it was built)");
}
std::unique_ptr<PageSource> OpenTiff(ReadRequest request) { NotBuilt(request); }
std::vector<PageInfo> TiffInfo(ReadRequest request) { NotBuilt(request); }
#endif

// Raw planes hold one image, read once, as streams.
class PlanarPages final : public PageSource {
public:
    explicit PlanarPages(ReadRequest request) : request_(std::move(request)) {}

    std::unique_ptr<BandReader> Page(int32_t page) override {
        // The first call moves the file vector out and leaves it empty, so a second call for page
        // 1 ends here too.
        if (page != 1 || request_.files.empty())
            throw std::logic_error("raw planes hold one image, read once");
        return std::make_unique<PlanarReader>(std::move(request_.planar),
                                              std::move(request_.files));
    }

    int32_t Pages() override { return 1; }

private:
    ReadRequest request_;
};

std::unique_ptr<PageSource> OpenPlanar(ReadRequest request) {
    return std::make_unique<PlanarPages>(std::move(request));
}

// Order counts, as the first matching row wins. Raw planes have neither sniff nor info, so callers
// must test those pointers before calling them.
const ReaderKind kReaders[] = {
    {"TIFF image", IsTiff, OpenTiff, TiffInfo},
    {"raw planes", nullptr, OpenPlanar, nullptr},
};

}  // namespace

std::span<const ReaderKind> Readers() { return kReaders; }

const ReaderKind *SniffReader(std::span<const uint8_t> head) {
    for (const ReaderKind &reader : kReaders)
        if (reader.sniff && reader.sniff(head)) return &reader;
    return nullptr;
}

const ReaderKind &RawPlanesReader() {
    // Finds the row by its null sniff pointer and dereferences the result unchecked: the table
    // must keep such a row, and a second one placed earlier would be returned instead.
    return *std::ranges::find(kReaders, nullptr, &ReaderKind::sniff);
}

std::string WhatItBeginsLike(std::span<const uint8_t> head) {
    // Must come before the text test, because all_of is true of an empty range.
    if (head.empty()) return "it is empty";
    const std::pair<std::string_view, const char *> magics[] = {
        {"\xFF\xD8\xFF", "a JPEG image"}, {"\x89PNG\r\n\x1A\n", "a PNG image"},
        {"GIF87a", "a GIF image"},        {"GIF89a", "a GIF image"},
        {"%PDF-", "a PDF document"},
    };
    // Tried before the text test, since a head such as "%PDF-1" is printable too and would be
    // quoted as text.
    for (const auto &[magic, what] : magics)
        if (BeginsWith(head, magic)) return std::string("it begins like ") + what;
    const auto printable = [](uint8_t b) {
        return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r';
    };
    if (std::all_of(head.begin(), head.end(), printable)) {
        const auto line = std::find_if(head.begin(), head.end(),
                                       [](uint8_t b) { return b == '\n' || b == '\r'; });
        return "it begins like text: \"" +
               std::string(head.begin(), std::min(line, head.begin() + 40)) + "\"";
    }
    std::string bytes;
    for (size_t i = 0; i < std::min<size_t>(head.size(), 8); ++i) {
        // Room for exactly a space, two hex digits and the terminating zero. Bytes FF 00 give "FF
        // 00".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", head[i]);
        bytes += hex;
    }
    return "it begins with the bytes " + bytes + ", like no image that rowdecode reads";
}

}  // namespace rowdecode::cli

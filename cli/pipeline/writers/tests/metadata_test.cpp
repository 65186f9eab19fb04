// A TIFF image's resolution and text tags kept in what the command writes,
// read back with libpng, libtiff and libjpeg: PNG's pHYs and tEXt or iTXt,
// TIFF's own tags, JPEG's JFIF density and a comment of the description;
// the resolution turned with the image; --strip drops them all.
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <map>
#include <optional>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "cli_fixture.h"
#include "tiff_writer.h"

namespace rowdecode::testing {
namespace {

// What a file says beside its pixels, as its own library reads it.
struct Said {
    // Left empty when the file stores no resolution. The unit is each format's own code, so 300
    // per inch is unit 2 in a TIFF and unit 1 in JFIF.
    std::optional<std::tuple<uint32_t, uint32_t, int>> resolution;  // x, y and unit as stored
    std::map<std::string, std::string> text;                        // by keyword or tag
    std::map<std::string, bool> international;                      // PNG: iTXt, else tEXt
    bool profile = false;

    // Compares every member, so a text that should have been dropped fails a case just as a
    // missing one does.
    bool operator==(const Said &) const = default;
};

// GoogleTest prints a failed comparison with this operator, which it finds because it stands in
// the same namespace as the type.
std::ostream &operator<<(std::ostream &os, const Said &said) {
    if (said.resolution)
        os << "resolution " << std::get<0>(*said.resolution) << " " << std::get<1>(*said.resolution)
           << " unit " << std::get<2>(*said.resolution) << "; ";
    // The map of iTXt flags is filled for PNG alone, so the key is counted before at(), which
    // would throw for a TIFF or JPEG text.
    for (const auto &[key, text] : said.text)
        os << key << (said.international.count(key) && said.international.at(key) ? " (iTXt)" : "")
           << ": " << text << "; ";
    return os << (said.profile ? "a profile" : "no profile");
}

// The dash and the last two characters lie outside Latin-1, so this text needs iTXt; the u-umlaut
// alone would still fit tEXt.
constexpr char kDescription[] =
    "Z\xC3\xBCrich \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC";  // "Zürich – 東京"

// The page's five texts: its tag and its name, its bytes as the TIFF holds
// them, and the PNG's keyword and bytes for it (Latin-1 where Latin-1 can
// hold it, else UTF-8 in iTXt).
const struct {
    uint32_t tag;
    const char *tiffName;
    std::string stored;
    const char *pngKeyword;
    std::string png;
    bool international;
} kTexts[] = {
    {TIFFTAG_IMAGEDESCRIPTION, "ImageDescription", kDescription, "Description", kDescription, true},
    {TIFFTAG_ARTIST, "Artist", "M\xC3\xBCller", "Author", "M\xFCller", false},  // UTF-8 of Latin-1
    {TIFFTAG_COPYRIGHT, "Copyright", "\xA9 2026 Lab", "Copyright", "\xA9 2026 Lab",
     false},  // Latin-1
    {TIFFTAG_SOFTWARE, "Software", "scanner 2.1", "Software", "scanner 2.1", false},
    {TIFFTAG_DATETIME, "DateTime", "2026:01:04 09:30:00", "Creation Time", "2026:01:04 09:30:00",
     false},
};

Said ReadPngSaid(const std::string &path) {
    Said said;
    FILE *file = std::fopen(path.c_str(), "rb");
    // With no error handler given, libpng's own jumps to png_jmpbuf; the empty function keeps its
    // warnings off stderr.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                             [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    // The null checks come first because setjmp needs a live png struct. A later libpng error
    // returns to this line with a nonzero value and so takes the failure branch.
    if (!file || !png || !info || setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << path << ": libpng cannot read it";
    } else {
        png_init_io(png, file);
        // Reads the chunks up to the first IDAT, so a resolution or text placed after the pixels
        // would count as missing.
        png_read_info(png, info);
        png_uint_32 x = 0, y = 0;
        int unit = 0;
        if (png_get_pHYs(png, info, &x, &y, &unit)) said.resolution = {x, y, unit};
        png_textp texts = nullptr;
        const int count = png_get_text(png, info, &texts, nullptr);
        for (int i = 0; i < count; ++i) {
            // libpng gives the length of an iTXt text in itxt_length and of a tEXt one in
            // text_length, leaving the other zero.
            said.text[texts[i].key] = std::string(
                texts[i].text, texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length);
            said.international[texts[i].key] = texts[i].compression == PNG_ITXT_COMPRESSION_NONE;
        }
        // libpng drops a profile shorter than it thinks any is; the chunk
        // is there.
        said.profile = Slurp(path).find("iCCP") != std::string::npos;
    }
    // Reached after a good read and after a jump alike, so both paths free the structs and close
    // the file.
    png_destroy_read_struct(&png, &info, nullptr);
    if (file) std::fclose(file);
    return said;
}

Said ReadTiffSaid(const std::string &path) {
    Said said;
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) {
        ADD_FAILURE() << path << ": libtiff cannot read it";
        return said;
    }
    float x = 0, y = 0;
    uint16_t unit = 0;
    // The plain getter, unlike TIFFGetFieldDefaulted, fails for a tag that is not stored, so a
    // file without a unit yields no resolution rather than libtiff's default of inches.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) &&
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) &&
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit))
        said.resolution = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), unit};
    for (const auto &tag : kTexts) {
        const char *text = nullptr;
        // The string belongs to the open TIFF, so it is copied into the map before TIFFClose.
        if (TIFFGetField(tiff, tag.tag, &text) && text) said.text[tag.tiffName] = text;
    }
    uint32_t profileBytes = 0;
    void *profile = nullptr;
    said.profile = TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile) != 0;
    TIFFClose(tiff);
    return said;
}

struct JpegError {
    // Must stay the first member: error_exit casts libjpeg's pointer to this struct back to the
    // whole JpegError.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

Said ReadJpegSaid(const std::string &path) {
    Said said;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        ADD_FAILURE() << path << ": cannot open it";
        return said;
    }
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.pub);
    // Set after jpeg_std_error, which fills in every handler; the default error_exit would end the
    // test process.
    error.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegError *>(c->err)->jump, 1);
    };
    if (setjmp(error.jump)) {
        ADD_FAILURE() << path << ": libjpeg cannot read it";
    } else {
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        // Markers are kept only if asked for before the header is read. COM holds comments and
        // APP2 the ICC profile.
        jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        // libjpeg fills the density fields with defaults even when there is no JFIF marker, so the
        // marker is checked first.
        if (cinfo.saw_JFIF_marker)
            said.resolution = {cinfo.X_density, cinfo.Y_density, cinfo.density_unit};
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
            // Just COM and APP2 were asked for, so a marker that is not a comment counts as the
            // profile. Comments are joined, so one written twice would not match.
            if (m->marker == JPEG_COM)
                said.text["COM"] += std::string(reinterpret_cast<char *>(m->data), m->data_length);
            else
                said.profile = true;
        }
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return said;
}

// A resolution alone, as stored: x, y and the unit's code.
Said Resolved(uint32_t x, uint32_t y, int unit) {
    Said said;
    said.resolution = {x, y, unit};
    return said;
}

// A small RGB page with its resolution and text.
TiffImage Tagged(float x, float y, uint16_t unit, uint16_t orientation = 0) {
    TiffImage image{
        .width = 6, .height = 4, .photometric = PHOTOMETRIC_RGB, .orientation = orientation};
    // Three channels of 6 x 4 = 24 samples, all 90: the test compares what is said beside the
    // pixels, not the pixels.
    image.samples.assign(3, std::vector<uint64_t>(24, 90));
    image.iccProfile = IccProfile("RGB ");
    image.xResolution = x, image.yResolution = y, image.resolutionUnit = unit;
    for (const auto &text : kTexts) image.text.emplace_back(text.tag, text.stored);
    return image;
}

Said PngText(Said said) {
    for (const auto &text : kTexts) {
        said.text[text.pngKeyword] = text.png;
        said.international[text.pngKeyword] = text.international;
    }
    said.profile = true;
    return said;
}

Said TiffText(Said said) {
    // TIFF keeps the stored bytes without conversion, and the iTXt flags stay empty, as
    // ReadTiffSaid leaves them.
    for (const auto &text : kTexts) said.text[text.tiffName] = text.stored;
    said.profile = true;
    return said;
}

Said JpegText(Said said) {
    // Replaces the whole map: of the five texts a JPEG carries just the description.
    said.text = {{"COM", kDescription}};
    said.profile = true;
    return said;
}

TEST_F(CliTest, MetadataIsKeptWhereTheFormatHoldsIt) {
    const struct {
        const char *name;
        TiffImage page;
        std::vector<std::string> options;
        // PNG counts per metre: 300 per inch is 300 / 0.0254 = 11811 and 118 per centimetre is
        // 11800. Turning a 100 x 200 page on its side swaps the two, so x becomes 200 / 0.0254 =
        // 7874 and y 3937. An empty Said expects no resolution, text or profile.
        Said png, tiff, jpeg;
    } cases[] = {
        {"300 dpi",
         Tagged(300, 300, RESUNIT_INCH),
         {},
         PngText(Resolved(11811, 11811, PNG_RESOLUTION_METER)),
         TiffText(Resolved(300, 300, RESUNIT_INCH)),
         JpegText(Resolved(300, 300, 1))},
        {"per centimetre",
         Tagged(118, 59, RESUNIT_CENTIMETER),
         {},
         PngText(Resolved(11800, 5900, PNG_RESOLUTION_METER)),
         TiffText(Resolved(118, 59, RESUNIT_CENTIMETER)),
         JpegText(Resolved(118, 59, 2))},
        {"pixels twice as tall as wide",
         Tagged(1, 2, RESUNIT_NONE),
         {},
         PngText(Resolved(1, 2, PNG_RESOLUTION_UNKNOWN)),
         TiffText(Resolved(1, 2, RESUNIT_NONE)),
         JpegText(Resolved(1, 2, 0))},
        {"turned on its side",
         Tagged(100, 200, RESUNIT_INCH, ORIENTATION_RIGHTTOP),
         {"--auto-orient"},
         PngText(Resolved(7874, 3937, PNG_RESOLUTION_METER)),
         TiffText(Resolved(200, 100, RESUNIT_INCH)),
         JpegText(Resolved(200, 100, 1))},
        {"stored as it is",
         Tagged(100, 200, RESUNIT_INCH, ORIENTATION_RIGHTTOP),
         {},
         PngText(Resolved(3937, 7874, PNG_RESOLUTION_METER)),
         TiffText(Resolved(100, 200, RESUNIT_INCH)),
         JpegText(Resolved(100, 200, 1))},
        // The JFIF density is then libjpeg's default, 1:1 with no unit.
        {"stripped", Tagged(300, 300, RESUNIT_INCH), {"--strip"}, {}, {}, Resolved(1, 1, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteTiff(Path("in.tif"), {c.page}, {"Strips"});
        for (const char *output : {"out.png", "out.tif", "out.jpg"}) {
            std::vector<std::string> arguments = {"decode", "in.tif", "-o", output};
            // Options go in right after "decode", ahead of the input name.
            arguments.insert(arguments.begin() + 1, c.options.begin(), c.options.end());
            const Outcome outcome = Run(arguments);
            // Ends the test on a failed decode, since the outputs reuse their names and an earlier
            // case's file could otherwise be read as this one's.
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        }
        EXPECT_EQ(ReadPngSaid(Path("out.png")), c.png);
        EXPECT_EQ(ReadTiffSaid(Path("out.tif")), c.tiff);
        EXPECT_EQ(ReadJpegSaid(Path("out.jpg")), c.jpeg);
    }
}

}  // namespace
}  // namespace rowdecode::testing

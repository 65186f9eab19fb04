// A TIFF image's ICC colour profile in the PNG: kept where the job copies
// the colours it describes, read back with libpng; left out where the job
// converts them, with --strip-profile, and where the profile is unfit; the
// name it goes under.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <optional>

#include "cli_fixture.h"
#include "writers/icc_profile.h"
#include "tiff_writer.h"

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct Iccp {
    std::string name;
    Bytes profile;
    std::string warnings;  // libpng's, reading the PNG's chunks
};

void KeepWarning(png_structp png, png_const_charp message) {
    *static_cast<std::string *>(png_get_error_ptr(png)) += std::string(message) + "\n";
}

// The PNG's colour profile as libpng reads it, which checks it as it does
// for every reader: nothing when there is none, or when libpng finds it
// unfit and drops it (its warnings then say why).
std::optional<Iccp> ReadIccp(const std::string &path) {
    Iccp iccp;
    FILE *const file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &iccp.warnings, nullptr, &KeepWarning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) {
            iccp.name = name;
            iccp.profile.assign(profile, profile + length);
        }
    } else {
        iccp.warnings += "libpng cannot read the PNG\n";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    EXPECT_EQ(iccp.warnings, "") << path;
    // A PNG keyword has at least one byte.
    return iccp.name.empty() ? std::nullopt : std::optional(iccp);
}

// A 37x21 page of `colours` 8-bit samples per pixel (and one more of
// alpha when `alpha`), or `bits` bits, with the given profile.
TiffImage Page(uint16_t photometric, int colours, const Bytes &profile, uint16_t bits = 8,
               bool alpha = false, uint16_t format = SAMPLEFORMAT_UINT) {
    TiffImage image{.width = 37,
                    .height = 21,
                    .photometric = photometric,
                    .bitsPerSample = bits,
                    .sampleFormat = format,
                    .extraSamples = static_cast<uint16_t>(alpha),
                    .iccProfile = profile};
    const size_t pixels = size_t{image.width} * image.height;
    for (int s = 0; s < colours + alpha; ++s) {
        std::vector<uint64_t> samples(pixels);
        for (size_t i = 0; i < pixels; ++i)
            samples[i] = format == SAMPLEFORMAT_IEEEFP ? 0x3F000000  // 0.5
                                                       : (i * 37 + static_cast<size_t>(s) * 91) %
                                                             (1u << std::min<uint16_t>(bits, 16));
        image.samples.push_back(samples);
    }
    if (photometric == PHOTOMETRIC_PALETTE) image.colourMap.assign(3 * (size_t{1} << bits), 4000);
    return image;
}

// RGB and grey of any depth, with alpha or without, and YCbCr, whose
// colours the job copies, keep the profile byte for byte under its own
// description.
TEST_F(CliTest, ProfileOfRgbAndGreyGoesIntoThePng) {
    const Bytes rgb = IccProfile("RGB ", u"Wide gamut RGB"),
                grey = IccProfile("GRAY", u"Dot gain 20%", 4);
    const struct {
        const char *name;
        TiffImage page;
        TiffStorage storage;
        const char *description;
    } kCases[] = {
        {"Rgb8",
         Page(PHOTOMETRIC_RGB, 3, rgb),
         {.name = "Strips", .rowsPerStrip = 4},
         "Wide gamut RGB"},
        {"Rgba16Tiles",
         Page(PHOTOMETRIC_RGB, 3, rgb, 16, true),
         {.name = "Tiles", .tileSide = 16},
         "Wide gamut RGB"},
        {"YCbCrJpeg",
         Page(PHOTOMETRIC_YCBCR, 3, rgb),
         {.name = "Jpeg", .rowsPerStrip = 16, .compression = COMPRESSION_JPEG},
         "Wide gamut RGB"},
        {"Grey8",
         Page(PHOTOMETRIC_MINISBLACK, 1, grey),
         {.name = "Strips", .rowsPerStrip = 4},
         "Dot gain 20%"},
        {"GreyAlpha16",
         Page(PHOTOMETRIC_MINISBLACK, 1, grey, 16, true),
         {"OneStrip"},
         "Dot gain 20%"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteTiff(Path("in.tif"), {c.page}, c.storage);
        Decode({"decode", "in.tif"});
        const std::optional<Iccp> iccp = ReadIccp(Path("out.png"));
        ASSERT_TRUE(iccp.has_value());
        EXPECT_EQ(iccp->name, c.description);
        EXPECT_TRUE(iccp->profile == c.page.iccProfile);
    }
}

// CMYK, Lab, palette, floats, min-is-white grey and bitmaps are converted
// by the job, so a profile of theirs would not describe the PNG's colours:
// none is written, and nothing is said. --strip-profile leaves out a
// profile that would be kept.
TEST_F(CliTest, ProfileIsLeftOutWhereTheJobConvertsTheColoursOrWhenStripped) {
    const Bytes rgb = IccProfile("RGB ", u"Some RGB"), grey = IccProfile("GRAY", u"Some grey");
    const struct {
        const char *name;
        TiffImage page;
        std::vector<std::string> options;
    } kCases[] = {
        {"Cmyk", Page(PHOTOMETRIC_SEPARATED, 4, IccProfile("CMYK", u"Press")), {}},
        {"Lab", Page(PHOTOMETRIC_CIELAB, 3, IccProfile("Lab ", u"Lab")), {}},
        {"Palette", Page(PHOTOMETRIC_PALETTE, 1, rgb, 4), {}},
        {"FloatRgb", Page(PHOTOMETRIC_RGB, 3, rgb, 32, false, SAMPLEFORMAT_IEEEFP), {}},
        {"MinIsWhite", Page(PHOTOMETRIC_MINISWHITE, 1, grey), {}},
        {"Bitmap", Page(PHOTOMETRIC_MINISWHITE, 1, grey, 1), {}},
        {"RgbStripped", Page(PHOTOMETRIC_RGB, 3, rgb), {"--strip-profile"}},
        {"GreyStripped", Page(PHOTOMETRIC_MINISBLACK, 1, grey), {"--strip-profile"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        WriteTiff(Path("in.tif"), {c.page}, {"Strips"});
        std::vector<std::string> arguments = {"decode", "in.tif"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Decode(arguments);
        EXPECT_FALSE(ReadIccp(Path("out.png")).has_value());
    }
}

// A profile byte `at` of which is `value`, as a big-endian word when it is
// longer than a byte; the profile's size field is kept as it was.
Bytes With(Bytes profile, size_t at, uint32_t value, int bytes = 4) {
    for (int i = 0; i < bytes; ++i)
        profile[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    return profile;
}
uint32_t Text(const char (&text)[5]) {
    return uint32_t{static_cast<uint8_t>(text[0])} << 24 |
           uint32_t{static_cast<uint8_t>(text[1])} << 16 |
           uint32_t{static_cast<uint8_t>(text[2])} << 8 | static_cast<uint8_t>(text[3]);
}

// What makes a profile unfit for a PNG, as readers such as libpng check it;
// the command leaves it out with a warning that says so, and writes the
// image.
TEST_F(CliTest, UnfitProfileIsLeftOutWithAWarning) {
    const Bytes rgb = IccProfile("RGB ", u"RGB"), grey = IccProfile("GRAY");
    Bytes shortened = rgb;
    shortened.resize(131);
    Bytes longer = rgb;
    longer.push_back(0);
    const struct {
        const char *name;
        Bytes profile;
        bool grey;
        std::string fault;
    } kCases[] = {
        {"Fit", rgb, false, ""},
        {"FitGrey", grey, true, ""},
        {"Short", With(shortened, 0, 131), false,
         "it is 131 bytes long, shorter than a profile's header and tag count (132 bytes)"},
        {"SizeFieldSmaller", With(rgb, 0, 200), false,
         "its header gives its size as 200 bytes, but it is " + std::to_string(rgb.size())},
        {"SizeFieldLarger", longer, false,
         "its header gives its size as " + std::to_string(rgb.size()) + " bytes, but it is " +
             std::to_string(longer.size())},
        {"NoSignature", With(rgb, 36, Text("ascp")), false, "it has no profile signature ('acsp')"},
        {"CmykSpace", With(rgb, 16, Text("CMYK")), false,
         "its colour space is 'CMYK', not the 'RGB ' of the PNG's pixels"},
        {"RgbOnGrey", rgb, true, "its colour space is 'RGB ', not the 'GRAY' of the PNG's pixels"},
        {"GreyOnRgb", grey, false,
         "its colour space is 'GRAY', not the 'RGB ' of the PNG's pixels"},
        {"Unprintable", With(rgb, 16, 0x00FF4142), false,
         "its colour space is '??AB', not the 'RGB ' of the PNG's pixels"},
        {"DeviceLink", With(rgb, 12, Text("link")), false,
         "it is of class 'link', which describes no image's colours"},
        {"Abstract", With(rgb, 12, Text("abst")), false,
         "it is of class 'abst', which describes no image's colours"},
        {"NamedColours", With(rgb, 12, Text("nmcl")), false,
         "it is of class 'nmcl', which describes no image's colours"},
        {"Connection", With(rgb, 20, Text("RGB ")), false,
         "its connection space is 'RGB ', neither 'XYZ ' nor 'Lab '"},
        {"TooManyTags", With(rgb, 128, 1000), false, "its table of 1000 tags runs past its end"},
        {"TagOutside", With(rgb, 140, static_cast<uint32_t>(rgb.size())), false,
         "its tag 'desc' lies outside it"},
        {"TagPastTheEnd", With(rgb, 136, static_cast<uint32_t>(rgb.size()) + 1), false,
         "its tag 'desc' lies outside it"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cli::IccProfileFault(c.profile, c.grey), c.fault);
    }

    TiffImage page = Page(PHOTOMETRIC_RGB, 3, With(rgb, 0, 200));
    WriteTiff(Path("in.tif"), {page}, {"Strips"});
    const Outcome outcome = Run({"decode", "in.tif", "-o", "out.png"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(
        outcome.err,
        "rowdecode: warning: TIFF image 'in.tif' page 1: its ICC profile is left out of the PNG: "
        "its header gives its size as 200 bytes, but it is " +
            std::to_string(rgb.size()) + "\n");
    EXPECT_FALSE(ReadIccp(Path("out.png")).has_value());
    EXPECT_EQ(ReadPng(Path("out.png")).width, 37u);
}

// The name is the profile's own description where a PNG keyword holds it
// (printable Latin-1, single spaces inside, 1 to 79 bytes), else a fixed one.
TEST_F(CliTest, ProfileIsNamedByItsDescription) {
    const std::u16string long100(100, u'x');
    const struct {
        const char *name;
        Bytes profile;
        std::string expected;
    } kCases[] = {
        {"Version2", IccProfile("RGB ", u"Adobe RGB (1998)"), "Adobe RGB (1998)"},
        {"Version4", IccProfile("RGB ", u"Display P3", 4), "Display P3"},
        {"Latin1", IccProfile("RGB ", u"Caf\u00e9 \u00bd", 4), "Caf\xe9 \xbd"},
        {"Spaces", IccProfile("RGB ", u"  two   spaces  ", 4), "two spaces"},
        {"Long", IccProfile("RGB ", long100), std::string(79, 'x')},
        {"CutBeforeASpace", IccProfile("RGB ", std::u16string(78, u'y') + u" z"),
         std::string(78, 'y')},
        {"NoDescription", IccProfile("RGB "), "ICC profile"},
        {"OnlySpaces", IccProfile("RGB ", u"   "), "ICC profile"},
        {"BeyondLatin1", IccProfile("RGB ", u"\u03a9 wide", 4), "ICC profile"},
        {"NotAsciiInVersion2", IccProfile("RGB ", u"Caf\u00e9"), "ICC profile"},
        {"NoBreakSpace", IccProfile("RGB ", u"a\u00a0b", 4), "ICC profile"},
        {"Tab", IccProfile("RGB ", u"a\tb"), "ICC profile"},
        {"OtherType", With(IccProfile("RGB ", u"text"), 144, Text("text")), "ICC profile"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cli::IccProfileFault(c.profile, false), "");
        EXPECT_EQ(cli::IccProfileName(c.profile), c.expected);
    }
    // libpng reads the Latin-1 name back.
    WriteTiff(Path("in.tif"), {Page(PHOTOMETRIC_RGB, 3, kCases[2].profile)}, {"Strips"});
    Decode({"decode", "in.tif"});
    const std::optional<Iccp> iccp = ReadIccp(Path("out.png"));
    ASSERT_TRUE(iccp.has_value());
    EXPECT_EQ(iccp->name, kCases[2].expected);
}

}  // namespace
}  // namespace rowdecode::testing

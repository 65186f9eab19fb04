// Every error of the command: its exit code, its message, and nothing left
// behind in the output's directory.
#include <fstream>
#include <iterator>

#include "cli_fixture.h"

namespace rowdecode::testing {
namespace {

// Runs a table of failing command lines through one parameterized test, then checks separately a
// job that aborts. Each row of kCases becomes an ErrorTest: SetUp writes the input files,
// Substitute turns the row's placeholders into paths of the test's directory, and the outcome is
// compared with the row's exit code and message. The directory's listing must afterwards equal
// Inputs(), so the files that SetUp writes and the names that Inputs() returns have to change
// together. The last test uses CliTest directly, because it needs an old output in place and a
// library of its own.
struct ErrorCase {
    const char *name;
    // Holds what follows the program's name. An empty list is a case too: the command run with no
    // arguments at all.
    std::vector<std::string> arguments;  // "@file" stands for the path of a file of the fixture
    int exitCode;
    // Need not be the whole text: a row may stop where the wording is not the command's own, as
    // the libtiff one does after "(libtiff: ".
    std::string message;  // expected in stderr; "@dir" stands for the test's directory
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for the parameter;
// without it a failure would show the struct as raw bytes.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

// Files every case can use: an 8-byte plane (a 4x2 image of 1-byte
// samples), a 7-byte one, palettes of 768, 767 and 769 bytes, and a TIFF
// header with no directory after it.
class ErrorTest : public CliTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // GoogleTest calls only the most derived SetUp, so the base's has to be called here, and
    // before the first Write.
    void SetUp() override {
        CliTest::SetUp();
        // The parentheses matter: they make `size` bytes of value 9, where braces would list two
        // elements.
        for (const auto &[name, size] : kFiles) Write(name, std::vector<uint8_t>(size, 9));
        // The header is little-endian and puts the first directory at offset 8, which is the
        // file's length. So the file is recognised as a TIFF image by its first bytes, yet a
        // reader finds nothing where the directory should start.
        Write("head.tif", {'I', 'I', 42, 0, 8, 0, 0, 0});
    }
    // The sizes sit on and next to a limit: 4 * 2 samples of 1 byte need 8 bytes and p7 is one
    // short, while pal767 and pal769 lie one byte either side of a palette's 768. SetUp and
    // Inputs() both loop over this list, so a file added here is written and expected without
    // further change.
    static constexpr std::pair<const char *, size_t> kFiles[] = {
        {"p8", 8}, {"p7", 7}, {"pal", 768}, {"pal767", 767}, {"pal769", 769}};

    // The names that may be in the directory after a failed run. head.tif is added by hand because
    // its content matters and SetUp writes it apart from kFiles.
    std::set<std::string> Inputs() const {
        std::set<std::string> names;
        for (const auto &file : kFiles) names.insert(file.first);
        names.insert("head.tif");
        return names;
    }
    std::string Substitute(std::string text) const {
        // Replaces every "@dir", searching from the start again after each replacement. It ends
        // because the directory's own path holds no "@dir"; that must stay so.
        for (size_t at; (at = text.find("@dir")) != std::string::npos;)
            text.replace(at, 4, dir().string());
        // Has to come after the loop. "@dir" alone is by now a real path and no longer starts with
        // "@"; the other way round it would be taken for a file called "dir". "@p8" becomes the
        // path of p8, and "@sub/out.png" a path in a directory that SetUp does not make.
        if (text.starts_with("@")) text = Path(text.substr(1));
        return text;
    }
};

TEST_P(ErrorTest, FailsBeforeTheJobAndLeavesNothing) {
    const ErrorCase &c = GetParam();
    std::vector<std::string> arguments;
    // Options and plain names such as "out.png" pass through unchanged.
    for (const std::string &argument : c.arguments) arguments.push_back(Substitute(argument));
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    // The message gets the same substitution as the arguments, so that a path quoted in stderr
    // matches the one the command was given.
    EXPECT_NE(outcome.err.find(Substitute(c.message)), std::string::npos)
        << "stderr: " << outcome.err << "\nwanted: " << Substitute(c.message);
    // Holds for the rows with "-o -" as well, and for NoCommand, whose usage text must go to
    // stderr.
    EXPECT_EQ(outcome.out, "");
    // Comparing the whole set catches an output, a temporary file left behind and an input that
    // was removed. It compares names only, not contents.
    EXPECT_EQ(Listing(), Inputs());
}

// Must stay above kCases: both are initialised at run time in the order of their definition, and
// the rows of kCases call Rgb(), which copies this vector.
const std::vector<std::string> kRgb = {"decode", "--mode", "rgb", "--size", "4x2"};

// Appends to a copy, so the rows do not affect one another. Since the mode and size are already
// set, a row that is to get past the plane checks adds three 8-byte planes and an output.
std::vector<std::string> Rgb(std::vector<std::string> more) {
    std::vector<std::string> arguments = kRgb;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Several rows rest on arithmetic. SurfaceBeyond32Bits asks for 1000000 * 2148 = 2148000000
// pixels, just above 2147483647, where 2147 rows would stay below it. PlanesBeyond32Bits needs
// 40000 * 40000 * 4 = 6400000000 bytes and is given 8-byte planes, so the size must be refused
// before a plane's length is. FarPosition expects 2147483647 + 4 = 2147483651, a sum that
// overflows a signed 32-bit integer. The 8-byte planes also fit other modes exactly: 1x2 floats,
// or an 8x8 bitmap at one byte a row. ROWDECODE_HAVE_TIFF chooses which of two rows covers
// head.tif.
const ErrorCase kCases[] = {
    // Usage: exit 2.
    {"UnknownCommand", {"convert"}, 2, "unknown command 'convert'"},
    {"NoCommand", {}, 2, "Usage: rowdecode COMMAND"},
    {"DemoToStdout", {"demo", "-o", "-"}, 2, "demo writes a directory of images: -o - (stdout)"},
    {"HelpOnNoCommand", {"help", "convert"}, 2, "no help on 'convert'"},
    {"InfoOfNothing", {"info"}, 2, "info needs the files to look at"},
    {"UnknownMode",
     {"decode", "--mode", "hsv", "--size", "4x2", "@p8", "-o", "out.png"},
     2,
     "unknown mode 'hsv': the modes are rgbfloat, greyfloat, rgb, cmyk, bitmap, grey, indexed, lab"},
    {"TooFewPlanes", Rgb({"@p8", "@p8", "-o", "out.png"}), 2,
     "mode rgb reads 3 plane files, but 2 were given"},
    {"TooManyPlanes",
     {"decode", "--mode", "grey", "--size", "4x2", "@p8", "@p8", "-o", "out.png"},
     2,
     "mode grey reads 1 plane file, but 2 were given"},
    {"NoMode",
     {"decode", "--size", "4x2", "@p8", "@p8", "@p8", "-o", "out.png"},
     2,
     "decode needs --mode MODE, one of rgbfloat, greyfloat, rgb, cmyk, bitmap, grey, indexed, lab, or TIFF "
     "images: --size is for raw plane files"},
    {"NoModeForOneFileThatIsNotTiff",
     {"decode", "@p8", "-o", "out.png"},
     2,
     "'@dir/p8' is not a TIFF image: raw plane files need --mode MODE, one of rgbfloat"},
    {"ModeWithTiff",
     {"decode", "--mode", "grey", "--size", "4x2", "@head.tif", "-o", "out.png"},
     2,
     "'@dir/head.tif' is a TIFF image, which sets its own mode, size, samples, palette and alpha: --mode is for "
     "raw plane files"},
    {"SizeWithTiff",
     {"decode", "--size", "4x2", "@head.tif", "-o", "out.png"},
     2,
     "--size is for raw plane files"},
    {"SampleBytesWithTiff",
     {"decode", "--sample-bytes", "1", "@head.tif", "-o", "out.png"},
     2,
     "--sample-bytes is for raw plane files"},
    {"PaletteWithTiff",
     {"decode", "@head.tif", "--palette", "@pal", "-o", "out.png"},
     2,
     "--palette is for raw plane files"},
    {"InkWithTiff",
     {"decode", "@head.tif", "--cmyk-ink", "-o", "out.png"},
     2,
     "--cmyk-ink is for raw plane files"},
    {"AlphaPlaneWithTiff",
     {"decode", "@head.tif", "--alpha-plane", "@p8", "-o", "out.png"},
     2,
     "--alpha-plane is for raw plane files"},
    {"PageForRawPlanes", Rgb({"--page", "2", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--page is for a TIFF image, not raw plane files"},
    {"AutoOrientForRawPlanes", Rgb({"--auto-orient", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--auto-orient is for a TIFF image, not raw plane files"},
    {"StripProfileForRawPlanes", Rgb({"--strip-profile", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--strip-profile is for a TIFF image, not raw plane files"},
    {"StripForRawPlanes", Rgb({"--strip", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--strip is for a TIFF image, not raw plane files"},
    {"PageZero",
     {"decode", "@head.tif", "--page", "0", "-o", "out.png"},
     2,
     "--page wants a whole number from 1 to 2147483647, not '0'"},
    {"NoSize", {"decode", "--mode", "grey", "@p8", "-o", "out.png"}, 2, "decode needs --size"},
    {"NoOutput", Rgb({"@p8", "@p8", "@p8"}), 2, "decode needs -o OUT.png"},
    {"UnknownOption", Rgb({"--colour", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "unknown option '--colour'"},
    {"MissingValue", Rgb({"@p8", "@p8", "@p8", "-o"}), 2, "option -o needs a value"},
    {"ValueOnAFlag", Rgb({"--cmyk-ink=yes", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "option --cmyk-ink takes no value"},
    {"ZeroWidth",
     {"decode", "--mode", "grey", "--size", "0x2", "@p8", "-o", "out.png"},
     2,
     "--size wants a whole number from 1 to 2147483647, not '0'"},
    {"SizeWithoutX",
     {"decode", "--mode", "grey", "--size", "42", "@p8", "-o", "out.png"},
     2,
     "--size wants WIDTHxHEIGHT, not '42'"},
    {"AlphaTooLarge", Rgb({"--alpha", "256", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--alpha wants a whole number from 0 to 255, not '256'"},
    {"NegativePosition",
     Rgb({"--canvas", "8x8", "--at", "-1,0", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--at wants a whole number from 0 to 2147483647, not '-1'"},
    {"SampleBytesThree", Rgb({"--sample-bytes", "3", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--sample-bytes wants 1, 2 or 4, not '3'"},
    {"SampleBytesFourForBytes", Rgb({"--sample-bytes", "4", "@p8", "@p8", "@p8", "-o", "out.png"}),
     2, "mode rgb takes --sample-bytes 1 or 2, not 4"},
    {"SampleBytesOneForFloats",
     {"decode", "--mode", "greyfloat", "--size", "1x2", "--sample-bytes", "1", "@p8", "-o",
      "out.png"},
     2,
     "mode greyfloat takes --sample-bytes 4, not 1"},
    {"SampleBytesTwoForIndices",
     {"decode", "--mode", "indexed", "--size", "2x2", "--sample-bytes", "2", "--palette", "@pal",
      "@p8", "-o", "out.png"},
     2,
     "mode indexed takes --sample-bytes 1, not 2"},
    {"IndexedWithoutPalette",
     {"decode", "--mode", "indexed", "--size", "4x2", "@p8", "-o", "out.png"},
     2,
     "mode indexed needs --palette FILE"},
    {"PaletteForRgb", Rgb({"--palette", "@pal", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--palette is for mode indexed, not rgb"},
    {"PaddedForGrey",
     {"decode", "--mode", "grey", "--size", "4x2", "--bitmap-padded", "@p8", "-o", "out.png"},
     2,
     "--bitmap-padded is for mode bitmap, not grey"},
    {"InkForRgb", Rgb({"--cmyk-ink", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--cmyk-ink is for mode cmyk, not rgb"},
    {"DemoArgument",
     {"demo", "--size", "4x4"},
     2,
     "demo takes -o DIR, --threads T and --library PATH"},

    // Bad input: exit 1.
    {"ShortPlane", Rgb({"@p8", "@p7", "@p8", "-o", "out.png"}), 1,
     "plane file '@dir/p7' holds 7 bytes, but the 4x2 rgb image with 1-byte samples needs 8 bytes per plane"},
    {"ShortAlphaPlane", Rgb({"--alpha-plane", "@p7", "@p8", "@p8", "@p8", "-o", "out.png"}), 1,
     "plane file '@dir/p7' holds 7 bytes, but the 4x2 rgb image with 1-byte samples needs 8 bytes per plane"},
    {"ShortTwoBytePlane", Rgb({"--sample-bytes", "2", "@p8", "@p8", "@p8", "-o", "out.png"}), 1,
     "plane file '@dir/p8' holds 8 bytes, but the 4x2 rgb image with 2-byte samples needs 16 bytes per plane"},
    {"ShortFloatPlane",
     {"decode", "--mode", "greyfloat", "--size", "1x2", "@p7", "-o", "out.png"},
     1,
     "plane file '@dir/p7' holds 7 bytes, but the 1x2 greyfloat image needs 8 bytes per plane"},
    {"ShortBitmapPlane",
     {"decode", "--mode", "bitmap", "--size", "8x8", "--bitmap-padded", "@p7", "-o", "out.png"},
     1,
     "plane file '@dir/p7' holds 7 bytes, but the 8x8 bitmap image with rows padded to whole bytes needs 8 bytes"},
    {"ShortCmykPlane",
     {"decode", "--mode", "cmyk", "--size", "8x1", "@p8", "@p8", "@p8", "@p7", "-o", "out.png"},
     1,
     "plane file '@dir/p7' holds 7 bytes"},
    {"MissingPlane", Rgb({"@p8", "@nothing", "@p8", "-o", "out.png"}), 1,
     "cannot open plane file '@dir/nothing': No such file or directory"},
    {"MissingSingleFile",
     {"decode", "@nothing", "-o", "out.png"},
     1,
     "cannot open input file '@dir/nothing': No such file or directory"},
#ifdef ROWDECODE_HAVE_TIFF
    {"TiffWithoutDirectory",
     {"decode", "@head.tif", "-o", "out.png"},
     1,
     "TIFF image '@dir/head.tif' cannot be read (libtiff: "},
#else
    {"TiffWithoutTiffSupport",
     {"decode", "@head.tif", "-o", "out.png"},
     1,
     "'@dir/head.tif' is a TIFF image, but TIFF support was not built into this rowdecode"},
#endif
    {"ShortPalette",
     {"decode", "--mode", "indexed", "--size", "4x2", "--palette", "@pal767", "@p8", "-o",
      "out.png"},
     1,
     "palette file '@dir/pal767' holds 767 bytes; a palette is 768 bytes"},
    {"LongPalette",
     {"decode", "--mode", "indexed", "--size", "4x2", "--palette", "@pal769", "@p8", "-o",
      "out.png"},
     1,
     "palette file '@dir/pal769' holds more than 768 bytes; a palette is 768 bytes"},
    {"CanvasTooNarrow",
     Rgb({"--canvas", "4x4", "--at", "1,0", "@p8", "@p8", "@p8", "-o", "out.png"}), 1,
     "the 4x2 image at 1,0 does not fit in the 4x4 canvas: it reaches to 5x2"},
    {"CanvasTooLow", Rgb({"--canvas", "9x2", "--at", "0,1", "@p8", "@p8", "@p8", "-o", "out.png"}),
     1, "the 4x2 image at 0,1 does not fit in the 9x2 canvas"},
    {"PositionWithoutCanvas", Rgb({"--at", "0,1", "@p8", "@p8", "@p8", "-o", "out.png"}), 1,
     "does not fit in the 4x2 canvas"},
    {"FarPosition",
     Rgb({"--canvas", "8x8", "--at", "2147483647,0", "@p8", "@p8", "@p8", "-o", "out.png"}), 1,
     "it reaches to 2147483651x2"},
    {"SurfaceBeyond32Bits", Rgb({"--canvas", "1000000x2148", "@p8", "@p8", "@p8", "-o", "out.png"}),
     1, "the 1000000x2148 canvas has 2148000000 pixels, beyond the job's 32-bit indices"},
    {"CanvasTooWideForPng", Rgb({"--canvas", "1000001x2", "@p8", "@p8", "@p8", "-o", "out.png"}), 1,
     "the 1000001x2 canvas is too large for PNG output"},
    {"PlanesBeyond32Bits",
     {"decode", "--mode", "rgbfloat", "--size", "40000x40000", "@p8", "@p8", "@p8", "-o",
      "out.png"},
     1,
     "the 40000x40000 rgbfloat image needs 6400000000 bytes per plane, beyond the job's 32-bit indices"},
    {"MissingLibrary", Rgb({"--library", "@nolib.so", "@p8", "@p8", "@p8", "-o", "out.png"}), 1,
     "@dir/nolib.so"},
    {"OutputDirectoryMissing", Rgb({"@p8", "@p8", "@p8", "-o", "@sub/out.png"}), 1,
     "cannot create a file in '@dir/sub' for '@dir/sub/out.png'"},
    {"OutputIsADirectory", Rgb({"--format", "png", "@p8", "@p8", "@p8", "-o", "@dir"}), 1,
     "is a directory"},
    // The output's format, by its name or --format, and the writers' options.
    {"FormatNotWritten", Rgb({"@p8", "@p8", "@p8", "-o", "out.WebP"}), 2,
     "cannot write 'out.WebP' as WebP: rowdecode writes PNG, TIFF, JPEG and PAM/PPM/PGM images"},
    {"NameSaysNoFormat", Rgb({"@p8", "@p8", "@p8", "-o", "out"}), 2,
     "'out' says no image format by its name: rowdecode writes PNG, TIFF, JPEG and PAM/PPM/PGM "
     "images; end the name in .png, .tif, .tiff, .jpg, .jpeg, .pam, .ppm or .pgm, or give "
     "--format png, tiff, jpeg, pam, ppm or pgm"},
    {"StdoutSaysNoFormat", Rgb({"@p8", "@p8", "@p8", "-o", "-"}), 2,
     "stdout (-o -) says no image format: rowdecode writes PNG, TIFF, JPEG and PAM/PPM/PGM "
     "images; give --format png, tiff, jpeg, pam, ppm or pgm"},
    {"UnknownFormat", Rgb({"--format", "gif", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "unknown format 'gif' for --format: rowdecode writes PNG, TIFF, JPEG and PAM/PPM/PGM images"},
    {"QualityForPng", Rgb({"--quality", "80", "@p8", "@p8", "@p8", "-o", "out.png"}), 2,
     "--quality is for JPEG output, not PNG"},
    {"QualityOutOfRange", Rgb({"--quality", "0", "@p8", "@p8", "@p8", "-o", "out.jpg"}), 2,
     "--quality wants a whole number from 1 to 100, not '0'"},
    {"CompressionForJpeg", Rgb({"--compression", "6", "@p8", "@p8", "@p8", "-o", "out.jpg"}), 2,
     "--compression is for PNG and TIFF output, not JPEG"},
    {"CompressionOutOfRange", Rgb({"--compression", "10", "@p8", "@p8", "@p8", "-o", "out.tif"}), 2,
     "--compression wants a whole number from 0 to 9, not '10'"},
    {"BackgroundForPam", Rgb({"--background", "0,0,0", "@p8", "@p8", "@p8", "-o", "out.pam"}), 2,
     "--background is for JPEG, PPM and PGM output, which hold no alpha, not PAM"},
    {"BackgroundOfTwoChannels", Rgb({"--background", "0,0", "@p8", "@p8", "@p8", "-o", "out.jpg"}),
     2, "--background wants R,G,B, not '0,0'"},
    {"ColourAsPgm", Rgb({"@p8", "@p8", "@p8", "-o", "out.pgm"}), 1,
     "the 4x2 rgb image with 1-byte samples is in colour, and PGM holds grey images only (PNG, "
     "TIFF, JPEG, PAM and PPM hold colour)"},
    {"GreyOverColourAsPgm",
     {"decode", "--mode", "grey", "--size", "4x2", "--alpha", "128", "--background", "0,0,1", "@p8",
      "-o", "out.pgm"},
     1,
     "the 4x2 grey image with 1-byte samples laid over the background 0,0,1 would be in colour, "
     "and PGM holds grey images only"},
    {"JpegTooWide", Rgb({"--canvas", "65501x2", "@p8", "@p8", "@p8", "-o", "out.jpg"}), 1,
     "the 65501x2 canvas is too large for JPEG output: at most 65500 pixels wide and high"},
};

// A new row becomes a test with no other change. Its name ends the test's name, as in
// Cli/ErrorTest.FailsBeforeTheJobAndLeavesNothing/ShortPlane, so it must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cli, ErrorTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A library whose job aborts: the command reports the abort's two texts and
// writes nothing, and an output from an earlier run stays as it was.
TEST_F(CliTest, AbortedJobPrintsBothTextsAndKeepsTheOldOutput) {
    // Three bytes that are no PNG, so that any write to the output shows.
    const std::vector<uint8_t> old = {1, 2, 3};
    Write("out.png", old);
    // The plane holds 2 * 2 = 4 bytes, just what the size needs, so the run is not refused for its
    // input and gets as far as the library's job. Write returns the path that becomes the plane's
    // argument.
    const Outcome outcome =
        Run({"decode", "--mode", "grey", "--size", "2x2", "--library", ROWDECODE_ABORTING_LIBRARY,
             Write("v", {1, 2, 3, 4}), "-o", "out.png"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("System.IndexOutOfRangeException"), std::string::npos)
        << outcome.err;
    // The second text is expected with {0} and {1} still in it: the command prints it as it stands
    // and fills nothing in.
    EXPECT_NE(outcome.err.find("Index {0} is out of range of '{1}' Length."), std::string::npos)
        << outcome.err;
    // Only the old output and the plane may remain, with no temporary file beside them.
    EXPECT_EQ(Listing(), (std::set<std::string>{"out.png", "v"}));
    std::ifstream in(Path("out.png"), std::ios::binary);
    // The listing shows names only, so the content is compared too: an output that was truncated
    // or replaced would still be listed.
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), old);
}

}  // namespace
}  // namespace rowdecode::testing

// The TIFF reader in this process, on files that the tests write through
// libtiff: what it tells of a page besides its pixels.
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "pipeline/input_file.h"
#include "pipeline/tiff_reader.h"
#include "tiff_writer.h"

namespace rowdecode::testing {
namespace {

using cli::InputFile;
using cli::TiffReader;

// A 4x2 page of `colours` samples per pixel of 8 bits.
TiffImage Page(uint16_t photometric, int colours) {
    TiffImage image{.width = 4, .height = 2, .photometric = photometric};
    image.samples.assign(static_cast<size_t>(colours), std::vector<uint64_t>(8, 100));
    if (photometric == PHOTOMETRIC_PALETTE) image.colourMap.assign(3 * 256, 0);
    return image;
}

// The profile is given for the kinds whose colour samples the job copies,
// and for no other; the Orientation tag as written, 1 without one.
TEST_F(CliTest, TiffReaderGivesTheProfileWhereTheJobCopiesTheColours) {
    const std::vector<uint8_t> profile = RandomBytes(300, 7);
    struct Case {
        const char *name;
        uint16_t photometric;
        int colours;
        bool kept;
    };
    const Case cases[] = {
        {"rgb", PHOTOMETRIC_RGB, 3, true},           {"min-is-black", PHOTOMETRIC_MINISBLACK, 1, true},
        {"min-is-white", PHOTOMETRIC_MINISWHITE, 1, false}, {"cmyk", PHOTOMETRIC_SEPARATED, 4, false},
        {"palette", PHOTOMETRIC_PALETTE, 1, false},  {"lab", PHOTOMETRIC_CIELAB, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TiffImage image = Page(c.photometric, c.colours);
        image.iccProfile = profile;
        WriteTiff(Path("in.tif"), {image}, {"Strips"});
        const TiffReader reader(InputFile(Path("in.tif"), "input file"), 1);
        const std::span<const uint8_t> got = reader.iccProfile();
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), c.kept ? profile : std::vector<uint8_t>());
        EXPECT_EQ(reader.orientation(), 1);
    }
    for (const uint16_t orientation : {1, 5, 8}) {
        TiffImage image = Page(PHOTOMETRIC_RGB, 3);
        image.orientation = orientation;
        WriteTiff(Path("in.tif"), {image}, {"Strips"});
        EXPECT_EQ(TiffReader(InputFile(Path("in.tif"), "input file"), 1).orientation(), orientation);
        EXPECT_TRUE(TiffReader(InputFile(Path("in.tif"), "input file"), 1).iccProfile().empty());
    }
}

}  // namespace
}  // namespace rowdecode::testing

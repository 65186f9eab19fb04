// The demo: eight images, one contact sheet made of exactly those images, and
// the table.
#include <sstream>

#include "cli_fixture.h"
#include "mode_names.h"

namespace rowdecode::testing {
namespace {

// Runs the demo and checks what it prints and writes against kNamedModes. The first test parses
// the table line by line, then compares the contact sheet pixel by pixel with the PNG of each mode
// from the same run. The second compares only the file names in the default directory. The order
// of kNamedModes is the expected order both of the table's rows and of the sheet's cells, and the
// three constants here fix the sheet's geometry.
constexpr uint32_t kWidth = 768, kHeight = 512, kGap = 16;

TEST_F(CliTest, DemoWritesEveryModeAndASheetOfThemInOrder) {
    const Outcome outcome = Run({"demo", "-o", "pictures", "--threads", "3"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

    // The table: a header, then mode, size, threads and a positive rate.
    std::istringstream table(outcome.out);
    std::string line;
    std::getline(table, line);
    EXPECT_EQ(line.substr(0, 4), "mode");
    for (const NamedMode &mode : kNamedModes) {
        std::string name, size;
        int threads = 0;
        double rate = 0;
        ASSERT_TRUE(std::getline(table, line));
        std::istringstream(line) >> name >> size >> threads >> rate;
        EXPECT_EQ(name, mode.command);
        EXPECT_EQ(size, "768x512");
        EXPECT_EQ(threads, 3);
        EXPECT_GT(rate, 0.0) << line;
    }

    const Png sheet = ReadPng(Path("pictures/contact-sheet.png"));
    // Each column is an image plus the gap on its right, after one gap at the left edge: 16 + 4 *
    // 784 = 3152 wide and, for two rows, 16 + 2 * 528 = 1072 high. A wrong size stops the test
    // before At() uses these coordinates.
    ASSERT_EQ(sheet.width, kGap + 4 * (kWidth + kGap));
    ASSERT_EQ(sheet.height, kGap + 2 * (kHeight + kGap));
    for (size_t i = 0; i < std::size(kNamedModes); ++i) {
        const std::string mode = kNamedModes[i].command;
        SCOPED_TRACE(mode);
        const Png image = ReadPng(Path("pictures/" + mode + ".png"));
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        // Cells fill row by row, four to a row: i = 5 is column 1 of row 1, so left = 16 + 784 =
        // 800 and top = 16 + 528 = 544.
        const uint32_t left = kGap + i % 4 * (kWidth + kGap), top = kGap + i / 4 * (kHeight + kGap);
        std::set<uint32_t> colours;
        bool cellMatches = true, grey = true;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const Rgba32 p = image.At(x, y);
                cellMatches = cellMatches && sheet.At(left + x, top + y) == p;
                grey = grey && p.r == p.g && p.g == p.b;
                // Alpha is widened before the shift because 255 << 24 does not fit a signed int.
                // Opaque black packs to 0xFF000000, the smaller value expected of bitmap below.
                colours.insert(p.r | p.g << 8 | p.b << 16 | uint32_t{p.a} << 24);
            }
        EXPECT_TRUE(cellMatches);
        EXPECT_EQ(grey, mode.find("grey") != std::string::npos || mode == "bitmap");
        if (mode == "bitmap")
            EXPECT_EQ(colours, (std::set<uint32_t>{0xFF000000u, 0xFFFFFFFFu}));
        else
            EXPECT_GT(colours.size(), 100u);
    }
    // Around and between the images lies the sheet's background.
    EXPECT_EQ(sheet.At(0, 0), (Rgba32{40, 40, 40, 255}));
    EXPECT_EQ(sheet.At(kGap + kWidth, kGap), (Rgba32{40, 40, 40, 255}));
}

// Without -o the demo writes into ./rowdecode-demo.
TEST_F(CliTest, DemoWritesIntoItsDefaultDirectory) {
    const Outcome outcome = Run({"demo"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(Listing(), (std::set<std::string>{"rowdecode-demo"}));
    std::set<std::string> written;
    for (const auto &entry : std::filesystem::directory_iterator(dir() / "rowdecode-demo"))
        written.insert(entry.path().filename().string());
    std::set<std::string> expected = {"contact-sheet.png"};
    for (const NamedMode &mode : kNamedModes) expected.insert(std::string(mode.command) + ".png");
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace rowdecode::testing

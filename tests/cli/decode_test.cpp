// The decode command on small files in every mode, against pixels worked out
// from the modes' rules and tables.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <sstream>

#include "cli_fixture.h"
#include "float_cases.h"
#include "lab_cases.h"
#include "mode_names.h"

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<Rgba32>;

using DecodeTest = CliTest;

TEST_F(DecodeTest, RgbCopiesThePlanesAndTwoByteSamplesGiveTheirHighByte) {
    const Bytes red = RandomBytes(12, 1), green = RandomBytes(12, 2), blue = RandomBytes(12, 3);
    Pixels expected;
    for (size_t i = 0; i < 12; ++i) expected.push_back({red[i], green[i], blue[i], 255});

    Png png = Decode({"decode", "--mode", "rgb", "--size", "4x3", Write("r", red),
                      Write("g", green), Write("b", blue)});
    EXPECT_EQ(png.width, 4u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.pixels, expected);

    // The same values as the high bytes of 16-bit little-endian samples,
    // under low bytes that must not matter.
    const auto wide = [](const Bytes &high, uint32_t seed) {
        const Bytes low = RandomBytes(high.size(), seed);
        Bytes samples;
        for (size_t i = 0; i < high.size(); ++i) samples.insert(samples.end(), {low[i], high[i]});
        return samples;
    };
    png = Decode({"decode", "--mode", "RGB", "--size", "4x3", "--sample-bytes", "2",
                  Write("r16", wide(red, 4)), Write("g16", wide(green, 5)),
                  Write("b16", wide(blue, 6))});
    EXPECT_EQ(png.pixels, expected);
}

TEST_F(DecodeTest, GreyAndIndexedWithTheAlphaOfTheCanvas) {
    const Bytes grey = RandomBytes(6, 7);
    Png png =
        Decode({"decode", "--mode", "Grey", "--size", "3x2", "--alpha", "77", Write("v", grey)});
    Pixels expected;
    for (uint8_t v : grey) expected.push_back({v, v, v, 77});
    EXPECT_EQ(png.pixels, expected);

    const Bytes palette = RandomBytes(768, 8);
    const Bytes indices = {0, 255, 5, 5, 128, 1};
    png = Decode({"decode", "--mode", "indexed", "--size", "2x3", "--alpha", "0", "--palette",
                  Write("pal", palette), Write("i", indices)});
    expected.clear();
    for (uint8_t k : indices)
        expected.push_back({palette[k], palette[256 + k], palette[512 + k], 0});
    EXPECT_EQ(png.pixels, expected);
}

TEST_F(DecodeTest, CmykFromTheTableAndAsInkCoverage) {
    // C, M, Y, K as stored (255 = no ink), then r, g, b.
    const uint8_t table[][7] = {
        {255, 255, 255, 255, 255, 255, 255}, {0, 0, 0, 255, 0, 0, 0},
        {17, 200, 93, 0, 0, 0, 0},           {0, 255, 255, 255, 0, 255, 255},
        {128, 64, 200, 100, 51, 26, 79},
    };
    Bytes planes[4], ink[4];
    Pixels expected;
    for (const auto &row : table) {
        for (int p = 0; p < 4; ++p) {
            planes[p].push_back(row[p]);
            ink[p].push_back(static_cast<uint8_t>(255 - row[p]));
        }
        expected.push_back({row[4], row[5], row[6], 255});
    }
    EXPECT_EQ(Decode({"decode", "--mode", "cmyk", "--size", "5x1", Write("c", planes[0]),
                      Write("m", planes[1]), Write("y", planes[2]), Write("k", planes[3])})
                  .pixels,
              expected);
    EXPECT_EQ(
        Decode({"decode", "--mode", "cmyk", "--size", "1x5", "--cmyk-ink", Write("ci", ink[0]),
                Write("mi", ink[1]), Write("yi", ink[2]), Write("ki", ink[3])})
            .pixels,
        expected);

    // Every channel is the smallest whole number not below X * K / 255.
    for (int p = 0; p < 4; ++p) planes[p] = RandomBytes(256, 10 + p);
    expected.clear();
    const auto channel = [](int x, int k) { return static_cast<uint8_t>((x * k + 254) / 255); };
    for (size_t i = 0; i < 256; ++i) {
        const int k = planes[3][i];
        expected.push_back(
            {channel(planes[0][i], k), channel(planes[1][i], k), channel(planes[2][i], k), 255});
    }
    EXPECT_EQ(Decode({"decode", "--mode", "cmyk", "--size", "16x16", Write("c2", planes[0]),
                      Write("m2", planes[1]), Write("y2", planes[2]), Write("k2", planes[3])})
                  .pixels,
              expected);
}

TEST_F(DecodeTest, LabFromTheTable) {
    Bytes planes[3];
    Pixels expected;
    for (const LabCase &c : kLabCases) {
        planes[0].push_back(c.l);
        planes[1].push_back(c.a);
        planes[2].push_back(c.b);
        expected.push_back({c.red, c.green, c.blue, 255});
    }
    const std::string size = std::to_string(std::size(kLabCases)) + "x1";
    EXPECT_EQ(Decode({"decode", "--mode", "lab", "--size", size, Write("l", planes[0]),
                      Write("a", planes[1]), Write("b", planes[2])})
                  .pixels,
              expected);
}

// Each plane holds the table's cases twice over, rotated by 7 per plane, as
// rows of the two shapes of the image.
TEST_F(DecodeTest, FloatSamplesThroughThePowerCurveSaturating) {
    const size_t cases = std::size(kFloatCases), n = 2 * cases;
    const auto at = [&](size_t i, int p) -> const FloatCase & {
        return kFloatCases[(i + 7 * p) % cases];
    };
    std::vector<float> samples[3];
    for (size_t i = 0; i < n; ++i)
        for (int p = 0; p < 3; ++p) samples[p].push_back(at(i, p).sample);
    const std::string wide = std::to_string(cases) + "x2", tall = "2x" + std::to_string(cases);

    Png png =
        Decode({"decode", "--mode", "rgbfloat", "--size", wide, Write("r", FloatBytes(samples[0])),
                Write("g", FloatBytes(samples[1])), Write("b", FloatBytes(samples[2]))});
    Pixels expected;
    for (size_t i = 0; i < n; ++i)
        expected.push_back({at(i, 0).byte, at(i, 1).byte, at(i, 2).byte, 255});
    EXPECT_EQ(png.pixels, expected);

    png = Decode({"decode", "--mode", "greyfloat", "--size", tall, "--sample-bytes", "4",
                  Write("v", FloatBytes(samples[0]))});
    expected.clear();
    for (size_t i = 0; i < n; ++i)
        expected.push_back({at(i, 0).byte, at(i, 0).byte, at(i, 0).byte, 255});
    EXPECT_EQ(png.pixels, expected);
}

TEST_F(DecodeTest, BitmapRowsRunOnBitByBitOrPaddedToBytes) {
    const Rgba32 k{0, 0, 0, 255}, w{255, 255, 255, 255};
    // Bits 0-4: 1 0 1 0 0; bits 5-9: all clear; bits 10-14: 0 0 1 1 1.
    const Pixels expected = {k, w, k, w, w, w, w, w, w, w, w, w, k, k, k};
    EXPECT_EQ(
        Decode({"decode", "--mode", "bitmap", "--size", "5x3", Write("bits", {0xA0, 0x0F})}).pixels,
        expected);
    // The same rows, each starting on a byte of its own; the padding bits
    // are set and must not show.
    EXPECT_EQ(Decode({"decode", "--mode", "bitmap", "--size", "5x3", "--bitmap-padded",
                      Write("padded", {0xA7, 0x07, 0x3F})})
                  .pixels,
              expected);
}

TEST_F(DecodeTest, CanvasKeepsItsFillAroundTheImage) {
    const Bytes red = {1, 2, 3, 4}, green = {5, 6, 7, 8}, blue = {9, 10, 11, 12};
    const Png png =
        Decode({"decode", "--mode", "rgb", "--size=2x2", "--canvas", "5x4", "--at=2,1", "--alpha",
                "100", Write("r", red), Write("g", green), Write("b", blue)});
    ASSERT_EQ(png.width, 5u);
    ASSERT_EQ(png.height, 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            const size_t i = (y - 1) * 2 + (x - 2);
            const Rgba32 want =
                inside ? Rgba32{red[i], green[i], blue[i], 100} : Rgba32{0, 0, 0, 100};
            EXPECT_EQ(png.At(x, y), want) << "at " << x << "," << y;
        }
    // The image may fill the canvas to its last row and column.
    EXPECT_EQ(Decode({"decode", "--mode", "grey", "--size", "2x2", "--canvas", "3x3", "--at", "1,1",
                      Write("v", {7, 8, 9, 10})})
                  .At(2, 2),
              (Rgba32{10, 10, 10, 255}));
}

TEST_F(DecodeTest, OneThreadAndSixteenThreadsGiveTheSameImage) {
    const std::string l = Write("l", RandomBytes(97 * 61, 20)),
                      a = Write("a", RandomBytes(97 * 61, 21)),
                      b = Write("b", RandomBytes(97 * 61, 22));
    const Png one = Decode({"decode", "--mode", "lab", "--size", "97x61", "--canvas", "100x64",
                            "--at", "3,2", "--threads", "1", l, a, b});
    const Png sixteen = Decode({"decode", "--mode", "lab", "--size", "97x61", "--canvas", "100x64",
                                "--at", "3,2", "--threads", "16", "--batch", "1", l, a, b});
    const Png chosen = Decode({"decode", "--mode", "lab", "--size", "97x61", "--canvas", "100x64",
                               "--at", "3,2", l, a, b});
    EXPECT_EQ(one.pixels, sixteen.pixels);
    EXPECT_EQ(one.pixels, chosen.pixels);
}

TEST_F(DecodeTest, NamedLibraryRunsAndReplacesAnExistingOutput) {
    Write("out.png", {1, 2, 3});
    const Png png = Decode({"decode", "--mode", "grey", "--size", "1x1", "--library",
                            ROWDECODE_LIBRARY, Write("v", {42})});
    EXPECT_EQ(png.pixels, (Pixels{{42, 42, 42, 255}}));
    EXPECT_EQ(Listing(), (std::set<std::string>{"out.png", "v"}));
}

// An alpha plane is laid out as the colour planes are and replaces the
// canvas's alpha on the image's pixels: bytes as they are, 2-byte samples by
// their high byte, floats from 0..1 rounded (NaN and below 0 give 0), bits
// opaque where set, running on from row to row or padded as the colour bits.
TEST_F(DecodeTest, AlphaPlaneGivesEveryPixelItsAlpha) {
    const Bytes grey = RandomBytes(6, 30), alpha = RandomBytes(12, 31);
    const auto greys = [&](auto alphaOf) {
        Pixels pixels;
        for (size_t i = 0; i < 6; ++i) pixels.push_back({grey[i], grey[i], grey[i], alphaOf(i)});
        return pixels;
    };
    EXPECT_EQ(Decode({"decode", "--mode", "grey", "--size", "3x2", "--alpha", "9", "--alpha-plane",
                      Write("a", Bytes(alpha.begin(), alpha.begin() + 6)), Write("v", grey)})
                  .pixels,
              greys([&](size_t i) { return alpha[i]; }));
    Bytes wide;
    for (uint8_t v : grey) wide.insert(wide.end(), {uint8_t(v ^ 0x5A), v});
    EXPECT_EQ(Decode({"decode", "--mode", "grey", "--size", "3x2", "--sample-bytes", "2",
                      "--alpha-plane", Write("a", alpha), Write("v16", wide)})
                  .pixels,
              greys([&](size_t i) { return alpha[2 * i + 1]; }));

    const std::vector<float> floats = {0.0f, 1.0f, 0.5f, 0.1f, -1.0f, 2.0f};
    const uint8_t floatAlpha[] = {0, 255, 128, 26, 0, 255};
    const Png png = Decode({"decode", "--mode", "greyfloat", "--size", "3x2", "--alpha-plane",
                            Write("af", FloatBytes(floats)), Write("vf", FloatBytes(floats))});
    ASSERT_EQ(png.pixels.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(png.pixels[i].a, floatAlpha[i]) << i;

    // 5x3 bits: 0b10110 01101 11000 running on, or each row on a byte.
    const Bytes bits = {0xB3, 0x70}, paddedBits = {0xB0, 0x68, 0xC0};
    const uint8_t opaque[] = {1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0};
    for (const bool padded : {false, true}) {
        std::vector<std::string> arguments = {"decode",
                                              "--mode",
                                              "bitmap",
                                              "--size",
                                              "5x3",
                                              "--alpha-plane",
                                              Write("ab", padded ? paddedBits : bits),
                                              Write("vb", Bytes(padded ? 3 : 2))};
        if (padded) arguments.push_back("--bitmap-padded");
        const Png bitmap = Decode(arguments);
        ASSERT_EQ(bitmap.pixels.size(), 15u);
        for (size_t i = 0; i < 15; ++i)
            EXPECT_EQ(bitmap.pixels[i],
                      (Rgba32{255, 255, 255, static_cast<uint8_t>(opaque[i] * 255)}))
                << i;
    }
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first word of each line of the help's --mode table: the lines after
// the table's header up to the next option.
std::vector<std::string> ModeTable(const std::vector<std::string> &help) {
    std::vector<std::string> modes;
    auto line = help.begin();
    while (line != help.end() && line->find("MODE       plane files") == std::string::npos) ++line;
    if (line == help.end()) return modes;
    for (++line; line != help.end() && !line->starts_with("  -"); ++line) {
        std::string mode;
        std::istringstream(*line) >> mode;
        modes.push_back(mode);
    }
    return modes;
}

// The options that head the entries of the help's lists, as in "  --mode
// MODE        the pixel mode" and "  -o, --output FILE  the PNG": names with
// a comma between them, then perhaps a value in capitals, then the end of
// the line or a gap of at least two spaces before the text (a paragraph's
// line that begins with an option has one space after it).
std::multiset<std::string> ListedOptions(const std::vector<std::string> &help) {
    std::multiset<std::string> options;
    for (const std::string &line : help) {
        if (!line.starts_with("  -")) continue;
        std::vector<std::string> names;
        size_t at = 2;
        for (;;) {
            const size_t end = std::min(line.find_first_of(" ,", at), line.size());
            names.push_back(line.substr(at, end - at));
            at = end;
            if (line.compare(at, 2, ", ") != 0) break;
            at += 2;
        }
        if (at + 1 < line.size() && line[at] == ' ' &&
            std::isupper(static_cast<unsigned char>(line[at + 1])))
            at = std::min(line.find(' ', at + 1), line.size());
        if (at == line.size() || line.compare(at, 2, "  ") == 0)
            options.insert(names.begin(), names.end());
    }
    return options;
}

// The words of the usage lines, "  rowdecode ...".
std::set<std::string> UsageWords(const std::vector<std::string> &help) {
    std::set<std::string> words;
    for (const std::string &line : help) {
        if (!line.starts_with("  rowdecode ")) continue;
        std::istringstream in(line);
        for (std::string word; in >> word;) words.insert(word);
    }
    return words;
}

// Each command's help and the whole: every line within 80 columns; every
// option that the command takes listed once, as a whole word (so that
// neither "--alpha-plane" stands in for "--alpha" nor one command's option
// for another's); every mode in the --mode table; each command's part, line
// for line, in the whole help; the same text however it is asked for.
TEST_F(DecodeTest, HelpOfEveryCommandListsItsOptionsWithinEightyColumns) {
    const std::set<std::string> demo = {"-o", "--threads", "--library"};
    const std::set<std::string> decode = {"--mode",          "--size",
                                          "--sample-bytes",  "--palette",
                                          "--bitmap-padded", "--cmyk-ink",
                                          "--alpha-plane",   "--alpha",
                                          "--canvas",        "--at",
                                          "--threads",       "--batch",
                                          "--library",       "-o",
                                          "--output",        "--output-dir",
                                          "--page",          "--extra-samples",
                                          "--auto-orient",   "--strip-profile",
                                          "--strip",         "--format",
                                          "--compression",   "--quality",
                                          "--background",    "-q",
                                          "--quiet",         "--"};
    const std::set<std::string> info = {"--json", "--"};
    std::set<std::string> all = demo;
    all.insert(decode.begin(), decode.end());
    all.insert(info.begin(), info.end());
    const struct {
        std::vector<std::string> arguments, same;
        std::set<std::string> options;
    } topics[] = {
        {{"--help"}, {"help"}, all},
        {{"demo", "--help"}, {"help", "demo"}, demo},
        {{"decode", "--help"}, {"decode", "-h"}, decode},
        {{"info", "--help"}, {"help", "info"}, info},
    };
    const Outcome whole = Run({"--help"});
    for (const auto &topic : topics) {
        SCOPED_TRACE(topic.arguments.front());
        const Outcome outcome = Run(topic.arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.err, "");
        const std::vector<std::string> help = Lines(outcome.out);
        for (const std::string &line : help) EXPECT_LE(line.size(), 80u) << line;
        const std::multiset<std::string> listed = ListedOptions(help);
        const std::set<std::string> unique(listed.begin(), listed.end());
        EXPECT_EQ(unique, topic.options);
        if (topic.options == decode) {
            for (const std::string &option : decode) EXPECT_EQ(listed.count(option), 1u) << option;
        }
        for (const char *option : {"--help", "--version"})
            EXPECT_EQ(UsageWords(help).count(option), 1u) << option;
        EXPECT_EQ(Run(topic.same).out, outcome.out);
        // Its part of the whole help: every line but the usage's, in order.
        size_t at = 0;
        for (const std::string &line : help) {
            if (line.starts_with("  rowdecode ") || line == "Usage:" || line.empty()) continue;
            at = whole.out.find(line + "\n", at);
            EXPECT_NE(at, std::string::npos) << line;
            if (at == std::string::npos) break;
        }
    }
    std::vector<std::string> modes;
    for (const NamedMode &mode : kNamedModes) modes.push_back(mode.command);
    EXPECT_EQ(ModeTable(Lines(Run({"decode", "--help"}).out)), modes);
    for (const char *text : {"TIFF", "little-endian", "\nExit status:\n", "\nExamples:\n"})
        EXPECT_NE(whole.out.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace rowdecode::testing

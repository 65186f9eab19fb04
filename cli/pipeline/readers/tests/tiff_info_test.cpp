// rowdecode info on TIFF files that the tests write: what it says of every
// kind against the table of kinds that --help prints and against what the
// test wrote, and its refusals against decode's.
#include <tiffio.h>

#include <map>
#include <random>
#include <sstream>
#include <string>

#include "cli_fixture.h"
#include "tiff_kind_cases.h"

namespace rowdecode::testing {
namespace {

// The members of a JSON object of one line whose values are strings,
// numbers, true, false or null (a string's escapes undone but for \u), an
// object or an array kept as its text.
std::map<std::string, std::string> JsonMembers(const std::string &line) {
    std::map<std::string, std::string> members;
    size_t at = 1;
    const auto string = [&] {
        std::string text;
        for (++at; at < line.size() && line[at] != '"'; ++at)
            text += line[at] == '\\' ? line[++at] : line[at];
        ++at;
        return text;
    };
    while (at < line.size() && line[at] == '"') {
        const std::string name = string();
        ++at;  // the colon
        if (line[at] == '"') {
            members[name] = string();
        } else {
            const size_t start = at;
            for (int depth = 0;
                 at < line.size() && (depth > 0 || (line[at] != ',' && line[at] != '}')); ++at)
                depth += line[at] == '{' || line[at] == '['   ? 1
                         : line[at] == '}' || line[at] == ']' ? -1
                                                              : 0;
            members[name] = line.substr(start, at - start);
        }
        ++at;  // the comma
    }
    return members;
}

std::vector<std::map<std::string, std::string>> JsonLines(const std::string &text) {
    std::vector<std::map<std::string, std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(JsonMembers(line));
    return lines;
}

// The table of kinds that decode --help prints: what each kind of page
// holds (its lines joined), and its mode, which starts each row.
std::map<std::string, std::string> HelpKinds(const std::string &help) {
    std::map<std::string, std::string> kinds;
    std::istringstream in(help.substr(help.find("    TIFF pixels ")));
    std::string line, holds, mode;
    std::getline(in, line);
    const auto done = [&] {
        if (!holds.empty()) kinds[holds] = mode;
        holds.clear();
    };
    while (std::getline(in, line) && line.starts_with("    ")) {
        std::string text = line.substr(4, 36);
        text.erase(text.find_last_not_of(' ') + 1);
        if (line.size() > 40 && line[40] != ' ') {
            done();
            holds = text;
            mode = line.substr(40, line.find(' ', 40) - 40);
        } else if (!text.empty()) {
            holds += " " + text;
        }
    }
    done();
    return kinds;
}

// Every kind in every layout, as info --json says it: its kind a row of
// the help's table, whose mode it is decoded in; its size, samples, bits,
// compression, planes and blocks as the test wrote them; its alpha where
// it has an extra sample tagged or taken as alpha.
TEST_F(CliTest, InfoOfEveryKindIsARowOfTheKindsTableAndWhatTheFileHolds) {
    const std::map<std::string, std::string> kinds = HelpKinds(Run({"decode", "--help"}).out);
    ASSERT_GT(kinds.size(), 15u);
    const std::span<const TiffStorage> storages = TiffStorages();
    size_t k = 0;
    for (const TiffKindCase &kind : KindCases()) {
        const TiffStorage &storage = storages[k++ % storages.size()];
        SCOPED_TRACE(std::string(kind.name) + " " + storage.name);
        const TiffImage page = MakePage(kind);
        WriteTiff(Path("in.tif"), {page}, storage);
        const Outcome outcome = Run({"info", "--json", "in.tif"});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const auto lines = JsonLines(outcome.out);
        ASSERT_EQ(lines.size(), 1u) << outcome.out;
        auto info = lines.front();
        ASSERT_EQ(kinds.count(info["kind"]), 1u) << info["kind"];
        EXPECT_EQ(info["mode"], kinds.at(info["kind"]));
        const size_t samples = page.samples.size();
        const bool separate = storage.separate && samples > 1, tiled = storage.tileSide != 0;
        const uint32_t across = tiled ? storage.tileSide : kWidth;
        const uint32_t down = tiled                  ? storage.tileSide
                              : storage.rowsPerStrip ? storage.rowsPerStrip
                                                     : kHeight;
        const size_t blocks = (kWidth + across - 1) / across * ((kHeight + down - 1) / down) *
                              (separate ? samples : 1);
        const std::map<std::string, std::string> wrote = {
            {"file", "in.tif"},
            {"page", "1"},
            {"pages", "1"},
            {"width", std::to_string(kWidth)},
            {"height", std::to_string(kHeight)},
            {"samples", std::to_string(samples)},
            {"bits", std::to_string(page.bitsPerSample)},
            {"compression", TIFFFindCODEC(storage.compression)->name},
            {"planar", separate ? "separate" : "interleaved"},
            {"blocks", tiled ? "tiles" : "strips"},
            {"blockCount", std::to_string(blocks)},
            {"blockWidth", std::to_string(across)},
            {"blockHeight", std::to_string(std::min(down, tiled ? down : kHeight))},
            {"alpha",
             page.extraSamples
                 ? "sample " + std::to_string(samples) + ", " +
                       (page.extraType == EXTRASAMPLE_ASSOCALPHA ? "associated" : "unassociated")
                 : "none"},
            {"orientation", "1"},
            {"profile", "null"},
            {"resolution", "null"},
            {"refused", "null"},
        };
        for (const auto &[name, value] : wrote) EXPECT_EQ(info[name], value) << name;
    }
}

// A page that decode refuses, info refuses in decode's words, beside the
// pages that it takes; a file that is no TIFF image is said on stderr and
// as an error; a profile is named by its description and is written only
// where decode writes it; the Orientation tag and the resolution as they
// are. Exit status 1.
TEST_F(CliTest, InfoSaysWhatDecodeSaysOfEveryPage) {
    std::mt19937 random(5);
    TiffImage rgb = RandomPage(random, PHOTOMETRIC_RGB, 8, 3);
    rgb.iccProfile = IccProfile("RGB ", u"Studio RGB");
    rgb.orientation = 6;
    rgb.xResolution = 300;
    rgb.yResolution = 150;
    TiffImage cmyk = RandomPage(random, PHOTOMETRIC_SEPARATED, 8, 4);
    cmyk.iccProfile = IccProfile("CMYK");
    const TiffImage refused = RandomPage(random, PHOTOMETRIC_SEPARATED, 8, 2);
    WriteTiff(Path("pages.tif"), {rgb, refused, cmyk}, TiffStorages()[0]);
    Write("notes.txt", {'h', 'i', '\n'});

    const Outcome decode = Run({"decode", "--page", "2", "pages.tif", "-o", "out.png"});
    ASSERT_EQ(decode.exitCode, 1);
    const std::string refusal =
        decode.err.substr(11, decode.err.size() - 12);  // "rowdecode: ", "\n"

    const Outcome outcome = Run({"info", "--json", "pages.tif", "notes.txt"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err,
              "rowdecode: 'notes.txt' is not a TIFF image: it begins like text: \"hi\"\n");
    const auto lines = JsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 4u) << outcome.out;
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(lines[p].at("page"), std::to_string(p + 1));
        EXPECT_EQ(lines[p].at("pages"), "3");
    }
    EXPECT_EQ(lines[0].at("profile"),
              "{\"description\":\"Studio RGB\",\"bytes\":" + std::to_string(rgb.iccProfile.size()) +
                  ",\"written\":true}");
    EXPECT_EQ(lines[0].at("orientation"), "6");
    EXPECT_EQ(lines[0].at("resolution"), "{\"x\":300,\"y\":150,\"unit\":\"inch\"}");
    EXPECT_EQ(lines[2].at("resolution"), "null");
    EXPECT_EQ(lines[0].at("refused"), "null");
    EXPECT_EQ(lines[1].at("refused"), refusal);
    EXPECT_EQ(lines[1].at("mode"), "null");
    EXPECT_EQ(lines[2].at("profile"),
              "{\"description\":\"\",\"bytes\":" + std::to_string(cmyk.iccProfile.size()) +
                  ",\"written\":false}");
    EXPECT_EQ(lines[3].at("file"), "notes.txt");
    EXPECT_EQ(lines[3].at("error"), "'notes.txt' is not a TIFF image: it begins like text: \"hi\"");

    // The same as text, a page a block of lines.
    const Outcome text = Run({"info", "pages.tif"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.out.find("pages.tif: TIFF image of 3 pages\n  page 1: 37x21 pixels\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("    profile      'Studio RGB', " +
                            std::to_string(rgb.iccProfile.size()) + " bytes, written\n"),
              std::string::npos);
    EXPECT_NE(text.out.find("    refused      " + refusal + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("    resolution   300x150 pixels per inch\n"), std::string::npos);
}

}  // namespace
}  // namespace rowdecode::testing

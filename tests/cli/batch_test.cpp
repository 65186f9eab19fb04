// Many images in one run: TIFF images and their pages, each to a file of
// its own, as one table of the rules: the names, a failure among images
// that go on, names reached twice and outputs that are inputs refused
// before anything is written, existing outputs kept on failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <map>
#include <random>
#include <sstream>

#include "cli_fixture.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace rowdecode::testing {
namespace {

#ifdef ROWDECODE_HAVE_TIFF

namespace fs = std::filesystem;

// An input file: the seeds of its pages of random 8-bit RGB, Deflate
// compressed, the data of the first then damaged where `damaged`; or, with
// no pages, the bytes of something else.
struct Input {
    std::string name;
    std::vector<uint32_t> pages;
    bool damaged = false;
};

struct BatchCase {
    const char *name;
    std::vector<Input> inputs;
    std::vector<std::string> arguments;  // after "decode"
    int exitCode;
    std::vector<std::string> messages;  // the start of each line on stderr
    // Every file there is afterwards besides the inputs, and what it
    // holds: a page (its seed), or 0 for the bytes it held before the run.
    std::map<std::string, uint32_t> outputs;
    std::vector<std::string> before = {};  // outputs there before the run
};

void PrintTo(const BatchCase &c, std::ostream *os) { *os << c.name; }

constexpr uint32_t kWidth = 7, kHeight = 5;
const std::string kOld = "the old output";

TiffImage PageOf(uint32_t seed) {
    std::mt19937 random(seed);
    TiffImage page{.width = kWidth, .height = kHeight, .photometric = PHOTOMETRIC_RGB};
    page.samples.assign(3, std::vector<uint64_t>(kWidth * kHeight));
    for (auto &sample : page.samples)
        for (uint64_t &value : sample) value = random() % 256;
    return page;
}

std::vector<Rgba32> PixelsOf(uint32_t seed) {
    const TiffImage page = PageOf(seed);
    std::vector<Rgba32> pixels;
    for (size_t i = 0; i < kWidth * kHeight; ++i)
        pixels.push_back({static_cast<uint8_t>(page.samples[0][i]),
                          static_cast<uint8_t>(page.samples[1][i]),
                          static_cast<uint8_t>(page.samples[2][i]), 255});
    return pixels;
}

const BatchCase kBatches[] = {
    {"ImagesIntoADirectoryByTheirNames",
     {{"scans/a.tif", {1}}, {"b.tiff", {2}}},
     {"scans/a.tif", "b.tiff", "-o", "out/"},
     0,
     {},
     {{"out/a.png", 1}, {"out/b.png", 2}}},
    {"FormatOfTheImagesInADirectory",
     {{"a.tif", {1}}, {"b.tif", {2}}},
     {"--format", "tiff", "a.tif", "b.tif", "-o", "out/"},
     0,
     {},
     {{"out/a.tif", 1}, {"out/b.tif", 2}}},
    {"SixImagesSomeAtOnce",
     {{"a.tif", {11}},
      {"b.tif", {12}},
      {"c.tif", {13}},
      {"d.tif", {14}},
      {"e.tif", {15}},
      {"f.tif", {16}}},
     {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif", "f.tif", "-o", "out/"},
     0,
     {},
     {{"out/a.png", 11},
      {"out/b.png", 12},
      {"out/c.png", 13},
      {"out/d.png", 14},
      {"out/e.png", 15},
      {"out/f.png", 16}}},
    {"TwoInputsOfOneOutputName",
     {{"a/scan.tif", {1}}, {"b/scan.tif", {2}}},
     {"a/scan.tif", "b/scan.tif", "--output-dir", "out"},
     2,
     {"rowdecode: 'a/scan.tif' and 'b/scan.tif' would both be written to 'out/scan.png'; decode "
      "them into directories of their own"},
     {}},
    {"OneBrokenInputAmongGoodOnes",
     {{"a.tif", {1}}, {"broken.tif", {}}, {"c.tif", {3}}},
     {"a.tif", "broken.tif", "c.tif", "-o", "out/"},
     1,
     {"rowdecode: 'broken.tif' is not a TIFF image: it begins like text: \"not an image\""},
     {{"out/a.png", 1}, {"out/c.png", 3}}},
    {"EveryPageNamedByItsNumber",
     {{"album.tif", {4, 5, 6}}},
     {"--page", "all", "album.tif", "-o", "out/"},
     0,
     {},
     {{"out/album-1.png", 4}, {"out/album-2.png", 5}, {"out/album-3.png", 6}}},
    {"ARangeOfPagesBesideTheOutputFile",
     {{"album.tif", {4, 5, 6}}},
     {"--page", "2-3", "album.tif", "-o", "page.png"},
     0,
     {},
     {{"page-2.png", 5}, {"page-3.png", 6}}},
    {"PagePastTheLastWritesNoPageOfThatImage",
     {{"album.tif", {4, 5, 6}}, {"one.tif", {7}}},
     {"--page", "2-3", "one.tif", "album.tif", "-o", "out/"},
     1,
     {"rowdecode: TIFF image 'one.tif' has 1 page; there is no page 2"},
     {{"out/album-2.png", 5}, {"out/album-3.png", 6}}},
    {"ExistingOutputKeptOnFailure",
     {{"a.tif", {1}}, {"b.tif", {2}, true}},
     {"a.tif", "b.tif", "-o", "out/"},
     1,
     {"rowdecode: TIFF image 'b.tif' page 1: strip 1 cannot be decoded (libtiff: "},
     {{"out/a.png", 1}, {"out/b.png", 0}},
     {"out/a.png", "out/b.png"}},
    {"OutputThatIsAnInputRefusedBeforeAnythingIsWritten",
     {{"a.tif", {1}}, {"out/b.png", {2}}},
     {"a.tif", "out/b.png", "-o", "out/"},
     2,
     {"rowdecode: the output 'out/b.png' is the same file as the input 'out/b.png'"},
     {}},
    {"SeveralImagesToOneFile",
     {{"a.tif", {1}}, {"b.tif", {2}}},
     {"a.tif", "b.tif", "-o", "out.png"},
     2,
     {"rowdecode: 2 images are written to files of their own: -o DIR/ or --output-dir DIR names "
      "the directory where they go"},
     {}},
    {"PagesToStdout",
     {{"album.tif", {4, 5}}},
     {"--page", "all", "album.tif", "--format", "png", "-o", "-"},
     2,
     {"rowdecode: --page all writes every page to a file of its own, not to stdout"},
     {}},
};

class BatchTest : public CliTest, public ::testing::WithParamInterface<BatchCase> {
protected:
    // The files below dir(), by their path from it.
    std::set<std::string> Files() const {
        std::set<std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(dir()))
            if (!entry.is_directory()) files.insert(fs::relative(entry.path(), dir()).string());
        return files;
    }
};

TEST_P(BatchTest, FollowsTheRules) {
    const BatchCase &c = GetParam();
    std::set<std::string> expected;
    for (const Input &input : c.inputs) {
        fs::create_directories(fs::path(Path(input.name)).parent_path());
        expected.insert(input.name);
        if (input.pages.empty()) {
            std::ofstream(Path(input.name)) << "not an image\n";
            continue;
        }
        std::vector<TiffImage> pages;
        for (const uint32_t seed : input.pages) pages.push_back(PageOf(seed));
        WriteTiff(Path(input.name), pages,
                  {.name = "Strips", .rowsPerStrip = 2, .compression = COMPRESSION_ADOBE_DEFLATE});
        if (input.damaged)  // the first strip's data, which follows the header
            std::fstream(Path(input.name), std::ios::in | std::ios::out | std::ios::binary)
                .seekp(8)
                .write(std::string(12, '\xFF').data(), 12);
    }
    for (const std::string &old : c.before) {
        fs::create_directories(fs::path(Path(old)).parent_path());
        std::ofstream(Path(old)) << kOld;
    }
    std::vector<std::string> arguments = {"decode"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome outcome = Run(arguments);

    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    std::vector<std::string> messages = c.messages, lines;
    if (c.exitCode == 2) messages.push_back("Run 'rowdecode --help' for usage.");
    std::istringstream err(outcome.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), messages.size()) << outcome.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, messages[i].size()), messages[i]);
    for (const auto &[output, seed] : c.outputs) {
        expected.insert(output);
        if (seed == 0)
            EXPECT_EQ(Slurp(Path(output)), kOld) << output;
        else if (output.ends_with(".tif"))
            EXPECT_EQ(LibtiffRgba(Path(output)), PixelsOf(seed)) << output;
        else
            EXPECT_EQ(ReadPng(Path(output)).pixels, PixelsOf(seed)) << output;
    }
    EXPECT_EQ(Files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, BatchTest, ::testing::ValuesIn(kBatches),
                         [](const auto &info) { return std::string(info.param.name); });

// A signal while two images are written at once removes both their
// temporary files: nothing is left, and the run ends with 128 + N.
TEST_F(BatchTest, SignalWhileTwoImagesAreWrittenLeavesNothing) {
    const TiffImage dot{.width = 1, .height = 1, .samples = {{7}}};
    WriteTiff(Path("a.tif"), {dot}, {"Strip"});
    WriteTiff(Path("b.tif"), {dot}, {"Strip"});
    fs::create_directory(Path("out"));
    const pid_t pid = Start({"decode", "--canvas", "20000x20000", "--alpha", "7", "--threads", "2",
                             "a.tif", "b.tif", "-o", "out/"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto written = [&] {
        return std::distance(fs::directory_iterator(Path("out")), fs::directory_iterator());
    };
    while (written() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(written(), 2) << "two temporary files at once";
    ::kill(pid, SIGTERM);
    const Outcome outcome = Wait(pid);
    EXPECT_EQ(outcome.exitCode, 128 + SIGTERM);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(fs::is_empty(Path("out")));
}

// A signal once an image is written, while others are on their way, ends
// the run at once, 128 + N, with the images written so far complete: here
// while the command waits to open its second input, a FIFO that nobody
// writes.
TEST_F(BatchTest, SignalWhileImagesAreOnTheirWayEndsTheRun) {
    WriteTiff(Path("a.tif"), {PageOf(1)}, {.name = "Strips", .rowsPerStrip = 2});
    ASSERT_EQ(::mkfifo(Path("b.tif").c_str(), 0600), 0);
    const pid_t pid = Start({"decode", "a.tif", "b.tif", "-o", "out/"});
    const auto waited = [](const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    EXPECT_TRUE(waited([&] { return fs::exists(Path("out/a.png")); }));
    ::kill(pid, SIGTERM);
    const auto ended = [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    };
    if (!waited(ended)) {
        ADD_FAILURE() << "the command went on after the signal";
        ::close(::open(Path("b.tif").c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on
    }
    EXPECT_EQ(Wait(pid).exitCode, 128 + SIGTERM);
    EXPECT_EQ(ReadPng(Path("out/a.png")).pixels, PixelsOf(1));
    EXPECT_EQ(Files(), (std::set<std::string>{"a.tif", "b.tif", "out/a.png"}));
}

#endif

}  // namespace
}  // namespace rowdecode::testing

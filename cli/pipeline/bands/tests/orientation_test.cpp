// TIFF images turned upright as their Orientation tag says (--auto-orient):
// every orientation against pictures turned here by the tag's definition,
// through bands and groups that do not divide the image, and the temporary
// file that the turns go through.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <rowdecode/job_system.h>

#include "cli_fixture.h"
#include "bands/task_pool.h"
#include "decode_image.h"
#include "readers/tiff_reader.h"
#include "writers/writer_table.h"
#include "tiff_writer.h"

namespace rowdecode::testing {
namespace {

using Pixels = std::vector<Rgba32>;

// Where stored pixel (x, y) of a width x height image shows, by TIFF's
// definition of each orientation: where its row 0 and its column 0 belong.
struct Upright {
    int orientation;
    const char *row0, *column0;
    bool swapsSides;
    std::function<std::pair<uint32_t, uint32_t>(uint32_t x, uint32_t y, uint32_t w, uint32_t h)>
        place;
};
const Upright kOrientations[] = {
    {1, "top", "left", false,
     [](uint32_t x, uint32_t y, uint32_t, uint32_t) { return std::pair(x, y); }},
    {2, "top", "right", false,
     [](uint32_t x, uint32_t y, uint32_t w, uint32_t) { return std::pair(w - 1 - x, y); }},
    {3, "bottom", "right", false,
     [](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
         return std::pair(w - 1 - x, h - 1 - y);
     }},
    {4, "bottom", "left", false,
     [](uint32_t x, uint32_t y, uint32_t, uint32_t h) { return std::pair(x, h - 1 - y); }},
    {5, "left", "top", true,
     [](uint32_t x, uint32_t y, uint32_t, uint32_t) { return std::pair(y, x); }},
    {6, "right", "top", true,
     [](uint32_t x, uint32_t y, uint32_t, uint32_t h) { return std::pair(h - 1 - y, x); }},
    {7, "right", "bottom", true,
     [](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
         return std::pair(h - 1 - y, w - 1 - x);
     }},
    {8, "left", "bottom", true,
     [](uint32_t x, uint32_t y, uint32_t w, uint32_t) { return std::pair(y, w - 1 - x); }},
};

// A canvas of `fill`, canvasWidth wide, with the stored pixels (`width`
// wide) placed upright with their upright top-left pixel at (left, top).
Pixels Turned(const Upright &turn, const Pixels &stored, uint32_t width, uint32_t height,
              uint32_t canvasWidth, uint32_t canvasHeight, uint32_t left, uint32_t top,
              Rgba32 fill) {
    Pixels canvas(size_t{canvasWidth} * canvasHeight, fill);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto [ux, uy] = turn.place(x, y, width, height);
            canvas[size_t{top + uy} * canvasWidth + left + ux] = stored[size_t{y} * width + x];
        }
    return canvas;
}

// A page of random 8-bit samples, `samples` per pixel (the last one alpha
// when there are 4), and the pixels it holds.
std::pair<TiffImage, Pixels> RandomPage(uint32_t width, uint32_t height, int samples,
                                        uint16_t orientation, uint32_t seed) {
    std::mt19937 random(seed);
    TiffImage image{.width = width,
                    .height = height,
                    .photometric = static_cast<uint16_t>(samples >= 3 ? PHOTOMETRIC_RGB
                                                                      : PHOTOMETRIC_MINISBLACK),
                    .extraSamples = static_cast<uint16_t>(samples == 4),
                    .orientation = orientation};
    image.samples.assign(static_cast<size_t>(samples),
                         std::vector<uint64_t>(size_t{width} * height));
    for (auto &plane : image.samples)
        for (uint64_t &s : plane) s = random() & 255;
    Pixels pixels(size_t{width} * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto at = [&](int s) {
            return static_cast<uint8_t>(image.samples[static_cast<size_t>(s)][i]);
        };
        pixels[i] = samples >= 3 ? Rgba32{at(0), at(1), at(2), samples == 4 ? at(3) : uint8_t{255}}
                                 : Rgba32{at(0), at(0), at(0), 255};
    }
    return {image, pixels};
}

// The band loop itself, in bands of 64 canvas pixels (a few rows: 5-row
// strips in bands of 5, rows of 16-pixel tiles in bands of 16), so that
// bands and the turn's groups of 8 upright rows fall across an image of odd
// sides everywhere; placed on a larger canvas; with one thread of the
// command's own and with sixteen.
TEST_F(CliTest, BandLoopTurnsEveryOrientationUpright) {
    constexpr int64_t kBandPixels = 64;
    constexpr uint32_t kW = 37, kH = 21;
    const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY);
    const struct {
        const char *name;
        int samples;
        TiffStorage storage;
    } kLayouts[] = {{"RgbaStrips", 4, {.name = "Strips", .rowsPerStrip = 5}},
                    {"GreyTiles", 1, {.name = "Tiles", .tileSide = 16}}};
    for (const auto &layout : kLayouts)
        for (const Upright &turn : kOrientations)
            for (const int threads : {1, 16}) {
                SCOPED_TRACE(std::string(layout.name) + " orientation " +
                             std::to_string(turn.orientation) + ", " + std::to_string(threads) +
                             " threads");
                const auto [image, pixels] =
                    RandomPage(kW, kH, layout.samples, static_cast<uint16_t>(turn.orientation), 40);
                WriteTiff(Path("in.tif"), {image}, layout.storage);
                cli::TiffReader reader(
                    std::make_shared<cli::TiffFile>(cli::InputFile(Path("in.tif"), "input file")),
                    1, cli::UnspecifiedExtra::Alpha, kBandPixels);
                ASSERT_EQ(reader.record().orientation, turn.orientation);
                const uint32_t uw = turn.swapsSides ? kH : kW, uh = turn.swapsSides ? kW : kH;
                cli::TaskPool pool(threads);
                FILE *const png = std::fopen(Path("out.png").c_str(), "wb");
                ASSERT_NE(png, nullptr);
                cli::DecodeImage(reader, {cli::Writers().front(), png, "out.png"},
                                 {.canvas = {static_cast<int32_t>(uw + 5),
                                             static_cast<int32_t>(uh + 3), 2, 1, 255, true},
                                  .library = &library,
                                  .run = {.threads = 1},
                                  .pool = &pool,
                                  .bandPixels = kBandPixels});
                ASSERT_EQ(std::fclose(png), 0);
                EXPECT_TRUE(ReadPng(Path("out.png")).pixels == Turned(turn, pixels, kW, kH, uw + 5,
                                                                      uh + 3, 2, 1,
                                                                      Rgba32{0, 0, 0, 255}));
            }
}

// The command turns the image only when asked to; --canvas and --at place
// the upright image.
TEST_F(CliTest, AutoOrientTurnsTheImageAsItsTagSays) {
    constexpr uint32_t kW = 37, kH = 21;
    for (const Upright &turn : kOrientations) {
        SCOPED_TRACE("orientation " + std::to_string(turn.orientation) + ": row 0 " + turn.row0 +
                     ", column 0 " + turn.column0);
        const auto [image, pixels] =
            RandomPage(kW, kH, 3, static_cast<uint16_t>(turn.orientation), 41);
        WriteTiff(Path("in.tif"), {image}, {.name = "Strips", .rowsPerStrip = 4});
        const uint32_t uw = turn.swapsSides ? kH : kW, uh = turn.swapsSides ? kW : kH;
        EXPECT_TRUE(Decode({"decode", "in.tif"}).pixels == pixels);
        const Png upright = Decode({"decode", "--auto-orient", "in.tif"});
        EXPECT_EQ(upright.width, uw);
        EXPECT_TRUE(upright.pixels == Turned(turn, pixels, kW, kH, uw, uh, 0, 0, {}));
        EXPECT_TRUE(
            Decode({"decode", "in.tif", "--auto-orient", "--canvas", "45x45", "--at", "7,3"})
                .pixels == Turned(turn, pixels, kW, kH, 45, 45, 7, 3, Rgba32{0, 0, 0, 255}));
    }
}

// TMPDIR for the commands that a test starts, restored when it goes.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string &path) {
        const char *const tmp = std::getenv("TMPDIR");
        if (tmp) before_ = tmp;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryDirectory() {
        if (before_)
            ::setenv("TMPDIR", before_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> before_;
};

// Whether process `pid` holds a file of `directory` open that no name
// reaches any more.
bool HoldsNamelessFileIn(pid_t pid, const std::string &directory) {
    std::error_code error;
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with(directory + "/") && target.ends_with(" (deleted)")) return true;
    }
    return false;
}

// Whether child `pid` has ended (and waits to be reaped).
bool Ended(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// The file that a quarter turn goes through has no name while it is used,
// so nothing is left of it however the command ends, also by SIGKILL: the
// command is held in the middle of its output by a FIFO that nobody reads.
TEST_F(CliTest, TurnLeavesNoTemporaryFileAfterSigkill) {
    const auto [image, pixels] = RandomPage(300, 200, 3, 6, 42);
    WriteTiff(Path("in.tif"), {image}, {.name = "Strips", .rowsPerStrip = 16});
    const std::string scratch = Path("scratch");
    std::filesystem::create_directory(scratch);
    ASSERT_EQ(::mkfifo(Path("out.png").c_str(), 0600), 0);
    // Opened for reading, never read: the command blocks once the pipe is full.
    const int reader = ::open(Path("out.png").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    pid_t pid = -1;
    {
        const TemporaryDirectory tmp(scratch);
        pid = Start({"decode", "--auto-orient", "in.tif", "-o", "out.png"});
    }
    bool held = false;
    while (!(held = HoldsNamelessFileIn(pid, scratch)) && !Ended(pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid).exitCode, 128 + SIGKILL);
    ::close(reader);
    EXPECT_TRUE(held) << "the command never held its temporary file";
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
}

// A turn whose temporary file cannot be made fails, naming the directory,
// and leaves no output.
TEST_F(CliTest, TurnFailsClearlyWhereItsTemporaryFileCannotBeMade) {
    const auto [image, pixels] = RandomPage(5, 3, 1, 8, 43);
    WriteTiff(Path("in.tif"), {image}, {"Strips"});
    const std::string missing = Path("no-such-directory");
    Outcome outcome;
    {
        const TemporaryDirectory tmp(missing);
        outcome = Run({"decode", "--auto-orient", "in.tif", "-o", "out.png"});
    }
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(
        outcome.err.find("rowdecode: cannot turn the image upright through a temporary file in '" +
                         missing + "': No such file or directory"),
        std::string::npos)
        << outcome.err;
    EXPECT_EQ(Listing(), std::set<std::string>{"in.tif"});
}

}  // namespace
}  // namespace rowdecode::testing

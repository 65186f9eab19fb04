// The command's inputs, each opened once and read as a stream: raw planes,
// palettes and TIFF images from pipes (as "-" and as /dev/stdin) and FIFOs
// give the PNG that the same files give, byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli_fixture.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes all of `bytes` into `fd` and closes it; a reader that has gone is
// an end like any other (the test ignores SIGPIPE).
void Feed(int fd, const Bytes &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    ::close(fd);
}

// How the input reaches the command.
enum class Route { File, StdinDash, DevStdin, Fifo };

struct InputTest : CliTest {
    void SetUp() override {
        CliTest::SetUp();
        ::signal(SIGPIPE, SIG_IGN);
    }

    // Runs the command with "@in" in `arguments` standing for an input that
    // holds `bytes`, brought by `route`.
    Outcome RunWith(Route route, std::vector<std::string> arguments, const Bytes &bytes) const {
        const std::string fifo = Path("fifo");
        const char *name = route == Route::File        ? "in"
                           : route == Route::StdinDash ? "-"
                           : route == Route::DevStdin  ? "/dev/stdin"
                                                       : "fifo";
        for (std::string &argument : arguments)
            if (argument == "@in") argument = name;
        if (route == Route::File) {
            Write("in", bytes);
            const Outcome outcome = Run(arguments);
            std::filesystem::remove(Path("in"));
            return outcome;
        }
        if (route == Route::Fifo) {
            EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            std::atomic<bool> ended{false};
            std::thread writer([&] {
                Feed(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC), bytes);
                // A command that opened the FIFO again once its writer had
                // gone would wait for another forever: writers that come and
                // go end that wait with an empty read.
                while (!ended) {
                    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
            const Outcome outcome = Wait(Start(arguments));
            ended = true;
            // A writer still waiting for a command that never opened the FIFO.
            ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            writer.join();
            std::filesystem::remove(fifo);
            return outcome;
        }
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const pid_t pid = Start(arguments, {.in = ends[0]});
        ::close(ends[0]);
        std::thread writer([&] { Feed(ends[1], bytes); });
        const Outcome outcome = Wait(pid);
        writer.join();
        return outcome;
    }

    // The PNG that the command writes from the input brought each way, the
    // same each time; a run that fails gives its stderr instead.
    void ExpectTheSamePngEveryWay(const std::vector<std::string> &arguments,
                                  const Bytes &bytes) const {
        std::vector<std::string> withOutput = arguments;
        withOutput.insert(withOutput.end(), {"-o", "out.png"});
        std::string fromFile;
        for (Route route : {Route::File, Route::StdinDash, Route::DevStdin, Route::Fifo}) {
            const Outcome outcome = RunWith(route, withOutput, bytes);
            EXPECT_EQ(outcome.exitCode, 0) << static_cast<int>(route) << ": " << outcome.err;
            const std::string png = Slurp(Path("out.png"));
            if (route == Route::File) fromFile = png;
            EXPECT_FALSE(png.empty());
            EXPECT_TRUE(png == fromFile) << "route " << static_cast<int>(route);
            std::filesystem::remove(Path("out.png"));
        }
    }
};

// A plane larger than a pipe holds, and one that a 4096-byte look at its
// head would have eaten whole.
TEST_F(InputTest, RawPlaneFromAPipeOrFifoIsTheFile) {
    ExpectTheSamePngEveryWay({"decode", "--mode", "grey", "--size", "400x300", "@in"},
                             RandomBytes(400 * 300, 21));
    ExpectTheSamePngEveryWay({"decode", "--mode", "grey", "--size", "64x64", "@in"},
                             RandomBytes(64 * 64, 22));
}

TEST_F(InputTest, PaletteFromAPipeIsTheFile) {
    const std::string indices = Write("i", RandomBytes(300, 23));
    ExpectTheSamePngEveryWay(
        {"decode", "--mode", "indexed", "--size", "20x15", "--palette", "@in", indices},
        RandomBytes(768, 24));
}

#ifdef ROWDECODE_HAVE_TIFF
// A TIFF image needs seeking: from a stream it is copied aside first.
TEST_F(InputTest, TiffFromAPipeOrFifoIsTheFile) {
    TiffImage image{.width = 300, .height = 200, .photometric = PHOTOMETRIC_RGB};
    for (uint32_t s = 0; s < 3; ++s) {
        const Bytes bytes = RandomBytes(size_t{image.width} * image.height, 25 + s);
        image.samples.emplace_back(bytes.begin(), bytes.end());
    }
    WriteTiff(Path("image.tif"), {image},
              {.name = "Strips", .rowsPerStrip = 16, .compression = COMPRESSION_LZW});
    const std::string file = Slurp(Path("image.tif"));
    std::filesystem::remove(Path("image.tif"));
    ExpectTheSamePngEveryWay({"decode", "@in"}, Bytes(file.begin(), file.end()));
}

TEST_F(InputTest, TiffFromAPipeFailsClearlyWhereItCannotBeCopied) {
    TiffImage image{.width = 4, .height = 2, .photometric = PHOTOMETRIC_MINISBLACK};
    image.samples.push_back(std::vector<uint64_t>(8, 1));
    WriteTiff(Path("image.tif"), {image}, {"Strips"});
    const std::string file = Slurp(Path("image.tif"));
    std::filesystem::remove(Path("image.tif"));
    const std::string missing = Path("no-such-directory");
    const char *const tmp = std::getenv("TMPDIR");
    const std::string before = tmp ? tmp : "";
    ::setenv("TMPDIR", missing.c_str(), 1);
    const Outcome outcome = RunWith(Route::StdinDash, {"decode", "-", "-o", "out.png"},
                                    Bytes(file.begin(), file.end()));
    if (tmp)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find(
                  "cannot copy input file '-', which is not a regular file and cannot seek, into a "
                  "temporary file in '" +
                  missing + "': No such file or directory"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(Listing(), std::set<std::string>{});
}
#endif

TEST_F(InputTest, StdinIsReadForOneInputOnly) {
    const Outcome outcome = Run(
        {"decode", "--mode", "indexed", "--size", "2x2", "--palette", "-", "-", "-o", "out.png"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.err.find("'-' (stdin) is given for 2 inputs; it can be read for one only"),
              std::string::npos)
        << outcome.err;
}

}  // namespace
}  // namespace rowdecode::testing

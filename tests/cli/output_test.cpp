// The decode command's output side: devices, FIFOs, pipes, sockets and
// stdout are written as they are; a symlink has its file replaced; an output
// that is one of the inputs is refused; every signal that ends the command
// leaves the old output or the complete new one, and nothing beside it; a
// failed write to stdout fails the run and one to stderr decides nothing;
// temporary names fit beside any output name.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "cli_fixture.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_writer.h"
#endif

namespace rowdecode::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kTemporaryPrefix[] = ".rowdecode-unfinished-";

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Up to `limit` bytes from `fd`, or all until its end; then closes it. A
// FIFO that no writer has opened yet has no end: it is read until `done`.
std::string Drain(int fd, size_t limit, const std::atomic<bool> &done) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string got;
    char buffer[65536];
    while (got.size() < limit) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) == 0) {
            if (done) break;
            continue;
        }
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - got.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

// Two ends of a pipe or a socket pair: [0] the test reads, [1] the command
// writes. Neither is inherited but by the dup onto the command's stdout, so
// that the test's closing its end leaves no other reader.
std::array<int, 2> Channel(bool socket) {
    std::array<int, 2> ends{-1, -1};
    const int made = socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data())
                            : ::pipe2(ends.data(), O_CLOEXEC);
    EXPECT_EQ(made, 0) << std::strerror(errno);
    return ends;
}

// The write end of a pipe whose read end is closed.
int ReaderlessPipe() {
    const std::array<int, 2> ends = Channel(false);
    ::close(ends[0]);
    return ends[1];
}

// Arguments of a run that lasts seconds: a 1x1 image on a canvas of 1.8
// billion half-transparent pixels, all compressed.
std::vector<std::string> LongRun() {
    return {"decode",      "--mode",  "grey", "--size", "1x1", "--canvas",
            "90000x20000", "--alpha", "128",  "v",      "-o",  "out.png"};
}

// The tests of signals are skipped under ThreadSanitizer. It holds a signal
// back until the thread that took it next calls into the C library: a
// SIGXFSZ, which every thread may take, may go to a job system thread
// asleep in a futex that never does so, and the command then runs to its
// end. And it reports the threads that a signal's exit leaves running as
// leaked, on stderr.
constexpr char kHeldBack[] = "signals to a sleeping thread are held back under ThreadSanitizer";
bool UnderThreadSanitizer() {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The input of most tests: "v", a 1024x1024 grey plane of random bytes,
// whose PNG (1 MiB) is more than a pipe or socket holds.
class OutputTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        Write("v", RandomBytes(1024 * 1024, 17));
    }
    // Outputs whose names say no format (devices, pipes) take --format.
    static std::vector<std::string> Grey(const std::string &output) {
        return {"decode", "--mode", "grey", "--size", "1024x1024", "--format", "png", "v",
                "-o", output};
    }
    // The PNG of "v", as the command writes it to a new file.
    std::string Reference() const {
        EXPECT_EQ(Run(Grey("reference.png")).exitCode, 0);
        std::string png = Slurp(Path("reference.png"));
        fs::remove(Path("reference.png"));
        return png;
    }
    // A stand-in for /dev/NAME (major 1, `minor`) made in dir() where the
    // test may make devices, so that the machine's own are never at stake
    // as root; else the machine's own, which the command cannot replace
    // then. Empty for root where no device can be made or opened.
    std::string Device(const char *name, unsigned minor) const {
        const std::string path = Path(name);
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0 && ::close(fd) == 0) return path;
            fs::remove(path);
        }
        return ::geteuid() == 0 ? "" : std::string("/dev/") + name;
    }
    // Waits until the command has made its temporary file.
    bool TemporaryAppears() const {
        for (int wait = 0; wait < 10000; ++wait) {
            for (const std::string &name : Listing())
                if (name.starts_with(kTemporaryPrefix)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// A character device is written, never replaced: /dev/null takes the PNG,
// /dev/full fails with the system's message, named or as stdout.
TEST_F(OutputTest, DevicesAreWrittenNotReplaced) {
    const struct {
        const char *name;
        unsigned minor;
        int exitCode;
        const char *reason;
    } kDevices[] = {{"null", 3, 0, ""}, {"full", 7, 1, "No space left on device"}};
    for (const auto &device : kDevices) {
        const std::string path = Device(device.name, device.minor);
        if (path.empty())
            GTEST_SKIP() << "no stand-in for /dev/" << device.name << " can be made here";
        const std::set<std::string> before = Listing();
        for (const bool asStdout : {false, true}) {
            SCOPED_TRACE(std::string(device.name) + (asStdout ? " as stdout" : ""));
            Child child;
            if (asStdout) child.out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            const std::string output = asStdout ? "-" : path;
            const Outcome outcome = Run(Grey(output), child);
            if (asStdout) ::close(child.out);
            EXPECT_EQ(outcome.exitCode, device.exitCode) << outcome.err;
            EXPECT_EQ(outcome.err, *device.reason ? "rowdecode: cannot write '" + output +
                                                        "': " + device.reason + "\n"
                                                  : "");
            struct stat status {};
            ASSERT_EQ(::lstat(path.c_str(), &status), 0);
            EXPECT_TRUE(S_ISCHR(status.st_mode));
            EXPECT_EQ(status.st_rdev, makedev(1, device.minor));
            EXPECT_EQ(Listing(), before);
        }
    }
}

// A FIFO, or stdout as a pipe or a socket, named "-" or reached through a
// symlink to /proc/self/fd/1 (as /dev/stdout is; /proc cannot be written
// over): a reader that stays gets the PNG that a file gets, byte for byte;
// one that goes after the first byte makes the run fail with EPIPE.
enum class Sink { Fifo, Pipe, PipeThroughLink, Socket, SocketThroughLink };
struct SinkCase {
    const char *name;
    Sink sink;
};
void PrintTo(const SinkCase &c, std::ostream *os) { *os << c.name; }

class SinkTest : public OutputTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(SinkTest, GetsThePngWrittenStraight) {
    const Sink sink = GetParam().sink;
    const bool fifo = sink == Sink::Fifo,
               socket = sink == Sink::Socket || sink == Sink::SocketThroughLink;
    const bool link = sink == Sink::PipeThroughLink || sink == Sink::SocketThroughLink;
    const std::string reference = Reference();
    std::string output = "-";
    fs::file_type type = fs::file_type::unknown;
    if (fifo) {
        output = Path("fifo");
        ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
        type = fs::file_type::fifo;
    } else if (link) {
        output = Path("stdout");
        fs::create_symlink("/proc/self/fd/1", output);
        type = fs::file_type::symlink;
    }
    const std::set<std::string> before = Listing();
    for (const bool readerStays : {true, false}) {
        SCOPED_TRACE(readerStays ? "the reader stays" : "the reader goes");
        std::array<int, 2> ends{-1, -1};
        Child child;
        if (!fifo) child.out = (ends = Channel(socket))[1];
        // The FIFO opened without waiting for a writer, so that the command
        // finds its reader there.
        const int readEnd =
            fifo ? ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : ends[0];
        const pid_t pid = Start(Grey(output), child);
        if (!fifo) ::close(ends[1]);
        std::string got;
        std::atomic<bool> done{false};
        std::thread reader([&] { got = Drain(readEnd, readerStays ? SIZE_MAX : 1, done); });
        const Outcome outcome = Wait(pid);
        done = true;
        reader.join();
        if (readerStays) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            EXPECT_TRUE(got == reference) << got.size() << " bytes, not " << reference.size();
        } else {
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.err, "rowdecode: cannot write '" + output + "': Broken pipe\n");
        }
        EXPECT_EQ(Listing(), before);
        if (type != fs::file_type::unknown) {
            EXPECT_EQ(fs::symlink_status(output).type(), type);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, SinkTest,
                         ::testing::Values(SinkCase{"Fifo", Sink::Fifo},
                                           SinkCase{"Pipe", Sink::Pipe},
                                           SinkCase{"PipeThroughLink", Sink::PipeThroughLink},
                                           SinkCase{"Socket", Sink::Socket},
                                           SinkCase{"SocketThroughLink", Sink::SocketThroughLink}),
                         [](const auto &info) { return std::string(info.param.name); });

// A symlink to a regular file, here in another directory, has that file
// replaced, with its permission bits, and stays the link it was.
TEST_F(OutputTest, SymlinkHasItsFileReplacedWithItsPermissions) {
    const std::string reference = Reference();
    fs::create_directory(dir() / "sub");
    Write("sub/real.png", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(Path("sub/real.png").c_str(), 0604), 0);
    fs::create_symlink("sub/real.png", dir() / "link.png");
    const Outcome outcome = Run(Grey("link.png"));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(fs::read_symlink(dir() / "link.png"), "sub/real.png");
    EXPECT_TRUE(Slurp(Path("sub/real.png")) == reference);
    struct stat status {};
    ASSERT_EQ(::stat(Path("sub/real.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(Listing(), (std::set<std::string>{"link.png", "sub", "v"}));
    EXPECT_EQ(fs::directory_iterator(dir() / "sub")->path().filename(), "real.png");
}

// An output that is one of the inputs, by any name, is refused before
// anything is written: exit 2, both named, every file as it was.
struct SameFileCase {
    const char *name;
    std::vector<std::string> arguments;
    const char *output;
    const char *input;
    bool stdoutIsThePlane = false;  // the output is "-", stdout appending to "v"
};
void PrintTo(const SameFileCase &c, std::ostream *os) { *os << c.name; }

class SameFileTest : public CliTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, IsRefusedBeforeAnythingIsWritten) {
    const SameFileCase &c = GetParam();
    Write("v", RandomBytes(8, 1));
    Write("w", RandomBytes(8, 2));
    Write("pal", RandomBytes(768, 3));
    Write("tif", {'I', 'I', 42, 0, 8, 0, 0, 0});
    fs::create_hard_link(dir() / "v", dir() / "hard");
    fs::create_symlink("v", dir() / "soft");
    std::map<std::string, std::string> files;
    for (const std::string &name : Listing()) files[name] = Slurp(Path(name));
    Child child;
    if (c.stdoutIsThePlane) child.out = ::open(Path("v").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const Outcome outcome = Run(c.arguments, child);
    if (c.stdoutIsThePlane) ::close(child.out);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.err.find(std::string("rowdecode: the output '") + c.output +
                               "' is the same file as the input '" + c.input + "'\n"),
              std::string::npos)
        << outcome.err;
    std::map<std::string, std::string> after;
    for (const std::string &name : Listing()) after[name] = Slurp(Path(name));
    EXPECT_EQ(after, files);
}

std::vector<std::string> GreyOf(std::vector<std::string> more) {
    std::vector<std::string> arguments = {"decode", "--mode", "grey", "--size", "4x2"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

const SameFileCase kSameFiles[] = {
    {"ThePlane", GreyOf({"v", "-o", "v"}), "v", "v"},
    {"AHardLinkToThePlane", GreyOf({"v", "-o", "hard"}), "hard", "v"},
    {"ASymlinkToThePlane", GreyOf({"v", "-o", "soft"}), "soft", "v"},
    {"ThePlaneThroughASymlink", GreyOf({"soft", "-o", "v"}), "v", "soft"},
    {"OneOfThreePlanes",
     {"decode", "--mode", "rgb", "--size", "4x2", "w", "v", "w", "-o", "hard"},
     "hard",
     "v"},
    {"ThePalette",
     {"decode", "--mode", "indexed", "--size", "4x2", "--palette", "pal", "v", "-o", "pal"},
     "pal",
     "pal"},
    {"TheAlphaPlane", GreyOf({"--alpha-plane", "w", "v", "-o", "w"}), "w", "w"},
    {"TheTiff", {"decode", "tif", "-o", "tif"}, "tif", "tif"},
    {"StdoutAppendingToThePlane", GreyOf({"v", "-o", "-"}), "-", "v", true},
};

INSTANTIATE_TEST_SUITE_P(Cli, SameFileTest, ::testing::ValuesIn(kSameFiles),
                         [](const auto &info) { return std::string(info.param.name); });

// Output names up to NAME_MAX (255) bytes: the temporary name beside them
// is not made from them.
TEST_F(OutputTest, LongestOutputNamesWork) {
    for (const size_t length : {250, 255}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const Outcome outcome = Run(Grey(name));
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(Listing(), (std::set<std::string>{name, "v"}));
        fs::remove(dir() / name);
    }
}

// Every signal that ends a process and can be caught, sent or raised by a
// limit while the PNG is written: the temporary file goes, the old output
// stays, the exit status is 128 + the signal, and the limits are named.
struct SignalCase {
    const char *name;
    int signal;
    int limit = -1;  // a resource whose soft limit raises the signal; -1: sent with kill()
    const char *message = "";
};
void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class SignalTest : public OutputTest, public ::testing::WithParamInterface<SignalCase> {};

constexpr char kCpuMessage[] = "rowdecode: the CPU time limit was reached\n";
constexpr char kFileSizeMessage[] = "rowdecode: the file size limit was reached\n";

TEST_P(SignalTest, RemovesTheTemporaryFileAndKeepsTheOldOutput) {
    if (UnderThreadSanitizer()) GTEST_SKIP() << kHeldBack;
    const SignalCase &c = GetParam();
    Write("v", {7});
    Write("out.png", {'o', 'l', 'd'});
    const pid_t pid = Start(LongRun());
    EXPECT_TRUE(TemporaryAppears());
    if (c.limit < 0) {
        ::kill(pid, c.signal);
    } else {
        rlimit limit{};
        ASSERT_EQ(::prlimit(pid, static_cast<__rlimit_resource>(c.limit), nullptr, &limit), 0);
        limit.rlim_cur = c.limit == RLIMIT_CPU ? 1 : 65536;  // a second, 64 KiB
        ASSERT_EQ(::prlimit(pid, static_cast<__rlimit_resource>(c.limit), &limit, nullptr), 0);
    }
    const Outcome outcome = Wait(pid);
    EXPECT_EQ(outcome.exitCode, 128 + c.signal) << outcome.err;
    EXPECT_EQ(outcome.err, c.message);
    EXPECT_EQ(Listing(), (std::set<std::string>{"out.png", "v"}));
    EXPECT_EQ(Slurp(Path("out.png")), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, SignalTest,
    ::testing::Values(SignalCase{"Hup", SIGHUP}, SignalCase{"Int", SIGINT},
                      SignalCase{"Quit", SIGQUIT}, SignalCase{"Term", SIGTERM},
                      SignalCase{"Usr1", SIGUSR1}, SignalCase{"Usr2", SIGUSR2},
                      SignalCase{"Alrm", SIGALRM}, SignalCase{"Vtalrm", SIGVTALRM},
                      SignalCase{"Prof", SIGPROF}, SignalCase{"Xcpu", SIGXCPU, -1, kCpuMessage},
                      SignalCase{"Xfsz", SIGXFSZ, -1, kFileSizeMessage},
                      SignalCase{"CpuTimeLimit", SIGXCPU, RLIMIT_CPU, kCpuMessage},
                      SignalCase{"FileSizeLimit", SIGXFSZ, RLIMIT_FSIZE, kFileSizeMessage}),
    [](const auto &info) { return std::string(info.param.name); });

// A signal that the command was started with ignored (nohup, a background
// job) stays ignored: SIGHUP does nothing, the SIGTERM after it ends the run.
TEST_F(OutputTest, ASignalIgnoredAtTheStartStaysIgnored) {
    if (UnderThreadSanitizer()) GTEST_SKIP() << kHeldBack;
    Write("v", {7});
    const auto previous = ::signal(SIGHUP, SIG_IGN);
    const pid_t pid = Start(LongRun(), {.inheritSignals = true});
    ::signal(SIGHUP, previous);
    EXPECT_TRUE(TemporaryAppears());
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid).exitCode, 128 + SIGTERM);
    EXPECT_EQ(Listing(), (std::set<std::string>{"v"}));
}

// SIGINT and SIGTERM at random times, most near the end of a short run,
// where the output is renamed into place: exit status 0 comes with the
// complete new output, 128 + the signal with the old one, byte for byte,
// and nothing is ever left beside it.
TEST_F(OutputTest, TheRenameIsTheCommitPoint) {
    if (UnderThreadSanitizer()) GTEST_SKIP() << kHeldBack;
    const std::vector<std::string> arguments = {"decode",  "--mode", "grey", "--size", "1024x1024",
                                                "--alpha", "128",    "v",    "-o",     "out.png"};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(arguments).exitCode, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string complete = Slurp(Path("out.png"));
    std::mt19937 random(17);
    std::uniform_real_distribution<double> when(0.5 * seconds, 1.2 * seconds);
    for (int run = 0; run < 24; ++run) {
        Write("out.png", {'o', 'l', 'd'});
        const int signal = run % 2 ? SIGINT : SIGTERM;
        const pid_t pid = Start(arguments);
        std::this_thread::sleep_for(std::chrono::duration<double>(when(random)));
        ::kill(pid, signal);
        const Outcome outcome = Wait(pid);
        if (outcome.exitCode == 0) {
            EXPECT_TRUE(Slurp(Path("out.png")) == complete) << "run " << run;
        } else {
            EXPECT_EQ(outcome.exitCode, 128 + signal) << outcome.err;
            EXPECT_TRUE(Slurp(Path("out.png")) == "old")
                << "run " << run << ": the output was replaced";
        }
        EXPECT_EQ(Listing(), (std::set<std::string>{"out.png", "v"}));
    }
}

// What --help, --version and the demo print on stdout is their result: a
// full device, a pipe without a reader and a closed descriptor fail the run
// with "write error" and the system's message.
TEST_F(OutputTest, AFailedWriteToStdoutFailsTheRun) {
    const std::string full = Device("full", 7);
    if (full.empty()) GTEST_SKIP() << "no stand-in for /dev/full can be made here";
    const std::vector<std::string> commands[] = {
        {"--help"}, {"--version"}, {"demo", "-o", "pictures"}};
    for (const auto &arguments : commands) {
        const struct {
            const char *name;
            int out;
            const char *reason;
        } kStdouts[] = {
            {"full", ::open(full.c_str(), O_WRONLY | O_CLOEXEC), "No space left on device"},
            {"pipe", ReaderlessPipe(), "Broken pipe"},
            {"closed", Child::kClosed, "Bad file descriptor"}};
        for (const auto &out : kStdouts) {
            SCOPED_TRACE(arguments[0] + " to " + out.name);
            const Outcome outcome = Run(arguments, {.out = out.out});
            if (out.out >= 0) ::close(out.out);
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.err, std::string("rowdecode: write error: ") + out.reason + "\n");
        }
    }
}

// A failed write to stderr, a pipe without a reader or a closed descriptor,
// decides nothing: a warning printed there before the decode leaves the run
// and its PNG as they are, and a failure stays exit status 1.
TEST_F(OutputTest, AFailedWriteToStderrChangesNoExitStatus) {
#ifdef ROWDECODE_HAVE_TIFF
    // A palette image whose colour map holds 8-bit values, which the
    // command decodes with a warning.
    TiffImage image{.width = 4, .height = 2, .photometric = PHOTOMETRIC_PALETTE};
    for (int i = 0; i < 3 * 256; ++i) image.colourMap.push_back(static_cast<uint16_t>(i % 256));
    image.samples.push_back({0, 1, 2, 3, 252, 253, 254, 255});
    WriteTiff(Path("in.tif"), {image}, TiffStorage{"strips"});
    const Outcome warned = Run({"decode", "in.tif", "-o", "warned.png"});
    ASSERT_EQ(warned.exitCode, 0);
    EXPECT_NE(warned.err.find("rowdecode: warning: "), std::string::npos);
#endif
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "pipe");
        const int end = closed ? Child::kClosed : ReaderlessPipe();
#ifdef ROWDECODE_HAVE_TIFF
        EXPECT_EQ(Run({"decode", "in.tif", "-o", "out.png"}, {.err = end}).exitCode, 0);
        EXPECT_EQ(ReadPng(Path("out.png")).pixels, ReadPng(Path("warned.png")).pixels);
#endif
        EXPECT_EQ(Run(GreyOf({"missing", "-o", "out.png"}), {.err = end}).exitCode, 1);
        if (end >= 0) ::close(end);
    }
}

}  // namespace
}  // namespace rowdecode::testing

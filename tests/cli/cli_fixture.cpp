/*
 * Starts a command with posix_spawnp, waits for it, and turns its exit status, captured streams
 * and PNG output into values a test can compare. Run() chains Start() and Wait(), and Decode()
 * builds on Run() and ReadPng(). Start() and Wait() meet through two capture files whose names
 * derive from dir_, so a child that writes to them must be waited for before the next such child
 * starts, or their output mixes. SetUp() has to set dir_ before any of this works.
 */
#include "cli_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

extern char **environ;

bool operator==(const Rgba32 &a, const Rgba32 &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

void PrintTo(const Rgba32 &p, std::ostream *os) {
    *os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

namespace rowdecode::testing {

std::string Slurp(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    // The standard fixes the mt19937 sequence, so a seed gives the same bytes on every platform;
    // the cast keeps the low 8 bits of each draw.
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> FloatBytes(const std::vector<float> &samples) {
    std::vector<uint8_t> bytes;
    for (float sample : samples) {
        const uint32_t bits = std::bit_cast<uint32_t>(sample);
        // Shifting makes the order independent of the host: 1.0f is 0x3F800000 and gives 00 00 80
        // 3F.
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(bits >> (8 * b)));
    }
    return bytes;
}

void CliTest::SetUp() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rowdecode-cli-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real directory name only after this
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

// The capture files lie beside dir_, not in it; Wait() removes those.
void CliTest::TearDown() { std::filesystem::remove_all(dir_); }

Outcome CliTest::Run(const std::vector<std::string> &arguments, const Child &child) const {
    return Wait(Start(arguments, child));
}

pid_t CliTest::Start(const std::vector<std::string> &arguments, const Child &child) const {
    // The child's output goes to files outside dir(), so that Listing()
    // shows only what the command wrote.
    const std::string outPath = dir_.string() + ".out", errPath = dir_.string() + ".err";
    // A command built for another processor runs under the build's emulator.
    std::vector<std::string> argv;
    std::istringstream emulator(ROWDECODE_CLI_EMULATOR);
    for (std::string word; emulator >> word;) argv.push_back(word);
    argv.push_back(ROWDECODE_CLI);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    // The pointers refer into argv's strings, so argv must not grow or change from here until the
    // spawn.
    for (std::string &argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto stream = [&](int fd, int given, const char *own, int flags) {
        if (given == Child::kClosed)
            posix_spawn_file_actions_addclose(&actions, fd);
        else if (given >= 0)
            posix_spawn_file_actions_adddup2(&actions, given, fd);
        else
            posix_spawn_file_actions_addopen(&actions, fd, own, flags, 0644);
    };
    stream(0, child.in, "/dev/null", O_RDONLY);
    stream(1, child.out, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    stream(2, child.err, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    // File actions run in the order they were added, so the capture files are opened before the
    // child changes directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    // Whatever the test was started with (nohup, a background job), the
    // command starts with the default actions and no signal blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The attribute copies the set while it is still empty; the signals added below count only for
    // the default actions.
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                             SIGPROF, SIGXCPU, SIGXFSZ, SIGPIPE})
        sigaddset(&signals, signal);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Without SETSIGDEF the default set has no effect, and signals ignored by the test stay
    // ignored across exec.
    posix_spawnattr_setflags(
        &attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK |
                                        (child.inheritSignals ? 0 : POSIX_SPAWN_SETSIGDEF)));
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ROWDECODE_CLI;
        return -1;
    }
    return pid;
}

Outcome CliTest::Wait(pid_t pid) const {
    Outcome outcome;
    // A failed Start() ends here with exitCode still -1, which no finished child can give.
    if (pid < 0) return outcome;
    int status = 0;
    struct rusage usage {};
    // A signal can interrupt the wait, hence the retry; pid must be a child not yet waited for.
    while (::wait4(pid, &status, 0, &usage) < 0) {}
    outcome.peakKilobytes = usage.ru_maxrss;
    // A child killed by SIGKILL (9) gives 137.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string outPath = dir_.string() + ".out", errPath = dir_.string() + ".err";
    // A stream that was redirected or closed has no capture file: Slurp() then gives an empty
    // string and remove() does nothing.
    outcome.out = Slurp(outPath);
    outcome.err = Slurp(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return outcome;
}

Png CliTest::Decode(std::vector<std::string> arguments) const {
    arguments.insert(arguments.end(), {"-o", "out.png"});
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // Even a successful run fails the test if it prints a warning.
    EXPECT_EQ(outcome.err, "");
    return outcome.exitCode == 0 ? ReadPng(Path("out.png")) : Png{};
}

std::string CliTest::Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    const std::string path = Path(name);
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a command gets the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::set<std::string> CliTest::Listing() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir_))
        names.insert(entry.path().filename().string());
    return names;
}

Png CliTest::ReadPng(const std::string &path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    // The stored format must be saved first, because the next assignment asks libpng to convert to
    // RGBA.
    png.format = image.format;
    image.format = PNG_FORMAT_RGBA;
    png.width = image.width;
    png.height = image.height;
    // Widening first keeps the product from wrapping at 32 bits, as 65536 x 65536 would to 0.
    png.pixels.resize(size_t{image.width} * image.height);
    // A row stride of 0 means rows without gaps, which matches the pixel vector.
    if (!png_image_finish_read(&image, nullptr, png.pixels.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    png_image_free(&image);
    return png;
}

}  // namespace rowdecode::testing

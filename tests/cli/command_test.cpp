// The command beside its decodes: --version, and the progress line on a
// terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "cli_fixture.h"

namespace rowdecode::testing {
namespace {

TEST_F(CliTest, VersionPrintsTheProjectVersion) {
    for (const char *option : {"--version", "-V"}) {
        const Outcome outcome = Run({option});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out, std::string("rowdecode ") + ROWDECODE_VERSION + "\n");
        EXPECT_EQ(outcome.err, "");
    }
}

// On a terminal the progress line is redrawn with \r and reaches 100%;
// --quiet prints nothing. (Off a terminal nothing is printed: every other
// test expects an empty stderr.)
TEST_F(CliTest, ProgressIsDrawnOnATerminalUnlessQuiet) {
    const std::string plane = Write("v", {7});
    for (const bool quiet : {false, true}) {
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(side, 0);
        std::vector<std::string> arguments = {
            "decode",  "--mode", "grey",      "--size", "1x1", "--canvas", "20000x6000",
            "--alpha", "128",    "--threads", "1",      plane, "-o",       "out.png"};
        if (quiet) arguments.push_back("--quiet");
        const pid_t pid = Start(arguments, {.err = side});
        ::close(side);
        std::string shown;
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;  // EIO: the command has closed its side
            shown.append(buffer, static_cast<size_t>(got));
        }
        ::close(terminal);
        EXPECT_EQ(Wait(pid).exitCode, 0);
        if (quiet) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_NE(shown.find("\rrowdecode: "), std::string::npos) << shown;
            EXPECT_NE(shown.find("100%  6000/6000 rows"), std::string::npos) << shown;
            EXPECT_NE(shown.find("MP/s"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace rowdecode::testing

// The command beside its decodes: --version, the progress line on a
// terminal, no image written onto one, and the manual page.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "cli_fixture.h"
#ifdef ROWDECODE_HAVE_TIFF
#include "tiff_writer.h"
#endif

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

// A pseudo-terminal, whose other side a child writes to.
class Terminal {
public:
    Terminal() {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal_, 0);
        EXPECT_EQ(::grantpt(terminal_), 0);
        EXPECT_EQ(::unlockpt(terminal_), 0);
        side_ = ::open(::ptsname(terminal_), O_RDWR | O_NOCTTY);
        EXPECT_GE(side_, 0);
    }
    ~Terminal() { ::close(terminal_); }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // The side for the child, given up by this process once it is started.
    int side() const { return side_; }
    // Everything shown, once the child has closed its side.
    std::string Shown() {
        ::close(side_);
        std::string shown;
        char buffer[4096];
        for (ssize_t got; (got = ::read(terminal_, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;  // EIO: the child has closed its side
            shown.append(buffer, static_cast<size_t>(got));
        }
        return shown;
    }

private:
    int terminal_ = -1;
    int side_ = -1;
};

// On a terminal the progress line is redrawn with \r and reaches 100%,
// or for a run of several images counts the files done and the rows;
// --quiet prints nothing. (Off a terminal nothing is printed: every other test expects an
// empty stderr.)
TEST_F(CliTest, ProgressIsDrawnOnATerminalUnlessQuiet) {
    const std::string plane = Write("v", {7});
    const std::vector<std::string> big = {"--canvas", "20000x6000", "--alpha",
                                          "128",      "--threads",  "1"};
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;  // at its end; nothing: nothing is shown
    };
    std::vector<Case> cases = {
        {{"--mode", "grey", "--size", "1x1", plane, "-o", "out.png"}, "100%  6000/6000 rows"},
        {{"--mode", "grey", "--size", "1x1", plane, "-o", "out.png", "--quiet"}, ""},
    };
#ifdef ROWDECODE_HAVE_TIFF
    const TiffImage dot{.width = 1, .height = 1, .samples = {{7}}};
    WriteTiff(Path("a.tif"), {dot}, {"Strip"});
    WriteTiff(Path("b.tif"), {dot}, {"Strip"});
    cases.push_back(
        {{"a.tif", "b.tif", "-o", "out/", "--canvas", "20000x3000"}, "2/2 files  6000 rows"});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        Terminal terminal;
        std::vector<std::string> arguments = {"decode"};
        arguments.insert(arguments.end(), big.begin(), big.end());
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const pid_t pid = Start(arguments, {.err = terminal.side()});
        const std::string shown = terminal.Shown();
        EXPECT_EQ(Wait(pid).exitCode, 0);
        if (c.shown.empty()) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_NE(shown.find("\rrowdecode: "), std::string::npos) << shown;
            EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
            EXPECT_NE(shown.find("MP/s"), std::string::npos) << shown;
        }
    }
}

// An image is not written onto a terminal, as stdout or by its name: the
// command says to redirect it, exit 2, and shows nothing there.
TEST_F(CliTest, ImageOntoATerminalIsRefused) {
    const std::string plane = Write("v", {7});
    for (const bool named : {false, true}) {
        Terminal terminal;
        const std::string output = named ? "/dev/stdout" : "-";
        const pid_t pid = Start(
            {"decode", "--mode", "grey", "--size", "1x1", "--format", "png", plane, "-o", output},
            {.out = terminal.side()});
        const std::string shown = terminal.Shown();
        const Outcome outcome = Wait(pid);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.err.rfind("rowdecode: the output '" + output +
                                        "' is a terminal, which an image is not written to: "
                                        "redirect it to a file or a pipe",
                                    0),
                  0u)
            << outcome.err;
        EXPECT_EQ(shown, "");
    }
}

// The manual page is the help's text: groff reads it without a warning,
// and every word of rowdecode --help stands in it, in the same order.
TEST_F(CliTest, ManualPageHoldsTheHelp) {
#ifndef ROWDECODE_GROFF
    GTEST_SKIP() << "groff was not found when the tests were built";
#else
    const std::string command = std::string(ROWDECODE_GROFF) +
                                " -man -Tascii -P-cbou -rHY=0 -ww '" ROWDECODE_MAN_PAGE "' > '" +
                                Path("page") + "' 2> '" + Path("warnings") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(Slurp(Path("warnings")), "");
    // Words in lower case without the punctuation that ends them.
    const auto words = [](const std::string &text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string word; in >> word;) {
            while (!word.empty() && std::string(".,;:").find(word.back()) != std::string::npos)
                word.pop_back();
            for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!word.empty() && word != "usage") all.push_back(word);
        }
        return all;
    };
    const std::vector<std::string> help = words(Run({"--help"}).out),
                                   page = words(Slurp(Path("page")));
    size_t at = 0;
    for (size_t w = 0; w < help.size(); ++w) {
        at = static_cast<size_t>(
            std::find(page.begin() + static_cast<ptrdiff_t>(at), page.end(), help[w]) -
            page.begin());
        ASSERT_LT(at, page.size()) << "the help's word " << w << ", '" << help[w] << "', after '"
                                   << (w ? help[w - 1] : "") << "'";
        ++at;
    }
#endif
}

}  // namespace
}  // namespace rowdecode::testing

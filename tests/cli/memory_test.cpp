// What the command's memory follows: the width of the image and not its
// strips, and the address space it is given.
#include <sys/resource.h>

#include <fstream>
#include <iterator>

#include "cli_fixture.h"

namespace rowdecode::testing {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether the command runs here as it would for a user: not under a
// sanitizer, whose shadow memory takes terabytes of address space, nor
// under an emulator, whose own mappings count against the limit.
bool AddressSpaceIsTheCommandsOwn() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
#endif
#endif
    return std::string_view(ROWDECODE_CLI_EMULATOR).empty();
}

// A decode that needs some 50 MB runs within 300000 KiB of address space
// (ulimit -v 300000) on four threads, where every thread of the command's
// own had a stack of 8 MiB and a malloc arena of 64 MiB. With threads enough
// that the job system's cannot all start, it completes, or fails saying that
// the threads' stacks need more memory.
TEST_F(CliTest, DecodeRunsWithinALimitOnTheAddressSpace) {
    if (!AddressSpaceIsTheCommandsOwn()) GTEST_SKIP() << "the address space is not the command's own here";
    const std::vector<std::string> planes = {Write("r", RandomBytes(2000 * 3000, 31)),
                                             Write("g", RandomBytes(2000 * 3000, 32)),
                                             Write("b", RandomBytes(2000 * 3000, 33))};
    const auto decode = [&](const char *threads, const char *output, bool limited) {
        std::vector<std::string> arguments = {"decode", "--mode", "rgb", "--size", "2000x3000", "--threads",
                                              threads, "-o", output};
        arguments.insert(arguments.end(), planes.begin(), planes.end());
        rlimit before{};
        ::getrlimit(RLIMIT_AS, &before);
        const rlimit lowered{rlim_t{300000} << 10, before.rlim_max};
        if (limited) ::setrlimit(RLIMIT_AS, &lowered);
        const pid_t pid = Start(arguments);
        ::setrlimit(RLIMIT_AS, &before);
        return Wait(pid);
    };
    ASSERT_EQ(decode("4", "free.png", false).exitCode, 0);
    const Outcome limited = decode("4", "limited.png", true);
    EXPECT_EQ(limited.exitCode, 0) << limited.err;
    EXPECT_TRUE(Slurp(Path("limited.png")) == Slurp(Path("free.png")));

    const Outcome many = decode("64", "many.png", true);
    if (many.exitCode == 0) {
        EXPECT_TRUE(Slurp(Path("many.png")) == Slurp(Path("free.png")));
    } else {
        EXPECT_EQ(many.exitCode, 1);
        EXPECT_NE(many.err.find("cannot start the job's threads (64 asked for)"), std::string::npos) << many.err;
        EXPECT_NE(many.err.find("too little memory or address space is left for their stacks"), std::string::npos)
            << many.err;
    }
}

}  // namespace
}  // namespace rowdecode::testing

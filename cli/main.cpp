// rowdecode: runs the job library on planar colour data and writes PNGs, and
// says what image files hold.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#ifdef __GLIBC__  // defined by the C library's headers above
#include <malloc.h>
#endif

#include "command_line.h"
#include "commands.h"
#include "errors.h"
#include "help_text.h"
#include "interrupts.h"
#include "messages.h"
#include "output_file.h"

namespace {

// What a command printed on stdout (--help, --version, the demo's table,
// info) is part of its result: a failure to write it fails the run. The
// reason is the flush's errno or, where it had nothing left to write, the
// one that the failed write before it left.
int FinishStdout(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    return std::max(
        status,
        rowdecode::cli::Report(
            errno ? std::string("write error: ") + std::strerror(errno) : "write error", 1));
}

}  // namespace

int main(int argc, char **argv) {
    using namespace rowdecode::cli;
#ifdef __GLIBC__
    // Every thread allocates from glibc's one main malloc arena: glibc would
    // give each thread that allocates an arena of its own, each reserving
    // 64 MiB of address space, which under a limit on the address space
    // (ulimit -v) leaves none for the work. The command's threads allocate
    // little and seldom (a zlib stream and a few buffers for every 256 KiB
    // that they compress), so that they seldom meet at the arena's lock.
    ::mallopt(M_ARENA_MAX, 1);
    // The bands' buffers, of a few MiB each, are allocated and freed band
    // after band. glibc would map each afresh from the system and give it
    // back on free (or trim the heap's top back), so that every page of
    // every band faults again when first touched. Below 32 MiB they come
    // from the heap instead, and up to 64 MiB free at its top stays there
    // for the next band: the same memory at the peak, touched once.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    int status = 0;
    try {
        OpenClosedStandardDescriptors();
        HandleSignals();
        const CommandLine line = ParseCommandLine(arguments);
        switch (line.command) {
            case Command::Usage:
                std::fputs(ShortUsage().c_str(), stderr);
                return 2;
            case Command::Help:
                std::fputs(HelpText(line.topic).c_str(), stdout);
                break;
            case Command::Version:
                std::printf("rowdecode %s\n", VersionText().data());
                break;
            case Command::Demo:
                RunDemo(line.demo);
                break;
            case Command::Decode:
                status = RunDecode(line.decode);
                break;
            case Command::Info:
                status = RunInfo(line.info);
                break;
        }
    } catch (const UsageError &e) {
        return Report(e.what(), 2);
    } catch (const std::bad_alloc &) {
        return Report("out of memory", 1);
    } catch (const std::exception &e) {  // Failure, JobSystemError, filesystem errors
        return Report(e.what(), 1);
    }
    return FinishStdout(status);
}

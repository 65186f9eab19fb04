// rowdecode: runs the job library on planar colour data and writes PNGs.
#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "errors.h"
#include "interrupts.h"

namespace {

int Report(const char *message, int exitCode) {
    std::fprintf(stderr, "rowdecode: %s\n", message);
    if (exitCode == 2) std::fprintf(stderr, "Run 'rowdecode --help' for usage.\n");
    return exitCode;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace rowdecode::cli;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    HandleInterrupts();
    try {
        const CommandLine line = ParseCommandLine(arguments);
        switch (line.command) {
        case Command::Help:
            std::fwrite(HelpText().data(), 1, HelpText().size(), stdout);
            return 0;
        case Command::Version:
            std::printf("rowdecode %s\n", VersionText().data());
            return 0;
        case Command::Demo:
            RunDemo(line.demo);
            return 0;
        case Command::Decode:
            RunDecode(line.decode);
            return 0;
        }
    } catch (const UsageError &e) {
        return Report(e.what(), 2);
    } catch (const std::bad_alloc &) {
        return Report("out of memory", 1);
    } catch (const std::exception &e) {  // Failure, JobSystemError, filesystem errors
        return Report(e.what(), 1);
    }
    return 1;
}

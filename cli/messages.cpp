/*
 * Prints failures and warnings to stderr, unbuffered by default; Report hands its exit code back
 * so that main can return it directly.
 */
#include "messages.h"

#include <cstdio>

namespace rowdecode::cli {

int Report(const std::string &message, int exitCode) {
    std::fprintf(stderr, "rowdecode: %s\n", message.c_str());
    if (exitCode == 2) std::fprintf(stderr, "Run 'rowdecode --help' for usage.\n");
    return exitCode;
}

void Warn(const std::string &warning) {
    std::fprintf(stderr, "rowdecode: warning: %s\n", warning.c_str());
}

}  // namespace rowdecode::cli

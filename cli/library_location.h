// Where the command finds the job library when --library names none.
#pragma once

#include <string>

#include <rowdecode/job_system.h>

namespace rowdecode::cli {

// The job library beside this executable (the build tree), else in the
// library directory of its installed layout (bin/../lib). Throws Failure
// naming both places when neither holds it.
std::string DefaultLibraryPath();

// The library at `path`, or at DefaultLibraryPath() when `path` is empty,
// loaded and bound. Throws Failure or JobSystemError.
JobLibrary LoadJobLibrary(const std::string &path);

}  // namespace rowdecode::cli

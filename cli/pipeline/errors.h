// The two kinds of failure that the command reports before, or instead of,
// a result. main() turns them into exit codes.
#pragma once

#include <stdexcept>

namespace rowdecode::cli {

// The command line cannot be understood: exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line is understood but the work cannot be done: unreadable or
// unfitting input, geometry out of bounds, an aborted job, an output that
// cannot be written. Exit code 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace rowdecode::cli

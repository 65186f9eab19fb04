// What the command says on stderr: its failures and its warnings, each a
// line of its own after "rowdecode: ". A line that cannot be written is
// lost: the exit status still tells.
#pragma once

#include <string>

namespace rowdecode::cli {

// Says `message` as a failure with exit status `exitCode` (2, the command
// line, adds where the help is), and gives the status.
int Report(const std::string &message, int exitCode);

// Says `warning` as a warning.
void Warn(const std::string &warning);

}  // namespace rowdecode::cli

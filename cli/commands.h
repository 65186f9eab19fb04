// The two commands. They return when done and throw Failure or
// JobSystemError when not.
#pragma once

#include "command_line.h"

namespace rowdecode::cli {

void RunDemo(const DemoOptions &options);
void RunDecode(const DecodeOptions &options);

}  // namespace rowdecode::cli

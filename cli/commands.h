// The commands. The demo returns when done and throws Failure or
// JobSystemError when not; decode and info say each image's or file's
// failure on stderr as they go, and give the exit status, the worst of
// them.
#pragma once

#include "command_line.h"

namespace rowdecode::cli {

void RunDemo(const DemoOptions &options);
int RunDecode(const DecodeOptions &options);
int RunInfo(const InfoOptions &options);

}  // namespace rowdecode::cli

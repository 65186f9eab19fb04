// SIGINT and SIGTERM end the command at once with exit status 128 + the
// signal's number (130 and 143), after removing the temporary output file
// that is being written, so that nothing is left behind and an existing
// output stays as it was.
#pragma once

namespace rowdecode::cli {

// Installs the handlers; call once, before any output is written.
void HandleInterrupts();

// The file that an interrupt removes: `path` must stay valid until the file
// is forgotten. One file at a time; throws std::logic_error for a second.
void RemoveOnInterrupt(const char *path);
void ForgetOnInterrupt();

}  // namespace rowdecode::cli

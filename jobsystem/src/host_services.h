// The five services that this host hands to a job library by name.
#pragma once

#include <string>
#include <vector>

namespace rowdecode {

// Thrown by the abort service through the library's frames; the worker that
// called the job entry catches it. The texts are in the worker.
struct JobAborted {};

// Gives the address of the service named name, or null for a name this host
// does not have; such names are appended to UnknownServiceNames().
void *ResolveService(const char *name);

// The names asked of ResolveService that it did not know, while a library is
// bound (with the registry's lock held).
std::vector<std::string> &UnknownServiceNames();

}  // namespace rowdecode

// The kernel sets of the fast path, ranked best first, and the choice of the
// one that every job entry call decodes with. The initialisation exports
// make the choice (host/service_slots.cpp) and keep its kernels beside the
// service slots, so that a job entry call asks neither the processor nor the
// environment.
//
// The choice, from the environment as it is when the library is
// initialised (a host that changes it initialises the library again):
//   ROWDECODE_KERNELS=name  the set of that name;
//   ROWDECODE_PLAIN_PATH    "plain", when set to anything but "" or "0";
//   ROWDECODE_NO_SIMD       "portable", likewise.
// A name that is no set of this build, or a set that this processor does not
// run, is passed over. When several of them name a set, the lowest ranked
// wins: each switch only ever takes speed away, so the plain path wins over
// the portable kernels, and those over any instruction set. When none names
// one, the best set that the processor runs is chosen.
#pragma once

#include <span>

namespace rowdecode {

struct RowKernels;  // decode/kernels.h

struct KernelSet {
    const char *name;           // "avx2", as ROWDECODE_KERNELS takes it
    bool (*runsHere)();         // whether this processor runs it (decode/processor.h)
    const RowKernels *kernels;  // null for "plain": the plain decoders
};

// Every set built for this processor's architecture, best first; the last
// two, "portable" and "plain", run everywhere.
std::span<const KernelSet> KernelSets();

// The set of that name, or null.
const KernelSet *KernelSetNamed(const char *name);

// The set chosen from the environment and the processor, as above.
const KernelSet &ChooseKernelSet();

}  // namespace rowdecode

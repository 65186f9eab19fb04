#include "decode/kernel_sets.h"

#include <cstdlib>
#include <cstring>

#include "decode/kernels.h"
#include "decode/processor.h"

namespace rowdecode {
namespace {

bool Everywhere() { return true; }

// One row per set, best first. An instruction set's row is built only for
// the architecture that has those instructions.
constinit const KernelSet kKernelSets[] = {
#if defined(__x86_64__)
    {"avx2", ProcessorRunsAvx2, &kAvx2Kernels},
#endif
#if defined(__aarch64__)
    {"neon", ProcessorRunsNeon, &kNeonKernels},
#endif
    {"portable", Everywhere, &kPortableKernels},
    {"plain", Everywhere, nullptr},
};

// The switches that name one set each.
struct SetSwitch {
    const char *variable;
    const char *set;
};

constexpr SetSwitch kSetSwitches[] = {
    {"ROWDECODE_PLAIN_PATH", "plain"},
    {"ROWDECODE_NO_SIMD", "portable"},
};

// Whether the environment variable is set to anything but "" or "0".
bool SwitchedOn(const char *variable) {
    const char *value = std::getenv(variable);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

std::span<const KernelSet> KernelSets() { return kKernelSets; }

const KernelSet *KernelSetNamed(const char *name) {
    for (const KernelSet &set : kKernelSets)
        if (std::strcmp(set.name, name) == 0) return &set;
    return nullptr;
}

const KernelSet &ChooseKernelSet() {
    // The rows lie best first, so the lowest ranked is the one furthest on.
    const KernelSet *named = nullptr;
    const auto consider = [&named](const char *name) {
        const KernelSet *set = KernelSetNamed(name);
        if (set != nullptr && (named == nullptr || set > named) && set->runsHere()) named = set;
    };
    for (const SetSwitch &setSwitch : kSetSwitches)
        if (SwitchedOn(setSwitch.variable)) consider(setSwitch.set);
    if (const char *name = std::getenv("ROWDECODE_KERNELS")) consider(name);
    if (named != nullptr) return *named;

    const KernelSet *best = kKernelSets;
    while (!best->runsHere()) ++best;  // "plain", the last, runs everywhere
    return *best;
}

}  // namespace rowdecode

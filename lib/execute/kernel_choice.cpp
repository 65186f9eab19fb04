/*
 * Turns two environment switches and the processor's abilities into one kernel pointer, where null
 * stands for the plain decoders; the environment is tested first, so a forced choice never asks
 * the processor.
 */
#include "execute/kernel_choice.h"

#include <cstdlib>
#include <cstring>

#include "decode/kernels.h"

namespace rowdecode {
namespace {

// Whether the environment variable is set to anything but "" or "0".
bool Forced(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

const RowKernels *ProcessorKernels() {
#if defined(__x86_64__)
    if (const RowKernels *avx2 = Avx2Kernels()) return avx2;
#elif defined(__aarch64__)
    return &kNeonKernels;
#endif
    return &kPortableKernels;
}

const RowKernels *ChooseKernels() {
    // Tested first, so it wins when both switches are set.
    if (Forced("ROWDECODE_PLAIN_PATH")) return nullptr;
    if (Forced("ROWDECODE_NO_SIMD")) return &kPortableKernels;
    return ProcessorKernels();
}

}  // namespace rowdecode

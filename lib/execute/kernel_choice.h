// The one choice of the kernels that the job entry decodes with, made by the
// initialisation exports, which keep it beside the service slots
// (gChosenKernels, host/service_slots.h): a job entry call only reads it.
#pragma once

namespace rowdecode {

struct RowKernels;  // decode/kernels.h

// The fastest kernel set that this processor runs: the AVX2 kernels where
// the processor and the operating system run AVX2, the NEON kernels on
// AArch64, else the portable ones. It asks the processor, which in a virtual
// machine traps to the hypervisor (cpuid: microseconds a call, more than a
// small job's whole decoding), so it is asked once per initialisation.
const RowKernels *ProcessorKernels();

// The kernels chosen from the environment and the processor: none (the
// plain decoders) when ROWDECODE_PLAIN_PATH is set to anything but "" or "0"
// (for instance 1); else the portable kernels when ROWDECODE_NO_SIMD is set
// so; else ProcessorKernels().
const RowKernels *ChooseKernels();

}  // namespace rowdecode

// One fuzz input turned into what a host hands the library: its arrays and
// version words, the record that points at them, and the host's script of
// batches, patches and answers to access checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "rowdecode.h"

namespace rowdecode::fuzzing {

class JobCase {
public:
    JobCase(const uint8_t *data, size_t size);

    // The record as the host lays it out before the job: ranges as the
    // header gives them, before any patch.
    RowDecodeJob Record() const;
    // The host's patch call of the batch with this number (0 for the first).
    void Patch(RowDecodeJob &job, size_t batch) const;
    // Fills the surface with its pattern: element e has alpha e (mod 256),
    // so neighbouring elements differ in alpha, and a colour of its own.
    void ResetSurface();

    std::vector<std::pair<int32_t, int32_t>> batches;  // begin, end
    bool grantRead;
    bool grantWrite;
    int32_t jobIndex;

private:
    FuzzHeader header_ = {};
    // Every array and every version word is a heap allocation of exactly
    // its own size, so that AddressSanitizer sees any access past it.
    std::unique_ptr<uint8_t[]> bytes_[kSurfaceView];  // plane0..plane3, colourTable
    std::unique_ptr<Rgba32[]> surface_;
    std::unique_ptr<uint32_t> versionWords_[kViewCount];
    int32_t lengths_[kViewCount];
};

}  // namespace rowdecode::fuzzing

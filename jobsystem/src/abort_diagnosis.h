// What the job system can say of an abort beyond the library's two texts,
// which name no view, row or index: worked out from the record that the
// aborting worker decoded through and the batch it held.
#pragma once

#include <rowdecode.h>

#include <cstdint>
#include <string>

#include "rowdecode/job_system.h"

namespace rowdecode {

// The batch in which a worker's job aborted.
struct AbortedBatch {
    const RowDecodeJob &record;  // the worker's copy, its views bounded for the batch
    int32_t jobRows;             // the rows of the whole job
    int32_t begin, count;        // the batch
    const Access *access;        // what the job may do to each array, by safetyId
    const std::string &exceptionType;
};

// The first access of the batch's rows, in the order in which the library
// makes them, that its checks refuse, told against the view: which view,
// which row, the elements that the row needs and what the view holds or is
// bounded to. For an abort of this host's safety checks, the array that was
// lent read-only and the row that wrote it; for any other abort, the rows
// the worker was decoding.
std::string Diagnose(const AbortedBatch &batch);

}  // namespace rowdecode

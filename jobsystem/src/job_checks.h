// The checks that a job and its options pass before any thread starts: the
// refusals of JobLibrary::Run.
#pragma once

#include "rowdecode/job_system.h"

namespace rowdecode {

// Throws JobSystemError naming the field and its value when job or options
// cannot be run: counts below zero, a pixel mode that is none of the eight,
// rows without pixels, an array with elements but no data.
void CheckSound(const JobDescription &job, const RunOptions &options);

}  // namespace rowdecode

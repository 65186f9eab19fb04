#include "job_checks.h"

#include <cstdint>
#include <string>

#include "run_state.h"

namespace rowdecode {

void CheckSound(const JobDescription &job, const RunOptions &options) {
    const auto refuse = [](const std::string &field, int64_t value, const std::string &want) {
        throw JobSystemError(field + " is " + std::to_string(value) + ": " + want);
    };
    if (options.threads < 0)
        refuse("threads", options.threads, "give 1 or more, or 0 for the machine's cores");
    if (options.batchSize < 0)
        refuse("batchSize", options.batchSize, "give 1 or more, or 0 to let the job system choose");
    if (job.rows < 0) refuse("rows", job.rows, "give 0 or more");
    // The library skips every row of any other mode and writes nothing: such
    // a job would report rows decoded that were never touched.
    if (static_cast<uint32_t>(job.pixelMode) >= ROWDECODE_PIXEL_MODE_COUNT)
        refuse("pixelMode", job.pixelMode,
               "none of the " + std::to_string(ROWDECODE_PIXEL_MODE_COUNT) +
                   " pixel modes (PixelMode, 0 to " +
                   std::to_string(ROWDECODE_PIXEL_MODE_COUNT - 1) + ")");
    // A row of no pixels writes nothing either.
    if (job.rows > 0 && job.rowWidth <= 0)
        refuse("rowWidth", job.rowWidth,
               "a job of " + std::to_string(job.rows) + " rows needs 1 or more pixels a row");
    for (uint32_t id = 0; id < kRecordViewCount; ++id) {
        const HostArray &array = ArrayOf(job, id);
        const std::string name = kRecordViews[id].name;
        if (array.length < 0) refuse(name + ".length", array.length, "give 0 or more");
        if (array.length > 0 && !array.data)
            throw JobSystemError(name + " has " + std::to_string(array.length) +
                                 " elements but no data");
    }
}

}  // namespace rowdecode

// Decodes a 4 x 2 greyscale rectangle with the installed job library and
// checks the pixels. The library's path is built in (JOB_LIBRARY).
#include <rowdecode/job_system.h>

#include <cstdio>
#include <vector>

int main() {
    using namespace rowdecode;
    std::vector<uint8_t> grey = {0, 10, 20, 30, 40, 50, 60, 70};
    std::vector<Rgba32> surface(8, Rgba32{0, 0, 0, 255});
    JobDescription job;
    job.rowWidth = 4;
    job.surfaceStride = 4;
    job.pixelMode = static_cast<int32_t>(PixelMode::Grey);
    job.planes[0] = {grey.data(), 8, Access::ReadOnly};
    job.surface = {surface.data(), 8, Access::ReadWrite};
    job.rows = 2;
    try {
        // Two threads and batches of one row, so each of the two rows is a batch of its own. An
        // abort comes back in the result, while a JobSystemError is caught below; both end with
        // exit status 1.
        const RunResult result = JobLibrary::Load(JOB_LIBRARY).Run(job, {2, 1});
        if (!result.completed) {
            std::fprintf(stderr, "aborted: %s: %s\n", result.exceptionType.c_str(),
                         result.message.c_str());
            return 1;
        }
    } catch (const JobSystemError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    // The surface began as opaque black, so pixel 0, whose grey is 0, would pass even if it were
    // not written; the other seven would not.
    for (int i = 0; i < 8; ++i) {
        const Rgba32 p = surface[static_cast<size_t>(i)];
        if (p.r != grey[static_cast<size_t>(i)] || p.g != p.r || p.b != p.r || p.a != 255) {
            std::fprintf(stderr, "pixel %d is wrong\n", i);
            return 1;
        }
    }
    std::puts("consumer: 8 pixels decoded");
    return 0;
}

// Decodes a 4 x 2 RGB picture on worker threads through the job system's C++
// API. Usage: cpp_host path/to/librowdecode.so
#include <rowdecode/job_system.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) return std::fprintf(stderr, "cpp_host: give the job library's path\n"), 1;
    const int32_t width = 4, height = 2;
    std::vector<uint8_t> red(8), green(8, 9), blue(8, 255);
    for (int i = 0; i < 8; ++i) red[i] = static_cast<uint8_t>(32 * i);
    // Every row takes its first pixel's alpha: the surface is laid opaque.
    std::vector<Rgba32> pixels(8, Rgba32{0, 0, 0, 255});

    rowdecode::JobDescription job;
    job.pixelMode = static_cast<int32_t>(PixelMode::Rgb);
    job.rowWidth = width;  // the rectangle: rows 0 .. job.rows - 1
    job.rows = height;
    job.surfaceStride = width;                     // the surface, in Rgba32 elements
    job.planes[0] = {red.data(), width * height};  // read-only by default
    job.planes[1] = {green.data(), width * height};
    job.planes[2] = {blue.data(), width * height};
    job.surface = {pixels.data(), width * height, rowdecode::Access::ReadWrite};
    try {
        const rowdecode::JobLibrary library = rowdecode::JobLibrary::Load(argv[1]);
        const rowdecode::RunResult result = library.Run(job, {0 /* threads: all */, 0});
        if (!result.completed) {
            std::fprintf(stderr, "%s: %s\n%s\n", result.exceptionType.c_str(),
                         result.message.c_str(), result.diagnosis.c_str());
            return 1;
        }
    } catch (const rowdecode::JobSystemError &error) {
        std::fprintf(stderr, "cpp_host: %s\n", error.what());
        return 1;
    }
    for (const Rgba32 &p : pixels) std::printf("%d %d %d %d\n", p.r, p.g, p.b, p.a);
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands.h"
#include "bands/decode_job.h"
#include "demo_images.h"
#include "errors.h"
#include "library_location.h"
#include "output_file.h"
#include "writers/png_writer.h"

namespace rowdecode::cli {
namespace {

constexpr int32_t kColumns = 4;  // contact sheet: four images to a row
constexpr int32_t kGap = 16;     // pixels around and between the images
constexpr Rgba32 kSheetBackground{40, 40, 40, 255};
// A job of a demo image takes well under a millisecond, and the first of its
// runs may also wake workers that slept while the previous image was
// written; the table gives the fastest of this many runs.
constexpr int kTimedRuns = 5;

void WritePngFile(const std::filesystem::path &path, const Rgba32 *pixels, int32_t width,
                  int32_t height, int32_t stride, PngColour colour, TaskPool &pool) {
    OutputFile output(path.string());
    WritePng(output.stream(), pixels, width, height, stride, colour, output.path(), pool);
    output.Commit();
}

}  // namespace

// Every image is decoded straight into its cell of the contact sheet (each
// run gives the same pixels, since a row's alpha comes from the canvas); its
// own PNG is written from that cell.
void RunDemo(const DemoOptions &options) {
    const JobLibrary library = LoadJobLibrary(options.library);
    const std::filesystem::path directory(options.outputDirectory);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        throw Failure("cannot create the directory '" + directory.string() +
                      "': " + error.message());

    const std::vector<PlanarImage> images = DemoImages();
    const int32_t rows = (static_cast<int32_t>(images.size()) + kColumns - 1) / kColumns;
    Canvas sheet = MakeCanvas(kGap + kColumns * (kDemoWidth + kGap),
                              kGap + rows * (kDemoHeight + kGap), kSheetBackground);
    TaskPool pool(options.threads);
    const int threads = pool.threads();

    std::printf("%-10s %-9s %7s %8s\n", "mode", "size", "threads", "MP/s");
    for (size_t i = 0; i < images.size(); ++i) {
        const PlanarImage &image = images[i];
        const int32_t x = kGap + static_cast<int32_t>(i % kColumns) * (kDemoWidth + kGap);
        const int32_t y = kGap + static_cast<int32_t>(i / kColumns) * (kDemoHeight + kGap);
        double seconds = 0;
        for (int run = 0; run < kTimedRuns; ++run) {
            const double s =
                DecodeInto(library, image, {0, image.height}, sheet, x, y, RunOptions{threads, 0})
                    .seconds;
            seconds = run == 0 ? s : std::min(seconds, s);
        }
        const std::string name(image.mode->name);
        WritePngFile(directory / (name + ".png"), &sheet.pixels[size_t(y) * sheet.width + x],
                     image.width, image.height, sheet.width,
                     ChoosePngColour(image.mode->onlyGreys, true), pool);
        const double megapixels = double(image.width) * image.height / 1e6;
        const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
        std::printf("%-10s %-9s %7d %8.1f\n", name.c_str(), size.c_str(), threads,
                    megapixels / seconds);
    }
    WritePngFile(directory / "contact-sheet.png", sheet.pixels.data(), sheet.width, sheet.height,
                 sheet.width, ChoosePngColour(false, true), pool);
    std::printf("wrote %zu images and contact-sheet.png to %s\n", images.size(),
                directory.string().c_str());
}

}  // namespace rowdecode::cli

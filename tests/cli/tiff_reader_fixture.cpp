/*
 * Runs a TIFF decode inside the test process with a band size the caller picks, then reads the PNG
 * back from disk.
 */
#include "tiff_reader_fixture.h"

#include <cstdio>
#include <memory>

#include "bands/task_pool.h"
#include "decode_image.h"
#include "readers/input_file.h"
#include "writers/writer_table.h"

namespace rowdecode::testing {

const JobLibrary &TiffReaderTest::Library() {
    // Loaded on the first call and kept until the process ends, so later decodes share it.
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY);
    return library;
}

Png TiffReaderTest::DecodeHere(const std::string &name, int64_t bandPixels,
                               cli::UnspecifiedExtra extra, uint8_t alpha) const {
    cli::TiffReader reader(cli::InputFile(Path(name), "input file"), 1, extra, bandPixels);
    cli::TaskPool pool(2);
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> png(
        std::fopen(Path("here.png").c_str(), "wb"), &std::fclose);
    cli::DecodeImage(reader, {cli::Writers().front(), png.get(), "here.png"},
                     {.canvas = {.alpha = alpha},
                      .library = &Library(),
                      .run = {.threads = 2},
                      .pool = &pool,
                      .bandPixels = bandPixels});
    // The stream is closed only after ReadPng returns, so bytes still in its buffer must reach the
    // file first.
    std::fflush(png.get());
    return ReadPng(Path("here.png"));
}

}  // namespace rowdecode::testing

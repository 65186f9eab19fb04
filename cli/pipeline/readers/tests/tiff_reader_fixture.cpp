/*
 * Opens a test's TIFF through the reader table and decodes its first page to a PNG, all within the
 * test process. DecodeHere gets its reader from OpenPage, runs the band loop on the shared job
 * library, and returns the pixels read back from the PNG.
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
    // Loads on the first call, not at program start; if Load throws, the next call tries again.
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY);
    return library;
}

std::unique_ptr<cli::BandReader> TiffReaderTest::OpenPage(const std::string &name,
                                                          cli::UnspecifiedExtra extra,
                                                          int64_t bandPixels) const {
    cli::InputFile file(Path(name), "input file");
    const cli::ReaderKind *reader = cli::SniffReader(file.Peek(cli::kSniffBytes));
    EXPECT_NE(reader, nullptr) << name << " is no TIFF image";
    std::vector<cli::InputFile> files;
    files.push_back(std::move(file));
    return reader->open({std::move(files), {}, extra, bandPixels})->Page(1);
}

Png TiffReaderTest::DecodeHere(const std::string &name, int64_t bandPixels,
                               cli::UnspecifiedExtra extra, uint8_t alpha) const {
    const std::unique_ptr<cli::BandReader> reader = OpenPage(name, extra, bandPixels);
    cli::TaskPool pool(2);
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> png(
        std::fopen(Path("here.png").c_str(), "wb"), &std::fclose);
    // The bandPixels that opened the reader is passed again here, so reader and loop work to one
    // band size.
    cli::DecodeImage(*reader, {cli::Writers().front(), png.get(), "here.png"},
                     {.canvas = {.alpha = alpha},
                      .library = &Library(),
                      .run = {.threads = 2},
                      .pool = &pool,
                      .bandPixels = bandPixels});
    // The stream closes only when png leaves scope, after ReadPng has run, so buffered bytes must
    // reach the file first.
    std::fflush(png.get());
    return ReadPng(Path("here.png"));
}

}  // namespace rowdecode::testing

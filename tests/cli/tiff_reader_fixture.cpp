#include "tiff_reader_fixture.h"

#include <cstdio>
#include <memory>

#include "bands/band_loop.h"
#include "readers/input_file.h"
#include "bands/task_pool.h"

namespace rowdecode::testing {

const JobLibrary &TiffReaderTest::Library() {
    static const JobLibrary library = JobLibrary::Load(ROWDECODE_LIBRARY);
    return library;
}

Png TiffReaderTest::DecodeHere(const std::string &name, int64_t bandPixels,
                               cli::UnspecifiedExtra extra, uint8_t alpha) const {
    cli::TiffReader reader(cli::InputFile(Path(name), "input file"), 1, extra, bandPixels);
    cli::TaskPool pool(2);
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> png(
        std::fopen(Path("here.png").c_str(), "wb"), &std::fclose);
    cli::Placement placement{reader.record().width, reader.record().height};
    placement.alpha = alpha;
    cli::DecodeInBands(reader, placement, Library(), {.threads = 2}, pool, {png.get(), "here.png"},
                       {}, bandPixels);
    std::fflush(png.get());
    return ReadPng(Path("here.png"));
}

}  // namespace rowdecode::testing

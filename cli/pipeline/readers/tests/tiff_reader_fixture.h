// TIFF files decoded in the tests' own process: the command's TIFF reader
// and band loop, on the job library that the command loads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rowdecode/job_system.h>

#include "cli_fixture.h"
#include "bands/band_reader.h"
#include "readers/reader_table.h"

namespace rowdecode::testing {

class TiffReaderTest : public CliTest {
protected:
    // The job library, loaded once.
    static const JobLibrary &Library();

    // Page 1 of the file, opened through the reader table as the command
    // opens it.
    std::unique_ptr<cli::BandReader> OpenPage(
        const std::string &name, cli::UnspecifiedExtra extra = cli::UnspecifiedExtra::Alpha,
        int64_t bandPixels = cli::kBandPixels) const;

    // Page 1 of the file decoded here as the command decodes it: the reader
    // in bands of about `bandPixels` canvas pixels, the job library on two
    // threads, the PNG writer, pixels without alpha given `alpha`; the PNG
    // read back.
    Png DecodeHere(const std::string &name, int64_t bandPixels = cli::kBandPixels,
                   cli::UnspecifiedExtra extra = cli::UnspecifiedExtra::Alpha,
                   uint8_t alpha = 255) const;
};

}  // namespace rowdecode::testing

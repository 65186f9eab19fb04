#include "writers/writer_table.h"

#include "errors.h"
#include "writers/png_writer.h"

namespace rowdecode::cli {
namespace {

std::unique_ptr<RowSink> OpenPng(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &pool) {
    return std::make_unique<PngWriter>(
        stream, name, image.width, image.height, ChoosePngColour(image.grey, !image.alpha), pool,
        image.iccProfile, image.compression.value_or(kDefaultPngLevel));
}

constexpr std::string_view kPngSuffixes[] = {".png"};

const WriterKind kWriters[] = {
    {"PNG", "png", kPngSuffixes, true, true, true, kMaxPngSide, OpenPng},
};

}  // namespace

std::span<const WriterKind> Writers() { return kWriters; }

void CheckSides(const WriterKind &writer, int32_t width, int32_t height) {
    if (width > writer.maxSide || height > writer.maxSide)
        throw Failure("the " + std::to_string(width) + "x" + std::to_string(height) +
                      " canvas is too large for " + std::string(writer.name) + " output: at most " +
                      std::to_string(writer.maxSide) + " pixels wide and high");
}

}  // namespace rowdecode::cli

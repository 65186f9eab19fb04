#include "decode_image.h"

#include <memory>
#include <span>

#include "bands/decode_job.h"
#include "bands/orientation.h"
#include "writers/icc_profile.h"

namespace rowdecode::cli {
namespace {

void Warn(const DecodeSettings &settings, const std::string &warning) {
    if (settings.warning) settings.warning(warning);
}

// The record's profile where the writer keeps one and it fits the pixels,
// else nothing, saying why when it does not fit.
std::span<const uint8_t> KeptProfile(const SourceRecord &record, const WriterKind &writer,
                                     bool grey, const DecodeSettings &settings) {
    if (settings.stripProfile || !writer.profile) return {};
    std::string fault;
    const std::span<const uint8_t> profile = FitIccProfile(record.iccProfile, grey, &fault);
    if (!fault.empty())
        Warn(settings, record.name + ": its ICC profile is left out of the " +
                           std::string(writer.name) + ": " + fault);
    return profile;
}

}  // namespace

Placement PlaceImage(const SourceRecord &record, const WriterKind &writer,
                     const CanvasOptions &canvas) {
    const int orientation = canvas.autoOrient ? record.orientation : 1;
    const Orientation upright = Orientation::OfTiff(orientation);
    const int32_t width = upright.UprightWidth(record.width, record.height);
    const int32_t height = upright.UprightHeight(record.width, record.height);
    const bool sized = canvas.width != 0;
    const Placement placement{sized ? canvas.width : width,
                              sized ? canvas.height : height,
                              canvas.x,
                              canvas.y,
                              canvas.alpha,
                              orientation};
    CheckPlacement(width, height, placement.canvasWidth, placement.canvasHeight, canvas.x,
                   canvas.y);
    CheckSides(writer, placement.canvasWidth, placement.canvasHeight);
    return placement;
}

// The job writes every pixel of a row with the canvas's alpha; an image
// with an alpha of its own then takes it, and the fill keeps its alpha.
void DecodeImage(BandReader &reader, const ImageOutput &output, const DecodeSettings &settings) {
    const SourceRecord &record = reader.record();
    for (const std::string &warning : record.warnings) Warn(settings, warning);
    const WriterKind &writer = output.writer;
    const Placement placement = PlaceImage(record, writer, settings.canvas);
    OutputImage image{placement.canvasWidth, placement.canvasHeight,
                      writer.grey && record.mode->onlyGreys,
                      writer.alpha && (placement.alpha != 255 || record.hasAlpha)};
    image.iccProfile = KeptProfile(record, writer, image.grey, settings);
    image.compression = settings.compression;
    const std::unique_ptr<RowSink> sink =
        writer.open(output.stream, output.name, image, *settings.pool);
    DecodeInBands(reader, placement, *settings.library, settings.run, *settings.pool, *sink,
                  settings.rowsDone, settings.bandPixels);
    sink->Finish();
}

}  // namespace rowdecode::cli

/*
 * Carries one image from a band reader to a writer. The placement is settled first, then the form
 * of the output (grey or colour, alpha or none, profile, metadata), and only then is the writer
 * opened, so an image that does not fit or is in colour the writer lacks is refused before that.
 * Rows then pass from the band loop into the writer's sink, by way of a blending sink when the
 * pixels have alpha that the writer cannot hold. Notes go out through the callback in the settings
 * as they arise.
 */
#include "decode_image.h"

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bands/decode_job.h"
#include "bands/orientation.h"
#include "errors.h"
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
    // A profile left out on request, or because the format keeps none, goes without a note; only a
    // misfit is told.
    if (settings.stripProfile || !writer.profile) return {};
    std::string fault;
    const std::span<const uint8_t> profile = FitIccProfile(record.iccProfile, grey, &fault);
    if (!fault.empty())
        Warn(settings, record.name + ": its ICC profile is left out of the " +
                           std::string(writer.name) + ": " + fault);
    return profile;
}

// Pixels with alpha, laid over an opaque background for a writer that
// holds no alpha: each channel c * a + b * (255 - a), divided by 255 to the
// nearest.
class OverBackground final : public RowSink {
public:
    // Keeps a reference to the sink, which must therefore outlive this object.
    OverBackground(RowSink &to, Rgba32 background, int32_t width)
        : to_(to), background_(background), width_(width) {}

    // The stride counts pixels and may exceed the width; the blended rows are packed, so they go
    // on with the width as their stride.
    void Write(const Rgba32 *rows, int32_t count, int32_t stride) override {
        const auto width = static_cast<size_t>(width_);
        laid_.resize(static_cast<size_t>(count) * width);
        for (size_t r = 0; r < static_cast<size_t>(count); ++r)
            for (size_t x = 0; x < width; ++x) {
                const Rgba32 p = rows[r * static_cast<size_t>(stride) + x];
                const auto over = [&](uint8_t c, uint8_t b) {
                    // Adding 127 before the division rounds to the nearest. With c 200, b 255 and
                    // alpha 128: 25600 + 32385 + 127 = 58112, and 58112 / 255 gives 227. The
                    // largest sum, 65152, still gives 255, so the result fits a byte.
                    return static_cast<uint8_t>((c * p.a + b * (255 - p.a) + 127) / 255);
                };
                laid_[r * width + x] = {over(p.r, background_.r), over(p.g, background_.g),
                                        over(p.b, background_.b), 255};
            }
        to_.Write(laid_.data(), count, width_);
    }
    void Finish() override { to_.Finish(); }

private:
    RowSink &to_;
    Rgba32 background_;
    int32_t width_;
    std::vector<Rgba32> laid_;
};

}  // namespace

Placement PlaceImage(const SourceRecord &record, const WriterKind &writer,
                     const CanvasOptions &canvas) {
    // Orientation 1 leaves the image as stored. The placement carries the value chosen here, so
    // later steps need not ask again whether turning was wanted.
    const int orientation = canvas.autoOrient ? record.orientation : 1;
    const Orientation upright = Orientation::OfTiff(orientation);
    const int32_t width = upright.UprightWidth(record.width, record.height);
    const int32_t height = upright.UprightHeight(record.width, record.height);
    // The width alone decides: when it is 0, both sides come from the upright image and the given
    // height is ignored. A 37x21 image of orientation 6, turned, gives a canvas of 21x37.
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
    // Alpha can come from the canvas or from the image itself; either is enough to need an alpha
    // channel, or blending where the writer has none.
    const bool alpha = placement.alpha != 255 || record.hasAlpha;
    const bool laid = alpha && !writer.alpha;
    const Rgba32 background = settings.write.background;
    const std::string backgroundText = std::to_string(background.r) + "," +
                                       std::to_string(background.g) + "," +
                                       std::to_string(background.b);
    const bool greyBackground = background.r == background.g && background.r == background.b;
    // Grey pixels blended with a coloured background come out coloured, so greyness survives
    // blending only over a background of equal channels.
    const bool grey = record.mode->onlyGreys && (!laid || greyBackground);
    if (!writer.colour && !grey)
        throw Failure(record.name +
                      (record.mode->onlyGreys
                           ? " laid over the background " + backgroundText + " would be in colour"
                           : std::string(" is in colour")) +
                      ", and " + std::string(writer.name) + " holds grey images only (" +
                      WriterNames(&WriterKind::colour) + " hold colour)");
    OutputImage image{.width = placement.canvasWidth,
                      .height = placement.canvasHeight,
                      .grey = writer.grey && grey,
                      .alpha = alpha && writer.alpha,
                      .compression = settings.write.compression,
                      .quality = settings.write.quality};
    // The profile is matched against the form written, so image.grey has to be settled before
    // this: grey pixels in a writer without a grey form count as colour.
    image.iccProfile = KeptProfile(record, writer, image.grey, settings);
    // A copy, so that the swap below leaves the reader's record alone. The image points to it, so
    // it has to live until the writer is finished.
    Metadata metadata = record.metadata;
    if (Orientation::OfTiff(placement.orientation).transposed)
        std::swap(metadata.resolution.x, metadata.resolution.y);
    if (writer.metadata && !settings.stripMetadata) image.metadata = &metadata;
    if (laid)
        Warn(settings, record.name + ": its alpha is laid over the background " + backgroundText +
                           ", since " + std::string(writer.name) +
                           " holds no alpha (--background R,G,B sets it)");
    const std::unique_ptr<RowSink> written =
        writer.open(output.stream, output.name, image, *settings.pool);
    // Declared after the writer's sink, to which it refers, so that it is destroyed first. It
    // stays empty when nothing is blended.
    std::optional<OverBackground> over;
    RowSink &sink = laid ? over.emplace(*written, background, placement.canvasWidth) : *written;
    DecodeInBands(reader, placement, *settings.library, settings.run, *settings.pool, sink,
                  settings.rowsDone, settings.bandPixels);
    // Reached only once the band loop has returned; if that throws, the sink is destroyed without
    // being finished.
    sink.Finish();
}

}  // namespace rowdecode::cli

/*
 * Writes an image to a stdio stream as uncompressed netpbm. Each opening function builds the same
 * sink with its own kind, and the constructor checks that the kind can hold the image's form and
 * then puts out the text header, so it precedes the pixels. Bands then come through Write from top
 * to bottom, each packed into a reused buffer and written whole, while a running row count lets
 * Finish confirm that the image is complete.
 */
#include "writers/netpbm_writer.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "errors.h"
#include "writers/pixel_form.h"

namespace rowdecode::cli {
namespace {

// The header that each of the three kinds begins with.
enum class Netpbm { Pam, Ppm, Pgm };

std::string Header(Netpbm kind, const OutputImage &image, PixelForm form) {
    const std::string size = std::to_string(image.width) + " " + std::to_string(image.height);
    switch (kind) {
        case Netpbm::Ppm:
            return "P6\n" + size + "\n255\n";
        case Netpbm::Pgm:
            return "P5\n" + size + "\n255\n";
        case Netpbm::Pam:
            break;
    }
    // Only PAM gets here: a grey image with alpha has DEPTH 2 and TUPLTYPE GRAYSCALE_ALPHA.
    return "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) +
           "\nDEPTH " + std::to_string(form.channels()) + "\nMAXVAL 255\nTUPLTYPE " +
           (form.grey ? "GRAYSCALE" : "RGB") + (form.alpha ? "_ALPHA" : "") + "\nENDHDR\n";
}

class NetpbmWriter final : public RowSink {
public:
    NetpbmWriter(FILE *stream, std::string name, const OutputImage &image, Netpbm kind)
        : stream_(stream),
          name_(std::move(name)),
          width_(image.width),
          height_(image.height),
          form_{image.grey, image.alpha} {
        // PPM holds RGB alone, PGM grey alone.
        if ((kind == Netpbm::Ppm && (form_.grey || form_.alpha)) ||
            (kind == Netpbm::Pgm && (!form_.grey || form_.alpha)))
            throw std::logic_error("a form that the netpbm kind does not hold");
        const std::string header = Header(kind, image, form_);
        Put(header.data(), header.size());
    }

    void Write(const Rgba32 *rows, int32_t count, int32_t stride) override {
        // Comparing with the rows left avoids a sum that could overflow: at height 10 with 8 rows
        // written, a count of 3 exceeds 2 and throws.
        if (count > height_ - rowsWritten_) throw std::logic_error("rows past the image's height");
        packed_.resize(static_cast<size_t>(count) * static_cast<size_t>(width_) *
                       static_cast<size_t>(form_.channels()));
        // The whole band is packed before any of it is written, so a pixel that does not fit the
        // form throws with none of this band in the stream.
        PackRows(rows, count, stride, width_, form_, packed_.data(), name_);
        Put(packed_.data(), packed_.size());
        rowsWritten_ += count;
    }

    void Finish() override {
        // This checks the row count alone; the stream is neither flushed nor closed here.
        if (rowsWritten_ != height_) throw std::logic_error("image finished before its last row");
    }

private:
    void Put(const void *bytes, size_t count) {
        if (std::fwrite(bytes, 1, count, stream_) != count)
            throw Failure("cannot write '" + name_ + "': " + std::strerror(errno));
    }

    FILE *stream_;
    std::string name_;
    int32_t width_;
    int32_t height_;
    PixelForm form_;
    int32_t rowsWritten_ = 0;
    std::vector<uint8_t> packed_;
};

}  // namespace

std::unique_ptr<RowSink> OpenPam(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &) {
    return std::make_unique<NetpbmWriter>(stream, name, image, Netpbm::Pam);
}

std::unique_ptr<RowSink> OpenPpm(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &) {
    return std::make_unique<NetpbmWriter>(stream, name, image, Netpbm::Ppm);
}

std::unique_ptr<RowSink> OpenPgm(FILE *stream, const std::string &name, const OutputImage &image,
                                 TaskPool &) {
    return std::make_unique<NetpbmWriter>(stream, name, image, Netpbm::Pgm);
}

}  // namespace rowdecode::cli

#include "writers/jpeg_writer.h"

// jpeglib.h uses FILE and size_t without declaring them.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "errors.h"
#include "writers/pixel_form.h"

namespace rowdecode::cli {
namespace {

static_assert(kMaxJpegSide == JPEG_MAX_DIMENSION);

constexpr size_t kBufferBytes = 64 * 1024;
constexpr size_t kMaxMarkerBytes = 65533;

// libjpeg reports an error by calling error_exit, which must not return:
// it jumps back to the call that Guarded made, with libjpeg's message.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];

    static void Exit(j_common_ptr cinfo) {
        auto *self = reinterpret_cast<ErrorManager *>(cinfo->err);
        (*cinfo->err->format_message)(cinfo, self->message);
        std::longjmp(self->jump, 1);
    }
    static void Ignore(j_common_ptr) {}  // warnings and trace messages
};

// The compressed bytes into the stream, a buffer at a time; a failed write
// keeps its errno and ends the compression as libjpeg's error.
struct Destination {
    jpeg_destination_mgr pub;
    FILE *stream;
    int error;
    JOCTET buffer[kBufferBytes];

    static Destination &Of(j_compress_ptr cinfo) {
        return *reinterpret_cast<Destination *>(cinfo->dest);
    }
    static void Begin(j_compress_ptr cinfo) {
        Destination &self = Of(cinfo);
        self.pub.next_output_byte = self.buffer;
        self.pub.free_in_buffer = kBufferBytes;
    }
    static boolean Empty(j_compress_ptr cinfo) {
        Put(cinfo, kBufferBytes);
        Begin(cinfo);
        return TRUE;
    }
    static void End(j_compress_ptr cinfo) {
        Put(cinfo, kBufferBytes - Of(cinfo).pub.free_in_buffer);
    }
    static void Put(j_compress_ptr cinfo, size_t count) {
        Destination &self = Of(cinfo);
        if (std::fwrite(self.buffer, 1, count, self.stream) != count) {
            self.error = errno;
            ERREXIT(cinfo, JERR_FILE_WRITE);
        }
    }
};

class JpegWriter final : public RowSink {
public:
    JpegWriter(FILE *stream, std::string name, const OutputImage &image)
        : name_(std::move(name)),
          width_(image.width),
          height_(image.height),
          form_{image.grey, false} {
        if (image.alpha) throw std::logic_error("a JPEG with alpha");
        cinfo_.err = jpeg_std_error(&error_.pub);
        error_.pub.error_exit = &ErrorManager::Exit;
        error_.pub.output_message = &ErrorManager::Ignore;
        destination_.stream = stream;
        destination_.pub.init_destination = &Destination::Begin;
        destination_.pub.empty_output_buffer = &Destination::Empty;
        destination_.pub.term_destination = &Destination::End;
        Guarded([&] { jpeg_create_compress(&cinfo_); });
        created_ = true;
        cinfo_.dest = &destination_.pub;
        cinfo_.image_width = static_cast<JDIMENSION>(image.width);
        cinfo_.image_height = static_cast<JDIMENSION>(image.height);
        cinfo_.input_components = form_.channels();
        cinfo_.in_color_space = form_.grey ? JCS_GRAYSCALE : JCS_RGB;
        const std::span<const uint8_t> profile = image.iccProfile;
        const std::string_view comment =
            image.metadata ? std::string_view(image.metadata->description) : std::string_view();
        Guarded([&] {
            jpeg_set_defaults(&cinfo_);
            jpeg_set_quality(&cinfo_, image.quality, TRUE);
            if (image.metadata) SetDensity(image.metadata->resolution);
            jpeg_start_compress(&cinfo_, TRUE);
            if (!profile.empty())
                jpeg_write_icc_profile(&cinfo_, profile.data(),
                                       static_cast<unsigned>(profile.size()));
            // A marker holds at most 65533 bytes: a longer text goes on in
            // the next.
            for (size_t at = 0; at < comment.size(); at += kMaxMarkerBytes)
                jpeg_write_marker(
                    &cinfo_, JPEG_COM, reinterpret_cast<const JOCTET *>(comment.data() + at),
                    static_cast<unsigned>(std::min(kMaxMarkerBytes, comment.size() - at)));
        });
    }

    ~JpegWriter() override {
        if (created_) jpeg_destroy_compress(&cinfo_);
    }
    JpegWriter(const JpegWriter &) = delete;
    JpegWriter &operator=(const JpegWriter &) = delete;

    void Write(const Rgba32 *rows, int32_t count, int32_t stride) override {
        if (count > height_ - rowsWritten_) throw std::logic_error("rows past the image's height");
        const size_t rowBytes = static_cast<size_t>(width_) * static_cast<size_t>(form_.channels());
        packed_.resize(static_cast<size_t>(count) * rowBytes);
        PackRows(rows, count, stride, width_, form_, packed_.data(), name_);
        lines_.resize(static_cast<size_t>(count));
        for (size_t r = 0; r < lines_.size(); ++r) lines_[r] = &packed_[r * rowBytes];
        JSAMPARRAY lines = lines_.data();
        const auto total = static_cast<JDIMENSION>(count);
        Guarded([&] {
            for (JDIMENSION done = 0; done < total;)
                done += jpeg_write_scanlines(&cinfo_, lines + done, total - done);
        });
        rowsWritten_ += count;
    }

    void Finish() override {
        if (rowsWritten_ != height_) throw std::logic_error("image finished before its last row");
        Guarded([&] { jpeg_finish_compress(&cinfo_); });
    }

private:
    // JFIF's density: dots per inch or per centimetre, or where the unit is
    // none the shape of a pixel, in whole numbers of at most 65535 (both
    // scaled alike where one is larger).
    void SetDensity(const Resolution &resolution) {
        if (!resolution.given()) return;
        cinfo_.density_unit = resolution.unit == Resolution::Unit::None   ? 0
                              : resolution.unit == Resolution::Unit::Inch ? 1
                                                                          : 2;
        const double scale = std::min(1.0, 65535 / std::max(resolution.x, resolution.y));
        const auto density = [&](double v) {
            return static_cast<UINT16>(std::clamp(std::round(v * scale), 1.0, 65535.0));
        };
        cinfo_.X_density = density(resolution.x);
        cinfo_.Y_density = density(resolution.y);
    }

    // Runs `calls` of libjpeg, which hold nothing that needs destroying, so
    // that its error may jump out of them; throws its error as a Failure.
    template <typename Calls>
    void Guarded(const Calls &calls) {
        if (setjmp(error_.jump) == 0) {
            calls();
            return;
        }
        throw Failure("cannot write '" + name_ + "': " +
                      (destination_.error ? std::strerror(destination_.error)
                                          : std::string("libjpeg: ") + error_.message));
    }

    std::string name_;
    int32_t width_;
    int32_t height_;
    PixelForm form_;
    ErrorManager error_{};
    Destination destination_{};
    jpeg_compress_struct cinfo_{};
    bool created_ = false;
    int32_t rowsWritten_ = 0;
    std::vector<uint8_t> packed_;
    std::vector<JSAMPROW> lines_;
};

}  // namespace

std::unique_ptr<RowSink> OpenJpeg(FILE *stream, const std::string &name, const OutputImage &image,
                                  TaskPool &) {
    return std::make_unique<JpegWriter>(stream, name, image);
}

}  // namespace rowdecode::cli

#include "writers/tiff_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors.h"
#include "temporary_file.h"
#include "writers/pixel_form.h"

namespace rowdecode::cli {
namespace {

constexpr size_t kStripBytes = 256 * 1024;  // of uncompressed rows, at least one row
constexpr size_t kCopyBytes = 1 << 20;      // a spooled TIFF is copied out this much at a time

// Whether a TIFF of these many bytes of pixels could pass 4 GiB, the reach
// of classic TIFF's offsets: Deflate grows what it cannot compress by a
// little, and strips and tags add theirs.
bool NeedsBigTiff(uint64_t pixelBytes) {
    return pixelBytes + pixelBytes / 256 + (uint64_t{1} << 20) > 0xFFFFFFFFu;
}

// What one of the pool's threads encodes strips with, kept from strip to
// strip.
struct StripEncoder {
    struct FreeCompressor {
        void operator()(libdeflate_compressor *compressor) const {
            libdeflate_free_compressor(compressor);
        }
    };
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor;
    std::vector<uint8_t> differences;  // a strip's rows made differences
};

class TiffWriter final : public RowSink {
public:
    TiffWriter(FILE *stream, std::string name, const OutputImage &image, TaskPool &pool)
        : stream_(stream),
          pool_(pool),
          name_(std::move(name)),
          width_(image.width),
          height_(image.height),
          form_{image.grey, image.alpha},
          rowBytes_(static_cast<size_t>(image.width) * static_cast<size_t>(form_.channels())),
          stripRows_(static_cast<int32_t>(
              std::clamp<size_t>(kStripBytes / rowBytes_, 1, static_cast<size_t>(height_)))),
          level_(image.compression.value_or(kDefaultTiffLevel)) {
        ChooseTarget();
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options) throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, &KeepError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &Silence, nullptr);
        const uint64_t pixelBytes = rowBytes_ * static_cast<uint64_t>(height_);
        tiff_ = TIFFClientOpenExt(name_.c_str(), NeedsBigTiff(pixelBytes) ? "w8" : "w", this, &Read,
                                  &Write, &Seek, &Close, &Size, &Map, &Unmap, options);
        TIFFOpenOptionsFree(options);
        if (!tiff_) Fail("cannot start the TIFF");
        SetTags(image);
    }

    // A TIFF left unfinished is freed without its directory being written.
    ~TiffWriter() override {
        if (tiff_) TIFFCleanup(tiff_);
    }
    TiffWriter(const TiffWriter &) = delete;
    TiffWriter &operator=(const TiffWriter &) = delete;

    // Rows gather into strips; the strips that the rows complete are encoded
    // at once on the pool's threads and written in order. Each thread takes
    // every lanes-th strip with an encoder of its own, and the encoders and
    // the strips' buffers are kept from band to band, so that the writer's
    // memory is reached with its first band and stays there, however many
    // bands follow.
    void Write(const Rgba32 *rows, int32_t count, int32_t stride) override {
        if (count > height_ - rowsWritten_) throw std::logic_error("rows past the image's height");
        const size_t held = pending_.size();
        pending_.resize(held + static_cast<size_t>(count) * rowBytes_);
        PackRows(rows, count, stride, width_, form_, &pending_[held], name_);
        rowsWritten_ += count;
        const size_t stripBytes = rowBytes_ * static_cast<size_t>(stripRows_);
        const size_t strips = rowsWritten_ == height_
                                  ? (pending_.size() + stripBytes - 1) / stripBytes
                                  : pending_.size() / stripBytes;
        if (encoded_.size() < strips) encoded_.resize(strips);
        const size_t lanes = std::min(strips, static_cast<size_t>(std::max(pool_.threads(), 1)));
        if (encoders_.size() < lanes) encoders_.resize(lanes);
        pool_.ParallelFor(lanes, [&](size_t lane) {
            for (size_t s = lane; s < strips; s += lanes) {
                const size_t begin = s * stripBytes,
                             size = std::min(stripBytes, pending_.size() - begin);
                EncodeStrip(encoders_[lane], &pending_[begin], size, encoded_[s]);
            }
        });
        for (size_t s = 0; s < strips; ++s) {
            std::vector<uint8_t> &strip = encoded_[s];
            if (TIFFWriteRawStrip(tiff_, stripsWritten_, strip.data(),
                                  static_cast<tmsize_t>(strip.size())) < 0)
                Fail("cannot write strip " + std::to_string(stripsWritten_ + 1));
            ++stripsWritten_;
        }
        pending_.erase(pending_.begin(),
                       pending_.begin() +
                           static_cast<ptrdiff_t>(std::min(pending_.size(), strips * stripBytes)));
    }

    void Finish() override {
        if (rowsWritten_ != height_) throw std::logic_error("image finished before its last row");
        if (!TIFFWriteDirectory(tiff_)) Fail("cannot write the TIFF's directory");
        TIFFClose(std::exchange(tiff_, nullptr));
        if (!failure_.empty()) throw Failure(failure_);
        if (spool_)
            CopySpool();
        else if (::lseek(fd_, static_cast<off_t>(base_ + size_), SEEK_SET) < 0)
            Fail(std::strerror(errno));
    }

private:
    // A strip's rows as the file stores them: with Deflate, each row's
    // samples made differences from the sample of the pixel before
    // (horizontal differencing, which photographs compress the better for)
    // and the strip one zlib stream (made by libdeflate, as libtiff's own
    // Deflate does: smaller and faster than zlib's); else as they are.
    void EncodeStrip(StripEncoder &encoder, const uint8_t *rows, size_t size,
                     std::vector<uint8_t> &encoded) const {
        if (level_ == 0) {
            encoded.assign(rows, rows + size);
            return;
        }
        std::vector<uint8_t> &differences = encoder.differences;
        differences.assign(rows, rows + size);
        const auto step = static_cast<size_t>(form_.channels());
        for (size_t row = 0; row < size; row += rowBytes_)
            for (size_t i = rowBytes_ - 1; i >= step; --i)
                differences[row + i] =
                    static_cast<uint8_t>(differences[row + i] - differences[row + i - step]);
        if (!encoder.compressor) {
            encoder.compressor.reset(libdeflate_alloc_compressor(level_));
            if (!encoder.compressor) throw std::bad_alloc();
        }
        encoded.resize(libdeflate_zlib_compress_bound(encoder.compressor.get(), size));
        encoded.resize(libdeflate_zlib_compress(encoder.compressor.get(), differences.data(), size,
                                                encoded.data(), encoded.size()));
    }

    // The output itself where it is a regular file that takes writes where
    // they are made (not appending), from where it stands; else a spool.
    void ChooseTarget() {
        fd_ = ::fileno(stream_);
        struct stat status {};
        const int flags = ::fcntl(fd_, F_GETFL);
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 &&
            !(flags & O_APPEND) && at >= 0 && std::fflush(stream_) == 0) {
            base_ = static_cast<uint64_t>(at);
            return;
        }
        spool_.emplace("write TIFF image '" + name_ + "', whose output cannot seek, into");
    }

    void SetTags(const OutputImage &image) {
        const bool compressed = level_ > 0;
        const auto set = [&](uint32_t tag, auto... values) {
            if (!TIFFSetField(tiff_, tag, values...)) Fail("cannot set a TIFF tag");
        };
        set(TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width_));
        set(TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height_));
        set(TIFFTAG_BITSPERSAMPLE, uint16_t{8});
        set(TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(form_.channels()));
        set(TIFFTAG_PHOTOMETRIC, form_.grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        set(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        set(TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(stripRows_));
        if (form_.alpha) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            set(TIFFTAG_EXTRASAMPLES, uint16_t{1}, extra);
        }
        set(TIFFTAG_COMPRESSION, compressed ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
        if (compressed) {
            set(TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        }
        if (!image.iccProfile.empty())
            set(TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.iccProfile.size()),
                image.iccProfile.data());
        if (!image.metadata) return;
        const Metadata &metadata = *image.metadata;
        if (const Resolution &resolution = metadata.resolution; resolution.given()) {
            set(TIFFTAG_XRESOLUTION, resolution.x);
            set(TIFFTAG_YRESOLUTION, resolution.y);
            set(TIFFTAG_RESOLUTIONUNIT, resolution.unit == Resolution::Unit::None ? RESUNIT_NONE
                                        : resolution.unit == Resolution::Unit::Centimetre
                                            ? RESUNIT_CENTIMETER
                                            : RESUNIT_INCH);
        }
        for (const TextTag &tag : kTextTags)
            if (!(metadata.*tag.field).empty()) set(tag.tiffTag, (metadata.*tag.field).c_str());
    }

    void CopySpool() {
        std::vector<uint8_t> buffer(std::min<uint64_t>(kCopyBytes, size_));
        for (uint64_t at = 0; at < size_; at += buffer.size()) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - at));
            spool_->Read(at, buffer.data(), count);
            if (std::fwrite(buffer.data(), 1, count, stream_) != count) Fail(std::strerror(errno));
        }
    }

    // "cannot write 'NAME': WHAT", with what went wrong beneath: the
    // output's own failure, else libtiff's first error.
    [[noreturn]] void Fail(const std::string &what) const {
        if (!failure_.empty()) throw Failure(failure_);
        throw Failure("cannot write '" + name_ + "': " + what +
                      (libtiffError_.empty() ? "" : " (libtiff: " + libtiffError_ + ")"));
    }

    static int KeepError(TIFF *, void *self, const char *module, const char *format,
                         va_list arguments) {
        std::string &kept = static_cast<TiffWriter *>(self)->libtiffError_;
        if (kept.empty()) {
            char text[512];
            std::vsnprintf(text, sizeof text, format, arguments);
            kept = module && *module ? std::string(module) + ": " + text : text;
        }
        return 1;  // not to the process's handler
    }
    static int Silence(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    // libtiff's I/O over the target, at offsets from where the TIFF starts.
    // A failure of the output is kept, for Fail, and reported to libtiff;
    // nothing is thrown through it.
    static TiffWriter &Of(thandle_t handle) { return *static_cast<TiffWriter *>(handle); }
    static tmsize_t Write(thandle_t handle, void *bytes, tmsize_t size) {
        TiffWriter &self = Of(handle);
        const auto count = static_cast<size_t>(size);
        try {
            if (self.spool_) {
                self.spool_->Write(self.offset_, bytes, count);
            } else {
                for (size_t done = 0; done < count;) {
                    const ssize_t wrote =
                        ::pwrite(self.fd_, static_cast<const uint8_t *>(bytes) + done, count - done,
                                 static_cast<off_t>(self.base_ + self.offset_ + done));
                    if (wrote < 0 && errno == EINTR) continue;
                    if (wrote <= 0)
                        throw Failure("cannot write '" + self.name_ +
                                      "': " + std::strerror(wrote < 0 ? errno : ENOSPC));
                    done += static_cast<size_t>(wrote);
                }
            }
        } catch (const Failure &e) {
            if (self.failure_.empty()) self.failure_ = e.what();
            return -1;
        }
        self.offset_ += count;
        self.size_ = std::max(self.size_, self.offset_);
        return size;
    }
    static tmsize_t Read(thandle_t handle, void *to, tmsize_t size) {
        TiffWriter &self = Of(handle);
        if (size <= 0 || self.offset_ >= self.size_) return 0;
        const auto count = static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(size), self.size_ - self.offset_));
        try {
            if (self.spool_) {
                self.spool_->Read(self.offset_, to, count);
            } else if (::pread(self.fd_, to, count,
                               static_cast<off_t>(self.base_ + self.offset_)) !=
                       static_cast<ssize_t>(count)) {
                return -1;
            }
        } catch (const Failure &e) {
            if (self.failure_.empty()) self.failure_ = e.what();
            return -1;
        }
        self.offset_ += count;
        return static_cast<tmsize_t>(count);
    }
    static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
        TiffWriter &self = Of(handle);
        const uint64_t from = whence == SEEK_CUR   ? self.offset_
                              : whence == SEEK_END ? self.size_
                                                   : 0;
        if (offset > std::numeric_limits<uint64_t>::max() - from) return static_cast<toff_t>(-1);
        self.offset_ = from + offset;
        return self.offset_;
    }
    static toff_t Size(thandle_t handle) { return Of(handle).size_; }
    static int Close(thandle_t) { return 0; }
    static int Map(thandle_t, void **, toff_t *) { return 0; }
    static void Unmap(thandle_t, void *, toff_t) {}

    FILE *stream_;
    TaskPool &pool_;
    std::string name_;
    int32_t width_;
    int32_t height_;
    PixelForm form_;
    size_t rowBytes_;
    int32_t stripRows_;
    int level_;  // zlib's; 0: strips stored as they are
    int fd_ = -1;
    uint64_t base_ = 0;  // where the TIFF starts in the output file
    std::optional<TemporaryFile> spool_;
    uint64_t offset_ = 0;  // libtiff's, from the TIFF's start
    uint64_t size_ = 0;
    std::string failure_;       // the output's, as Failure says it
    std::string libtiffError_;  // libtiff's first
    TIFF *tiff_ = nullptr;
    int32_t rowsWritten_ = 0;
    uint32_t stripsWritten_ = 0;
    std::vector<uint8_t> pending_;  // packed rows of the strips not written yet
    std::vector<StripEncoder> encoders_;          // one for each lane of a band's encoding
    std::vector<std::vector<uint8_t>> encoded_;  // the band's strips as the file stores them
};

}  // namespace

std::unique_ptr<RowSink> OpenTiff(FILE *stream, const std::string &name, const OutputImage &image,
                                  TaskPool &pool) {
    return std::make_unique<TiffWriter>(stream, name, image, pool);
}

}  // namespace rowdecode::cli

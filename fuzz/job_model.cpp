/*
 * Works out a job's outcome without running it, on a copy of the record. Batches walks the host's
 * script and gives each row to Row, which checks the row's first surface element, then each
 * pixel's source reads and its store. The first check that fails throws and Run catches it, so the
 * calls, stores and patches up to then remain in the outcome. Stores go to the outcome's alphas,
 * not to the surface's memory.
 */
#include "job_model.h"

#include <tuple>

#include "job_record.h"

namespace rowdecode::fuzzing {
namespace {

using testing::Abort;
using testing::ServiceCall;

// Index arithmetic goes through uint32_t, where overflow wraps modulo 2^32; in int32_t it would be
// undefined.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

struct ModelAbort {
    Abort abort;
};

[[noreturn]] void Fail(const char *type, const char *message) {
    throw ModelAbort{Abort{type, message}};
}

class Model {
public:
    explicit Model(const JobCase &job) : case_(job), job_(job.Record()) {
        const auto *pixels = static_cast<const Rgba32 *>(job_.surface.data);
        for (int32_t e = 0; e < job_.surface.length; ++e) out_.alpha.push_back(pixels[e].a);
        out_.stored.assign(out_.alpha.size(), false);
    }

    ModelOutcome Run() && {
        try {
            Batches();
        } catch (ModelAbort &failure) {
            out_.abort = std::move(failure.abort);
        }
        out_.record = job_;
        return std::move(out_);
    }

private:
    // begin and end start at 0 and the host sees the previous batch's bounds
    // at every later request.
    void Batches() {
        int32_t begin = 0;
        int32_t end = 0;
        for (size_t batch = 0;; ++batch) {
            out_.calls.push_back({ServiceCall::Range, begin, end, case_.jobIndex, {}});
            // The request is recorded before this test, so n batches that run to the end give n +
            // 1 Range calls.
            if (batch == case_.batches.size()) return;
            std::tie(begin, end) = case_.batches[batch];
            // Empty and reversed batches are patched too: begin 7 and end 3 record a Patch call
            // with (7, -4), then run no row.
            out_.calls.push_back({ServiceCall::Patch, begin, Wrap(U(end) - U(begin)), 0, {}});
            case_.Patch(job_, batch);
            for (int32_t i = begin; i < end; ++i) Row(i);
        }
    }

    void Row(int32_t i) {
        const uint32_t mode = U(job_.pixelMode);
        // A negative pixelMode is a large unsigned value, so one comparison rejects both ends; the
        // row then makes no check.
        if (mode >= ROWDECODE_PIXEL_MODE_COUNT) return;
        const auto pixelMode = static_cast<PixelMode>(mode);
        const int32_t destStart =
            Wrap((U(job_.originY) + U(i)) * U(job_.surfaceStride) + U(job_.originX));
        const int32_t destEnd = Wrap(U(destStart) + U(job_.rowWidth));
        // With sampleBytes 2 the row starts at the second byte of its first sample: row 2 of width
        // 40 starts at 2 * 2 * 40 + 1 = 161.
        const int32_t sourceStart =
            Wrap(U(job_.sampleBytes) * U(i) * U(job_.rowWidth) + (job_.sampleBytes == 2 ? 1 : 0));
        const bool isFloat = pixelMode == PixelMode::RgbFloat || pixelMode == PixelMode::GreyFloat;

        if (isFloat) {
            for (int p = 0; p < (pixelMode == PixelMode::RgbFloat ? 3 : 1); ++p) {
                const int32_t length = (job_.*kRecordViews[p].field).length;
                if (length < 0 || length % 4 != 0)
                    Fail(ROWDECODE_INVALID_OPERATION, ROWDECODE_MESSAGE_ALIASING);
            }
        }
        // Comes before the test for an empty row, so a row of width 0 can still abort here.
        Index(job_.surface, destStart);
        Access(job_.surface, false);
        // Taken from the model's alphas so that earlier stores count when rows overlap. With
        // origin 0, stride 1 and width 2, row 0 stores alpha 0 in elements 0 and 1, so row 1,
        // starting at element 1, carries 0 and not 1.
        const uint8_t rowAlpha = out_.alpha[static_cast<size_t>(destStart)];
        if (destStart >= destEnd) return;

        int32_t s = sourceStart;
        for (int32_t x = destStart;;) {
            PixelReads(pixelMode, s);
            Index(job_.surface, x);
            Access(job_.surface, true);
            out_.alpha[static_cast<size_t>(x)] = rowAlpha;
            out_.stored[static_cast<size_t>(x)] = true;
            ++x;
            s = Wrap(U(s) + (isFloat ? 4u : U(job_.sampleBytes)));
            if (x == destEnd) return;
        }
    }

    // The checked reads of one pixel at source position s, in their order.
    void PixelReads(PixelMode mode, int32_t s) {
        switch (mode) {
            case PixelMode::RgbFloat:
                // The division rounds toward zero, so a wrapped s of -3 reads float 0, where the
                // bitmap's shift would give byte -1.
                for (int p = 0; p < 3; ++p) FloatRead(job_.*kRecordViews[p].field, s / 4);
                break;
            case PixelMode::GreyFloat:
                FloatRead(job_.plane0, s / 4);
                break;
            case PixelMode::Rgb:
            case PixelMode::Lab:
                for (int p = 0; p < 3; ++p) ByteRead(job_.*kRecordViews[p].field, s);
                break;
            case PixelMode::Cmyk:
                for (int p = 0; p < 4; ++p) ByteRead(job_.*kRecordViews[p].field, s);
                break;
            case PixelMode::Bitmap:
                ByteRead(job_.plane0, s >> 3);  // the byte of bit s, rounding down
                break;
            case PixelMode::Grey:
                // Each read is checked by itself, so a handle that fails inline can reach the host
                // three times per pixel.
                for (int n = 0; n < 3; ++n) ByteRead(job_.plane0, s);
                break;
            case PixelMode::Indexed: {
                // The byte's real value picks the table entries to check: 10 gives 10, 266 and
                // 522.
                const int32_t k = ByteRead(job_.plane0, s);
                for (int32_t component = 0; component < 3; ++component)
                    ByteRead(job_.colourTable, k + 256 * component);
                break;
            }
        }
    }

    uint8_t ByteRead(const ChannelView &view, int32_t i) {
        Index(view, i);
        Access(view, false);
        return static_cast<const uint8_t *>(view.data)[i];
    }

    // A float view has float length length / 4 and no restricted range.
    void FloatRead(const ChannelView &plane, int32_t k) {
        if (k < 0 || k >= plane.length / 4)
            Fail(ROWDECODE_INDEX_OUT_OF_RANGE, ROWDECODE_MESSAGE_LENGTH);
        Access(plane, false);
    }

    // An index outside the range is reported with the Length message when it
    // lies at or past the end, else with the restricted-range message if the
    // view is restricted (minIndex not 0, or maxIndex not length - 1).
    static void Index(const ChannelView &view, int32_t i) {
        // With length 10 and range 2 to 5, index 7 gets the restricted message and index 12 the
        // Length message.
        if (view.minIndex <= i && i <= view.maxIndex) return;
        const char *message = ROWDECODE_MESSAGE_RESTRICTED;
        if (i >= view.length)
            message = ROWDECODE_MESSAGE_LENGTH;
        else if (view.minIndex == 0 && view.maxIndex == view.length - 1)
            message = ROWDECODE_MESSAGE_LENGTH;
        Fail(ROWDECODE_INDEX_OUT_OF_RANGE, message);
    }

    // The version word passes with the bits 2 and 4 (reads) or 1 and 4
    // (writes) cleared; otherwise the host decides on a copy of the handle.
    void Access(const ChannelView &view, bool write) {
        const uint32_t mask = write ? 0xFFFFFFFAu : 0xFFFFFFF9u;
        // For version 8 and word 10, a read compares 8 and passes, while a write compares 10 and
        // goes to the host.
        if ((*view.safety.versionNode & mask) == view.safety.version) return;
        out_.calls.push_back(
            {write ? ServiceCall::CheckWrite : ServiceCall::CheckRead, 0, 0, 0, view.safety});
        if (write ? !case_.grantWrite : !case_.grantRead)
            Fail(testing::kHostRefusalType,
                 write ? testing::kHostWriteRefusal : testing::kHostReadRefusal);
    }

    const JobCase &case_;
    RowDecodeJob job_;
    ModelOutcome out_;
};

}  // namespace

ModelOutcome ModelJob(const JobCase &job) { return Model(job).Run(); }

}  // namespace rowdecode::fuzzing

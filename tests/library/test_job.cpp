/*
 * Builds the decode jobs that the tests run and turns what the host recorded into text they can
 * compare. A TestJob owns the storage behind its record: the setters move the data in first and
 * then point the record's view at it, so job and storage must change together. Each view has one
 * slot, which picks its version word and its safety id. The version word decides whether an access
 * reaches the host, and the id lets a recorded handle be traced back to its view.
 */
#include "test_job.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "job_record.h"
#include "mode_names.h"

bool operator==(const Rgba32 &a, const Rgba32 &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void PrintTo(const Rgba32 &pixel, std::ostream *os) {
    *os << "(" << int(pixel.r) << ", " << int(pixel.g) << ", " << int(pixel.b) << ", "
        << int(pixel.a) << ")";
}

namespace rowdecode::testing {
namespace {

// A view's slot in bytes_ and versionWords_ is its position in the record:
// the byte views first, the surface last.
constexpr size_t kSurfaceSlot = PositionOf(&RowDecodeJob::surface);

// A version that passes both access checks inline when the word equals it,
// and a word that fails both against it.
constexpr uint32_t kVersion = 8;
constexpr uint32_t kWordFailingBothChecks = 16;

}  // namespace

// Drops repeats but keeps the order of first use: Indexed lists plane0 and then the table three
// times, and yields plane0, table.
std::vector<ViewField> ModeReads::Views() const {
    std::vector<ViewField> views;
    for (ViewField v : pixelReads)
        if (std::find(views.begin(), views.end(), v) == views.end()) views.push_back(v);
    return views;
}

void PrintTo(const ModeReads &mode, std::ostream *os) { *os << mode.name; }

std::span<const ModeReads> AllModes() {
    constexpr ViewField p0 = &RowDecodeJob::plane0, p1 = &RowDecodeJob::plane1,
                        p2 = &RowDecodeJob::plane2, p3 = &RowDecodeJob::plane3,
                        table = &RowDecodeJob::colourTable;
    const auto reads = [](PixelMode mode, std::vector<ViewField> pixelReads, bool isFloat) {
        return ModeReads{mode, NamedModeOf(mode).name, std::move(pixelReads), isFloat};
    };
    // The rows must stand in the order of the enum's values, because ReadsOf uses the value as an
    // index; the assertion below compares only the count. Static storage keeps the returned span,
    // and references into it, valid after the call.
    static const ModeReads modes[] = {
        reads(PixelMode::RgbFloat, {p0, p1, p2}, true),
        reads(PixelMode::GreyFloat, {p0}, true),
        reads(PixelMode::Rgb, {p0, p1, p2}, false),
        reads(PixelMode::Cmyk, {p0, p1, p2, p3}, false),
        reads(PixelMode::Bitmap, {p0}, false),
        reads(PixelMode::Grey, {p0, p0, p0}, false),
        reads(PixelMode::Indexed, {p0, table, table, table}, false),
        reads(PixelMode::Lab, {p0, p1, p2}, false),
    };
    static_assert(std::size(modes) == ROWDECODE_PIXEL_MODE_COUNT, "a row per pixel mode");
    return modes;
}

const ModeReads &ReadsOf(PixelMode mode) {
    // A negative mode becomes a huge unsigned index, so the single upper bound rejects both ends.
    const auto index = static_cast<size_t>(mode);
    if (index >= AllModes().size()) throw std::out_of_range("no such pixel mode");
    return AllModes()[index];
}

const char *ViewName(ViewField view) {
    size_t slot = PositionOf(view);
    return slot < kRecordViewCount ? kRecordViews[slot].name : "?";
}

TestJob::TestJob(PixelMode mode, int32_t rowWidth, int32_t surfaceLength) {
    job.rowWidth = rowWidth;
    // With the stride equal to the width, rows follow each other without gaps: at width 4, row 2
    // starts at element 8. Tests that need another geometry overwrite the fields afterwards.
    job.surfaceStride = rowWidth;
    job.sampleBytes = 1;
    job.pixelMode = static_cast<int32_t>(mode);
    versionWords_.fill(kVersion);
    for (size_t slot = 0; slot < bytes_.size(); ++slot) SetBytes(kRecordViews[slot].field, {});
    SetSurface(std::vector<Rgba32>(static_cast<size_t>(surfaceLength), kUntouched));
}

void TestJob::SetBytes(ViewField view, std::vector<uint8_t> bytes) {
    size_t slot = PositionOf(view);
    bytes_.at(slot) = std::move(bytes);
    // The view takes its pointer and length from the stored vector, so it has to be made after the
    // move. Each call replaces the earlier bytes, and pointers to those must not be used again.
    job.*view = MakeView(bytes_[slot].data(), static_cast<int32_t>(bytes_[slot].size()),
                         &versionWords_[slot], kVersion);
    (job.*view).safety.safetyId = 0x5A00 + static_cast<uint32_t>(slot);
}

void TestJob::SetFloats(ViewField view, const std::vector<float> &values) {
    // The view's length counts bytes, not floats: three values give a view of 12.
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    SetBytes(view, std::move(bytes));
}

void TestJob::SetSurface(std::vector<Rgba32> pixels) {
    surface = std::move(pixels);
    // Here the length counts pixels. Tests may change pixels in place, but a resize of the vector
    // has to go through this method, or the record keeps the old pointer and length.
    job.surface = MakeView(surface.data(), static_cast<int32_t>(surface.size()),
                           &versionWords_[kSurfaceSlot], kVersion);
    job.surface.safety.safetyId = 0x5A00 + kSurfaceSlot;
}

void TestJob::FillSources(int32_t samples) {
    // The sources depend on the record's current mode, so an unknown one throws here. All bytes
    // are zero; four samples make 16 bytes per plane in a float mode and 4 otherwise, while the
    // table has 768 regardless.
    const ModeReads &reads = ReadsOf(static_cast<PixelMode>(job.pixelMode));
    const size_t sampleSize = reads.isFloat ? sizeof(float) : 1;
    for (ViewField view : reads.Views())
        SetBytes(view, std::vector<uint8_t>(view == &RowDecodeJob::colourTable
                                                ? 768
                                                : static_cast<size_t>(samples) * sampleSize));
}

std::vector<uint8_t> &TestJob::Bytes(ViewField view) { return bytes_.at(PositionOf(view)); }

void TestJob::ForceHostChecks(ViewField view) {
    versionWords_.at(PositionOf(view)) = kWordFailingBothChecks;
}

void TestJob::ForceHostChecksOnAllViews() { versionWords_.fill(kWordFailingBothChecks); }

uint32_t &TestJob::VersionWord(ViewField view) { return versionWords_.at(PositionOf(view)); }

std::string TestJob::ViewName(const AtomicSafetyHandle &copy) const {
    // Compares whole handles with those the record holds now, not at the time of the check. The
    // distinct ids set with the views keep two views from matching the same handle.
    for (const RecordView &v : kRecordViews)
        if (std::memcmp(&(job.*v.field).safety, &copy, sizeof copy) == 0) return v.name;
    return "?";
}

std::optional<Abort> RunRows(TestHost &host, TestJob &t, int32_t begin, int32_t end) {
    // Replaces any batches set before with the single range from begin up to, but not including,
    // end.
    host.batches = {{begin, end}};
    return host.Run(t.job);
}

std::vector<std::string> HostChecks(const TestHost &host, const TestJob &t) {
    std::vector<std::string> checks;
    // Keeps the order of the calls and one entry per check, repeats included; range and patch
    // calls are left out.
    for (const ServiceCall &call : host.calls) {
        if (call.kind == ServiceCall::CheckRead)
            checks.push_back("read " + t.ViewName(call.handle));
        if (call.kind == ServiceCall::CheckWrite)
            checks.push_back("write " + t.ViewName(call.handle));
    }
    return checks;
}

Abort LengthAbort() {
    // The braces are literal text with no numbers filled in, so one expected value serves every
    // failing index.
    return {"System.IndexOutOfRangeException", "Index {0} is out of range of '{1}' Length."};
}
Abort RestrictedAbort() {
    return {"System.IndexOutOfRangeException",
            "Index {0} is out of restricted IJobParallelFor range [{1}...{2}] in "
            "ReadWriteBuffer.\n"};
}
Abort AliasingAbort() {
    return {"System.InvalidOperationException",
            "Types {0} (array length {1}) and {2} cannot be aliased due to size constraints. "
            "The size of the types and lengths involved must line up."};
}
Abort ReadRefusal() { return {kHostRefusalType, kHostReadRefusal}; }
Abort WriteRefusal() { return {kHostRefusalType, kHostWriteRefusal}; }

void PrintTo(const Abort &abort, std::ostream *os) {
    *os << "abort(" << abort.exceptionType << ", \"" << abort.message << "\")";
}

}  // namespace rowdecode::testing

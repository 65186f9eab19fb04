/*
 * Turns a seed and a mode into one random decode job, runs it under a named kernel set and reports
 * how two runs differ. The constructor lays the record, version words, planes, table and surface
 * in a single arena and keeps a copy of its first state. Run restores that copy, so each run
 * starts from the same bytes, and returns the abort, the host calls and the whole arena.
 * Difference then compares two such outcomes. Since Run works in the shared arena and sets a
 * process-wide environment variable, runs must follow one another, never overlap.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <sstream>

namespace rowdecode::testing {
namespace {

// Arena layout: the record, then the version words, then one region per
// plane, the table's region and the surface's.
constexpr size_t kRecordAt = 64;
constexpr size_t kVersionsAt = 512;
constexpr size_t kPlaneRegion = 24 * 1024;
constexpr size_t kPlanesAt = 4096;
constexpr size_t kTableAt = kPlanesAt + 4 * kPlaneRegion;
constexpr size_t kSurfaceAt = kTableAt + 4096;
constexpr size_t kArenaBytes = kSurfaceAt + 20 * 1024;

// Widths around the kernels' block sizes (4, 8, 12, 32 pixels), odd ones
// and the short rows below the palette threshold.
constexpr int32_t kWidths[] = {1,   2,   3,   4,   5,   7,   8,   11,  12,  13, 15,
                               16,  17,  24,  31,  32,  33,  47,  63,  64,  65, 96,
                               100, 127, 128, 129, 200, 255, 256, 257, 300, 333};

// Both ends are inclusive, and low must not exceed high, which the callers ensure with std::max
// where a length may be 0. The standard leaves the distribution's algorithm open, so a seed names
// the same job only under the same standard library.
int32_t Pick(std::mt19937 &rng, int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(rng);
}

bool Chance(std::mt19937 &rng, double p) { return std::bernoulli_distribution(p)(rng); }

// A float sample: mostly in (0, 1), sometimes a value at an edge of the
// conversion, sometimes any bit pattern.
float Sample(std::mt19937 &rng) {
    static const float kEdges[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -1.0f,
                                   1.5f,
                                   0.5f,
                                   std::nextafter(1.0f, 0.0f),
                                   std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::min(),
                                   5.1e-6f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN()};
    // Kinds 0 to 6 give an ordinary sample, 7 and 8 an edge value, and 9 raw bits, which may be a
    // NaN, an infinity or far outside 0 to 1.
    const int kind = Pick(rng, 0, 9);
    if (kind < 7) return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
    if (kind < 9) return kEdges[Pick(rng, 0, std::size(kEdges) - 1)];
    const uint32_t bits = rng();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The greatest element index that mode reads from a plane over the rows, as
// the driver and the plain decoders compute the positions; -1 if none.
int64_t LastIndexRead(int32_t mode, int32_t sampleBytes, int32_t rowWidth,
                      const std::vector<std::pair<int32_t, int32_t>> &batches) {
    int64_t last = -1;
    for (const auto &[begin, end] : batches)
        for (int32_t i = begin; i < end; ++i) {
            // Unsigned arithmetic, so that a far row wraps modulo 2^32 where signed overflow would
            // be undefined.
            uint32_t s = static_cast<uint32_t>(sampleBytes) * static_cast<uint32_t>(i) *
                             static_cast<uint32_t>(rowWidth) +
                         (sampleBytes == 2 ? 1u : 0u);
            for (int32_t j = 0; j < rowWidth; ++j) {
                const int32_t position = static_cast<int32_t>(s);
                // Float positions are bytes and cut toward zero, so -3 to -1 still read element 0.
                // Mode 4 positions are bits: 12 to 23 lie in bytes 1 and 2.
                const int64_t index = mode <= 1   ? position / 4
                                      : mode == 4 ? position >> 3
                                                  : position;
                last = std::max(last, index);
                // A float row advances 4 bytes a pixel whatever sampleBytes is, which only moves
                // its start. With sampleBytes 1 and width 5, row 1 starts at byte 5 and reads
                // positions 5, 9, 13, 17 and 21, elements 1 to 5.
                s += mode <= 1 ? 4u : static_cast<uint32_t>(sampleBytes);
            }
        }
    return last;
}

}  // namespace

RowDecodeJob &Scenario::Job() const {
    return *std::launder(reinterpret_cast<RowDecodeJob *>(Place(jobOffset_)));
}

// Counts on the six views lying one after another in the record: 0 to 3 are the planes, 4 the
// table, 5 the surface.
ChannelView &Scenario::View(int index) const { return (&Job().plane0)[index]; }

// Everything is drawn from one engine in sequence, so adding, removing or reordering a draw
// changes what a seed yields from there on.
Scenario::Scenario(uint32_t seed, int32_t mode) : arena_(kArenaBytes) {
    std::mt19937 rng(seed);
    // Random bytes serve as the samples of the non-float modes, the table and the surface's old
    // pixels. They also fill the gaps, where a stray write shows up in Difference unless it
    // happens to store the same value.
    for (uint8_t &byte : arena_) byte = static_cast<uint8_t>(rng());
    std::ostringstream notes;
    const bool isFloat = mode <= 1;

    jobOffset_ = kRecordAt;
    RowDecodeJob *job = new (Place(jobOffset_)) RowDecodeJob{};
    job->pixelMode = mode;
    job->rowWidth =
        Chance(rng, 0.03) ? Pick(rng, -2, 0) : kWidths[Pick(rng, 0, std::size(kWidths) - 1)];
    const int32_t width = std::max(job->rowWidth, 0);
    if (isFloat)
        job->sampleBytes =
            Chance(rng, 0.6) ? 4 : std::vector<int32_t>{1, 2, 3, 0, -1}[Pick(rng, 0, 4)];
    else
        job->sampleBytes =
            Chance(rng, 0.6) ? 1 : std::vector<int32_t>{2, 3, 4, 0, -1, 5}[Pick(rng, 0, 5)];
    job->surfaceStride = width + Pick(rng, 0, 5);
    job->originX = Pick(rng, 0, 7);
    job->originY = Pick(rng, 0, 2);
    notes << "mode " << mode << ", width " << job->rowWidth << ", sampleBytes " << job->sampleBytes;

    // Rows: a few batches from row 0, or one row far out whose source
    // position wraps round to a small value (odd sampleBytes * width only).
    const int32_t rows = Pick(rng, 1, 5);
    const uint32_t oddProduct =
        static_cast<uint32_t>(job->sampleBytes) * static_cast<uint32_t>(width);
    // Only an odd product has an inverse modulo 2^32.
    if ((oddProduct & 1u) && Chance(rng, 0.1)) {
        uint32_t inverse = oddProduct;  // Newton's iteration for the inverse mod 2^32
        // An odd number is its own inverse in the low 3 bits, and each step doubles the correct
        // bits, so five steps cover all 32. For product 3 and target 5 the row is 1431655767, and
        // 3 times that is 2^32 + 5.
        for (int k = 0; k < 5; ++k) inverse *= 2u - oddProduct * inverse;
        const uint32_t target = static_cast<uint32_t>(Pick(rng, isFloat ? -3 : 0, 64));
        const int32_t row = static_cast<int32_t>((target * inverse) & 0x7FFFFFFFu);
        batches_ = {{row, row + 1}};
        // originY + row becomes 0, so the size computed for the surface below stays small however
        // far out the row is.
        job->originY = static_cast<int32_t>(0u - static_cast<uint32_t>(row));
        notes << ", row " << row;
    } else if (Chance(rng, 0.5)) {
        batches_ = {{0, rows}};
    } else {
        const int32_t split = Pick(rng, 0, rows);
        // The middle batch is always empty, and the first or last is too when split is 0 or rows.
        batches_ = {{0, split}, {split, split}, {split, rows}};
    }
    int32_t rowsEnd = 0;
    for (const auto &batch : batches_) rowsEnd = std::max(rowsEnd, batch.second);

    // Planes, sized to what the rows read; sometimes short, so that a row
    // aborts at some pixel, or not a whole number of floats.
    const int64_t lastIndex = LastIndexRead(mode, job->sampleBytes, width, batches_);
    for (int p = 0; p < 4; ++p) {
        ChannelView &view = View(p);
        int64_t elements = lastIndex + 1 + Pick(rng, 0, 3);
        // At most lastIndex elements remain, so at least the last one read is missing.
        if (Chance(rng, 0.08))
            elements = Pick(rng, 0, static_cast<int32_t>(std::max<int64_t>(lastIndex, 0)));
        // The cap is 6136 elements, which also shortens planes of large jobs: sampleBytes 5, width
        // 333 and 5 rows read up to index 8320.
        elements = std::clamp<int64_t>(elements, 0, kPlaneRegion / 4 - 8);
        int32_t length = static_cast<int32_t>(isFloat ? 4 * elements : elements);
        if (isFloat && Chance(rng, 0.03)) length += Pick(rng, 1, 3);
        // Float planes start at a multiple of 4 from the arena's start; other planes take any
        // offset from 0 to 63, so vector loads meet unaligned data.
        const size_t at = kPlanesAt + p * kPlaneRegion + 4 * static_cast<size_t>(Pick(rng, 0, 15)) +
                          (isFloat ? 0 : static_cast<size_t>(Pick(rng, 0, 3)));
        view.data = Place(at);
        view.length = length;
        view.minIndex = 0;
        view.maxIndex = length - 1;
        if (isFloat)
            for (int32_t k = 0; k + 4 <= length; k += 4) {
                const float value = Sample(rng);
                std::memcpy(Place(at + k), &value, sizeof value);
            }
    }
    ChannelView &table = View(4);
    table.data = Place(kTableAt + Pick(rng, 0, 64));
    // Lengths 767 and 700 no longer cover every index a byte can give, so the row test refuses
    // them; 1000 is merely longer than needed.
    table.length = Chance(rng, 0.9) ? 768 : std::vector<int32_t>{767, 700, 1000}[Pick(rng, 0, 2)];
    table.minIndex = 0;
    table.maxIndex = table.length - 1;

    // The surface: usually in its own region, sometimes short, sometimes
    // overlapping a plane, the table, the version words or the record
    // (there only the colour table's 16 host bytes, which nothing reads).
    ChannelView &surface = View(5);
    int64_t needed = (int64_t{job->originY} + rowsEnd) * job->surfaceStride + job->originX + width;
    if (batches_.size() == 1 && batches_[0].second - batches_[0].first == 1)
        needed = job->originX + width + job->surfaceStride;
    // 4000 pixels from the farthest start in the surface's own region end at byte 64 + 16000,
    // inside its 20 * 1024.
    needed = std::clamp<int64_t>(needed, 1, 4000);
    surface.length = static_cast<int32_t>(needed);
    if (Chance(rng, 0.05)) surface.length = Pick(rng, 0, surface.length);
    size_t surfaceAt = kSurfaceAt + 4 * static_cast<size_t>(Pick(rng, 0, 16));
    const int overlap = Chance(rng, 0.2) ? Pick(rng, 0, 3) : -1;
    if (overlap == 0) {
        // Pixels written here can change samples that later pixels read, so the outcome depends on
        // the order of reads and writes.
        surfaceAt = kPlanesAt + 4 * static_cast<size_t>(Pick(rng, 0, 400));
        notes << ", surface over plane0";
    } else if (overlap == 1) {
        surfaceAt = kTableAt + 4 * static_cast<size_t>(Pick(rng, 0, 150));
        notes << ", surface over the table";
    } else if (overlap == 2) {
        surfaceAt = kVersionsAt - 4 * static_cast<size_t>(Pick(rng, 0, 8));
        notes << ", surface over the version words";
    } else if (overlap == 3 && job->rowWidth > 0) {
        // One row of at most four pixels from surface element 0, laid on the
        // table view's host bytes.
        job->rowWidth = std::min(job->rowWidth, 4);
        // The row must begin at element 0, since its up to 4 * 4 bytes fill hostData exactly and
        // any shift would overwrite neighbouring fields.
        job->originX = 0;
        job->originY = -batches_[0].first;
        batches_ = {{batches_[0].first, batches_[0].first + 1}};
        surfaceAt =
            kRecordAt + offsetof(RowDecodeJob, colourTable) + offsetof(ChannelView, hostData);
        notes << ", surface over the record";
    }
    surface.data = Place(surfaceAt);
    surface.minIndex = 0;
    surface.maxIndex = surface.length - 1;

    // Handles: each view its own version word, which mostly passes both
    // tests inline; sometimes one that sends reads or writes to the host.
    for (int v = 0; v < 6; ++v) {
        ChannelView &view = View(v);
        uint32_t *word = reinterpret_cast<uint32_t *>(Place(kVersionsAt + 16 * v));
        // The low three bits stay clear for the flags added below. In the row test's cases 4 is
        // ignored, 1 or 2 fails the surface, and 2 on a plane passes.
        const uint32_t version = static_cast<uint32_t>(Pick(rng, 0, 1 << 20)) << 3;
        uint32_t value = version | (Chance(rng, 0.5) ? 4u : 0u);
        if (Chance(rng, 0.08)) {
            value = version | std::vector<uint32_t>{1, 2, 16, 3}[Pick(rng, 0, 3)];
            notes << ", view " << v << " word " << value - version;
        }
        std::memcpy(word, &value, sizeof value);
        view.safety.versionNode = word;
        view.safety.version = version;
        // The ranges are disjoint, so an id tells its view: view 2 gets 2000 to 2999.
        view.safety.safetyId = static_cast<uint32_t>(v * 1000 + Pick(rng, 0, 999));
    }
    grantRead_ = !Chance(rng, 0.2);
    grantWrite_ = !Chance(rng, 0.2);

    if (Chance(rng, 0.1)) {
        const int v = Pick(rng, 0, 5);
        const int32_t length = View(v).length;
        const int32_t low = Pick(rng, 0, std::max(length - 1, 0));
        // For an empty view both bounds come out as 0, which keeps Pick's range valid.
        restriction_ = Restriction{v, low, Pick(rng, low, std::max(length - 1, low))};
        notes << ", view " << v << " restricted to " << restriction_->minIndex << ".."
              << restriction_->maxIndex;
    }
    notes_ = notes.str();
    // The record holds absolute addresses into arena_, so this copy is usable only when written
    // back to the same storage.
    initial_ = arena_;
}

Outcome Scenario::Run(const char *kernelSet) const {
    std::memcpy(arena_.data(), initial_.data(), arena_.size());
    // Set before the host runs, because initialisation reads it to choose the kernels, and unset
    // afterwards so that the choice does not leak into later tests.
    SetEnvironment("ROWDECODE_KERNELS", kernelSet);
    TestHost host;
    host.batches = batches_;
    host.grantRead = grantRead_;
    host.grantWrite = grantWrite_;
    // The restored record has the views' full ranges, so the restriction has to be applied anew in
    // each run.
    host.onPatch = [this](RowDecodeJob *job, int32_t, int32_t) {
        if (restriction_) {
            ChannelView &view = (&job->plane0)[restriction_->view];
            view.minIndex = restriction_->minIndex;
            view.maxIndex = restriction_->maxIndex;
        }
    };
    Outcome outcome;
    outcome.abort = host.Run(Job());
    outcome.calls = host.calls;
    outcome.arena = arena_;
    SetEnvironment("ROWDECODE_KERNELS", nullptr);
    return outcome;
}

std::string Scenario::Describe() const { return notes_; }

// An empty result means equal outcomes. Both must come from the same Scenario object, as the
// arenas contain addresses that differ between objects.
std::string Difference(const Outcome &expected, const Outcome &actual) {
    std::ostringstream out;
    const auto abortText = [](const std::optional<Abort> &abort) {
        return abort ? abort->exceptionType + ": " + abort->message : std::string("none");
    };
    if (expected.abort != actual.abort)
        out << "abort " << abortText(actual.abort) << ", expected " << abortText(expected.abort)
            << "; ";
    if (expected.calls.size() != actual.calls.size())
        out << actual.calls.size() << " host calls, expected " << expected.calls.size() << "; ";
    for (size_t i = 0; i < std::min(expected.calls.size(), actual.calls.size()); ++i)
        if (!(expected.calls[i] == actual.calls[i])) {
            out << "host call " << i << " differs; ";
            break;
        }
    // This form of std::mismatch needs the second arena to be at least as long as the first; both
    // are copies of the same arena_. The offset reported can be read against the layout constants:
    // 512 is the first version word.
    const auto mismatch =
        std::mismatch(expected.arena.begin(), expected.arena.end(), actual.arena.begin());
    if (mismatch.first != expected.arena.end())
        out << "arena byte " << (mismatch.first - expected.arena.begin()) << " is "
            << int{*mismatch.second} << ", expected " << int{*mismatch.first};
    return out.str();
}

}  // namespace rowdecode::testing

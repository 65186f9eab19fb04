#include "abort_diagnosis.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "run_state.h"
#include "view_ranges.h"

namespace rowdecode {
namespace {

using Wide = int64_t;

constexpr Wide kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;

int32_t Wrapped(Wide value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// What a position along a row counts, and how it finds its element: a bit
// position lies in byte floor(p / 8), a float's byte offset in float p / 4
// cut toward zero, as the library takes them.
enum class Unit { Pixels, Bytes, Bits, Floats };

Wide ElementAt(Unit unit, int32_t position) {
    switch (unit) {
        case Unit::Bits:
            return position >> 3;
        case Unit::Floats:
            return position / 4;
        default:
            return position;
    }
}

// The lowest position whose element is lo or more, and the highest whose
// element is hi or less.
Wide LowestPositionOf(Unit unit, Wide lo) {
    switch (unit) {
        case Unit::Bits:
            return 8 * lo;
        case Unit::Floats:
            return lo > 0 ? 4 * lo : 4 * lo - 3;
        default:
            return lo;
    }
}

Wide HighestPositionOf(Unit unit, Wide hi) {
    switch (unit) {
        case Unit::Bits:
            return 8 * hi + 7;
        case Unit::Floats:
            return hi >= 0 ? 4 * hi + 3 : 4 * hi;
        default:
            return hi;
    }
}

// The positions at which one row reaches one view: pixel j at start + j *
// step, in the library's 32-bit wrapping arithmetic.
struct Track {
    int32_t start;
    Wide step;
    Wide pixels;
    Unit unit;
    bool startWrapped = false;  // start itself wrapped around when the driver computed it

    int32_t PositionOf(Wide j) const { return Wrapped(start + j * step); }
    Wide ElementOf(Wide j) const { return ElementAt(unit, PositionOf(j)); }
    // Whether the row's positions pass a 32-bit limit and wrap around.
    bool Wraps() const {
        const Wide last = start + (pixels - 1) * step;
        return startWrapped || last < kInt32Min || last > kInt32Max;
    }
};

// The first pixel whose element lies outside lo .. hi (lo 0 or more), or
// track.pixels when none does. Counted exactly, the positions run one way;
// the first that passes the last position inside (or a 32-bit limit) is the
// first outside: within 32 bits its element is outside, and one that wraps
// lands below -1 (a step is at most 2^31), below every element.
Wide FirstOutside(const Track &track, Wide lo, Wide hi) {
    if (track.pixels <= 0) return track.pixels;
    const Wide first = track.ElementOf(0);
    if (first < lo || first > hi) return 0;
    if (track.step == 0) return track.pixels;
    Wide j;
    if (track.step > 0) {
        const Wide last = std::min(HighestPositionOf(track.unit, hi), kInt32Max);
        j = (last - track.start) / track.step + 1;
    } else {
        const Wide least = std::max(LowestPositionOf(track.unit, lo), kInt32Min);
        j = (track.start - least) / -track.step + 1;
    }
    return std::min(j, track.pixels);
}

// Where a row lies, as the library's driver computes it, and whether its
// starts wrapped around on the way.
struct Row {
    int32_t destStart;
    Wide pixels;  // destEnd - destStart, or 0 when destEnd is not above destStart
    int32_t sourceStart;
    bool destWrapped, sourceWrapped;
};

Row RowOf(const RowDecodeJob &job, int32_t i) {
    // Products of three 32-bit factors: 128 bits hold them exactly.
    using Exact = __int128;
    const Exact destStart = (Exact{job.originY} + i) * job.surfaceStride + job.originX;
    const Exact sourceStart =
        Exact{job.sampleBytes} * i * job.rowWidth + (job.sampleBytes == 2 ? 1 : 0);
    const int32_t dest = Wrapped(static_cast<Wide>(destStart));
    const int32_t destEnd = Wrapped(Wide{dest} + job.rowWidth);
    const int32_t source = Wrapped(static_cast<Wide>(sourceStart));
    return {dest, dest < destEnd ? Wide{destEnd} - dest : 0, source, Exact{dest} != destStart,
            Exact{source} != sourceStart};
}

const ChannelView &ViewOf(const RowDecodeJob &job, uint32_t id) {
    return job.*kRecordViews[id].field;
}

Unit UnitOf(PlaneRead read) {
    return read == PlaneRead::Bits     ? Unit::Bits
           : read == PlaneRead::Floats ? Unit::Floats
                                       : Unit::Bytes;
}

constexpr int32_t kIndexed = static_cast<int32_t>(PixelMode::Indexed);

// The first access of a batch's rows that the library's checks refuse.
struct Refusal {
    uint32_t view;
    int32_t row;
    Track track;             // the view's positions along the row
    Wide pixel = 0;          // the refused pixel; -1: the row alpha
    bool floatSize = false;  // the plane's length is no whole number of floats
    int colour = -1;         // the colour that the refused pixel looks up
};

// The refused colour-table look-up of the pixels before limit, whose plane
// reads all pass, if any.
std::optional<Refusal> FirstColourRefusal(const RowDecodeJob &job, int32_t row,
                                          const Track &indices, Wide limit) {
    const ChannelView &table = job.colourTable;
    const auto *bytes = static_cast<const uint8_t *>(job.plane0.data);
    for (Wide j = 0; j < limit; ++j) {
        const int colour = bytes[indices.ElementOf(j)];
        for (const Wide at : {colour, colour + 256, colour + 512})
            if (at < table.minIndex || at > table.maxIndex)
                return Refusal{.view = kColourTable,
                               .row = row,
                               .track = indices,
                               .pixel = j,
                               .colour = colour};
    }
    return std::nullopt;
}

// The library's checks for one row in the order in which it makes them: the
// float planes' sizes, the row alpha, then pixel by pixel the planes in their
// order, the colour table and the surface.
std::optional<Refusal> FirstRefusal(const RowDecodeJob &job, int32_t row) {
    const Row where = RowOf(job, row);
    const Track surfaceTrack{where.destStart, 1, where.pixels, Unit::Pixels, where.destWrapped};
    for (uint32_t p = 0; p < kColourTable; ++p)
        if (PlaneReadOf(job.pixelMode, static_cast<int>(p)) == PlaneRead::Floats &&
            (static_cast<uint32_t>(ViewOf(job, p).length) & 0x80000003u) != 0)
            return Refusal{.view = p,
                           .row = row,
                           .track = {where.sourceStart, 4, where.pixels, Unit::Floats},
                           .floatSize = true};
    const ChannelView &surface = job.surface;
    if (where.destStart < surface.minIndex || where.destStart > surface.maxIndex)
        return Refusal{.view = kSurface, .row = row, .track = surfaceTrack, .pixel = -1};

    std::optional<Refusal> first;
    Wide at = where.pixels;
    for (uint32_t p = 0; p < kColourTable; ++p) {
        const PlaneRead read = PlaneReadOf(job.pixelMode, static_cast<int>(p));
        if (read == PlaneRead::None) continue;
        const ChannelView &plane = ViewOf(job, p);
        const bool floats = read == PlaneRead::Floats;
        const Track track{where.sourceStart, floats ? 4 : Wide{job.sampleBytes}, where.pixels,
                          UnitOf(read), where.sourceWrapped};
        // A float view has the whole plane for its range.
        const Wide j = floats ? FirstOutside(track, 0, plane.length / 4 - 1)
                              : FirstOutside(track, plane.minIndex, plane.maxIndex);
        if (j < at) {
            at = j;
            first = Refusal{.view = p, .row = row, .track = track, .pixel = j};
        }
    }
    const Wide surfaceAt = FirstOutside(surfaceTrack, surface.minIndex, surface.maxIndex);
    if (job.pixelMode == kIndexed) {
        const Track indices{where.sourceStart, job.sampleBytes, where.pixels, Unit::Bytes,
                            where.sourceWrapped};
        if (auto colour = FirstColourRefusal(job, row, indices, std::min(at, surfaceAt + 1)))
            return colour;
    }
    if (surfaceAt < at)
        return Refusal{.view = kSurface, .row = row, .track = surfaceTrack, .pixel = surfaceAt};
    return first;
}

// ---- the text --------------------------------------------------------------

// 2048 as "2,048".
std::string Grouped(Wide value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return value < 0 ? "-" + digits : digits;
}

std::string Counted(Wide count, const char *one, const char *many) {
    return Grouped(count) + " " + (count == 1 ? one : many);
}

std::string RowsText(int32_t begin, int32_t count) {
    return count == 1 ? "row " + Grouped(begin)
                      : "rows " + Grouped(begin) + " to " + Grouped(Wide{begin} + count - 1);
}

const char *UnitName(Unit unit) {
    switch (unit) {
        case Unit::Pixels:
            return "pixels";
        case Unit::Bits:
            return "bits";
        case Unit::Floats:
            return "floats";
        default:
            return "bytes";
    }
}

// What the view holds, in the elements that the row's positions count.
std::string Holds(const ChannelView &view, Unit unit) {
    switch (unit) {
        case Unit::Pixels:
            return Counted(view.length, "pixel", "pixels");
        case Unit::Bits:
            return Counted(view.length, "byte", "bytes") + ", " +
                   Counted(Wide{view.length} * 8, "bit", "bits");
        case Unit::Floats:
            return Counted(view.length, "byte", "bytes") + ", " +
                   Counted(view.length / 4, "float", "floats");
        default:
            return Counted(view.length, "byte", "bytes");
    }
}

// What the row reaches of the view: its first and last bit positions for a
// bit plane, its first and last elements otherwise.
std::string Reaches(const Refusal &refusal, const char *verb) {
    const Track &track = refusal.track;
    const auto reach = [&](Wide j) {
        return track.unit == Unit::Bits ? Wide{track.PositionOf(j)} : track.ElementOf(j);
    };
    std::string text = "row " + Grouped(refusal.row) + " ";
    if (track.pixels == 0) return text + "reads pixel " + Grouped(track.start) + " for its alpha";
    text += std::string(verb) + " " + UnitName(track.unit) + " " + Grouped(reach(0)) + " to " +
            Grouped(reach(track.pixels - 1));
    if (track.Wraps()) text += ", its positions wrapping around in 32-bit arithmetic";
    return text;
}

// Why the job system bounds a view that the row's elements would fit.
std::string BoundReason(const AbortedBatch &batch, uint32_t view) {
    const RowDecodeJob &job = batch.record;
    if (view == kSurface)
        return batch.jobRows > 1 ? " (each row its own pixels, at most " +
                                       Grouped(std::abs(Wide{job.surfaceStride})) +
                                       ", so that no two rows share one)"
                                 : "";
    if (PlaneReadOf(job.pixelMode, static_cast<int>(view)) == PlaneRead::None)
        return std::string(" (pixelMode ") + std::to_string(job.pixelMode) + " reads no " +
               kRecordViews[view].name + ")";
    return " (the elements their samples take)";
}

std::string RefusalText(const AbortedBatch &batch, const Refusal &refusal) {
    const RowDecodeJob &job = batch.record;
    const ChannelView &view = ViewOf(job, refusal.view);
    const std::string name = kRecordViews[refusal.view].name;
    const Track &track = refusal.track;
    if (refusal.floatSize)
        return name + " holds " + Counted(view.length, "byte", "bytes") +
               ", no whole number of 4-byte floats, so " + RowsText(refusal.row, 1) +
               " cannot read it as floats";

    const bool table = refusal.view == kColourTable;
    const bool surface = refusal.view == kSurface;
    const Unit unit = table ? Unit::Bytes : track.unit;
    const Wide element = refusal.colour >= 0 ? -1
                         : refusal.pixel < 0 ? Wide{track.start}
                                             : track.ElementOf(refusal.pixel);
    const Wide elements = unit == Unit::Floats ? view.length / 4 : view.length;
    std::string text = name + " holds " + Holds(view, unit);
    if (table) {
        text += "; row " + Grouped(refusal.row) + " looks up colour " +
                std::to_string(refusal.colour) + " at bytes " + std::to_string(refusal.colour) +
                ", " + std::to_string(refusal.colour + 256) + " and " +
                std::to_string(refusal.colour + 512);
        if (view.minIndex != 0 || view.maxIndex != view.length - 1)
            text += ", of which it may look up " + Grouped(view.minIndex) + " to " +
                    Grouped(view.maxIndex) + " only";
        return text;
    }
    // Inside the array, the refused element lay outside the bounds that the
    // job system gave the view for the batch.
    if (element >= 0 && element < elements) {
        const std::string may =
            RowsText(batch.begin, batch.count) + (surface ? " may write" : " may read");
        text += view.minIndex > view.maxIndex
                    ? ", none of which " + may + BoundReason(batch, refusal.view)
                    : ", of which " + may + " " + Grouped(view.minIndex) + " to " +
                          Grouped(view.maxIndex) + " only" + BoundReason(batch, refusal.view);
    }
    return text + "; " + Reaches(refusal, surface ? "writes" : "reads");
}

}  // namespace

std::string Diagnose(const AbortedBatch &batch) {
    if (batch.count <= 0) return "";
    const RowDecodeJob &job = batch.record;
    const std::string rows = RowsText(batch.begin, batch.count);
    if (batch.exceptionType == kAccessRefusedType) {
        if (batch.access[kSurface] == Access::ReadOnly) {
            const Row row = RowOf(job, batch.begin);
            return "surface is lent read-only (Access::ReadOnly), and every row writes it: " +
                   Reaches({kSurface,
                            batch.begin,
                            {row.destStart, 1, row.pixels, Unit::Pixels, row.destWrapped}},
                           "writes");
        }
        return "the host refused the access while the worker decoded " + rows;
    }
    if (batch.exceptionType != ROWDECODE_INDEX_OUT_OF_RANGE &&
        batch.exceptionType != ROWDECODE_INVALID_OPERATION)
        return "the job aborted while the worker decoded " + rows;
    for (Wide i = batch.begin; i < Wide{batch.begin} + batch.count; ++i)
        if (const auto refusal = FirstRefusal(job, static_cast<int32_t>(i)))
            return RefusalText(batch, *refusal);
    return "no access of " + rows +
           " lies outside the views as the job system bounded them: the library's reason is "
           "not one this host can see";
}

}  // namespace rowdecode

/*
 * Turns images upright: OfTiff reduces an orientation number to three flags, ReverseRows mirrors
 * rows in memory, and UprightSpool handles the orders that need a temporary file. Put turns each
 * run of stored rows in buffer_ and writes it where Offset places it. Once rowsPut_ reaches the
 * stored height, Get reads back one group and joins its slabs into whole rows. Both methods reuse
 * buffer_, so calls on one spool must not overlap.
 */
#include "bands/orientation.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace rowdecode::cli {

Orientation Orientation::OfTiff(int orientation) {
    switch (orientation) {
        case 2:
            return {.reversedAcross = true};
        case 3:
            return {.reversedAcross = true, .reversedDown = true};
        case 4:
            return {.reversedDown = true};
        case 5:
            return {.transposed = true};
        case 6:
            return {.transposed = true, .reversedAcross = true};
        case 7:
            return {.transposed = true, .reversedAcross = true, .reversedDown = true};
        case 8:
            return {.transposed = true, .reversedDown = true};
    }
    // Value 1, and also any number outside 1 to 8, leaves the image as stored.
    return {};
}

// Works in place; the stride - width pixels after each row stay untouched.
void ReverseRows(Rgba32 *rows, int32_t count, int32_t width, int32_t stride) {
    for (int32_t r = 0; r < count; ++r, rows += stride) std::reverse(rows, rows + width);
}

UprightSpool::UprightSpool(Orientation orientation, int32_t width, int32_t height,
                           int32_t groupRows, TaskPool &pool)
    : orientation_(orientation),
      storedWidth_(width),
      storedHeight_(height),
      uprightWidth_(orientation.UprightWidth(width, height)),
      uprightHeight_(orientation.UprightHeight(width, height)),
      groupRows_(std::max(groupRows, 1)),
      pool_(pool),
      file_("turn the image upright through") {
    // Flips share this one full-width slab for every run, while quarter turns add a slab with each
    // Put.
    if (!orientation.transposed) slabs_.push_back({0, uprightWidth_});
}

// With 10 upright rows in groups of 4, the group at row 8 has only 2.
int32_t UprightSpool::GroupHeight(int32_t first) const {
    return std::min(groupRows_, uprightHeight_ - first);
}

// Adds the whole groups above, the slabs to the left within this group, then the slab's own
// earlier rows. For 10 rows of 6 pixels in groups of 4, row 9 of a slab at column 2, 3 wide, lies
// at 8 * 6 + 2 * 2 + 1 * 3 = 55. The place depends on the column alone, so slabs may arrive from
// right to left.
uint64_t UprightSpool::Offset(int32_t row, const Slab &slab) const {
    const int32_t first = row / groupRows_ * groupRows_;
    const auto wide = [](int32_t value) { return static_cast<uint64_t>(value); };
    return wide(first) * wide(uprightWidth_) + wide(GroupHeight(first)) * wide(slab.column) +
           wide(row - first) * wide(slab.width);
}

void UprightSpool::Put(const Rgba32 *rows, int32_t count) {
    if (count <= 0) return;
    if (count > storedHeight_ - rowsPut_)
        throw std::logic_error("rows put past the image's height");
    const int32_t y0 = rowsPut_;
    const Orientation o = orientation_;
    // The run is the upright rows top .. top + height - 1 of one slab: all
    // the rows of a slab of its own (quarter turns), or some of the one slab
    // of full width (flips).
    const Slab slab = o.transposed ? Slab{o.reversedAcross ? storedHeight_ - y0 - count : y0, count}
                                   : slabs_.front();
    if (o.transposed) slabs_.push_back(slab);
    // A bottom-up flip fills the image from its end: of 10 rows, the first run of 4 lands at
    // upright rows 6 to 9.
    const int32_t top = o.transposed ? 0 : o.reversedDown ? storedHeight_ - y0 - count : y0;
    const int32_t height = o.transposed ? uprightHeight_ : count;
    // Where in `rows` the upright pixel at the slab's left edge in row oy
    // lies, and how far on the next one to its right does.
    const ptrdiff_t stride = storedWidth_;
    // Runs the orientation backwards, from upright place to stored pixel. For orientation 6 and a
    // 4x3 image put in one run, upright row 1 starts at x = 1, y = 2, offset 9; with a step of -4
    // it takes pixels 9, 5 and 1.
    const auto start = [&](int32_t oy) {
        const int32_t ox = slab.column;
        const int32_t x = o.transposed ? (o.reversedDown ? storedWidth_ - 1 - oy : oy)
                                       : (o.reversedAcross ? storedWidth_ - 1 - ox : ox);
        const int32_t y = o.transposed ? (o.reversedAcross ? storedHeight_ - 1 - ox : ox)
                                       : (o.reversedDown ? storedHeight_ - 1 - oy : oy);
        return ptrdiff_t{y - y0} * stride + x;
    };
    const ptrdiff_t step = (o.transposed ? stride : 1) * (o.reversedAcross ? -1 : 1);

    // The run is turned on the pool's threads, some 256 KiB of it to a task,
    // and then written a group at a time: writers of one file wait for each
    // other.
    const auto slabWidth = static_cast<size_t>(slab.width);
    buffer_.resize(static_cast<size_t>(height) * slabWidth);
    const auto piece = [&](int32_t from) {
        return &buffer_[static_cast<size_t>(from - top) * slabWidth];
    };
    // At least one row, since a slab wider than 65536 pixels would otherwise give tasks of none.
    const int32_t taskRows =
        std::max(1, static_cast<int32_t>((size_t{256} << 10) / sizeof(Rgba32) / slabWidth));
    // Each task fills its own rows of buffer_, so the tasks need no lock.
    pool_.ParallelFor(static_cast<size_t>((height + taskRows - 1) / taskRows), [&](size_t task) {
        const int32_t from = top + static_cast<int32_t>(task) * taskRows;
        Rgba32 *out = piece(from);
        for (int32_t oy = from; oy < std::min(top + height, from + taskRows); ++oy) {
            const Rgba32 *in = rows + start(oy);
            for (int32_t i = 0; i < slab.width; ++i) *out++ = in[i * step];
        }
    });
    // A slab's rows are contiguous in the file only within a group, so the run is cut at group
    // boundaries: rows 6 to 9 in groups of 4 go out as 6 to 7 and 8 to 9.
    for (int32_t from = top; from < top + height;) {
        const int32_t to = std::min(top + height, (from / groupRows_ + 1) * groupRows_);
        file_.Write(Offset(from, slab) * sizeof(Rgba32), piece(from),
                    static_cast<size_t>(to - from) * slabWidth * sizeof(Rgba32));
        from = to;
    }
    rowsPut_ += count;
}

void UprightSpool::Get(int32_t first, Rgba32 *to, int32_t stride) {
    if (rowsPut_ != storedHeight_)
        throw std::logic_error("upright rows asked for before the last row is put");
    if (first < 0 || first >= uprightHeight_ || first % groupRows_ != 0)
        throw std::logic_error("upright rows asked for that begin no group");
    const int32_t rows = GroupHeight(first);
    buffer_.resize(static_cast<size_t>(rows) * static_cast<size_t>(uprightWidth_));
    // A slab of full width at column 0 has its first row at the start of the group, so one read
    // fetches all the slabs.
    file_.Read(Offset(first, {0, uprightWidth_}) * sizeof(Rgba32), buffer_.data(),
               buffer_.size() * sizeof(Rgba32));
    for (const Slab &slab : slabs_) {
        // The slabs to the left take `rows` pixels for each of their columns, which puts this one
        // at rows * column whatever the order of slabs_.
        const Rgba32 *from = &buffer_[static_cast<size_t>(rows) * static_cast<size_t>(slab.column)];
        for (int32_t r = 0; r < rows; ++r, from += slab.width)
            std::copy_n(from, slab.width, to + ptrdiff_t{r} * stride + slab.column);
    }
}

}  // namespace rowdecode::cli

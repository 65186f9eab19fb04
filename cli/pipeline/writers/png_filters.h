// PNG's five row filters and the choice among them: each row gets the
// filter type whose filtered bytes, taken as signed, have the least sum of
// absolute values (ties to the lower type), which tends to be the row that
// deflate compresses best. The work is done by one of a few kernel sets
// (portable C++, AVX2, NEON), ranked best first; every set gives the same
// type and bytes for every row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rowdecode::cli {

// The filter types by their PNG numbers.
enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };
inline constexpr int kPngFilterCount = 5;

// In the kernels' arguments, `row` and `previous` are `count` bytes of this
// row and the row above it (zeros above the first), `bpp` bytes per pixel
// (1 to 8). Byte i is predicted from a = row[i - bpp], b = previous[i] and
// c = previous[i - bpp], where a and c are 0 for i < bpp. An instruction
// set's kernels take whole vectors of bytes from `begin` (at least bpp) on
// and give where they stopped; portable code does the bytes before and after.
struct PngFilterSet {
    const char *name;    // "avx2"
    bool (*runsHere)();  // whether this processor runs it
    // Adds each type's sum of the filtered bytes' distances from zero, taken
    // as signed, to cost[type].
    size_t (*costs)(const uint8_t *row, const uint8_t *previous, size_t begin, size_t count,
                    size_t bpp, uint64_t cost[kPngFilterCount]);
    // The bytes under the filter into to[begin...].
    size_t (*filter)(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                     size_t count, size_t bpp, uint8_t *to);
};

// Every set built for this architecture, best first; the last, "portable",
// runs everywhere.
std::span<const PngFilterSet> PngFilterSets();

// The best set that this processor runs, or "portable" when the environment
// sets ROWDECODE_NO_SIMD to anything but "" or "0", as it does for the job
// library. Asks the processor once, at its first call.
const PngFilterSet &ChosenPngFilters();

// The filter byte and the row under the filter of least cost into `to`
// (count + 1 bytes), with the kernels of `set`.
void FilterRow(const PngFilterSet &set, const uint8_t *row, const uint8_t *previous, size_t count,
               size_t bpp, uint8_t *to);

// The instruction sets' kernels, in png_filters_avx2.cpp and
// png_filters_neon.cpp, for the rows of their sets.
#if defined(__x86_64__)
bool ProcessorRunsAvx2();
size_t Avx2Costs(const uint8_t *row, const uint8_t *previous, size_t begin, size_t count,
                 size_t bpp, uint64_t cost[kPngFilterCount]);
size_t Avx2Filter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                  size_t count, size_t bpp, uint8_t *to);
#endif
#if defined(__aarch64__)
size_t NeonCosts(const uint8_t *row, const uint8_t *previous, size_t begin, size_t count,
                 size_t bpp, uint64_t cost[kPngFilterCount]);
size_t NeonFilter(PngFilter type, const uint8_t *row, const uint8_t *previous, size_t begin,
                  size_t count, size_t bpp, uint8_t *to);
#endif

}  // namespace rowdecode::cli

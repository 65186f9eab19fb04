// What a run says of an abort beyond the library's two texts: for every view
// that can refuse an access, the row and the elements it needed against what
// the view holds or was bounded to, held against the geometry of the record.
#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "library_runs.h"

namespace rowdecode::testing {
namespace {

// Numbers as the diagnosis writes them, "2,048", through the standard
// library's own grouping.
struct Thousands : std::numpunct<char> {
    // The stream puts this character between the digit groups that do_grouping sets, so 16382
    // comes out as "16,382".
    char do_thousands_sep() const override { return ','; }
    // The byte value 3, not the digit '3', gives the size of a group. The last size given repeats,
    // so longer numbers are split into threes all the way up.
    std::string do_grouping() const override { return "\3"; }
};

// Takes 64 bits because surface positions in the wrapping case do not fit in 32. The grouping is
// set on the local stream alone, so other output keeps its own locale.
std::string N(int64_t value) {
    std::ostringstream out;
    // The locale takes ownership of the facet and deletes it with the last locale that refers to
    // it, so the plain new needs no delete.
    out.imbue(std::locale(out.getloc(), new Thousands));
    out << value;
    return out.str();
}

// The surface pixels of row r of a test image, first and last.
int64_t DestStart(const JobDescription &job, int64_t r) {
    // Since r is an int64_t, the sum and the product are computed in 64 bits. The wrapping case
    // relies on this: 40000 * 65536 is 2,621,440,000, beyond the range of int32_t, and must come
    // out unwrapped here.
    return (job.originY + r) * job.surfaceStride + job.originX;
}

// One way to make a job abort, with what the run must then report. The text function does double
// duty: an empty result marks a row as accepted, which is how the test finds the first failing
// row, and a non-empty one is the exact sentence expected.
struct DiagnosisCase {
    const char *name;
    PixelMode mode;
    int32_t sampleBytes, width, height;
    // Applied to the description once the image is built, so it alters what the job is told of its
    // arrays while the image's own arrays keep their size.
    std::function<void(JobDescription &)> change;
    int32_t batchSize;  // on one thread; texts that name the batch hold for it alone
    bool anyThreads;    // whether the texts hold for whatever batch aborts first
    const char *exceptionType;
    const char *message;
    // The diagnosis of row r when row r's accesses are refused, else "".
    std::function<std::string(const TestImage &, const JobDescription &, int32_t r)> text;
};

// The lengths in the expected sentences are written out by hand, so a change to a length must be
// carried into its text and its row condition. A case without a text function would throw
// std::bad_function_call when the test scans its rows.
const DiagnosisCase kCases[] = {
    {.name = "plane half as long as the job needs",
     .mode = PixelMode::Rgb,
     .sampleBytes = 1,
     .width = 128,
     .height = 32,
     .change = [](JobDescription &job) { job.planes[2].length = 2048; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &, const JobDescription &, int32_t r) -> std::string {
         // Row 15 ends at byte 2,047 and still fits; row 16 starts at byte 2,048 and is the first
         // refused.
         if (128 * r + 127 < 2048) return "";
         return "plane2 holds 2,048 bytes; row " + N(r) + " reads bytes " + N(128 * r) + " to " +
                N(128 * r + 127);
     }},
    {.name = "16-bit plane too short: its high bytes",
     .mode = PixelMode::Rgb,
     .sampleBytes = 2,
     .width = 128,
     .height = 32,
     .change = [](JobDescription &job) { job.planes[1].length = 4000; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &, const JobDescription &, int32_t r) -> std::string {
         // A row takes 256 bytes, of which the odd ones, the high bytes, are named as read. Row 14
         // ends at byte 3,839; row 15 reads 3,841 to 4,095 and runs past 4,000.
         if (256 * r + 255 < 4000) return "";
         return "plane1 holds 4,000 bytes; row " + N(r) + " reads bytes " + N(256 * r + 1) +
                " to " + N(256 * r + 255);
     }},
    {.name = "bit plane too short",
     .mode = PixelMode::Bitmap,
     .sampleBytes = 1,
     .width = 128,
     .height = 32,
     .change = [](JobDescription &job) { job.planes[0].length = 131; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &, const JobDescription &, int32_t r) -> std::string {
         // 128 pixels of one bit take 16 bytes. Row 7 ends at byte 127; row 8 needs bytes 128 to
         // 143 of the 131, so its bits 1,024 to 1,151 are refused in part.
         if (16 * r + 15 < 131) return "";
         return "plane0 holds 131 bytes, 1,048 bits; row " + N(r) + " reads bits " + N(128 * r) +
                " to " + N(128 * r + 127);
     }},
    {.name = "float plane too short",
     .mode = PixelMode::GreyFloat,
     .sampleBytes = 4,
     .width = 128,
     .height = 32,
     .change = [](JobDescription &job) { job.planes[0].length = 4 * 128 * 10; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &, const JobDescription &, int32_t r) -> std::string {
         // The plane holds exactly ten rows of 128 floats, so row 10 fails from its first float,
         // number 1,280.
         if (r < 10) return "";
         return "plane0 holds 5,120 bytes, 1,280 floats; row " + N(r) + " reads floats " +
                N(128 * r) + " to " + N(128 * r + 127);
     }},
    {.name = "float plane of no whole number of floats",
     .mode = PixelMode::RgbFloat,
     .sampleBytes = 4,
     .width = 128,
     .height = 32,
     .change = [](JobDescription &job) { job.planes[1].length -= 2; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INVALID_OPERATION,
     .message = ROWDECODE_MESSAGE_ALIASING,
     .text = [](const TestImage &, const JobDescription &, int32_t r) -> std::string {
         // The full plane is 128 * 32 * 4 = 16,384 bytes, and two fewer do not divide by 4. No row
         // can then be read at all, so this text is never empty and row 0 is the first named.
         return "plane1 holds 16,382 bytes, no whole number of 4-byte floats, so row " + N(r) +
                " cannot read it as floats";
     }},
    // The first pixel whose colour's blue lies past the table's end.
    {.name = "colour table too short",
     .mode = PixelMode::Indexed,
     .sampleBytes = 1,
     .width = 128,
     .height = 32,
     .change = [](JobDescription &job) { job.colourTable.length = 700; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &image, const JobDescription &, int32_t r) -> std::string {
         // Whether a row fails depends on its pixels and not on its position, so the row is
         // scanned in the order it is decoded.
         for (int32_t x = 0; x < 128; ++x) {
             const int colour = image.planes[0][static_cast<size_t>(128 * r + x)];
             // Blue is the third lookup, 512 bytes after the first, so colours from 188 up (188 +
             // 512 = 700) are refused while their other two bytes still lie inside the table.
             if (colour + 512 >= 700)
                 return "colourTable holds 700 bytes; row " + N(r) + " looks up colour " +
                        std::to_string(colour) + " at bytes " + std::to_string(colour) + ", " +
                        std::to_string(colour + 256) + " and " + std::to_string(colour + 512);
         }
         // A row without such a colour decodes normally, even if rows before or after it are
         // refused.
         return "";
     }},
    {.name = "surface too short",
     .mode = PixelMode::Rgb,
     .sampleBytes = 1,
     .width = 128,
     .height = 32,
     .change = [](JobDescription &job) { job.surface.length = 2925; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &, const JobDescription &job, int32_t r) -> std::string {
         const int64_t first = DestStart(job, r);
         // Row 16 ends at pixel 2,811. Row 17 covers 2,825 to 2,952, so it is the first to pass
         // the end, at its pixel 100.
         if (first + 127 < 2925) return "";
         return "surface holds 2,925 pixels; row " + N(r) + " writes pixels " + N(first) + " to " +
                N(first + 127);
     }},
    // Views refuse pixels of row 20: the first refused pixel decides, and in
    // one pixel the planes' reads come in their order, before the surface's
    // write.
    {.name = "surface before plane: pixel 50 before 51",
     .mode = PixelMode::Rgb,
     .sampleBytes = 1,
     .width = 128,
     .height = 32,
     .change =
         [](JobDescription &job) {
             // Byte 2,611 is pixel 51 of row 20, the first one missing from the plane.
             job.planes[0].length = 128 * 20 + 51;
             // Row 20 starts at 23 * 141 + 5 = 3,248, so the surface ends just before its pixel
             // 50, one pixel earlier than the plane does.
             job.surface.length = 23 * 141 + 5 + 50;
         },
     .batchSize = 1,
     .anyThreads = false,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &, const JobDescription &, int32_t r) -> std::string {
         // Rows after 20 would be refused too, but the text covers row 20 alone. That is enough on
         // one thread, where row 20 comes first, and is why anyThreads is false.
         if (r != 20) return "";
         return "surface holds 3,298 pixels; row 20 writes pixels 3,248 to 3,375";
     }},
    {.name = "plane before surface: both at pixel 50, the plane's at byte 5,221",
     .mode = PixelMode::Rgb,
     .sampleBytes = 2,
     .width = 128,
     .height = 32,
     .change =
         [](JobDescription &job) {
             // The high byte of pixel 50 in row 20 is byte 5,120 + 100 + 1 = 5,221, the first one
             // missing. Plane 2 is cut at the same place, so the text also checks that plane 0,
             // read first, is the one named.
             job.planes[0].length = job.planes[2].length = 2 * 128 * 20 + 1 + 2 * 50;
             job.surface.length = 23 * 141 + 5 + 50;
         },
     .batchSize = 1,
     .anyThreads = false,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_LENGTH,
     .text = [](const TestImage &, const JobDescription &, int32_t r) -> std::string {
         if (r != 20) return "";
         return "plane0 holds 5,221 bytes; row 20 reads bytes 5,121 to 5,375";
     }},
    // Rows 10 pixels apart and 16 wide: the job system bounds each row to its
    // own 10, and a batch to its rows' pixels.
    {.name = "surface bounded: rows closer than their width",
     .mode = PixelMode::Grey,
     .sampleBytes = 1,
     .width = 16,
     .height = 6,
     .change = [](JobDescription &job) { job.surfaceStride = 10; },
     .batchSize = 3,
     .anyThreads = false,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_RESTRICTED,
     .text = [](const TestImage &, const JobDescription &job, int32_t r) -> std::string {
         // The batch may write 35 to 64. Rows 0 and 1 write 35 to 50 and 45 to 60, past their own
         // 10 pixels but within the batch's range; row 2 writes 55 to 70 and is stopped at 65.
         if (r != 2) return "";
         return "surface holds " + N(job.surface.length) +
                " pixels, of which rows 0 to 2 may write 35 to 64 only (each row its own "
                "pixels, at most 10, so that no two rows share one); row 2 writes pixels 55 to 70";
     }},
    {.name = "surface positions that wrap around",
     .mode = PixelMode::Grey,
     .sampleBytes = 1,
     .width = 16,
     .height = 6,
     .change =
         [](JobDescription &job) {
             job.originY = 40000;
             job.surfaceStride = 65536;
         },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = ROWDECODE_INDEX_OUT_OF_RANGE,
     .message = ROWDECODE_MESSAGE_RESTRICTED,
     .text = [](const TestImage &, const JobDescription &job, int32_t r) -> std::string {
         // All six rows start between 2^31 and 2^32, so taking off 2^32 once gives the negative
         // position that 32-bit arithmetic arrives at.
         const int64_t first = DestStart(job, r) - (int64_t{1} << 32);
         return "surface holds " + N(job.surface.length) + " pixels; row " + N(r) +
                " writes pixels " + N(first) + " to " + N(first + 15) +
                ", its positions wrapping around in 32-bit arithmetic";
     }},
    {.name = "safety handle refusing: surface lent read-only",
     .mode = PixelMode::Grey,
     .sampleBytes = 1,
     .width = 32,
     .height = 24,
     .change = [](JobDescription &job) { job.surface.access = Access::ReadOnly; },
     .batchSize = 1,
     .anyThreads = true,
     .exceptionType = kAccessRefusedType,
     .message = "The job may not write to surface: it is read-only.",
     .text = [](const TestImage &, const JobDescription &job, int32_t r) -> std::string {
         // The refusal does not depend on the position, so row 0 is the first named and no row
         // counts as decoded.
         const int64_t first = DestStart(job, r);
         return "surface is lent read-only (Access::ReadOnly), and every row writes it: row " +
                N(r) + " writes pixels " + N(first) + " to " + N(first + 31);
     }},
};

// On one thread the rows run in order: the diagnosis names the first row
// whose accesses are refused, and every batch before its own completed. On
// several threads it names whichever row's abort came first, in the same
// words. The library's texts come as they are.
TEST(JobLibrary, DiagnosisNamesTheViewRowAndElements) {
    for (const DiagnosisCase &c : kCases) {
        SCOPED_TRACE(c.name);
        TestImage image(c.mode, c.sampleBytes, c.width, c.height);
        JobDescription job = image.Description();
        c.change(job);
        int32_t first = 0;
        while (first < job.rows && c.text(image, job, first).empty()) ++first;
        // Guards against a case that refuses nothing, for which the expectations below would have
        // no row to name. As an ASSERT it ends the whole test, so the cases after it do not run.
        ASSERT_LT(first, job.rows) << "no row of the case fails";

        const RunResult one = Library().Run(job, {1, c.batchSize});
        EXPECT_FALSE(one.completed);
        EXPECT_EQ(one.exceptionType, c.exceptionType);
        EXPECT_EQ(one.message, c.message);
        EXPECT_EQ(one.diagnosis, c.text(image, job, first));
        // Integer division rounds down to the start of the failing batch: row 16 in batches of 1
        // gives 16 rows, row 2 in batches of 3 gives none.
        EXPECT_EQ(one.rowsDecoded, first / c.batchSize * c.batchSize);
        if (!c.anyThreads) continue;

        const RunResult four = Library().Run(job, {4, 0});
        EXPECT_FALSE(four.completed);
        EXPECT_EQ(four.message, c.message);
        // Rows before the first refused one have no text, so the search for the row that was named
        // starts there.
        int32_t named = first;
        while (named < job.rows && c.text(image, job, named) != four.diagnosis) ++named;
        // Reaching job.rows means that the diagnosis matches no row's sentence; the text is
        // printed to show what came instead.
        EXPECT_LT(named, job.rows) << four.diagnosis;
    }
}

TEST(JobLibrary, ACompletedRunHasNoDiagnosis) {
    TestImage image(PixelMode::Lab, 1, 40, 20);
    // Four threads are used so that the empty diagnosis is also checked on a run that may be
    // shared between workers.
    const RunResult result = Library().Run(image.Description(), {4, 0});
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.diagnosis, "");
}

}  // namespace
}  // namespace rowdecode::testing

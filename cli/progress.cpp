/*
 * Counts finished rows and draws one status line over itself on stderr, with the drawing throttled
 * by the time since construction.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace rowdecode::cli {
namespace {

constexpr double kQuietSeconds = 0.5;   // work done sooner shows nothing
constexpr double kRedrawSeconds = 0.1;  // between redraws

}  // namespace

Progress::Progress(int64_t rows, int64_t pixelsPerRow, bool shown)
    : rows_(rows), pixelsPerRow_(pixelsPerRow), shown_(shown && ::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    // Throttling may have skipped the last rows, so a line that was shown is drawn again with the
    // final count.
    if (!drawn_) return;
    Draw(std::chrono::duration<double>(Clock::now() - start_).count());
    std::fputc('\n', stderr);
}

void Progress::Advance(int64_t rows) {
    done_ += rows;
    if (!shown_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Both times run from construction: after a draw at 0.50 s, a call at 0.55 s draws nothing and
    // one at 0.65 s does.
    if (seconds < kQuietSeconds || seconds - lastDrawn_ < kRedrawSeconds) return;
    Draw(seconds);
}

void Progress::Draw(double seconds) {
    const double perSecond = seconds > 0 ? done_ / seconds : 0;
    // No rows at all show as 100% instead of dividing by zero; 3 of 8 rows show as 37%.
    std::fprintf(stderr, "\rrowdecode: %3d%%  %lld/%lld rows  %.0f rows/s  %.1f MP/s ",
                 static_cast<int>(rows_ ? 100 * done_ / rows_ : 100), static_cast<long long>(done_),
                 static_cast<long long>(rows_), perSecond,
                 perSecond * static_cast<double>(pixelsPerRow_) / 1e6);
    std::fflush(stderr);
    drawn_ = true;
    lastDrawn_ = seconds;
}

}  // namespace rowdecode::cli

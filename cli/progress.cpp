/*
 * Adds up rows, pixels and files under one lock and prints them as a line that a carriage return
 * overwrites. Start raises the total and Advance the work done; redraws during the run come only
 * from Advance, so a count from FileDone shows at the next one.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace rowdecode::cli {
namespace {

constexpr double kQuietSeconds = 0.5;   // work done sooner shows nothing
constexpr double kRedrawSeconds = 0.1;  // between redraws

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Progress::Progress(int files, bool shown)
    : files_(files), shown_(shown && ::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    // Takes no lock, so other threads must have finished their calls. The last draw ignores the
    // redraw interval to leave the final figures standing.
    if (!drawn_) return;
    Draw(Since(start_));
    std::fputc('\n', stderr);
}

void Progress::Start(int64_t rows) {
    const std::lock_guard hold(lock_);
    rows_ += rows;
}

void Progress::Advance(int64_t rows, int64_t pixelsPerRow) {
    const std::lock_guard hold(lock_);
    done_ += rows;
    pixelsDone_ += rows * pixelsPerRow;
    if (!shown_) return;
    const double seconds = Since(start_);
    // After a draw at 0.50 s, a call at 0.58 s is skipped and one at 0.61 s draws.
    if (seconds < kQuietSeconds || seconds - lastDrawn_ < kRedrawSeconds) return;
    Draw(seconds);
}

void Progress::FileDone() {
    const std::lock_guard hold(lock_);
    ++filesDone_;
}

// With lock_ held, or from the destructor.
void Progress::Draw(double seconds) {
    const double rows = seconds > 0 ? done_ / seconds : 0;
    const double megapixels = seconds > 0 ? pixelsDone_ / seconds / 1e6 : 0;
    // The percentage rounds down, 2 of 3 rows giving 66, and a total of zero rows counts as 100 to
    // avoid dividing by it.
    if (files_ > 1)
        std::fprintf(stderr, "\rrowdecode: %d/%d files  %lld rows  %.0f rows/s  %.1f MP/s ",
                     filesDone_, files_, static_cast<long long>(done_), rows, megapixels);
    else
        std::fprintf(stderr, "\rrowdecode: %3d%%  %lld/%lld rows  %.0f rows/s  %.1f MP/s ",
                     static_cast<int>(rows_ ? 100 * done_ / rows_ : 100),
                     static_cast<long long>(done_), static_cast<long long>(rows_), rows,
                     megapixels);
    std::fflush(stderr);
    drawn_ = true;
    lastDrawn_ = seconds;
}

}  // namespace rowdecode::cli

/*
 * Keeps a running count of entries and bytes and draws it as one line on stderr that overwrites
 * itself. advance() counts first and then decides by the clock whether show() is due; erase()
 * clears the line for other output, and the destructor does so at the end.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {

constexpr double kMegabyte = 1e6;
constexpr auto kRedraw = std::chrono::milliseconds(200);
// A run over before this needs no progress line, and leaves none between piped results.
constexpr auto kFirstDraw = std::chrono::milliseconds(500);

}  // namespace

Progress::Progress() : enabled_(::isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { erase(); }

void Progress::erase() {
    if (!drawn_) return;
    // Goes back to the start of the line and clears it to its end. With drawn_ false, the next
    // advance() may redraw without waiting for kRedraw.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void Progress::setTotal(std::uint64_t entries, std::uint64_t totalBytes) {
    totalEntries_ = entries;
    totalBytes_ = totalBytes;
}

void Progress::advance(std::uint64_t bytes) {
    ++entries_;
    bytes_ += bytes;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < kFirstDraw || (drawn_ && now - shown_ < kRedraw)) return;
    shown_ = now;
    show();
}

void Progress::show() {
    const double seconds = std::chrono::duration<double>(shown_ - start_).count();
    const double megabytes = static_cast<double>(bytes_) / kMegabyte;
    const double rate = seconds > 0 ? megabytes / seconds : 0;
    double done = 0;
    // The share done comes from the bytes when their total is known, otherwise from the entries.
    // With 25 of 100 MB after 10 seconds it is 0.25, so 10 / 0.25 - 10 leaves 30 seconds, shown as
    // "0:30".
    if (totalBytes_ > 0)
        done = static_cast<double>(bytes_) / static_cast<double>(totalBytes_);
    else if (totalEntries_ > 0)
        done = static_cast<double>(entries_) / static_cast<double>(totalEntries_);
    const auto left = done > 0 ? static_cast<long>(seconds / done - seconds + 0.5) : 0L;
    const auto done64 = static_cast<unsigned long long>(entries_);
    if (totalEntries_ == 0) {
        std::fprintf(stderr, "\r\033[K%llu entries, %.1f MB, %.1f MB/s", done64, megabytes, rate);
    } else {
        std::fprintf(stderr, "\r\033[K%llu/%llu entries, %.1f MB, %.1f MB/s, %ld:%02ld left", done64,
                     static_cast<unsigned long long>(totalEntries_), megabytes, rate, left / 60, left % 60);
    }
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace cli

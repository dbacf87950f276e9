#pragma once

#include <chrono>
#include <cstdint>

namespace cli {

// A progress line on stderr (entries done of total, MB, MB/s, time left),
// redrawn at most a few times a second, only when stderr is a terminal.
class Progress {
  public:
    Progress();
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // totalBytes 0: unknown, the time left is reckoned from the entries.
    void setTotal(std::uint64_t entries, std::uint64_t totalBytes);
    void advance(std::uint64_t bytes);
    // Takes the line away, so that a result line can be written where it stood.
    void erase();

  private:
    void show();

    bool enabled_;
    std::uint64_t totalEntries_ = 0;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point shown_;
    bool drawn_ = false;
};

}  // namespace cli

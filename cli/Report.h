#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "db/DateTime.h"

namespace cli {

// One entry of a run's output: a folder entry, or a row for the commands that walk rows.
struct Entry {
    std::string name;     // bytes
    std::string outcome;  // "import", "extract", "fail", "skip", "ok", "differs", "missing", "short"
    std::optional<std::string> reason;
    std::vector<std::string> warnings;
    std::optional<std::uint64_t> size;
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> patient;
    std::optional<std::int32_t> examination;
    std::optional<db::DateTime> creationDate;
    std::optional<db::DateTime> creationTime;
    std::optional<std::string> path;
    bool failing = false;  // counts towards exit code 3
};

inline Entry makeEntry(std::string name, std::string outcome) {
    Entry entry;
    entry.name = std::move(name);
    entry.outcome = std::move(outcome);
    return entry;
}

// Writes entries as they come, one line each, and the summary at the end:
// human lines by default, JSON Lines with `json`; keeps the progress line.
class Report {
  public:
    // outcomes: every outcome the command can give, in the summary's order;
    // the first is the one whose sizes add up to the summary's bytes.
    // withPath: entries are rows, and their target file is shown.
    Report(bool json, std::vector<std::string> outcomes, bool withPath);

    // For the progress line; totalBytes 0 when not known beforehand.
    void setTotal(std::uint64_t entries, std::uint64_t totalBytes) {
        progress_.setTotal(entries, totalBytes);
    }
    void add(const Entry& entry);
    void summary();
    bool anyFailing() const noexcept { return anyFailing_; }

  private:
    void human(const Entry& entry) const;
    void jsonLine(const Entry& entry) const;

    bool json_;
    std::vector<std::string> outcomes_;
    bool withPath_;
    std::map<std::string, std::uint64_t> counts_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    bool anyFailing_ = false;
    bool sharesTerminal_;
    Progress progress_;
};

// "YYYY-MM-DD" and "HH:MM:SS".
std::string formatDate(const db::DateTime& value);
std::string formatTime(const db::DateTime& value);

}  // namespace cli

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "db/DateTime.h"
#include "runs/EntryRecord.h"

namespace cli {

// Writes entries as they come, one line each, and the summary at the end:
// human lines by default, JSON Lines with `json`; keeps the progress line.
class Report {
  public:
    // outcomes: every outcome the command can give, in the summary's order;
    // the first is the one whose sizes add up to the summary's bytes, unless
    // an entry tells the bytes it wrote.
    // withPath: entries are rows, and their target file is shown.
    Report(bool json, std::vector<runs::Outcome> outcomes, bool withPath);

    // An entry with a warning then counts as failed too.
    void failOnWarnings() noexcept { failOnWarnings_ = true; }
    // Entries of this outcome carry their reason in JSON too, when they have one.
    void giveReasons(runs::Outcome outcome) { reasonsGiven_.push_back(outcome); }
    // Entries of this outcome are counted in the summary but not listed.
    void unlisted(runs::Outcome outcome) { unlisted_.push_back(outcome); }

    // For the progress line; totalBytes 0 when not known beforehand.
    void setTotal(std::uint64_t entries, std::uint64_t totalBytes) {
        progress_.setTotal(entries, totalBytes);
    }
    void add(const runs::EntryRecord& entry);
    // The one line between the entries and the summary of a run stopped by a signal: `kept` says what
    // the database keeps of the run ("nothing stored"); stored and moved count it, for JSON.
    void interrupted(int signal, const std::string& kept, std::optional<std::uint64_t> stored = std::nullopt,
                     std::optional<std::uint64_t> moved = std::nullopt);
    void summary();
    std::uint64_t count(runs::Outcome outcome) const;
    bool anyFailing() const noexcept { return anyFailing_; }

  private:
    void human(const runs::EntryRecord& entry) const;
    void jsonLine(const runs::EntryRecord& entry) const;
    bool reasonInJson(const runs::EntryRecord& entry) const;

    bool json_;
    std::vector<runs::Outcome> outcomes_;
    bool withPath_;
    bool failOnWarnings_ = false;
    std::vector<runs::Outcome> reasonsGiven_;
    std::vector<runs::Outcome> unlisted_;
    std::map<runs::Outcome, std::uint64_t> counts_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    bool anyFailing_ = false;
    bool sharesTerminal_;
    Progress progress_;
};

// A text of several lines (Firebird's failure texts) as one line: its lines joined by "; ", blank ones left
// out.
std::string oneLine(const std::string& text);

// "YYYY-MM-DD" and "HH:MM:SS".
std::string formatDate(const db::DateTime& value);
std::string formatTime(const db::DateTime& value);

}  // namespace cli

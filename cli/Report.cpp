/*
 * Turns the records of a run into lines on stdout, for people or as JSON Lines, and closes them
 * with a summary. add() updates the totals from a record and then passes it to human() or
 * jsonLine(), unless its outcome is unlisted. What failOnWarnings(), giveReasons() and unlisted()
 * set is read during add(), so it has to be set before the first entry. The progress line may
 * stand on the same terminal as this output, so it is erased before a line is written.
 */
#include "cli/Report.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "cli/Json.h"

namespace cli {

namespace {

// The number goes into the JSON line without quotes, so this suits numeric values only.
template <typename T>
std::string jsonOrNull(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

// A failed or left-out entry always has its reason printed, in JSON too. The other reasons are for people:
// their JSON field stays null.
bool reasonAlwaysShown(runs::Outcome outcome) {
    return outcome == runs::Outcome::Fail || outcome == runs::Outcome::Skip;
}

}  // namespace

std::string oneLine(const std::string& text) {
    std::string line;
    std::size_t start = 0;
    // Both \r and \n end a piece, so "a\r\nb" splits into "a", an empty piece and "b", and gives
    // "a; b". Without a further line break, end is text.size() and start moves past it, which ends
    // the loop. Spaces around a piece that has text are kept.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view piece = std::string_view(text).substr(start, end - start);
        if (piece.find_first_not_of(" \t") != std::string_view::npos) {
            if (!line.empty()) line += "; ";
            line += piece;
        }
        start = end + 1;
    }
    return line;
}

std::string formatDate(const db::DateTime& value) {
    const std::chrono::year_month_day date = db::civilDate(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string formatTime(const db::DateTime& value) {
    // The remainder keeps the hours below 24. For 45296 seconds the line below gives 12, 754 % 60
    // = 34 and 56: "12:34:56".
    const unsigned seconds = value.seconds % db::kSecondsPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

Report::Report(bool json, std::vector<runs::Outcome> outcomes, bool withPath)
    : json_(json),
      outcomes_(std::move(outcomes)),
      withPath_(withPath),
      sharesTerminal_(::isatty(STDOUT_FILENO) == 1) {
    // Works on the member, since the parameter has been moved from by now.
    for (const runs::Outcome outcome : outcomes_) counts_[outcome] = 0;
}

void Report::add(const runs::EntryRecord& entry) {
    ++entries_;
    ++counts_[entry.outcome];
    // The bytes written count whatever the outcome. Without them the size counts only for the
    // first outcome: a size of 500 adds 500 there and nothing elsewhere. outcomes_ must not be
    // empty, as front() is read here.
    if (entry.written)
        bytes_ += *entry.written;
    else if (entry.outcome == outcomes_.front() && entry.size)
        bytes_ += *entry.size;
    // Once true it stays true, so one failing entry marks the whole run. Like the counts, it is
    // settled before the unlisted check, so an entry that is not listed can still make the run
    // fail.
    anyFailing_ =
        anyFailing_ || runs::isFailure(entry.outcome) || (failOnWarnings_ && !entry.warnings.empty());
    if (std::ranges::find(unlisted_, entry.outcome) == unlisted_.end()) {
        // Only needed when stdout is a terminal; lines sent to a file or pipe cannot run into the
        // progress line.
        if (sharesTerminal_) progress_.erase();
        if (json_)
            jsonLine(entry);
        else
            human(entry);
    }
    progress_.advance(entry.size.value_or(0));
}

void Report::human(const runs::EntryRecord& entry) const {
    std::string line = runs::outcomeName(entry.outcome);
    // Pads the outcome to 8 columns, with at least one space after it: 2 letters get 6 spaces, 9
    // letters get one and push the name to the right.
    line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
    line += entry.name;
    // A failed or skipped entry gets its colon even when the reason is empty. oneLine() keeps a
    // reason of several lines from breaking the rule of one line per entry.
    if (reasonAlwaysShown(entry.outcome) || !entry.reason.empty()) line += ": " + oneLine(entry.reason);
    if (entry.id) line += "  id " + std::to_string(*entry.id);
    if (entry.patient) line += "  patient " + std::to_string(*entry.patient);
    if (entry.examination) line += "  examination " + std::to_string(*entry.examination);
    if (entry.creationDate) line += "  " + formatDate(*entry.creationDate);
    if (entry.creationTime) line += " " + formatTime(*entry.creationTime);
    if (withPath_ && entry.outcome != runs::Outcome::Skip && !entry.path.empty())
        line += "  -> " + entry.path;
    if (!entry.warnings.empty()) {
        line += "  warnings:";
        for (const std::string& warning : entry.warnings) line += " " + warning;
    }
    std::cout << line << '\n' << std::flush;
}

void Report::jsonLine(const runs::EntryRecord& entry) const {
    // Absent values are written as null instead of being dropped, so the lines of one report have
    // the same keys; "path" depends on withPath_, which is fixed for the report.
    std::string line = "{\"name\": " + jsonString(entry.name) + ", \"name_hex\": \"" + hexOf(entry.name) +
                       "\", \"outcome\": " + jsonString(runs::outcomeName(entry.outcome)) +
                       ", \"reason\": " + (reasonInJson(entry) ? jsonString(entry.reason) : "null") +
                       ", \"warnings\": [";
    for (std::size_t i = 0; i < entry.warnings.size(); ++i)
        line += (i == 0 ? "" : ", ") + jsonString(entry.warnings[i]);
    line += "], \"size\": " + jsonOrNull(entry.size) + ", \"id\": " + jsonOrNull(entry.id) +
            ", \"patient_id\": " + jsonOrNull(entry.patient) +
            ", \"examination_id\": " + jsonOrNull(entry.examination) + ", \"creation_date\": " +
            (entry.creationDate ? "\"" + formatDate(*entry.creationDate) + "\"" : std::string("null")) +
            ", \"creation_time\": " +
            (entry.creationTime ? "\"" + formatTime(*entry.creationTime) + "\"" : std::string("null"));
    if (withPath_)
        line += ", \"path\": " + (entry.path.empty() ? std::string("null") : jsonString(entry.path));
    std::cout << line << "}\n" << std::flush;
}

bool Report::reasonInJson(const runs::EntryRecord& entry) const {
    if (reasonAlwaysShown(entry.outcome)) return true;
    // For the other outcomes a reason needs both a text and an earlier giveReasons() call.
    return !entry.reason.empty() && std::ranges::find(reasonsGiven_, entry.outcome) != reasonsGiven_.end();
}

std::uint64_t Report::count(runs::Outcome outcome) const {
    // Uses find() because operator[] would insert an outcome that was not there, which a const
    // method cannot do.
    const auto found = counts_.find(outcome);
    return found == counts_.end() ? 0 : found->second;
}

void Report::interrupted(int signal, const std::string& kept, std::optional<std::uint64_t> stored,
                         std::optional<std::uint64_t> moved) {
    progress_.erase();
    // Other signals are given by their number, still as a JSON string, so the field keeps one
    // type.
    const std::string name = signal == SIGINT    ? "SIGINT"
                             : signal == SIGTERM ? "SIGTERM"
                                                 : std::to_string(signal);
    if (!json_) {
        std::cout << "interrupted: " << kept << '\n' << std::flush;
        return;
    }
    std::string line =
        "{\"interrupted\": {\"signal\": " + jsonString(name) + ", \"kept\": " + jsonString(kept);
    // Unlike the fields of an entry, a count that was not given is left out, not written as null.
    // The human line above does not show these counts at all.
    if (stored) line += ", \"stored\": " + std::to_string(*stored);
    if (moved) line += ", \"moved\": " + std::to_string(*moved);
    std::cout << line << "}}\n" << std::flush;
}

void Report::summary() {
    progress_.erase();
    if (json_) {
        std::string line = "{\"summary\": {\"entries\": " + std::to_string(entries_);
        // Follows outcomes_ and not the map, which keeps the caller's order and shows outcomes
        // with a count of 0. An outcome missing from outcomes_ would be part of entries_ but have
        // no number of its own here.
        for (const runs::Outcome outcome : outcomes_)
            line += ", " + jsonString(runs::outcomeName(outcome)) + ": " + std::to_string(counts_[outcome]);
        std::cout << line << ", \"bytes\": " << bytes_ << "}}\n" << std::flush;
        return;
    }
    std::string line = std::to_string(entries_) + (entries_ == 1 ? " entry:" : " entries:");
    for (std::size_t i = 0; i < outcomes_.size(); ++i)
        line += (i == 0 ? " " : ", ") + std::to_string(counts_[outcomes_[i]]) + " " +
                runs::outcomeName(outcomes_[i]);
    std::cout << line << "; " << bytes_ << " bytes\n" << std::flush;
}

}  // namespace cli

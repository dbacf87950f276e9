#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/DateTime.h"

namespace runs {

// What became of one entry.
enum class Outcome {
    Import,     // imported; for the dry run, would be imported
    Extract,    // written to its file and replaced by "A"
    Fail,       // could not be imported or extracted
    Skip,       // left out
    Ok,         // stored (verify) or extracted (verify-extracted) as it should be
    Differs,    // rows of the file's name are stored, none holds the file's bytes
    Missing,    // no row of the file's name (verify); no file for the row (verify-extracted)
    WrongSize,  // the extracted file is shorter or longer than the row's FILE_SIZE
    Resume,     // a resumed extraction: the file there holds the row's bytes, the row becomes "A"
    Extracted,  // verify: a row of the file's name holds the placeholder "A" instead of the file's bytes
    Moved,      // moved out of the folder once stored
    Kept,       // stored, but left in the folder, with the reason
    ExtractedEarlier,  // the row holds the placeholder "A" and its file is not at the target: nothing written
};

// Whose failure a failed entry is, which tells what may mend it.
enum class FailureKind {
    File,      // the file's own (its name, its bytes, its patient): trying it again gives the same
    Database,  // the server refused or the connection failed: it may pass once the server is back
    Folder,    // the file could not be read where it lies, or changed: it may pass once it can be read
};

// The word the command line prints. WrongSize keeps "short", the word scripts already match.
constexpr const char* outcomeName(Outcome outcome) noexcept {
    switch (outcome) {
        case Outcome::Import:
            return "import";
        case Outcome::Extract:
            return "extract";
        case Outcome::Fail:
            return "fail";
        case Outcome::Skip:
            return "skip";
        case Outcome::Ok:
            return "ok";
        case Outcome::Differs:
            return "differs";
        case Outcome::Missing:
            return "missing";
        case Outcome::WrongSize:
            return "short";
        case Outcome::Resume:
            return "resume";
        case Outcome::Extracted:
            return "extracted";
        case Outcome::Moved:
            return "moved";
        case Outcome::Kept:
            return "kept";
        case Outcome::ExtractedEarlier:
            return "extracted-earlier";
    }
    return "unknown";
}

// An outcome that makes the run's end report a failed entry.
constexpr bool isFailure(Outcome outcome) noexcept {
    return outcome == Outcome::Fail || outcome == Outcome::Differs || outcome == Outcome::Missing ||
           outcome == Outcome::WrongSize || outcome == Outcome::Extracted || outcome == Outcome::Kept;
}

// One folder entry (import, dry run, verify) or one row (extraction, verify-extracted), as a run
// reports it and the command line prints it.
struct EntryRecord {
    // The entry's bare name, or the row's ORIGINAL_FILENAME (empty when null); bytes, not necessarily UTF-8.
    std::string name;
    Outcome outcome = Outcome::Import;
    // Why it failed, was left out, differs or is missing; a short sentence, empty when there is nothing to
    // say.
    std::string reason;
    // Whose failure it is, for a failed import or dry-run entry; none otherwise.
    std::optional<FailureKind> failure;
    std::vector<std::string>
        warnings;  // "no-patient", "several-patients", "no-examination", "already-stored"
    // The file's size as the folder search gives it, or the row's FILE_SIZE; none when the row has none.
    std::optional<std::uint64_t> size;
    // The row stored, extracted or found equal, or the row the reason speaks of; none when there is none.
    std::optional<std::int32_t> id;
    // The values the import's look-ups gave the row.
    std::optional<std::int32_t> patient;
    std::optional<std::int32_t> examination;
    std::optional<db::DateTime> creationDate;
    std::optional<db::DateTime> creationTime;
    std::string path;  // the file read, written or looked at
    // The bytes written to the file, for an extracted row; none when nothing was written.
    std::optional<std::uint64_t> written;
};

// Where records go, one by one, as the entries are done.
using EntrySink = std::function<void(const EntryRecord&)>;

inline EntryRecord entryRecord(Outcome outcome, std::string name, std::string path,
                               std::optional<std::uint64_t> size, std::string reason = {}) {
    EntryRecord entry;
    entry.name = std::move(name);
    entry.outcome = outcome;
    entry.reason = std::move(reason);
    entry.size = size;
    entry.path = std::move(path);
    return entry;
}

}  // namespace runs

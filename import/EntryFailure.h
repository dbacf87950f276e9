#pragma once

#include <exception>
#include <optional>
#include <string>

#include "import/FolderSearch.h"
#include "runs/EntryRecord.h"

namespace import {

// What keeps the import from taking the entry, known before any look-up: a
// name without a date piece, not a regular file, unreadable, zero bytes, too
// large for FILE_SIZE. Nothing when the entry has none of these.
std::optional<std::string> entryProblem(const FolderEntry& entry, const std::string& fullPath);

// Why an entry failed, and whose failure it is.
struct EntryFailure {
    std::string reason;
    runs::FailureKind kind;
};

// The entry's failure: its own problem when it has one, a refusal (FileRefused), "not a date" when
// the server could not read the date piece as a date, all three the file's own; else the failure's
// own message, the folder's when the file could not be read or changed, the database's otherwise.
EntryFailure entryFailure(const FolderEntry& entry, const std::string& fullPath, std::exception_ptr failure);

// The failed entry's record, with its reason and kind.
runs::EntryRecord failedRecord(const FolderEntry& entry, const std::string& fullPath, EntryFailure failure);

}  // namespace import

#pragma once

#include <exception>
#include <optional>
#include <string>

#include "import/FolderSearch.h"

namespace import {

// What keeps the import from taking the entry, known before any look-up: a
// name without a date piece, not a regular file, unreadable, zero bytes, too
// large for FILE_SIZE. Nothing when the entry has none of these.
std::optional<std::string> entryProblem(const FolderEntry& entry, const std::string& fullPath);

// The reason an entry failed: its own problem when it has one, "not a date"
// when the server could not read the date piece as a date, else the failure's
// own message.
std::string failureReason(const FolderEntry& entry, const std::string& fullPath, std::exception_ptr failure);

}  // namespace import

/*
 * Builds the text of a file error from a verb, the path and an optional reason.
 */
#include "fileio/FileError.h"

#include <array>
#include <cstddef>

namespace fileio {

namespace {

// In the order of FileError::Kind.
constexpr std::array<const char*, 4> kVerbs = {"open", "create", "read", "write"};

std::string message(FileError::Kind kind, const std::string& path, const std::string& reason) {
    // The kind's number picks the verb: Kind::Read is 2 and gives "read". at() throws should a
    // kind be added without its verb.
    std::string text = std::string("Cannot ") + kVerbs.at(static_cast<std::size_t>(kind)) + " file " + path;
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace

FileError::FileError(Kind kind, const std::string& path, const std::string& reason)
    : std::runtime_error(message(kind, path, reason)), kind_(kind) {}

}  // namespace fileio

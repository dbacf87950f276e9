#include "fileio/FileError.h"

namespace fileio {

namespace {

const char* verb(FileError::Kind kind) noexcept {
    switch (kind) {
        case FileError::Kind::Open:
            return "open";
        case FileError::Kind::Create:
            return "create";
        case FileError::Kind::Read:
            return "read";
        case FileError::Kind::Write:
            return "write";
    }
    return "use";
}

std::string message(FileError::Kind kind, const std::string& path, const std::string& reason) {
    std::string text = std::string("Cannot ") + verb(kind) + " file " + path;
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace

FileError::FileError(Kind kind, const std::string& path, const std::string& reason)
    : std::runtime_error(message(kind, path, reason)), kind_(kind) {}

}  // namespace fileio

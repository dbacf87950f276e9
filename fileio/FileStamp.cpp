/*
 * Takes a file's stamp through stat, so a link gives its target's stamp.
 */
#include "fileio/FileStamp.h"

namespace fileio {

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp::of(info);
}

}  // namespace fileio

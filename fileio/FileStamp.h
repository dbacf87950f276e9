#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace fileio {

// What tells a file changed: its size and its modification time.
struct FileStamp {
    off_t size = 0;
    timespec modified{};

    static FileStamp of(const struct stat& info) noexcept { return {info.st_size, info.st_mtim}; }
    bool operator==(const FileStamp& other) const noexcept {
        return size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The stamp of the regular file at the path; nothing when there is none.
std::optional<FileStamp> stampOf(const std::string& path);

}  // namespace fileio

#include "import/FolderSearch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>

namespace import {

bool matchesJpgPattern(const std::string& name) noexcept {
    static constexpr char kExtension[] = ".jpg";
    if (name.size() < 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(name[name.size() - 4 + i]);
        if (std::tolower(c) != kExtension[i]) return false;
    }
    return true;
}

// The pattern is the folder text, "/" and "*.jpg": an empty folder text searches the root.
FolderSearch::FolderSearch(const std::string& folder) : dir_(opendir((folder + "/").c_str())) {}

FolderSearch::~FolderSearch() {
    if (dir_ != nullptr) closedir(dir_);
}

std::optional<FolderEntry> FolderSearch::next() {
    if (dir_ == nullptr) return std::nullopt;
    while (const dirent* entry = readdir(dir_)) {
        std::string name = entry->d_name;
        if (!matchesJpgPattern(name)) continue;
        // The size of what the entry names; a link to nothing still counts as an
        // entry. Looked up in the open folder, not along the whole path again.
        struct stat info{};
        const int folder = dirfd(dir_);
        if (fstatat(folder, name.c_str(), &info, 0) != 0 &&
            fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            info.st_size = 0;
        return FolderEntry{std::move(name),
                           S_ISDIR(info.st_mode) ? 0 : static_cast<std::uint64_t>(info.st_size)};
    }
    return std::nullopt;
}

}  // namespace import

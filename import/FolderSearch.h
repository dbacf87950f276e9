#pragma once

#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>

namespace import {

struct FolderEntry {
    std::string name;  // bare name, bytes as the directory gives them
    std::uint64_t size = 0;
};

// The entries of one folder whose names match "*.jpg" without regard to case,
// whatever they are (hidden files and folders too), in the directory's own
// order. A folder that cannot be opened has no entries.
class FolderSearch {
  public:
    explicit FolderSearch(const std::string& folder);
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    std::optional<FolderEntry> next();

  private:
    DIR* dir_ = nullptr;
};

bool matchesJpgPattern(const std::string& name) noexcept;

}  // namespace import

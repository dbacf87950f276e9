#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The folder text the import joins to a name with "/": trailing "/" dropped, "/" itself kept.
std::string folderForImport(const std::string& folder);
// The folder text the extraction puts directly before a file name: ends in "/".
std::string folderForExtraction(const std::string& folder);

// Throws RunStopped unless the folder exists and is a folder.
void requireFolder(const std::string& folder);

struct FolderTotals {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// The "*.jpg" entries the import would take.
FolderTotals countEntries(const std::string& folder);
// The same; throws RunStopped when the folder is missing or holds none.
FolderTotals requireEntries(const std::string& folder);

}  // namespace cli

/*
 * Shapes folder texts for the two ways a file name is joined to them, and checks and measures a
 * source folder before a run. Failures leave as RunStopped with a message naming the folder.
 * requireEntries chains the steps, so a missing folder is told apart from one that holds nothing
 * to import.
 */
#include "cli/Folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/ExitCode.h"
#include "import/FolderSearch.h"

namespace cli {

std::string folderForImport(const std::string& folder) {
    // The size test keeps the root: "/scans//" becomes "/scans", "///" becomes "/", and an empty
    // text stays empty.
    std::string text = folder;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string folderForExtraction(const std::string& folder) {
    // An empty text stays empty, since a "/" added to it would name the root folder.
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

void requireFolder(const std::string& folder) {
    if (folder.empty()) throw RunStopped{"no folder given"};
    struct stat status{};
    if (::stat(folder.c_str(), &status) != 0)
        throw RunStopped{"folder " + folder + ": " + std::strerror(errno)};
    if (!S_ISDIR(status.st_mode)) throw RunStopped{"folder " + folder + ": not a folder"};
}

FolderTotals countEntries(const std::string& folder) {
    FolderTotals totals;
    import::FolderSearch search(folderForImport(folder));
    while (const auto entry = search.next()) {
        ++totals.entries;
        totals.bytes += entry->size;
    }
    return totals;
}

FolderTotals requireEntries(const std::string& folder) {
    requireFolder(folder);
    const FolderTotals totals = countEntries(folder);
    if (totals.entries == 0) throw RunStopped{"folder " + folder + ": no *.jpg files"};
    return totals;
}

}  // namespace cli

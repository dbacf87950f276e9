/*
 * Checks the target of --move-to and later carries out the moves. During the import look() keeps
 * one stamp at a time and take() turns it into an entry of the list; moveAll() then walks that
 * list after the commit. A file that fails to move does not stop the others: it becomes a Kept
 * record with its reason.
 */
#include "cli/ImportMoves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/ExitCode.h"
#include "cli/Folder.h"

namespace cli {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

int refuse(int code, const std::string& dir, const std::string& why) {
    std::cerr << "quorvane-cli import: --move-to " << dir << ": " << why << '\n';
    if (code == kBadUsage) std::cerr << "Try 'quorvane-cli import --help'.\n";
    return code;
}

}  // namespace

int checkMoveTarget(const std::string& dir, const std::string& folder) {
    if (dir.empty()) return refuse(kBadUsage, dir, "no folder given");
    struct stat info{};
    if (::stat(dir.c_str(), &info) != 0) return refuse(kRunFailed, dir, std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return refuse(kRunFailed, dir, "not a folder");
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return refuse(kRunFailed, dir, std::string("cannot write there: ") + std::strerror(errno));
    // Resolved paths are compared, so a symbolic link or a ".." that leads back into FOLDER is
    // found too.
    const auto target = realPath(dir);
    const auto source = realPath(folder);
    if (!target || !source) return refuse(kRunFailed, dir, std::strerror(errno));
    // The closing "/" keeps "/scans-done" from passing as inside "/scans". The root already ends
    // in one, and "//" would match no resolved path.
    const std::string inside = *source == "/" ? *source : *source + "/";
    if (*target == *source || target->starts_with(inside))
        return refuse(kBadUsage, dir, "is FOLDER or inside it; the files would never leave it");
    return kSuccess;
}

ImportMoves::ImportMoves(const std::string& dir) : dir_(folderForImport(dir)) {}

void ImportMoves::look(const std::string& path) {
    lookedAt_ = path;
    stamp_ = fileio::stampOf(path);
}

void ImportMoves::take(const std::string& name, const std::string& path) {
    // The stamp belongs to the path last looked at; for another path none is recorded, and
    // moveAll() keeps that file.
    taken_.push_back({name, path, path == lookedAt_ ? stamp_ : std::nullopt});
}

std::uint64_t ImportMoves::bytes() const noexcept {
    std::uint64_t total = 0;
    // A file without a stamp adds nothing to the bytes, though count() includes it.
    for (const Taken& file : taken_)
        if (file.stamp) total += static_cast<std::uint64_t>(file.stamp->size);
    return total;
}

void ImportMoves::moveAll(const runs::EntrySink& sink) const {
    const std::string folder = dir_ == "/" ? dir_ : dir_ + "/";
    for (const Taken& file : taken_) {
        runs::EntryRecord entry;
        entry.name = file.name;
        entry.outcome = runs::Outcome::Moved;
        // The size is read before the move, while the file is still at its old path; if it is
        // gone, the record keeps its default size.
        if (const auto now = fileio::stampOf(file.path)) entry.size = static_cast<std::uint64_t>(now->size);
        const fileio::MoveResult result =
            file.stamp ? fileio::moveFile(file.path, folder + file.name, *file.stamp)
                       : fileio::MoveResult{false, "could not be looked at before it was imported"};
        if (result.moved) {
            entry.path = folder + file.name;
        } else {
            entry.outcome = runs::Outcome::Kept;
        }
        entry.reason = result.reason;
        sink(entry);
    }
}

}  // namespace cli

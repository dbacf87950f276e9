/*
 * Turns an entry that was not imported into a reason and the party at fault: the file, the folder
 * or the database. A problem that the entry itself shows comes first, and the exception caught
 * during the import is read only when there is none. The result then goes into a failed record for
 * the run.
 */
#include "import/EntryFailure.h"

#include <fcntl.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "db/DbError.h"
#include "fileio/FileError.h"
#include "import/FileRefusal.h"
#include "import/SplitImportFileName.h"

namespace import {

namespace {

constexpr std::uint64_t kLargestFileSize =
    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

std::string unreadable(int error) { return std::string("unreadable: ") + std::strerror(error); }

}  // namespace

// The first problem found is the one reported, and a name without a date piece is reported without
// touching the disk.
std::optional<std::string> entryProblem(const FolderEntry& entry, const std::string& fullPath) {
    if (SplitImportFileName(entry.name).DatePiece.empty())
        return "bad name: no date between the first and the second \"_\"";
    struct stat status{};
    // stat follows links, so a link to a regular file passes and a link to nothing is reported as
    // unreadable.
    if (::stat(fullPath.c_str(), &status) != 0) return unreadable(errno);
    if (!S_ISREG(status.st_mode)) return "not a regular file";
    // Opening tests the read permission, which stat does not need. It comes after the file type
    // check because opening a pipe for reading could wait for a writer.
    const int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unreadable(errno);
    ::close(fd);
    if (entry.size == 0) return "zero bytes";
    // Both size checks use the size from the listing, not the one stat just gave. 2,147,483,647
    // bytes still pass; one more is too large.
    if (entry.size > kLargestFileSize)
        return "too large: " + std::to_string(entry.size) + " bytes, FILE_SIZE holds at most " +
               std::to_string(kLargestFileSize);
    return std::nullopt;
}

EntryFailure entryFailure(const FolderEntry& entry, const std::string& fullPath, std::exception_ptr failure) {
    using runs::FailureKind;
    // The file is examined again after the failure, so the answer reflects its state now.
    if (auto problem = entryProblem(entry, fullPath)) return {std::move(*problem), FailureKind::File};
    try {
        // A null pointer must not be rethrown; it falls through to "unknown failure" below. The
        // handler for std::exception has to stay behind the specific ones, or it would take
        // FileRefused and blame the database.
        if (failure) std::rethrow_exception(failure);
    } catch (const FileRefused& refused) {
        return {refused.what(), FailureKind::File};
    } catch (const db::DbError& error) {
        // The server may report it under a general SQL error code, with the conversion's code after it.
        if (error.code() == isc_convert_error || error.mentions(isc_convert_error))
            return {"not a date: \"" + SplitImportFileName(entry.name).DatePiece + "\"", FailureKind::File};
        return {error.what(), FailureKind::Database};
    } catch (const fileio::FileChanged&) {
        return {"changed while it was read", FailureKind::Folder};
    } catch (const fileio::FileError& error) {
        return {error.what(), FailureKind::Folder};
    } catch (const std::exception& error) {
        return {error.what(), FailureKind::Database};
    } catch (...) {
    }
    return {"unknown failure", FailureKind::Database};
}

runs::EntryRecord failedRecord(const FolderEntry& entry, const std::string& fullPath, EntryFailure failure) {
    runs::EntryRecord record =
        runs::entryRecord(runs::Outcome::Fail, entry.name, fullPath, entry.size, std::move(failure.reason));
    record.failure = failure.kind;
    return record;
}

}  // namespace import

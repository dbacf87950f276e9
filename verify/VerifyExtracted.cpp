/*
 * Compares the size of extracted files with the FILE_SIZE of the rows they belong to. The query
 * narrows the table to rows with a one-byte ATTACHMENT, verifyExtracted skips those whose byte is
 * not "A", and checkFile settles outcome and reason for the rest. Each record goes to the sink as
 * soon as it is filled, while the cursor is still open.
 */
#include "verify/VerifyExtracted.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "db/Blob.h"
#include "db/Statement.h"
#include "verify/FolderPath.h"

namespace verify {

namespace {

// Only one-byte BLOBs are candidates; the server knows a BLOB's length without sending it.
constexpr const char* kPlaceholderRows =
    "select ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT from ATTACHMENTS where octet_length(ATTACHMENT) = 1";

bool holdsPlaceholder(db::Database& database, db::Transaction& transaction, const ISC_QUAD& blob) {
    db::BlobReader reader(database, transaction, blob);
    // Room for two bytes, so that a longer BLOB can give a count of 2 and be refused instead of
    // passing on its first byte.
    char bytes[2] = {};
    return reader.read(bytes, sizeof bytes) == 1 && bytes[0] == 'A';
}

// The row's file against its FILE_SIZE.
void checkFile(runs::EntryRecord& entry, std::optional<std::int64_t> fileSizeColumn) {
    const auto missing = [&entry](std::string reason) {
        entry.outcome = runs::Outcome::Missing;
        entry.reason = std::move(reason);
    };
    // A slash would send stat into a subfolder, so such a name is settled before the path is used.
    if (entry.name.find('/') != std::string::npos)
        return missing("the name holds a \"/\": no file can be extracted for it");
    struct stat info{};
    // stat follows links: a link counts as the file it points to, and a dangling one as no such
    // file.
    if (::stat(entry.path.c_str(), &info) != 0)
        return missing(errno == ENOENT ? "no such file"
                                       : std::string("cannot look at the file: ") + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return missing("a folder stands there");
    const auto fileSize = static_cast<std::int64_t>(info.st_size);
    // An empty optional never equals a number, so a null FILE_SIZE goes on to WrongSize even for a
    // file of 0 bytes.
    if (fileSizeColumn == fileSize) {
        entry.outcome = runs::Outcome::Ok;
        return;
    }
    entry.outcome = runs::Outcome::WrongSize;
    entry.reason =
        "the file has " + std::to_string(fileSize) + " bytes, " +
        (fileSizeColumn ? "FILE_SIZE is " + std::to_string(*fileSizeColumn) : "the row has no FILE_SIZE");
}

}  // namespace

void verifyExtracted(db::Database& database, db::Transaction& transaction, const std::string& folder,
                     const runs::EntrySink& report) {
    db::Statement select(database);
    select.prepare(transaction, kPlaceholderRows);
    select.execute(transaction);
    db::CursorGuard cursor(select);
    while (select.fetch()) {
        if (!holdsPlaceholder(database, transaction, select.value(3).blobId())) continue;
        runs::EntryRecord entry;
        if (!select.isNull(0)) entry.id = static_cast<std::int32_t>(select.value(0).integer());
        if (!select.isNull(1)) entry.name = select.value(1).bytes;
        std::optional<std::int64_t> fileSizeColumn;
        if (!select.isNull(2)) {
            fileSizeColumn = select.value(2).integer();
            // Only the reported size is clamped: with FILE_SIZE -5 the record says 0, while
            // checkFile still compares the file with -5.
            entry.size = static_cast<std::uint64_t>(std::max<std::int64_t>(*fileSizeColumn, 0));
        }
        entry.path = pathInFolder(folder, std::to_string(entry.id.value_or(0)) + "_" + entry.name);
        checkFile(entry, fileSizeColumn);
        report(entry);
    }
    cursor.close();
}

}  // namespace verify

#include "verify/VerifyExtracted.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
    char bytes[2] = {};
    return reader.read(bytes, sizeof bytes) == 1 && bytes[0] == 'A';
}

void checkFile(Verdict& verdict) {
    if (verdict.name.find('/') != std::string::npos) {
        verdict.outcome = Outcome::Missing;
        verdict.reason = "the name holds a \"/\": no file can be extracted for it";
        return;
    }
    struct stat info {};
    if (::stat(verdict.path.c_str(), &info) != 0) {
        verdict.outcome = Outcome::Missing;
        verdict.reason = errno == ENOENT ? "no such file"
                                         : std::string("cannot look at the file: ") + std::strerror(errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        verdict.outcome = Outcome::Missing;
        verdict.reason = "a folder stands there";
        return;
    }
    const auto fileSize = static_cast<std::int64_t>(info.st_size);
    if (verdict.size == fileSize) {
        verdict.outcome = Outcome::Ok;
        return;
    }
    verdict.outcome = Outcome::Short;
    verdict.reason =
        "the file has " + std::to_string(fileSize) + " bytes, " +
        (verdict.size ? "FILE_SIZE is " + std::to_string(*verdict.size) : "the row has no FILE_SIZE");
}

}  // namespace

void verifyExtracted(db::Database& database, db::Transaction& transaction, const std::string& folder,
                     const std::function<void(const Verdict&)>& report) {
    db::Statement select(database);
    select.prepare(transaction, kPlaceholderRows);
    select.execute(transaction);
    db::CursorGuard cursor(select);
    while (select.fetch()) {
        if (!holdsPlaceholder(database, transaction, select.value(3).blobId())) continue;
        Verdict verdict;
        if (!select.isNull(0)) verdict.id = static_cast<std::int32_t>(select.value(0).integer());
        if (!select.isNull(1)) verdict.name = select.value(1).bytes;
        if (!select.isNull(2)) verdict.size = select.value(2).integer();
        verdict.path = pathInFolder(folder, std::to_string(verdict.id.value_or(0)) + "_" + verdict.name);
        checkFile(verdict);
        report(verdict);
    }
    cursor.close();
}

}  // namespace verify

#include <gtest/gtest.h>
#include <ibase.h>

#include <exception>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "fileio/FileError.h"
#include "import/EntryFailure.h"
#include "import/FileRefusal.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using runs::FailureKind;

struct KindCase {
    const char* label;
    std::exception_ptr failure;
    FailureKind kind;
    std::string reasonStart;
};

// Only the file's own failures send it to the watch's FAILED: a file that could not be read for a
// while, or a server that refused, must leave it where it is to be tried again.
TEST(EntryFailureTest, TellsWhoseFailureItIs) {
    const testsupport::TempDir folder;
    const import::FolderEntry entry{"7001011234_2005-03-14_1.jpg", 5};
    const auto path = (folder.path() / entry.name).string();
    testsupport::writeBytes(path, "\xFF\xD8\xFF\xD9\x00");
    const std::vector<KindCase> cases = {
        {"a refusal", std::make_exception_ptr(import::FileRefused("not a whole JPEG: cut")),
         FailureKind::File, "not a whole JPEG"},
        {"a date piece the server cannot read",
         std::make_exception_ptr(db::DbError("conversion error from string \"x\"", isc_convert_error)),
         FailureKind::File, "not a date"},
        {"a server's refusal", std::make_exception_ptr(db::DbError("lock conflict on no wait transaction")),
         FailureKind::Database, "lock conflict"},
        {"a file that cannot be read",
         std::make_exception_ptr(
             fileio::FileError(fileio::FileError::Kind::Read, path, "Input/output error")),
         FailureKind::Folder, "Cannot read file"},
        {"a file that changed", std::make_exception_ptr(fileio::FileChanged(path)), FailureKind::Folder,
         "changed while it was read"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.label);
        const import::EntryFailure failure = import::entryFailure(entry, path, c.failure);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_TRUE(failure.reason.starts_with(c.reasonStart)) << failure.reason;
    }

    // The file's own problem comes first, whatever failed after it.
    const import::FolderEntry empty{"7001011234_2005-03-14_empty.jpg", 0};
    testsupport::writeBytes(folder.path() / empty.name, "");
    const import::EntryFailure failure =
        import::entryFailure(empty, (folder.path() / empty.name).string(),
                             std::make_exception_ptr(db::DbError("lock conflict on no wait transaction")));
    EXPECT_EQ(failure.kind, FailureKind::File);
    EXPECT_EQ(failure.reason, "zero bytes");
}

}  // namespace

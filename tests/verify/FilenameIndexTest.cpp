/*
 * Checks, on an embedded and a server database, which indexes on ATTACHMENTS serve a search by
 * stored name, and that lookups give the same verdicts with and without one. The first test takes
 * a table of index definitions through one database, creating and dropping each, and compares the
 * finder's answer with the way StoredAttachments then reads. The second changes the character set
 * of the name column and looks up a name it can hold and one it cannot.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"
#include "tests/support/TempDir.h"
#include "verify/FilenameIndex.h"
#include "verify/StoredAttachments.h"

namespace {

using dbtest::Connected;
using testsupport::Access;
using testsupport::TestDatabase;

// An index an administrator may have made on ATTACHMENTS, and whether the server can find the rows of
// one ORIGINAL_FILENAME through it.
struct IndexCase {
    const char* label;
    std::string ddl;
    bool usable;
};

// A search by name alone needs the name as the first segment, so (ORIGINAL_FILENAME, FILE_SIZE)
// counts and the reverse order does not. Direction does not matter for an equality search, and a
// computed index holds upper(...) instead of the stored name.
const std::vector<IndexCase> kIndexCases = {
    {"none", "", false},
    {"on ORIGINAL_FILENAME", "create index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME);", true},
    {"descending", "create descending index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME);", true},
    {"ORIGINAL_FILENAME first of two", "create index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME, FILE_SIZE);",
     true},
    {"inactive",
     "create index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME); commit; alter index NAME_IX inactive;", false},
    {"ORIGINAL_FILENAME second", "create index NAME_IX on ATTACHMENTS (FILE_SIZE, ORIGINAL_FILENAME);",
     false},
    {"another column", "create index NAME_IX on ATTACHMENTS (FILE_SIZE);", false},
    {"computed", "create index NAME_IX on ATTACHMENTS computed by (upper(ORIGINAL_FILENAME));", false},
    {"on another table's ORIGINAL_FILENAME",
     "create table OLD_ATTACHMENTS (ORIGINAL_FILENAME varchar(100)); commit; "
     "create index NAME_IX on OLD_ATTACHMENTS (ORIGINAL_FILENAME);",
     false},
};

class FilenameIndexTest : public testing::TestWithParam<Access> {
  protected:
    TestDatabase database{{GetParam()}};
    testsupport::TempDir folder;
};

TEST_P(FilenameIndexTest, OnlyAnActiveIndexLedByTheNameColumnIsUsed) {
    for (const IndexCase& index : kIndexCases) {
        SCOPED_TRACE(index.label);
        if (!index.ddl.empty()) database.isql(index.ddl);
        {
            // The inner block ends this connection before the index is dropped below, as an index
            // still in use could not be.
            Connected c(database);
            c.begin();
            const verify::FilenameIndex found = verify::findFilenameIndex(c.dbMain, c.traMain);
            EXPECT_EQ(found.usable, index.usable);
            // Having no usable index is an ordinary answer, so the refusal and the notices stay
            // empty in the false cases too.
            EXPECT_EQ(found.refusal, "");
            std::string notices;
            const auto stored =
                verify::StoredAttachments::loadFor(c.dbMain, c.traMain, folder.path().string(),
                                                   [&](const std::string& text) { notices += text; });
            EXPECT_EQ(stored.readThroughIndex(), index.usable);
            EXPECT_EQ(notices, "");
        }
        // Each definition calls its index NAME_IX, so one drop fits them all and frees the name
        // for the next case.
        if (!index.ddl.empty()) database.isql("drop index NAME_IX;");
    }
}

// A practice whose ORIGINAL_FILENAME is UTF8 cannot hold a name that is not: the server refuses it as a
// parameter, and the pass over the table finds no row of it either.
TEST_P(FilenameIndexTest, ANameTheColumnCannotHoldIsMissingWithOrWithoutTheIndex) {
    // This has to come before the rows are added, since dropping the column discards the names in
    // it.
    database.isql(
        "alter table ATTACHMENTS drop ORIGINAL_FILENAME; commit; "
        "alter table ATTACHMENTS add ORIGINAL_FILENAME varchar(100) character set UTF8;");
    const std::string stored = "7001011234_2005-03-14_\xd1\x89.jpg";
    // The byte 0xFF occurs in no UTF-8 text, while the two bytes 0xD1 0x89 above encode one
    // character.
    const std::string notUtf8 = "7001011234_2005-03-14_\xff.jpg";
    testsupport::addAttachments(database, {{3, stored, 4, "JPEG"}});
    // Both files exist with equal bytes, so only the name can make the second one Missing.
    for (const std::string& name : {stored, notUtf8}) testsupport::writeBytes(folder.path() / name, "JPEG");
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "index" : "no index");
        if (indexed) database.isql("create index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME);");
        Connected c(database);
        c.begin();
        auto rows = verify::StoredAttachments::loadFor(c.dbMain, c.traMain, folder.path().string());
        EXPECT_EQ(rows.readThroughIndex(), indexed);
        EXPECT_EQ(rows.lookUp(stored, 4, (folder.path() / stored).string()).outcome, runs::Outcome::Ok);
        EXPECT_EQ(rows.lookUp(notUtf8, 4, (folder.path() / notUtf8).string()).outcome,
                  runs::Outcome::Missing);
    }
}

INSTANTIATE_TEST_SUITE_P(Access, FilenameIndexTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

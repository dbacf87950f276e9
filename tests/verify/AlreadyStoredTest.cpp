#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "verify/AlreadyStored.h"

namespace {

using dbtest::Connected;
using testsupport::Access;
using testsupport::Attachment;
using testsupport::TestDatabase;

const std::string kName = "7001011234_2005-03-14_once.jpg";

class AlreadyStoredTest : public testing::TestWithParam<std::tuple<Access, bool>> {
  protected:
    AlreadyStoredTest() {
        if (indexed()) database.isql("create index NAME_IX on ATTACHMENTS (ORIGINAL_FILENAME);");
    }
    bool indexed() const { return std::get<1>(GetParam()); }
    std::string file(const std::string& name, const std::string& bytes) {
        testsupport::writeBytes(folder.path() / name, bytes);
        return (folder.path() / name).string();
    }

    TestDatabase database{{std::get<0>(GetParam())}};
    testsupport::TempDir folder;
};

// A file is already stored only when a row holds its name, size and bytes; the stored name is compared
// byte for byte, trailing blanks included.
TEST_P(AlreadyStoredTest, OnlyARowOfTheSameNameSizeAndBytes) {
    testsupport::addAttachments(database, {{3, kName, 4, "JPEG"},
                                           {4, "7001011234_2005-03-14_2.jpg", 4, "JPEG"},
                                           {5, "7001011234_2005-03-14_blank.jpg ", 4, "JPEG"},
                                           {6, "7001011234_2005-03-14_twice.jpg", 4, "JPEG"},
                                           {7, "7001011234_2005-03-14_twice.jpg", 4, "JPEH"}});
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        std::optional<std::int32_t> id;
    };
    const std::vector<Case> cases = {
        {"the same", kName, "JPEG", 3},
        {"other bytes of that size", kName, "JPEH", std::nullopt},
        {"another size", kName, "JPEG!", std::nullopt},
        {"another name", "7001011234_2005-03-14_3.jpg", "JPEG", std::nullopt},
        {"without the stored trailing blank", "7001011234_2005-03-14_blank.jpg", "JPEG", std::nullopt},
        {"with the stored trailing blank", "7001011234_2005-03-14_blank.jpg ", "JPEG", 5},
        {"the second row of a name and size", "7001011234_2005-03-14_twice.jpg", "JPEH", 7},
    };
    Connected c(database);
    c.begin();
    const auto stored = verify::AlreadyStored::read(c.dbMain, c.traMain);
    EXPECT_EQ(stored.throughIndex(), indexed());
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::string path = file(each.name, each.bytes);
        EXPECT_EQ(stored.find(c.dbMain, c.traMain, each.name, each.bytes.size(), path), each.id);
    }
}

// Rows committed after the read count once the object has caught up: one of a higher ID, and one whose
// ID was drawn before the highest seen but committed after it.
TEST_P(AlreadyStoredTest, RowsCommittedSinceCountAfterCatchingUp) {
    testsupport::addAttachments(database,
                                {{3, "7001011234_2005-03-14_old.jpg", 4, "JPEG"}, {20, "x.jpg", 1, "x"}});
    Connected c(database);
    c.begin();
    auto stored = verify::AlreadyStored::read(c.dbMain, c.traMain);
    c.traMain.commit();
    testsupport::addAttachments(
        database, {{30, kName, 5, "JPEG1"}, {10, "7001011234_2005-03-14_late.jpg", 5, "JPEG2"}});
    c.traMain.start();
    stored.catchUp(c.dbMain, c.traMain);
    EXPECT_EQ(stored.find(c.dbMain, c.traMain, kName, 5, file(kName, "JPEG1")), 30);
    EXPECT_EQ(stored.find(c.dbMain, c.traMain, "7001011234_2005-03-14_late.jpg", 5,
                          file("7001011234_2005-03-14_late.jpg", "JPEG2")),
              10);
    // Caught up again, the rows are not held twice.
    const std::size_t held = stored.rowsHeld();
    stored.catchUp(c.dbMain, c.traMain);
    EXPECT_EQ(stored.rowsHeld(), held);
}

// Without an index, the IDs below the highest seen that no row held.
class AlreadyStoredHolesTest : public testing::TestWithParam<Access> {
  protected:
    std::string file(const std::string& name, const std::string& bytes) {
        testsupport::writeBytes(folder.path() / name, bytes);
        return (folder.path() / name).string();
    }

    TestDatabase database{{GetParam()}};
    testsupport::TempDir folder;
};

std::vector<Attachment> rowsOf(std::int32_t first, std::int32_t last) {
    std::vector<Attachment> rows;
    for (std::int32_t id = first; id <= last; ++id)
        rows.push_back({id, "row" + std::to_string(id) + ".jpg", 1, "x"});
    return rows;
}

// A row whose ID was drawn before hundreds of higher rows were committed and seen, and that was
// committed after them, is found at the next catch-up, however long its transaction stays open.
TEST_P(AlreadyStoredHolesTest, ARowCommittedLongAfterHigherOnesIsFound) {
    const std::string late = "7001011234_2005-03-14_late.jpg";
    Connected c(database);
    c.begin();
    auto stored = verify::AlreadyStored::read(c.dbMain, c.traMain);
    c.traMain.commit();
    testsupport::SqlProbe early(database);
    testsupport::addAttachments(early, {{3, late, 5, "LATE1"}});
    testsupport::addAttachments(database, rowsOf(4, 303));
    for (int batch = 0; batch < 2; ++batch) {
        c.traMain.start();
        stored.catchUp(c.dbMain, c.traMain);
        EXPECT_EQ(stored.find(c.dbMain, c.traMain, late, 5, file(late, "LATE1")), std::nullopt);
        EXPECT_EQ(stored.holes(), 1U);
        c.traMain.commit();
    }
    early.commit();
    c.traMain.start();
    stored.catchUp(c.dbMain, c.traMain);
    EXPECT_EQ(stored.find(c.dbMain, c.traMain, late, 5, file(late, "LATE1")), 3);
    EXPECT_EQ(stored.holes(), 0U);
}

// The IDs no row holds, the old ones of the table at start and one drawn by a transaction that then
// rolls back, stop being read once no transaction that could fill them is open.
TEST_P(AlreadyStoredHolesTest, AHoleGoesOnceNoTransactionThatCouldFillItIsOpen) {
    testsupport::addAttachments(database, rowsOf(10, 10));
    Connected c(database);
    c.begin();
    auto stored = verify::AlreadyStored::read(c.dbMain, c.traMain);
    EXPECT_EQ(stored.holes(), 1U);
    c.traMain.commit();
    c.traMain.start();
    stored.catchUp(c.dbMain, c.traMain);
    EXPECT_EQ(stored.holes(), 0U);
    c.traMain.commit();
    {
        testsupport::SqlProbe drawn(database);
        testsupport::addAttachments(drawn, rowsOf(11, 11));
        testsupport::addAttachments(database, rowsOf(12, 12));
        c.traMain.start();
        stored.catchUp(c.dbMain, c.traMain);
        EXPECT_EQ(stored.holes(), 1U);
        c.traMain.commit();
    }
    c.traMain.start();
    stored.catchUp(c.dbMain, c.traMain);
    EXPECT_EQ(stored.holes(), 0U);
}

// A row that is gone, or whose name was changed, no longer counts.
TEST_P(AlreadyStoredTest, ARowDeletedOrRenamedSinceNoLongerCounts) {
    testsupport::addAttachments(database,
                                {{3, kName, 4, "JPEG"}, {4, "7001011234_2005-03-14_2.jpg", 4, "JPEG"}});
    Connected c(database);
    c.begin();
    const auto stored = verify::AlreadyStored::read(c.dbMain, c.traMain);
    c.traMain.commit();
    {
        testsupport::SqlProbe other(database);
        other.execute("delete from ATTACHMENTS where ID = 3");
        other.execute("update ATTACHMENTS set ORIGINAL_FILENAME = 'b.jpg' where ID = 4");
        other.commit();
    }
    c.traMain.start();
    EXPECT_EQ(stored.find(c.dbMain, c.traMain, kName, 4, file(kName, "JPEG")), std::nullopt);
    EXPECT_EQ(stored.find(c.dbMain, c.traMain, "7001011234_2005-03-14_2.jpg", 4,
                          file("7001011234_2005-03-14_2.jpg", "JPEG")),
              std::nullopt);
}

std::string wayName(const testing::TestParamInfo<std::tuple<Access, bool>>& way) {
    return std::string(std::get<0>(way.param) == Access::Embedded ? "Embedded" : "Server") +
           (std::get<1>(way.param) ? "WithIndex" : "WithoutIndex");
}

INSTANTIATE_TEST_SUITE_P(Ways, AlreadyStoredTest,
                         testing::Combine(testing::Values(Access::Embedded, Access::Server), testing::Bool()),
                         wayName);
INSTANTIATE_TEST_SUITE_P(Ways, AlreadyStoredHolesTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "dataset/AttachmentDataSet.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"
#include "tests/support/SqlProbe.h"

namespace {

using dataset::AttachmentDataSet;
using dataset::SingleValue;
using dbtest::Connected;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::SqlProbe;
using testsupport::TestDatabase;

// Many more rows than the server sends to the client at once, and than fit on a page.
constexpr std::int32_t kRows = 5000;

std::vector<std::int32_t> oneToRows() {
    std::vector<std::int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

class AttachmentWalkTest : public testing::TestWithParam<Access> {
  protected:
    // Rows 3 to kRows after the fixture's two, every other one with a small BLOB.
    void SetUp() override { testsupport::addManyRows(database, kRows, 2); }

    TestDatabase database{DatabaseOptions{GetParam()}};
};

// The walk rewrites each row behind its cursor, in the same transaction, and
// makes some rows grow past the room their page has: no row comes again and
// none is left out.
TEST_P(AttachmentWalkTest, EachRowComesOnceWhileTheWalkRewritesTheRowsBehindIt) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    ASSERT_EQ(set.countRows(), static_cast<std::size_t>(kRows));
    std::vector<std::int32_t> visited;
    int rewritten = 0;
    for (set.first(); !set.eof(); set.next()) {
        visited.push_back(set.setAttachmentsID.asInteger());
        if (set.setAttachmentsATTACHMENT.isNull()) continue;
        set.edit();
        set.setAttachmentsATTACHMENT.setText("A");
        if (visited.back() % 3 == 0) set.setAttachmentsDESCRIPTION.setText(std::string(400, 'd'));
        set.post();
        ++rewritten;
    }
    c.traMain.commit();

    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, oneToRows());
    SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS where octet_length(ATTACHMENT) = 1"),
              SingleValue(rewritten));
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS where octet_length(ATTACHMENT) > 1"),
              SingleValue(0));
}

// A walk that moved on starts again from the table; a new row goes after
// every row, so the walk ends with it, and the next walk finds it in the table.
TEST_P(AttachmentWalkTest, FirstStartsTheWalkAgainAndANewRowEndsIt) {
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    for (int i = 0; i < 100; ++i) set.next();
    set.first();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 1);
    set.next();
    EXPECT_EQ(set.setAttachmentsID.asInteger(), 2);

    set.insert();
    set.setAttachmentsATTACHMENT.setText("new scan");
    set.setAttachmentsFILE_SIZE.setInteger(8);
    set.setAttachmentsPACIENT_ID.setInteger(1);
    set.setAttachmentsCREATION_DATE.setDateTime(db::makeDateTime(2005, 3, 14));
    set.setAttachmentsCREATION_TIME.setDateTime(db::makeTime(10, 15, 30));
    set.post();
    const std::int32_t added = set.setAttachmentsID.asInteger();
    set.next();
    EXPECT_TRUE(set.eof());
    EXPECT_EQ(set.setAttachmentsID.asInteger(), added);
    EXPECT_EQ(set.countRows(), static_cast<std::size_t>(kRows + 1));

    std::vector<std::int32_t> visited;
    for (set.first(); !set.eof(); set.next()) visited.push_back(set.setAttachmentsID.asInteger());
    std::vector<std::int32_t> expected = oneToRows();
    expected.push_back(added);
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, expected);
}

INSTANTIATE_TEST_SUITE_P(Access, AttachmentWalkTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

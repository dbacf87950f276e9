#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dataset/ExtractWalk.h"
#include "db/DbError.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"
#include "tests/support/SqlProbe.h"

namespace {

using dataset::ExtractWalk;
using dataset::kInlineContent;
using dataset::kLargestTakenContent;
using dbtest::Connected;
using testsupport::Access;
using testsupport::Attachment;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

// Bytes of every value, so that a piece out of place or cut short shows.
std::string patterned(std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return bytes;
}

struct WalkCase {
    std::int32_t id;
    std::optional<std::int32_t> fileSize;
    std::optional<std::string> content;
};

// After the fixture's row 1 ("JPEG1") and row 2 (no content): scans on either side of the longest that
// travels in one piece, of the longest that travels in pieces, and of a piece's end. A piece is as long as
// the database's page less kPieceMargin.
std::vector<WalkCase> walkCases(std::uint64_t piece) {
    const std::uint64_t wholePieces = (kInlineContent / piece + 1) * piece;
    const auto sized = [](std::int32_t id, std::uint64_t size) {
        return WalkCase{id, static_cast<std::int32_t>(size), patterned(size)};
    };
    return {{3, 0, ""},
            {4, 1, "A"},
            {5, 9000, "A"},
            {6, 1, "B"},
            {7, 2, "AA"},
            sized(8, kInlineContent),
            sized(9, kInlineContent + 1),
            {10, std::nullopt, std::string("\0A", 2)},
            sized(11, wholePieces),
            sized(12, wholePieces + 1),
            sized(13, kLargestTakenContent),
            sized(14, kLargestTakenContent + 1)};
}

std::uint64_t pieceOf(const TestDatabase& database) {
    Connected c(database);
    c.dbMain.connect();
    const std::uint32_t page = c.dbMain.pageSize();
    c.dbMain.disconnect();
    return page - dataset::kPieceMargin;
}

std::string nameOf(std::int32_t id) { return "7001011234_2005-03-14_\xff\xe9" + std::to_string(id) + ".jpg"; }

class ExtractWalkTest : public testing::TestWithParam<Access> {
  protected:
    void SetUp() override {
        kCases = walkCases(pieceOf(database));
        std::vector<Attachment> rows;
        for (const WalkCase& row : kCases)
            rows.push_back({row.id, nameOf(row.id), row.fileSize, row.content});
        testsupport::addAttachments(database, rows);
    }

    TestDatabase database{DatabaseOptions{GetParam()}};
    std::vector<WalkCase> kCases;
};

// The walk tells each row's length without opening a BLOB, names as their bytes; a scan of up to the largest
// taken size comes whole with its placeholder, one byte more is refused, and only what was taken holds "A"
// once committed.
TEST_P(ExtractWalkTest, TellsEachRowAndTakesTheScansThatTravelInline) {
    Connected c(database);
    c.begin();
    std::map<std::int32_t, std::optional<std::string>> expected = testsupport::committedBlobs(database);
    {
        ExtractWalk walk(c.dbMain, c.traMain);
        walk.start();
        std::map<std::int32_t, const WalkCase*> cases;
        for (const WalkCase& row : kCases) cases[row.id] = &row;
        std::vector<std::int32_t> walked;
        while (walk.next()) {
            const dataset::WalkedRow& row = walk.row();
            walked.push_back(row.id);
            if (row.id == 2) {
                EXPECT_FALSE(row.blob);
                continue;
            }
            if (row.id == 1) continue;
            const WalkCase& given = *cases.at(row.id);
            SCOPED_TRACE(row.id);
            EXPECT_EQ(row.name, nameOf(row.id));
            EXPECT_EQ(row.fileSize, given.fileSize);
            ASSERT_TRUE(row.blob);
            EXPECT_EQ(row.length, given.content->size());
            EXPECT_EQ(walk.takesInline(), row.length <= kLargestTakenContent);
            if (row.length > kLargestTakenContent) {
                EXPECT_THROW(walk.takeContent(), db::DbError);
                continue;
            }
            const std::optional<std::string> taken = walk.takeContent();
            ASSERT_TRUE(taken);
            EXPECT_TRUE(*taken == *given.content) << "taken " << taken->size() << " bytes";
            expected[row.id] = "A";
        }
        EXPECT_EQ(walked, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    }
    c.traMain.commit();
    EXPECT_TRUE(testsupport::committedBlobs(database) == expected);
}

// Another workstation extracted the row after the walk found it: the take
// leaves that row as the other left it. Content given back is the row's again.
TEST_P(ExtractWalkTest, TakesNothingOfARowChangedSinceTheWalkAndGivesBackWhatItTook) {
    Connected c(database);
    c.begin();
    {
        ExtractWalk walk(c.dbMain, c.traMain);
        walk.start();
        while (walk.next() && walk.row().id != 6) {
        }
        ASSERT_EQ(walk.row().id, 6);
        {
            testsupport::SqlProbe other(database);
            other.execute("update ATTACHMENTS set ATTACHMENT = 'AA' where ID = 6");
            other.commit();
        }
        EXPECT_EQ(walk.takeContent(), std::nullopt);
        while (walk.next() && walk.row().id != 8) {
        }
        ASSERT_EQ(walk.row().id, 8);
        const std::optional<std::string> taken = walk.takeContent();
        ASSERT_TRUE(taken);
        walk.giveBack(*taken);
    }
    c.traMain.commit();
    const auto blobs = testsupport::committedBlobs(database);
    EXPECT_EQ(blobs.at(6), "AA");
    EXPECT_TRUE(blobs.at(8) == patterned(kInlineContent));
}

// A scan too long to travel inline is claimed before it is read: one that holds the walk's length is, with
// its BLOB as committed; one that another workstation extracted after the walk found it is not, whatever
// the claim before it found.
TEST_P(ExtractWalkTest, ClaimsALongerScanOnlyWhileItHoldsTheWalksLength) {
    {
        testsupport::SqlProbe other(database);
        other.execute("update ATTACHMENTS set ATTACHMENT = ATTACHMENT || 'x' where ID = 13");
        other.commit();
    }
    Connected c(database);
    c.begin();
    ExtractWalk walk(c.dbMain, c.traMain);
    walk.start();
    while (walk.next() && walk.row().id != 13) {
    }
    ASSERT_EQ(walk.row().id, 13);
    ASSERT_FALSE(walk.takesInline());
    EXPECT_TRUE(walk.claimBlob().has_value());
    while (walk.next() && walk.row().id != 14) {
    }
    ASSERT_EQ(walk.row().id, 14);
    {
        testsupport::SqlProbe other(database);
        other.execute("update ATTACHMENTS set ATTACHMENT = 'A' where ID = 14");
        other.commit();
    }
    EXPECT_EQ(walk.claimBlob(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Access, ExtractWalkTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

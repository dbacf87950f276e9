#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dataset/TakenContent.h"
#include "tests/dataset/AttachmentDataSetFixture.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"

namespace datasettest {
namespace {

using dataset::kInlineContent;
using dataset::kLargestTakenContent;
using dbtest::Connected;

struct ClaimCase {
    const char* what;
    std::uint64_t stored;  // the BLOB's length as committed when the claim comes
    std::uint64_t seen;    // the length the caller read before it
    bool bytesCome;
};

// After the fixture's two rows, one a case.
const std::vector<ClaimCase> kClaimCases = {
    {"empty", 0, 0, true},
    {"one byte, no length read", 1, 0, true},
    {"the longest in one piece", kInlineContent, kInlineContent, true},
    {"one byte more, in pieces", kInlineContent + 1, kInlineContent + 1, true},
    {"the largest taken", kLargestTakenContent, kLargestTakenContent, true},
    {"one byte more, read through the BLOB", kLargestTakenContent + 1, kLargestTakenContent + 1, false},
    {"grown since it was read", 40000, 100, false},
    {"shrunk since it was read", 100, 60000, true},
};

// Over a server the bytes come with the claim exactly as committed, whatever length the caller read, or not
// at all: the BLOB then is read through its opening, as it always is on the embedded engine.
TEST_P(AttachmentDataSetTest, AClaimBringsTheBytesOfAScanThatFitsItsAnswer) {
    std::vector<testsupport::Attachment> rows;
    for (std::size_t i = 0; i < kClaimCases.size(); ++i) {
        const auto id = static_cast<std::int32_t>(i + 3);
        rows.push_back({id, "claimed.jpg", 1,
                        testsupport::sampleContent(static_cast<unsigned>(id), kClaimCases[i].stored)});
    }
    testsupport::addAttachments(database, rows);
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    for (std::size_t i = 0; i < kClaimCases.size(); ++i) {
        const ClaimCase& given = kClaimCases[i];
        SCOPED_TRACE(given.what);
        while (!set.eof() && set.setAttachmentsID.asInteger() != rows[i].id) set.next();
        ASSERT_FALSE(set.eof());
        ASSERT_TRUE(set.claimCurrentRow(given.seen));
        EXPECT_EQ(set.claimedBlobLength(), given.stored);
        const std::optional<std::string> bytes = set.takeClaimedContent();
        if (given.bytesCome && GetParam() == Access::Server) {
            ASSERT_TRUE(bytes);
            EXPECT_TRUE(*bytes == *rows[i].content) << bytes->size() << " bytes";
        } else {
            EXPECT_EQ(bytes, std::nullopt);
        }
        EXPECT_EQ(set.takeClaimedContent(), std::nullopt) << "given twice";
        EXPECT_EQ(set.setAttachmentsATTACHMENT.length(), given.stored) << "the claimed row's BLOB";
    }
}

// Held bytes short enough go to the server as text, longer ones as a BLOB the
// program writes: either way the row holds them byte for byte and shows the BLOB as stored.
TEST_P(AttachmentDataSetTest, PostedBytesAreStoredAsGiven) {
    const std::vector<std::string> contents = {"A", std::string("\0A\xff", 3),
                                               testsupport::sampleContent(1, 32767),
                                               testsupport::sampleContent(2, 32768)};
    Connected c(database);
    AttachmentDataSet set(c.dbMain, c.traMain);
    set.open();
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        set.edit();
        set.setAttachmentsATTACHMENT.setText(content);
        set.post();
        EXPECT_EQ(set.setAttachmentsATTACHMENT.length(), content.size());
        c.traMain.commitRetaining();
        EXPECT_TRUE(testsupport::committedBlobs(database).at(1) == content);
    }
}

}  // namespace
}  // namespace datasettest

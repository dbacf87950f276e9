#include <gtest/gtest.h>

#include <QJsonArray>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Files.h"

// check's "already-stored" from the stored row that comes with the look-ups: the file's bytes told against
// that row's BLOB, whether its bytes travel with the answer or are read on their own.
namespace {

using clitest::runCli;
using testsupport::Access;
using testsupport::asJpeg;
using testsupport::jpegContent;

struct StoredCase {
    std::string name;
    std::string file;
    std::optional<std::string> stored;  // the row's BLOB; no row when the file is not stored at all
    bool alreadyStored;
};

class CheckStoredTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{{GetParam()}};
    testsupport::TempDir home, folder;
};

TEST_P(CheckStoredTest, AlreadyStoredOnlyWhenTheRowHoldsTheFilesBytes) {
    // Scans as check takes them: whole JPEGs, on either side of the 60,000 bytes that travel with the answer.
    const std::string large = jpegContent(9, 60001);
    std::string changed = jpegContent(8, 60000);
    const std::vector<StoredCase> cases = {
        {"7001011234_2005-03-14_same.jpg", asJpeg("1"), asJpeg("1"), true},
        {"7001011234_2005-03-14_differs.jpg", asJpeg("1"), asJpeg("2"), false},
        {"7001011234_2005-03-14_null.jpg", asJpeg("1"), std::nullopt, false},
        {"7001011234_2005-03-14_inline.jpg", jpegContent(8, 60000), changed.replace(30000, 1, "?"), false},
        {"7001011234_2005-03-14_large.jpg", large, large, true},
    };
    std::vector<testsupport::Attachment> rows;
    std::int32_t id = 3;
    for (const StoredCase& c : cases) {
        testsupport::writeBytes(folder.path() / c.name, c.file);
        rows.push_back({id++, c.name, static_cast<std::int32_t>(c.file.size()), c.stored});
    }
    testsupport::addAttachments(database, rows);

    const auto check =
        runCli(database, home.path(), {"check", "--json", database.connectionName(), folder.path()});
    ASSERT_TRUE(check.exitedWith(0) || check.exitedWith(3)) << check.summary();
    const auto run = clitest::parseRun(check.out);
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run.entries.count(c.name));
        bool warned = false;
        for (const auto& warning : run.entries.at(c.name)["warnings"].toArray())
            warned = warned || warning.toString() == "already-stored";
        EXPECT_EQ(warned, c.alreadyStored);
    }
}

INSTANTIATE_TEST_SUITE_P(Access, CheckStoredTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

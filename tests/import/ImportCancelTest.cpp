/*
 * Runs the import in a child process that cancels after the third of six files, then reads the
 * database to see what stayed. The same test runs with embedded and with server access. The child
 * gets its home from DriverHome, so the check for an error log looks only at this run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/import/ImportWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriverHome.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Access;

const std::string kDriver = QUORVANE_BINARY_DIR "/tests/import/import_driver";

class CancelDuringImportTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{testsupport::DatabaseOptions{GetParam()}};
    testsupport::TempDir scans;
};

TEST_P(CancelDuringImportTest, EndsAtOnceKeepingTheRowsPostedSoFar) {
    const testsupport::DriverHome home(database.settings());
    constexpr std::size_t kFileSize = 1'000;
    for (unsigned i = 1; i <= 6; ++i) {
        importtest::writeBytes(scans.path() / ("7001011234_2005-03-14_" + std::to_string(i) + ".jpg"),
                               importtest::sampleContent(i, kFileSize));
    }

    // The last two arguments are the size of each file and the number of files after which to
    // cancel, which the driver repeats in its output.
    const auto result = testsupport::runChild(
        kDriver,
        home.options({database.connectionName(), scans.path().string(), std::to_string(kFileSize), "3"}),
        120s);

    EXPECT_TRUE(result.exitedWith(1)) << result.summary();
    // No closing message, nothing after the button.
    EXPECT_EQ(result.out, "cancel after 3\n");
    EXPECT_FALSE(std::filesystem::exists(home.errorLog()));
    testsupport::SqlProbe probe(database);
    EXPECT_EQ(
        probe
            .scalar("select count(*) from ATTACHMENTS where ID > 2 and PACIENT_ID = 1 and PREGLED_ID = 12 "
                    "and FILE_SIZE = 1000 and ATTACHMENT is not null")
            .integer(),
        3);
    // Five are the three posted here and two others, which the ID > 2 above sets apart. A fourth
    // file posted after the cancel would make it six.
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS").integer(), 5);
}

INSTANTIATE_TEST_SUITE_P(Access, CancelDuringImportTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

/*
 * Starts the real program or the scripted window driver as a child process and checks how it ends:
 * by exit code, by what it printed, and for an interrupted run by the rows left in the database.
 * These checks need a process that really ends, so they cannot run inside the test process. Each
 * test builds a DriverHome, passes its options to runChild with a time limit and reads the result
 * once the child is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/DbError.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriverHome.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TestDatabase.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = QUORVANE_BINARY_DIR "/app/quorvane";
const std::string kDriver = QUORVANE_BINARY_DIR "/tests/app/window_driver";

using testsupport::DriverHome;

TEST(ProgramEnd, WithoutTheClientLibraryTheProgramEndsWithCodeOne) {
    const DriverHome home("client_library=/nonexistent/libfbclient.so\n");
    const auto result = testsupport::runChild(kProgram, home.options(), 60s);

    EXPECT_TRUE(result.exitedWith(1)) << result.summary();
    EXPECT_NE(result.err.find(std::string("Application Error: ") + db::msg::kLibraryNotFound),
              std::string::npos)
        << result.err;
}

struct EndCase {
    // Passed to the driver as its argument and also used as the generated test's name, so it must
    // stay unique within the suite.
    const char* scenario;
    int exitCode;
    const char* out;
};

class ProgramEndCodeTest : public testing::TestWithParam<EndCase> {};

TEST_P(ProgramEndCodeTest, EndsWithItsExitCodeAndAsksNothing) {
    const DriverHome home;
    const auto result = testsupport::runChild(kDriver, home.options({GetParam().scenario}), 60s);

    EXPECT_TRUE(result.exitedWith(GetParam().exitCode)) << result.summary();
    // The driver prints prompts to stdout, so comparing the whole output also proves that no
    // question was asked.
    EXPECT_EQ(result.out, GetParam().out);
}

// "Отказ" never returns to the event loop, so the driver prints nothing after it.
INSTANTIATE_TEST_SUITE_P(Ways, ProgramEndCodeTest,
                         testing::Values(EndCase{"close", 0, "exit 0\n"}, EndCase{"cancel", 1, ""}),
                         [](const auto& testCase) { return testCase.param.scenario; });

class CancelDuringARunTest : public testing::TestWithParam<testsupport::Access> {};

TEST_P(CancelDuringARunTest, KeepsTheRowsPostedSoFar) {
    testsupport::TestDatabase database{testsupport::DatabaseOptions{GetParam()}};
    // The home is built from the database's settings, so the database has to exist first.
    const DriverHome home(database.settings());

    const auto result =
        testsupport::runChild(kDriver, home.options({"post-then-cancel", database.connectionName()}), 120s);

    EXPECT_TRUE(result.exitedWith(1)) << result.summary();
    EXPECT_EQ(result.out, "posted\n");
    // The child has ended by now, so the two rows counted are ones it committed on its way out.
    testsupport::SqlProbe probe(database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS where ORIGINAL_FILENAME starting with 'child_'")
                  .integer(),
              2);
}

INSTANTIATE_TEST_SUITE_P(Access, CancelDuringARunTest,
                         testing::Values(testsupport::Access::Embedded, testsupport::Access::Server),
                         testsupport::accessName);

}  // namespace

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <thread>

#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

struct StopCase {
    const char* name;
    int signal;  // SIGTERM: the server shuts down in order; SIGKILL: it crashes
};

void PrintTo(const StopCase& value, std::ostream* out) { *out << value.name; }

class ServerRestartTest : public testing::TestWithParam<StopCase> {};

TEST_P(ServerRestartTest, TheRunCommitsAllOrNothingAndTheNextStartImportsEverything) {
    PrivateServer server;
    const DatabaseTemplate practice;
    const testsupport::TempDir work;
    const fs::path database = practice.copyTo(work.path());
    const std::string connection = server.connectionName(database);
    const std::vector<Scan> scans =
        writeScans(work.path() / "scans", std::vector<std::size_t>(200, 60000), testSeed());
    const DriverHome home("user_name=ZELMORAN\npassword=" + server.password() + "\n");
    const auto options = home.options({"import", connection, (work.path() / "scans").string(), "--progress"});

    constexpr std::size_t filesBeforeTheStop = 5;
    testsupport::ChildProcess child(kDriver, options);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (linesWith(child.outSoFar(), "progress|").size() < filesBeforeTheStop && child.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(child.running()) << "the run ended before the server could be stopped: " << child.outSoFar();
    const auto stopped = std::chrono::steady_clock::now();
    server.stop(GetParam().signal);
    server.start();
    const auto result = child.wait(300s);
    const auto downFor =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);

    EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    EXPECT_TRUE(hasLine(result.out, "done")) << result.out;
    const std::size_t imported = linesWith(result.out, "progress|").size();
    // An orderly stop may wait until the run has committed and detached: the
    // run then ends as usual, with all of its rows.
    const bool broken = !hasLine(result.out, kImportFinished);
    EXPECT_TRUE(broken || GetParam().signal == SIGTERM) << "a crashed server did not break the run";
    if (broken) {
        // The connection closed itself; the files after it failed one by one;
        // the commit at the end had no transaction left and went to the error box.
        EXPECT_LT(imported, scans.size()) << result.out;
        EXPECT_EQ(linesWith(result.out, "error|"), std::vector<std::string>{"Transaction is not active."})
            << result.out;
        // A run that cannot end its transaction writes no log.
        EXPECT_FALSE(fs::exists(home.errorLog()));
    } else {
        EXPECT_EQ(imported, scans.size());
    }
    report(std::string("server ") + GetParam().name,
           broken ? std::to_string(imported) + " files posted before the loss, run ended " +
                        std::to_string(downFor.count()) + " ms after the stop"
                  : "the server waited for the run to commit before it stopped");

    {
        testsupport::SqlProbe probe(server.settings(), connection);
        EXPECT_EQ(countRows(probe), broken ? 2 : static_cast<std::int64_t>(2 + scans.size()))
            << "a part of the broken run was committed";
    }
    EXPECT_EQ(validateDatabase(connection, server.settings()).errors, "");

    const auto again = testsupport::runChild(
        kDriver, home.options({"import", connection, (work.path() / "scans").string()}), 300s);
    EXPECT_TRUE(again.exitedWith(0)) << again.summary();
    EXPECT_TRUE(hasLine(again.out, kImportFinished)) << again.out;
    testsupport::SqlProbe probe(server.settings(), connection);
    std::map<std::string, int> counts;
    std::map<std::string, const Scan*> byName;
    for (const Scan& scan : scans) byName[scan.name] = &scan;
    for (const StoredRow& row : readRows(probe)) {
        if (row.id <= 2) continue;
        ++counts[row.name];
        ASSERT_TRUE(byName.count(row.name)) << row.name;
        EXPECT_TRUE(row.blob == byName[row.name]->bytes) << row.name;
    }
    EXPECT_EQ(counts.size(), scans.size());
    for (const auto& [name, count] : counts) EXPECT_EQ(count, broken ? 1 : 2) << name;
}

INSTANTIATE_TEST_SUITE_P(Stops, ServerRestartTest,
                         testing::Values(StopCase{"stopped", SIGTERM}, StopCase{"crashed", SIGKILL}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace reliability

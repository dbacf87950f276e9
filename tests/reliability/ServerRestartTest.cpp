#include <gtest/gtest.h>

#include <algorithm>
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

// The server's words for a lost connection begin the failure's text.
bool saysTheConnectionWasLost(const std::string& text) {
    for (const char* words : {"Error reading data from the connection",
                              "Error writing data to the connection", "connection shutdown",
                              "connection lost to database", "Unable to complete network request to host"}) {
        if (text.rfind(words, 0) == 0) return true;
    }
    return false;
}

// The first line of the first text, as the report shows it.
std::string firstLine(const std::vector<std::string>& texts) {
    if (texts.empty()) return "no error box";
    const std::string& text = texts.front();
    return "\"" + text.substr(0, text.find_first_of("\r\n")) + "\"";
}

// Waits until the driver has shown progress that many times, then stops the
// server and starts it again; the driver must still be running when it stops.
std::chrono::steady_clock::time_point restartAfter(testsupport::ChildProcess& child, PrivateServer& server,
                                                   std::size_t steps, int signal) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (linesWith(child.outSoFar(), "progress|").size() < steps && child.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(child.running()) << "the run ended before the server could be stopped: " << child.outSoFar();
    const auto stopped = std::chrono::steady_clock::now();
    server.stop(signal);
    server.start();
    return stopped;
}

TEST_P(ServerRestartTest, TheRunCommitsAllOrNothingAndTheNextStartImportsEverything) {
    PrivateServer server;
    const DatabaseTemplate practice;
    const testsupport::TempDir work;
    const fs::path database = practice.copyTo(work.path());
    const std::string connection = server.connectionName(database);
    const std::vector<Scan> scans =
        writeScans(work.path() / "scans", std::vector<std::size_t>(200, 60000), testSeed());
    const DriverHome home(server.settings());
    const auto options = home.options({"import", connection, (work.path() / "scans").string(), "--progress"});

    testsupport::ChildProcess child(kDriver, options);
    const auto stopped = restartAfter(child, server, 5, GetParam().signal);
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
        // the commit at the end found no transaction, and the error box tells
        // why, in the server's words.
        EXPECT_LT(imported, scans.size()) << result.out;
        const auto errors = linesWith(result.out, "error|");
        ASSERT_EQ(errors.size(), 1u) << result.out;
        EXPECT_TRUE(saysTheConnectionWasLost(errors[0])) << result.out;
        // A run that cannot end its transaction writes no log.
        EXPECT_FALSE(fs::exists(home.errorLog()));
    } else {
        EXPECT_EQ(imported, scans.size());
    }
    report(std::string("server ") + GetParam().name,
           broken ? std::to_string(imported) + " files posted before the loss, run ended " +
                        std::to_string(downFor.count()) + " ms after the stop, with " +
                        firstLine(linesWith(result.out, "error|"))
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

// A server of its own with a practice of 200 scans of 60,000 bytes, and the folder to extract them into.
struct ExtractionScene {
    ExtractionScene() { fs::create_directories(folder); }

    const DatabaseTemplate practice;
    const std::vector<Original> originals =
        addAttachments(practice.source().file(), std::vector<std::size_t>(200, 60000), testSeed());
    PrivateServer server;
    const testsupport::TempDir work;
    const fs::path database = practice.copyTo(work.path());
    const fs::path folder = work.path() / "out";
    const std::string connection = server.connectionName(database);
    const DriverHome home{server.settings()};

    // Over the server: a run that broke committed none of its rows.
    void expectEveryRowAsItWas() {
        testsupport::SqlProbe probe(server.settings(), connection);
        for (const StoredRow& row : readRows(probe)) {
            const auto original = std::find_if(originals.begin(), originals.end(),
                                               [&](const Original& o) { return o.id == row.id; });
            ASSERT_NE(original, originals.end()) << row.id;
            EXPECT_TRUE(row.blob == original->content)
                << "row " << row.id << " was committed by the broken run";
        }
    }
};

TEST_P(ServerRestartTest, TheExtractionCommitsNothingAndTheNextStartExtractsEverything) {
    ExtractionScene s;
    const auto options = s.home.options({"extract", s.connection, s.folder.string() + "/", "--progress"});

    testsupport::ChildProcess child(kDriver, options);
    restartAfter(child, s.server, 5, GetParam().signal);
    const auto result = child.wait(300s);

    EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    EXPECT_TRUE(hasLine(result.out, "done")) << result.out;
    const bool broken = !hasLine(result.out, kExtractionFinished);
    EXPECT_TRUE(broken || GetParam().signal == SIGTERM) << "a crashed server did not break the run";
    report(std::string("server ") + GetParam().name + " during an extraction",
           broken ? std::to_string(linesWith(result.out, "progress|").size()) +
                        " rows walked, run stopped with " + firstLine(linesWith(result.out, "error|"))
                  : "the server waited for the run to commit before it stopped");
    if (broken) {
        // The call that met the lost connection stopped the run with the server's words.
        const auto errors = linesWith(result.out, "error|");
        ASSERT_EQ(errors.size(), 1u) << result.out;
        EXPECT_TRUE(saysTheConnectionWasLost(errors[0])) << result.out;
        s.expectEveryRowAsItWas();
    }

    const auto again = testsupport::runChild(
        kDriver, s.home.options({"extract", s.connection, s.folder.string() + "/"}), 300s);
    EXPECT_TRUE(again.exitedWith(0)) << again.summary();
    EXPECT_TRUE(hasLine(again.out, kExtractionFinished)) << again.out;
    // Checked over the file itself once the server has let it go.
    s.server.stop();
    const ExtractionState finished = checkNothingLost(s.database, s.folder, s.originals);
    EXPECT_EQ(finished.filesWritten, static_cast<int>(s.originals.size()) - 1);
    EXPECT_EQ(finished.strayFiles, 0);
    EXPECT_EQ(validateDatabase(s.database).errors, "");
}

// quorvane-cli's extraction waits on the server for each row's update,
// which brings the scan back with its placeholder: the server goes away
// between such a request and its answer. Nothing is committed, no file is
// partial, and a resumed run finishes the work.
TEST_P(ServerRestartTest, TheCommandLineExtractionCommitsNothingAndAResumedRunFinishes) {
    ExtractionScene s;
    const auto extract = [&](std::vector<std::string> options) {
        options.insert(options.begin(), {"extract", "--yes", "--json"});
        options.insert(options.end(), {s.connection, s.folder.string() + "/"});
        return s.home.options(options);
    };

    testsupport::ChildProcess child(QUORVANE_CLI, extract({}));
    const auto extracted = [&] {
        const std::string out = child.outSoFar();
        std::size_t count = 0;
        for (auto at = out.find("\"extract\""); at != std::string::npos; at = out.find("\"extract\"", at + 1))
            ++count;
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (extracted() < 5 && child.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(child.running()) << "the run ended before the server could be stopped: " << child.outSoFar();
    s.server.stop(GetParam().signal);
    s.server.start();
    const auto result = child.wait(300s);

    const bool broken = !result.exitedWith(0);
    EXPECT_TRUE(broken || GetParam().signal == SIGTERM) << "a crashed server did not break the run";
    if (broken) {
        EXPECT_TRUE(result.exitedWith(1)) << result.summary();
        EXPECT_NE(result.err.find("extraction stopped"), std::string::npos) << result.err;
        s.expectEveryRowAsItWas();
    }

    const auto again = testsupport::runChild(QUORVANE_CLI, extract({"--resume"}), 300s);
    EXPECT_TRUE(again.exitedWith(0)) << again.summary();
    s.server.stop();
    const ExtractionState finished = checkNothingLost(s.database, s.folder, s.originals);
    EXPECT_EQ(finished.filesWritten, finished.rowsReplaced);
    EXPECT_EQ(finished.filesWritten, static_cast<int>(s.originals.size()) - 1);
    EXPECT_EQ(finished.strayFiles, 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, ServerRestartTest,
                         testing::Values(StopCase{"stopped", SIGTERM}, StopCase{"crashed", SIGKILL}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace reliability

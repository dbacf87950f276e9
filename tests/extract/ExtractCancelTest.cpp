#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/extract/ExtractionWindow.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/CallRecording.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriverHome.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace extracttest {

using namespace testsupport;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Access;

const std::string kDriver = QUORVANE_BINARY_DIR "/tests/extract/extract_driver";

std::string targetName(const Attachment& row) { return std::to_string(row.id) + "_" + *row.name; }

// No scan is lost: each row still holds its whole BLOB, or holds "A" and its
// file holds the whole BLOB; and nothing at a target path is anything but a
// whole copy.
void expectNoScanLost(const testsupport::TestDatabase& database, const fs::path& folder,
                      const std::vector<Attachment>& rows) {
    const auto states = blobStates(database, rows);
    for (const Attachment& row : rows) {
        const std::string file = fileState(folder / targetName(row), *row.content);
        EXPECT_TRUE(states.at(row.id) == "whole" || (states.at(row.id) == "A" && file == "whole"))
            << "row " << row.id << ": " << states.at(row.id) << ", its file " << file;
        EXPECT_TRUE(file == "whole" || !fs::exists(fs::symlink_status(folder / targetName(row))))
            << targetName(row) << " stands there holding " << file;
    }
}

// Runs the extraction again in this process, to its end: every row whose
// file is not there yet is extracted, a row whose file is there stays as it is.
void completeInAnotherRun(const testsupport::TestDatabase& database, const fs::path& folder,
                          const std::vector<Attachment>& rows) {
    auto expected = blobStates(database, rows);
    for (const Attachment& row : rows)
        if (!fs::exists(fs::symlink_status(folder / targetName(row)))) expected[row.id] = "A";

    ExtractionWindow window(database);
    window.setFolderText(folder.string() + "/");
    window.extract();

    EXPECT_EQ(window.errors(), std::vector<std::string>{});
    EXPECT_EQ(window.messages(), std::vector<std::string>{"Изваждането приключи успешно"});
    EXPECT_EQ(blobStates(database, rows), expected);
    for (const Attachment& row : rows) EXPECT_EQ(fileState(folder / targetName(row), *row.content), "whole");
}

class ExtractionCancelTest : public testing::TestWithParam<Access> {};

TEST_P(ExtractionCancelTest, CancelBetweenRowsKeepsTheRowsDoneAndALaterRunFinishes) {
    const testsupport::TestDatabase database{testsupport::DatabaseOptions{GetParam(), 3, false}};
    std::vector<Attachment> rows;
    for (std::int32_t id = 1; id <= 5; ++id)
        rows.push_back(
            {id, "scan" + std::to_string(id) + ".jpg", 100'000, sampleContent(unsigned(id), 100'000)});
    addAttachments(database, rows);
    const testsupport::TempDir folder;
    const DriverHome settings(database.settings());

    const auto result = testsupport::runChild(
        kDriver, settings.options({database.connectionName(), folder.path().string() + "/", "2"}), 120s);

    // "Отказ" ends the process from inside the run: no closing box, no return to the event loop.
    EXPECT_TRUE(result.exitedWith(1)) << result.summary();
    EXPECT_EQ(result.out, "step 1\nstep 2\ncancel after 2\n");
    // The end of the program committed the two rows done; the files written stay.
    EXPECT_EQ(blobStates(database, rows), (std::map<std::int32_t, std::string>{
                                              {1, "A"}, {2, "A"}, {3, "whole"}, {4, "whole"}, {5, "whole"}}));
    EXPECT_EQ(entriesOf(folder.path()), (std::set<std::string>{targetName(rows[0]), targetName(rows[1])}));
    expectNoScanLost(database, folder.path(), rows);

    completeInAnotherRun(database, folder.path(), rows);
}

INSTANTIATE_TEST_SUITE_P(Access, ExtractionCancelTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

TEST(ExtractionKilled, AProcessKilledWhileWritingAFileLeavesNoPartFileAtItsTarget) {
    const testsupport::TestDatabase database{testsupport::DatabaseOptions{Access::Embedded, 3, false}};
    const std::vector<Attachment> rows = {
        {1, "small.jpg", 1000, sampleContent(1, 1000)},
        {2, "large.jpg", 16'000'000, sampleContent(2, 16'000'000)},
        {3, "last.jpg", 1000, sampleContent(3, 1000)},
    };
    addAttachments(database, rows);
    const testsupport::TempDir folder;
    const DriverHome settings(database.settings());
    // The program stops itself once the large file has taken a quarter of its bytes.
    const CallRecording recording(folder.path(), "stop-after-bytes:4000000");

    {
        auto options = settings.options({database.connectionName(), folder.path().string() + "/", "0"});
        for (auto& variable : recording.environment()) options.environment.push_back(variable);
        testsupport::ChildProcess child(kDriver, options);
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        auto stopped = [&] {
            const auto calls = recording.calls();
            return std::find(calls.begin(), calls.end(), "stopped") != calls.end();
        };
        while (child.running() && !stopped() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(stopped()) << child.outSoFar() << child.errSoFar();

        // The kill lands inside the write: the first file stands, the large one is
        // part written under its temporary name, and nothing at its target.
        std::map<std::string, std::uintmax_t> sizes;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            sizes[entry.path().filename().string()] = entry.file_size();
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes.count(targetName(rows[0])), 1u);
        EXPECT_EQ(sizes.count(targetName(rows[1])), 0u);
        for (const auto& [name, size] : sizes) {
            if (name == targetName(rows[0])) continue;
            EXPECT_GE(size, 4'000'000u) << name;
            EXPECT_LT(size, 16'000'000u) << name;
        }
        child.kill(SIGKILL);
        EXPECT_EQ(child.wait(60s).signal, SIGKILL);
    }

    expectNoScanLost(database, folder.path(), rows);
    completeInAnotherRun(database, folder.path(), rows);
}

}  // namespace
}  // namespace extracttest

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

#include "tests/reliability/WindowUnderTest.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

// The run that follows the stopped extraction with the same database.
struct NextRun {
    const char* name;
    bool import;
};

void PrintTo(const NextRun& value, std::ostream* out) { *out << value.name; }

class LockConflictAfterExtractionTest : public testing::TestWithParam<NextRun> {};

// Another user holds an uncommitted change of a row that the extraction is
// to replace: the run stops at once with the server's conflict when it claims
// the row, before its file is written, and the row keeps its scan. When the
// other user is gone, the next run goes on in the same transaction: an
// extraction extracts that row too, an import leaves it with its scan.
TEST_P(LockConflictAfterExtractionTest, TheRunStopsAndTheHeldRowKeepsItsScan) {
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    const std::vector<Original> originals =
        addAttachments(database, {70000, 80000, 90000, 100000}, testSeed());
    const fs::path folder = place.path() / "out";
    fs::create_directories(folder);
    const Original& held = originals[4];

    WindowUnderTest window;
    window.setPaths(database.string(), folder.string() + "/");
    {
        auto otherUser = embeddedProbe(database);
        otherUser->execute("update ATTACHMENTS set DESCRIPTION = 'being looked at' where ID = ?", {held.id});
        window.extract();
        const auto boxes = window.takeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("conflicts with concurrent update"), std::string::npos) << boxes[0];
        const ExtractionState stopped = checkNothingLost(database, folder, originals);
        EXPECT_EQ(stopped.filesWritten, 3);  // row 1 and two scans; none for the held one
        EXPECT_EQ(stopped.rowsReplaced, 0);
        EXPECT_EQ(stopped.strayFiles, 0);
    }

    if (GetParam().import) {
        const testsupport::TempDir home;
        const ScopedEnvironment logFolder("HOME", home.path().string());
        writeScans(place.path() / "scans", {1000}, testSeed());
        window.setPaths(database.string(), (place.path() / "scans").string());
        window.import();
        const auto boxes = window.takeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "message: Импортирането приключи успешно") << boxes[0];
        // The import's commit makes the stopped run's rows durable with its own.
        const ExtractionState finished = checkNothingLost(database, folder, originals);
        EXPECT_EQ(finished.rowsReplaced, 3);
        auto probe = embeddedProbe(database);
        EXPECT_TRUE(probe->blob("select ATTACHMENT from ATTACHMENTS where ID = ?", {held.id}) ==
                    held.content);
    } else {
        window.extract();
        EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"message: Изваждането приключи успешно"});
        const ExtractionState finished = checkNothingLost(database, folder, originals);
        EXPECT_EQ(finished.filesWritten, static_cast<int>(originals.size()) - 1);
        EXPECT_EQ(finished.rowsReplaced, finished.filesWritten) << "the held row among them";
    }
}

INSTANTIATE_TEST_SUITE_P(NextRuns, LockConflictAfterExtractionTest,
                         testing::Values(NextRun{"Extraction", false}, NextRun{"Import", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Another user holds an uncommitted row with the key that the generator
// gives next: the first file's insert collides with it and fails at once;
// that file is logged and every other file is imported.
TEST(LockConflict, DuringAnImportTheCollidingFileIsLoggedAndTheOthersImported) {
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    const std::vector<Scan> scans = writeScans(place.path() / "scans", {1000, 2000, 3000, 4000}, testSeed());
    const testsupport::TempDir home;
    const ScopedEnvironment logFolder("HOME", home.path().string());

    WindowUnderTest window;
    window.setPaths(database.string(), (place.path() / "scans").string());
    {
        auto otherUser = embeddedProbe(database);
        const std::int32_t next =
            otherUser->scalar("select gen_id(GEN_ATTACHMENT, 0) + 1 from rdb$database").integer();
        otherUser->execute(
            "insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, PACIENT_ID, CREATION_DATE, "
            "CREATION_TIME) "
            "values (?, 'held by another user', 1, 1, '2005-03-14', '10:00:00')",
            {next});
        window.import();
    }

    const std::string log = readFile(home.path() / "error_log_file.txt");
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    const std::string failed = log.substr(0, log.size() - 2);
    const auto boxes = window.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("message: Импортирането приключи успешно\nНеуспешни файлове: 1.", 0), 0u)
        << boxes[0];

    auto probe = embeddedProbe(database);
    std::map<std::string, int> counts;
    for (const StoredRow& row : readRows(*probe)) {
        if (row.id > 2) ++counts[row.name];
    }
    EXPECT_EQ(counts.count("held by another user"), 0u);
    for (const Scan& scan : scans) EXPECT_EQ(counts[scan.name], scan.name == failed ? 0 : 1) << scan.name;
}

}  // namespace
}  // namespace reliability

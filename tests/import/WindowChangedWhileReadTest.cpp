#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "tests/import/ImportWindow.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/CallRecording.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriverHome.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace {

using namespace std::chrono_literals;

const std::string kDriver = QUORVANE_BINARY_DIR "/tests/import/import_driver";

// The window's import asks no JPEG check of a file, so nothing opens it before its row does: a file
// that grew between the listing and that open fails, is logged, and leaves no row of a FILE_SIZE
// other than its bytes; the run goes on with the next file.
TEST(WindowChangedWhileReadTest, AFileThatGrewAfterTheListingIsLoggedAndNotStored) {
    testsupport::TestDatabase database;
    testsupport::TempDir scans;
    const testsupport::DriverHome home(database.settings());
    const auto [growing, whole] = testsupport::writeThreeScans(scans.path());
    const testsupport::CallRecording recording(scans.path(), "grow-at-open:" + growing);
    // Cancelled after more files than there are: the run goes to its end.
    testsupport::ChildOptions options =
        home.options({database.connectionName(), scans.path().string(), "1", "1000000000"});
    for (const auto& variable : recording.environment()) options.environment.push_back(variable);

    const auto result = testsupport::runChild(kDriver, options, 120s);

    EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    EXPECT_NE(result.out.find("the run ended"), std::string::npos) << result.out;
    EXPECT_EQ(importtest::readBytes(home.errorLog()), growing + "\r\n");
    std::set<std::string> stored;
    for (const auto& [id, blob] : testsupport::committedBlobs(database))
        if (id > 2) stored.insert(blob.value_or("null"));
    EXPECT_EQ(stored, whole);
}

}  // namespace

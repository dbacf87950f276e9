/*
 * Runs the demo script into an empty folder, imports the scans it made through the import window
 * and compares the database with the folder. The script must succeed first, since the database and
 * the scans both come from it. The import must then end with the success message, an empty error
 * log and one row for each scan.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "db/ConnectionSettings.h"
#include "tests/import/ImportWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

const std::string kMakeDemo = QUORVANE_FIXTURES_DIR "/../../scripts/make-demo.sh";

// The demo that the run script offers must import whole: every scan is named after an examination.
TEST(DemoImport, TheDemoScansImportIntoTheDemoDatabase) {
    testsupport::TempDir demo;
    testsupport::TempDir home;
    const auto made = testsupport::runChild(kMakeDemo, {{demo.path().string()}}, 300s);
    ASSERT_TRUE(made.exitedWith(0)) << made.summary() << made.out;
    const auto database = (demo.path() / "practice.fdb").string();
    const std::size_t scans = importtest::listingOrder(demo.path() / "scans").size();
    // With no scans the row count could agree at 0 and prove nothing.
    ASSERT_GT(scans, 0u);

    importtest::ImportWindow window{db::ConnectionSettings{}};
    window.pressImport(database, (demo.path() / "scans").string(), home.path());

    ASSERT_EQ(window.prompts.boxes.size(), 1u);
    EXPECT_EQ(window.prompts.boxes[0].text.toStdString(), "Импортирането приключи успешно");
    EXPECT_EQ(importtest::readBytes(importtest::errorLogIn(home.path())), "");
    testsupport::SqlProbe probe(db::ConnectionSettings{}, database);
    EXPECT_EQ(probe.scalar("select count(*) from ATTACHMENTS").integer(), static_cast<std::int32_t>(scans));
    // The total would also agree if a row held 0 for either ID, so such rows are counted apart.
    EXPECT_EQ(
        probe.scalar("select count(*) from ATTACHMENTS where PACIENT_ID = 0 or PREGLED_ID = 0").integer(), 0);
}

}  // namespace

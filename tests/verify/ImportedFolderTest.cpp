/*
 * Imports a folder with the real import run and then verifies the same folder against the
 * database, so that what one side writes is judged by the other. importFolder supplies the run
 * with a connection, a data set, a statement and a window that only collects messages. It closes
 * that connection on return, and the test verifies through a new one, which sees just what the
 * import committed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/AttachmentDataSet.h"
#include "dataset/SqlStatement.h"
#include "import/ImportRun.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"
#include "tests/support/TempDir.h"
#include "verify/VerifyFolder.h"

namespace {

using dbtest::Connected;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

// The window as far as an import run needs one: the two paths, and nothing to show.
class QuietWindow final : public runs::RunWindow {
  public:
    QuietWindow(std::string database, std::string folder)
        : database_(std::move(database)), folder_(std::move(folder)) {}
    std::string databasePath() override { return database_; }
    std::string folderText() override { return folder_; }
    void setImportEnabled(bool) override {}
    void setHourglass(bool) override {}
    // Messages are kept instead of shown, so the test can tell a successful run from one that
    // complained.
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void processEvents() override {}
    void resetTotal() override {}
    void setRange(std::int32_t) override {}
    void countAndShow(std::optional<std::int32_t>, runs::Operation) override {}
    void step() override {}
    void finish(runs::Operation) override {}

    std::vector<std::string> messages;

  private:
    std::string database_;
    std::string folder_;
};

void importFolder(const TestDatabase& database, const std::string& folder,
                  const std::filesystem::path& errorLog) {
    Connected c(database.settings());
    dataset::AttachmentDataSet setAttachments(c.dbMain, c.traMain);
    dataset::SqlStatement sqlValue;
    sqlValue.setTransaction(&c.traMain);
    sqlValue.setDatabase(&c.dbMain);
    QuietWindow window(database.connectionName(), folder);
    import::runImport({c.dbMain, c.traMain, setAttachments, sqlValue}, window, errorLog);
    // Exactly one message means that the run said nothing besides its closing success text. A
    // failed ASSERT leaves only this helper; the calling test goes on to verify the folder.
    ASSERT_EQ(window.messages.size(), 1u);
    ASSERT_EQ(window.messages[0], "Импортирането приключи успешно") << "every file imported";
}

class ImportedFolderTest : public testing::TestWithParam<Access> {
  protected:
    TestDatabase database{DatabaseOptions{GetParam(), 3, false}};
    testsupport::TempDir folder;
    // The error log gets a directory of its own, so it is not an entry of the folder being
    // imported and verified.
    testsupport::TempDir logs;
};

// What the import itself stores is found again: names as long as the column holds (of two-byte UTF-8
// characters too), a name that is no UTF-8, and a file of several stream buffers.
TEST_P(ImportedFolderTest, EveryImportedFileIsFoundByteForByte) {
    // The second name is 22 + 74 + 4 = 100 bytes long. The third is also 100 bytes, 22 + 68 + 6 +
    // 4, but only 97 characters, since its three Cyrillic letters take two bytes each.
    const std::vector<std::string> names = {
        "7001011234_2005-03-14_1.jpg",
        "7001011234_2005-03-14_" + std::string(74, 'l') + ".jpg",
        "7001011234_2005-03-14_" + std::string(68, 'u') + "щщщ.jpg",
        "7001011234_2005-03-14_\xff\xfe.JPG",
    };
    // Sizes run from 1000 to 1003 and each file has its own seed, so content stored under the
    // wrong name would not match.
    for (std::size_t i = 0; i < names.size(); ++i)
        testsupport::writeBytes(folder.path() / names[i],
                                testsupport::sampleContent(static_cast<unsigned>(i), 1000 + i));
    testsupport::writeBytes(folder.path() / "7001011234_2005-03-14_big.jpg",
                            testsupport::sampleContent(9, 600000));
    importFolder(database, folder.path().string(), logs.path() / "error_log_file.txt");

    Connected c(database);
    c.begin();
    std::size_t ok = 0;
    verify::verifyFolder(c.dbMain, c.traMain, folder.path().string(), [&](const runs::EntryRecord& verdict) {
        EXPECT_EQ(verdict.outcome, runs::Outcome::Ok) << verdict.name << ": " << verdict.reason;
        ++ok;
    });
    // Verdicts are counted whatever their outcome, so 4 + 1 = 5 shows that no file was passed over
    // without one.
    EXPECT_EQ(ok, names.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Access, ImportedFolderTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

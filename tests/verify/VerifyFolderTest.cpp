/*
 * Builds a folder of files and a table of stored rows from one list of cases, then asks in three
 * ways how files stand against the rows: by verifying the whole folder, by find and by lookUp.
 * SetUp puts the rows of all cases into one table, so file names and row IDs must not repeat
 * between cases, and an answer has to be picked out from among the other cases' rows. The list
 * also holds the expected outcome, row and reason. A StoredAttachments object is loaded within a
 * begun transaction, may then be told to read ahead, and is asked last.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "import/FolderSearch.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/Connected.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TempDir.h"
#include "verify/StoredAttachments.h"
#include "verify/VerifyFolder.h"

namespace {

using dbtest::Connected;
using runs::Outcome;
using testsupport::Access;
using testsupport::Attachment;
using testsupport::DatabaseOptions;
using testsupport::sampleContent;
using testsupport::TestDatabase;

constexpr std::size_t kLarge = 300000;  // more than one stream buffer

// Flips the lowest bit, so the byte is sure to differ whatever it was, and the length stays the
// same. The string comes by value, so the caller's content is untouched. The position must lie
// below the size.
std::string withByteChanged(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// One folder entry and the rows stored for it.
struct EntryCase {
    // Shown through SCOPED_TRACE, so a failure inside a loop over the cases tells which one it
    // was.
    const char* label;
    std::string fileName;
    std::optional<std::string> bytes;  // none: a FIFO stands there
    // May hold names other than the file's, as decoys that must not be matched.
    std::vector<Attachment> rows;
    Outcome outcome;
    // The row the verdict must name. None goes with Missing, where no row can be named; a
    // differing or extracted row is still named.
    std::optional<std::int32_t> id;
    // A piece to be found within the reason. It is not looked at for Ok, where the reason has to
    // be empty.
    std::string reasonPart;
};

std::vector<EntryCase> entryCases() {
    // 114 bytes; the first 100 are all "n", so the stored name has lost the extension too.
    const std::string longName = std::string(110, 'n') + ".jpg";
    // The cut at 100 bytes would split "щ": the import backs off to the character's start.
    const std::string longUtf8Name = std::string(99, 'u') + "щ_2005-03-14.jpg";
    // The bytes 0xFF and 0xFE occur nowhere in UTF-8, so this name cannot be decoded and has to be
    // matched as raw bytes.
    const std::string nonUtf8Name = "\xff\xfe\xe9_2005-03-14_1.jpg";
    // The two sides of the limit: 96 + 4 = 100 bytes fit whole, while 97 + 4 = 101 bytes lose the
    // final "g".
    const std::string hundred = std::string(96, 'h') + ".jpg";
    const std::string hundredAndOne = std::string(97, 'k') + ".jpg";
    // The blank is the 100th byte, so a cut at 100 leaves it at the end of the stored name.
    const std::string blankAt100 = std::string(99, 'b') + " .jpg";
    // Uses another letter than the name above. With the same one, the two cases would share a file
    // name, and the row kept with its blank would answer for the case that expects no row.
    const std::string otherBlankAt100 = std::string(99, 'c') + " .jpg";
    // 250 bytes, which still fits the usual limit of 255 for a file name on Linux. In UTF-8, 0xE9
    // opens a character and must be followed by continuation bytes, which are absent here; the
    // stored name is expected to be cut at 100 bytes exactly.
    const std::string longNotUtf8 = std::string(246, '\xe9') + ".jpg";
    // Many cases share this content, so equal bytes alone do not identify a row: the name has to
    // keep the cases apart.
    const std::string file = sampleContent(1, 5000);
    const std::string large = sampleContent(2, kLarge);
    // The first case must stay one whose 5000 bytes equal row 1: other tests take cases.front(),
    // ask with size 5000 and change the row with ID 1. Where several rows bear the file's name,
    // the cases fix which one is told: an equal row before a differing one (7, not 6), otherwise
    // the first of the differing ones (15 out of 15 to 17, 18 out of 18 and 19). Row 19 then
    // appears in the reason just as a count.
    return {
        {"equal bytes",
         "7001011234_2005-03-14_1.jpg",
         file,
         {{1, "7001011234_2005-03-14_1.jpg", 5000, file}},
         Outcome::Ok,
         1,
         ""},
        {"one changed byte",
         "changed.jpg",
         file,
         {{2, "changed.jpg", 5000, withByteChanged(file, 1234)}},
         Outcome::Differs,
         2,
         "row 2 differs at byte offset 1234"},
        {"no row of the name",
         "nothing-stored.jpg",
         file,
         {{3, "other.jpg", 5000, file}},
         Outcome::Missing,
         std::nullopt,
         "no stored row"},
        {"name over 100 bytes, stored cut",
         longName,
         file,
         {{4, longName.substr(0, 100), 5000, file}},
         Outcome::Ok,
         4,
         ""},
        {"UTF-8 name cut before a character",
         longUtf8Name,
         file,
         {{5, std::string(99, 'u'), 5000, file}},
         Outcome::Ok,
         5,
         ""},
        {"two rows of one name and size, the second equal",
         "twice.jpg",
         file,
         {{6, "twice.jpg", 5000, sampleContent(3, 5000)}, {7, "twice.jpg", 5000, file}},
         Outcome::Ok,
         7,
         ""},
        {"equal bytes, other FILE_SIZE",
         "size.jpg",
         file,
         {{8, "size.jpg", 4999, file}},
         Outcome::Differs,
         8,
         "FILE_SIZE 4999"},
        {"extracted row",
         "extracted.jpg",
         file,
         {{9, "extracted.jpg", 5000, "A"}},
         Outcome::Extracted,
         9,
         "placeholder"},
        // The file's own row, emptied by an extraction, is told before another row's differing bytes.
        {"extracted row after a differing one",
         "extracted-too.jpg",
         file,
         {{20, "extracted-too.jpg", 5000, withByteChanged(file, 0)}, {21, "extracted-too.jpg", 5000, "A"}},
         Outcome::Extracted,
         21,
         "placeholder"},
        {"non-UTF-8 name", nonUtf8Name, file, {{10, nonUtf8Name, 5000, file}}, Outcome::Ok, 10, ""},
        {"larger than the stream buffer",
         "large.jpg",
         large,
         {{11, "large.jpg", kLarge, large}},
         Outcome::Ok,
         11,
         ""},
        {"last byte changed past the stream buffer",
         "large-tail.jpg",
         large,
         {{12, "large-tail.jpg", kLarge, withByteChanged(large, kLarge - 1)}},
         Outcome::Differs,
         12,
         "offset " + std::to_string(kLarge - 1)},
        {"row without BLOB",
         "empty-row.jpg",
         file,
         {{13, "empty-row.jpg", 5000, std::nullopt}},
         Outcome::Differs,
         13,
         "no BLOB"},
        {"three rows of one name, none of the file's size",
         "thrice.jpg",
         file,
         {{15, "thrice.jpg", 1, file}, {16, "thrice.jpg", 2, file}, {17, "thrice.jpg", 3, file}},
         Outcome::Differs,
         15,
         "3 rows of this name, none with FILE_SIZE 5000"},
        {"two differing rows of one name and size",
         "differ-twice.jpg",
         file,
         {{18, "differ-twice.jpg", 5000, withByteChanged(file, 7)},
          {19, "differ-twice.jpg", 5000, withByteChanged(file, 8)}},
         Outcome::Differs,
         18,
         "row 18 differs at byte offset 7; 1 other row"},
        {"stored name longer than the file's",
         "prefix.jpg",
         file,
         {{22, "prefix.jpg.old", 5000, file}, {23, "PREFIX.jpg", 5000, file}},
         Outcome::Missing,
         std::nullopt,
         "no stored row"},
        // Names are told by their bytes, although the server does not count trailing blanks.
        {"stored name with trailing blanks",
         "blank.jpg",
         file,
         {{24, "blank.jpg  ", 5000, file}},
         Outcome::Missing,
         std::nullopt,
         "no stored row"},
        {"name of 100 bytes, stored whole", hundred, file, {{25, hundred, 5000, file}}, Outcome::Ok, 25, ""},
        {"name of 101 bytes, stored cut",
         hundredAndOne,
         file,
         {{26, hundredAndOne.substr(0, 100), 5000, file}},
         Outcome::Ok,
         26,
         ""},
        // Earlier imports cut such a name after the blank, which the row keeps.
        {"blank at byte 100, stored cut after it",
         blankAt100,
         file,
         {{27, blankAt100.substr(0, 100), 5000, file}},
         Outcome::Ok,
         27,
         ""},
        {"blank at byte 100, stored without it",
         otherBlankAt100,
         file,
         {{28, otherBlankAt100.substr(0, 99), 5000, file}},
         Outcome::Missing,
         std::nullopt,
         "no stored row"},
        {"name of 250 bytes, not UTF-8, stored cut",
         longNotUtf8,
         file,
         {{29, longNotUtf8.substr(0, 100), 5000, file}},
         Outcome::Ok,
         29,
         ""},
        // A BLOB of up to 60,000 bytes comes with its row in two pieces; a larger one is read on its own.
        {"the largest BLOB that comes with its row, changed in its last byte",
         "inline.jpg",
         sampleContent(7, 60000),
         {{40, "inline.jpg", 60000, withByteChanged(sampleContent(7, 60000), 59999)}},
         Outcome::Differs,
         40,
         "row 40 differs at byte offset 59999"},
        {"the largest BLOB that comes with its row, equal in both pieces",
         "inline-equal.jpg",
         sampleContent(9, 60000),
         {{42, "inline-equal.jpg", 60000, sampleContent(9, 60000)}},
         Outcome::Ok,
         42,
         ""},
        {"one byte more, read on its own",
         "blob.jpg",
         sampleContent(8, 60001),
         {{41, "blob.jpg", 60001, sampleContent(8, 60001)}},
         Outcome::Ok,
         41,
         ""},
        {"FIFO named like a picture",
         "pipe.jpg",
         std::nullopt,
         {{14, "pipe.jpg", 0, "x"}},
         Outcome::Differs,
         14,
         "cannot be read"},
    };
}

// The stored rows are found by reading the table whole, or through an index that an administrator
// added: the answers are the same.
enum class Index { None, OnFilename };

// One combination of how the database is reached and whether the name column is indexed.
struct Setup {
    Access access;
    Index index;
};

// Wraps the access in a TestParamInfo of its own, since accessName takes that type. The suffix is
// needed because each access occurs twice in the suite and GoogleTest demands distinct names for
// the parameters.
std::string setupName(const testing::TestParamInfo<Setup>& info) {
    return testsupport::accessName(testing::TestParamInfo<Access>(info.param.access, info.index)) +
           (info.param.index == Index::None ? "" : "_WithIndex");
}

// GoogleTest builds a new fixture for each test, so no test sees changes that another made to the
// database or the folder.
class VerifyFolderTest : public testing::TestWithParam<Setup> {
  protected:
    void SetUp() override {
        // Comes before the rows are added, so they enter the index as they are inserted.
        if (GetParam().index == Index::OnFilename)
            database.isql("create index ATTACHMENTS_NAME on ATTACHMENTS (ORIGINAL_FILENAME);");
        std::vector<Attachment> rows;
        for (const EntryCase& entry : cases) {
            const auto path = folder.path() / entry.fileName;
            // Asks whether there is content at all, not whether it is empty: an empty string would
            // still give a regular file.
            if (entry.bytes) {
                testsupport::writeBytes(path, *entry.bytes);
            } else {
                // Opening a FIFO for reading normally waits until a writer comes, and none does
                // here, so code that simply opened every entry would hang. A failed assertion in
                // SetUp makes GoogleTest skip the test's body.
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            }
            rows.insert(rows.end(), entry.rows.begin(), entry.rows.end());
        }
        // Has no case of its own: if it were reported, the list of names would no longer equal the
        // import's. It also serves as a path that exists but is no folder.
        testsupport::writeBytes(folder.path() / "notes.txt", "not a picture");
        testsupport::addAttachments(database, rows);
    }

    // Runs one verification over a connection of its own and gathers the verdicts in the order in
    // which they are reported. An exception passes through to the test, and the verdicts gathered
    // so far are then lost.
    std::vector<runs::EntryRecord> verifyFolder(const std::string& folderText) {
        Connected c(database);
        c.begin();
        std::vector<runs::EntryRecord> verdicts;
        verify::verifyFolder(c.dbMain, c.traMain, folderText,
                             [&](const runs::EntryRecord& verdict) { verdicts.push_back(verdict); });
        return verdicts;
    }

    // Constant, so references to its entries stay valid for the whole test.
    const std::vector<EntryCase> cases = entryCases();
    TestDatabase database{DatabaseOptions{GetParam().access, 3, false}};
    testsupport::TempDir folder;
};

TEST_P(VerifyFolderTest, TellsEachEntryAgainstTheStoredRows) {
    const std::vector<runs::EntryRecord> verdicts = verifyFolder(folder.path().string());

    // The expected names come from the import's own search over the same folder, not from the
    // cases, so both the choice of entries and their order are checked.
    std::vector<std::string> searched;
    import::FolderSearch search(folder.path().string());
    while (const auto entry = search.next()) searched.push_back(entry->name);
    std::vector<std::string> reported;
    for (const runs::EntryRecord& verdict : verdicts) reported.push_back(verdict.name);
    EXPECT_EQ(reported, searched) << "the import's entries, in its order";

    for (const EntryCase& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Looked up by name, because the folder's order need not be that of the cases.
        const auto verdict = std::find_if(verdicts.begin(), verdicts.end(), [&](const runs::EntryRecord& v) {
            return v.name == entry.fileName;
        });
        // Must end the test on failure, since the iterator is dereferenced below.
        ASSERT_NE(verdict, verdicts.end());
        // Compares the names rather than the enum values, so a failure prints words. Making one
        // side a std::string has the text compared and not its address.
        EXPECT_EQ(runs::outcomeName(verdict->outcome), std::string(runs::outcomeName(entry.outcome)));
        EXPECT_EQ(verdict->id, entry.id);
        EXPECT_EQ(verdict->path, (folder.path() / entry.fileName).string());
        // For the FIFO the 0 turns into an optional that holds zero, so a size of 0 has to be
        // reported and not left out.
        EXPECT_EQ(verdict->size, entry.bytes ? std::optional<std::uint64_t>(entry.bytes->size()) : 0);
        if (entry.outcome == Outcome::Ok) {
            EXPECT_EQ(verdict->reason, "");
        } else {
            EXPECT_NE(verdict->reason.find(entry.reasonPart), std::string::npos) << verdict->reason;
        }
    }
}

TEST_P(VerifyFolderTest, FolderWithOrWithoutTrailingSlashGivesTheSamePaths) {
    const auto withoutSlash = verifyFolder(folder.path().string());
    const auto withSlash = verifyFolder(folder.path().string() + "/");
    // Stops before the loop if the lengths differ, since both lists are indexed together.
    // Comparing by position also relies on both runs reporting the entries in the same order.
    ASSERT_EQ(withSlash.size(), withoutSlash.size());
    for (std::size_t i = 0; i < withSlash.size(); ++i) EXPECT_EQ(withSlash[i].path, withoutSlash[i].path);
}

// "Already stored", as the import's skipping asks it: only an equal row counts. Asked out of the folder's
// order, the rows read ahead are those of other files, and each file's own is read again.
TEST_P(VerifyFolderTest, FindGivesOnlyARowWithTheFilesBytes) {
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "row by row");
        Connected c(database);
        c.begin();
        auto stored = verify::StoredAttachments::loadFor(c.dbMain, c.traMain, folder.path().string());
        if (readAhead) stored.readAhead();
        EXPECT_EQ(stored.readThroughIndex(), GetParam().index == Index::OnFilename);
        for (const EntryCase& entry : cases) {
            SCOPED_TRACE(entry.label);
            // The FIFO is asked for with size 0, which is also the FILE_SIZE of its row 14: name
            // and size agree, and still nothing may be found, because there are no bytes to
            // compare.
            const auto size = static_cast<std::int64_t>(entry.bytes ? entry.bytes->size() : 0);
            const auto found = stored.find(entry.fileName, size, (folder.path() / entry.fileName).string());
            // For Differs and Extracted the case does have an ID, yet find must give nothing. Row
            // 9, for example, has the right name and size but holds just "A".
            EXPECT_EQ(found, entry.outcome == Outcome::Ok ? entry.id : std::nullopt);
        }
    }
}

// A row changed by another connection after the rows were listed is told as it stands when its file's
// turn comes, unless its bytes were read ahead before.
TEST_P(VerifyFolderTest, ARowChangedSinceTheListingIsToldAsItStands) {
    struct ChangeCase {
        const char* label;
        const char* change;
        const char* reasonPart;
    };
    // Both statements address ID 1, the row of the first case.
    const std::vector<ChangeCase> changes = {
        {"deleted", "delete from ATTACHMENTS where ID = 1", "is gone from the table"},
        {"its BLOB taken", "update ATTACHMENTS set ATTACHMENT = null where ID = 1", "has no BLOB"},
    };
    const EntryCase& equal = cases.front();
    const std::string path = (folder.path() / equal.fileName).string();
    for (const ChangeCase& change : changes) {
        for (const bool readAhead : {false, true}) {
            SCOPED_TRACE(std::string(change.label) + (readAhead ? ", read ahead" : ""));
            // A database for each round, because the change spoils the row for the next one. The
            // fixture's folder can be shared, as its files stay as they are.
            TestDatabase fresh{DatabaseOptions{GetParam().access, 3, false}};
            testsupport::addAttachments(fresh, equal.rows);
            Connected c(fresh);
            c.begin();
            auto stored = verify::StoredAttachments::loadFor(c.dbMain, c.traMain, folder.path().string());
            if (readAhead) stored.readAhead();
            // The order matters: the row is listed first, then changed and committed by the second
            // connection, then looked up. Without the commit the change would stay invisible to
            // the first connection.
            testsupport::SqlProbe other(fresh);
            other.execute(change.change);
            other.commit();
            // The same answer is expected in both rounds, so calling readAhead must not by itself
            // fix the row's state before the lookup. A deleted row gives Differs and not Missing,
            // since it was there when the rows were listed.
            const runs::EntryRecord verdict = stored.lookUp(equal.fileName, 5000, path);
            EXPECT_EQ(verdict.outcome, Outcome::Differs);
            EXPECT_NE(verdict.reason.find(change.reasonPart), std::string::npos) << verdict.reason;
        }
    }
}

// The rows read before a run's own commit and reconnection still serve after them.
TEST_P(VerifyFolderTest, StoredRowsServeAcrossAReconnection) {
    Connected c(database);
    c.begin();
    auto stored = verify::StoredAttachments::loadFor(c.dbMain, c.traMain, folder.path().string());
    const EntryCase& equal = cases.front();
    const std::string path = (folder.path() / equal.fileName).string();
    // Shows that the row is found before the break, so a failure of the second find can be put
    // down to the reconnection.
    ASSERT_EQ(stored.find(equal.fileName, 5000, path), equal.id);
    c.traMain.commit();
    c.dbMain.disconnect();
    // Opens the same connection and transaction objects again, the ones that the rows were loaded
    // with; nothing is loaded anew.
    c.begin();
    EXPECT_EQ(stored.find(equal.fileName, 5000, path), equal.id);
}

TEST_P(VerifyFolderTest, FolderThatCannotBeOpenedIsAFailure) {
    Connected c(database);
    c.begin();
    // Two ways to fail: a path with nothing there, and one that exists but is a plain file.
    const std::vector<std::string> folders = {(folder.path() / "absent").string(),
                                              (folder.path() / "notes.txt").string()};
    for (const std::string& path : folders) {
        SCOPED_TRACE(path);
        // Counts the verdicts, to show that the exception comes before the first of them and not
        // after a partial report.
        int reported = 0;
        EXPECT_THROW(
            verify::verifyFolder(c.dbMain, c.traMain, path, [&](const runs::EntryRecord&) { ++reported; }),
            std::system_error);
        EXPECT_EQ(reported, 0);
    }
}

// Both kinds of access crossed with both index states, so each test above runs four times and has
// to give the same answers.
INSTANTIATE_TEST_SUITE_P(Access, VerifyFolderTest,
                         testing::Values(Setup{Access::Embedded, Index::None},
                                         Setup{Access::Server, Index::None},
                                         Setup{Access::Embedded, Index::OnFilename},
                                         Setup{Access::Server, Index::OnFilename}),
                         setupName);

}  // namespace

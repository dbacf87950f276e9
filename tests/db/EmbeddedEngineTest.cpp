/*
 * Checks which embedded engine a database file leads to, how the ODS is read from its header page,
 * and what a user is told when the engine does not fit. engineRootFor is tried on invented scenes,
 * without any installed engine. odsMajorOfFile and the real connections work on copies of a test
 * database whose ODS field withOds rewrites. That lets one installed engine meet files that claim
 * to belong to another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "db/DbError.h"
#include "db/EmbeddedEngine.h"
#include "tests/support/Connected.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace {

using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

// Searched for as part of the message, so the text around these words may change without breaking
// the tests, but the words themselves may not.
constexpr const char* kNeedsFirebird3 =
    "needs its engine: open it here with firebird3.0-server-core installed";
constexpr const char* kNeedsFirebird4 =
    "needs its engine: open it here with firebird4.0-server-core installed";
constexpr const char* kNeither = "neither Firebird 3 (ODS 12) nor Firebird 4 (ODS 13) opens";

// The root each release's engine is found in, on this machine's architecture.
bool endsWith(const std::string& text, const std::string& end) {
    // The size is compared first: with a text shorter than the end, the unsigned subtraction would
    // wrap round and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(EngineRootTest, TheFilesOdsPicksTheRootOnceAndAnotherOdsIsToldWhatItNeeds) {
    // These stand in for the question whether the engine for an ODS is installed, so the result
    // does not depend on the machine.
    const auto both = [](int) { return true; };
    const auto only12 = [](int ods) { return ods == 12; };
    const auto only13 = [](int ods) { return ods == 13; };
    struct Case {
        const char* name;
        // In order: the ODS of the file, the ODS of the engine already running in the process,
        // whether the user named a root, and which engines are installed.
        db::EngineScene scene;
        std::optional<std::string> rootEnd;  // nothing: the client library keeps its root
        std::string failure;                 // words of the refusal, empty when none
    };
    // The file's ODS decides only while no engine runs: 12 with nothing running gives the 3.0
    // root, 12 with 12 running gives no new root, and 13 with 12 running is refused. A root named
    // by the user wins even where the engine looked for is not installed, as with 13 and only12.
    const Case cases[] = {
        {"first file of Firebird 3", {12, std::nullopt, false, both}, "/firebird/3.0", {}},
        {"first file of Firebird 4", {13, std::nullopt, false, both}, "/firebird/4.0", {}},
        {"no file to read: an alias, a server, a missing file",
         {std::nullopt, std::nullopt, false, both},
         std::nullopt,
         {}},
        {"the same release again", {12, 12, false, both}, std::nullopt, {}},
        {"Firebird 4 file after a Firebird 3 one",
         {13, 12, false, both},
         std::nullopt,
         "runs Firebird 3's embedded engine"},
        {"Firebird 3 file after a Firebird 4 one",
         {12, 13, false, both},
         std::nullopt,
         "runs Firebird 4's embedded engine"},
        {"Firebird 4 file, only Firebird 3's engine installed",
         {13, std::nullopt, false, only12},
         std::nullopt,
         kNeedsFirebird4},
        {"Firebird 3 file, only Firebird 4's engine installed",
         {12, std::nullopt, false, only13},
         std::nullopt,
         kNeedsFirebird3},
        {"a root named by the user is kept", {13, std::nullopt, true, only12}, std::nullopt, {}},
        {"Firebird 2.5 file", {11, std::nullopt, false, both}, std::nullopt, kNeither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal arrives as an exception, so each case ends either in the checks after the call
        // or in the handler, and both compare with c.failure. In refusal cases rootEnd is not
        // looked at.
        try {
            const std::optional<std::string> root = db::engineRootFor("/x/practice.fdb", c.scene);
            EXPECT_TRUE(c.failure.empty()) << "no refusal";
            ASSERT_EQ(root.has_value(), c.rootEnd.has_value());
            if (root) {
                EXPECT_TRUE(endsWith(*root, *c.rootEnd)) << *root;
            }
        } catch (const db::DbError& error) {
            const std::string message = error.what();
            // Needed beside the search below, because an empty string is found in every message
            // and an unexpected refusal would pass.
            EXPECT_FALSE(c.failure.empty()) << message;
            EXPECT_NE(message.find(c.failure), std::string::npos) << message;
            EXPECT_NE(message.find("/x/practice.fdb"), std::string::npos) << message;
        }
    }
    EXPECT_NE(db::odsAdvice(12).find("gbak -b"), std::string::npos) << "the way to Firebird 4";
}

// A copy of the database whose header page claims another ODS.
std::filesystem::path withOds(const TestDatabase& database, std::uint16_t ods) {
    // The ODS is part of the name, so copies claiming different releases can stand side by side in
    // the database's folder.
    const std::filesystem::path copy = database.folder() / ("ods" + std::to_string(ods) + ".fdb");
    std::string bytes = testsupport::readFile(database.file());
    // The high bit marks the ODS as Firebird's, and the number sits in the low bits: 11 becomes
    // 0x800B.
    const std::uint16_t word = static_cast<std::uint16_t>(0x8000 | ods);
    // The field takes bytes 18 and 19 of the header page and is written in the machine's own byte
    // order.
    std::memcpy(bytes.data() + 18, &word, sizeof word);
    testsupport::writeBytes(copy, bytes);
    return copy;
}

TEST(OdsOfFileTest, TheHeaderPageTellsTheOdsOfAFirebirdFileOnly) {
    const TestDatabase database{DatabaseOptions{Access::Embedded}};
    const std::optional<int> ods = db::odsMajorOfFile(database.file().string());
    // Both releases are accepted, since the engine installed here decides which one created the
    // file.
    ASSERT_TRUE(ods == 12 || ods == 13) << ods.value_or(-1);
    EXPECT_EQ(db::odsMajorOfFile(withOds(database, 11).string()), 11);

    testsupport::TempDir place;
    // The start of a real header page, so each broken variant below differs from a good one in a
    // single respect.
    const std::string header = testsupport::readFile(database.file()).substr(0, 1024);
    std::string otherPage = header;
    otherPage[0] = 5;
    std::string noFlag = header;
    // Byte 19 is the high byte of the ODS word on a little-endian machine, so clearing it removes
    // the 0x8000 mark and leaves the number.
    noFlag[19] = 0;
    const struct {
        const char* name;
        // The first case keeps 19 bytes, one short of the end of the field at 18 and 19, so a
        // reader that checks only where the field starts would run past the data.
        std::string bytes;
    } cases[] = {{"shorter than the fields read", header.substr(0, 19)},
                 {"first page of another type", otherPage},
                 {"no Firebird ODS", noFlag},
                 {"empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = place.path() / "file.fdb";
        testsupport::writeBytes(file, c.bytes);
        EXPECT_EQ(db::odsMajorOfFile(file.string()), std::nullopt);
    }
    EXPECT_EQ(db::odsMajorOfFile((place.path() / "missing.fdb").string()), std::nullopt);
}

class OtherOdsTest : public testing::TestWithParam<Access> {
  protected:
    // Built anew for each test and access kind; GetParam can already be used while the fixture is
    // being constructed.
    TestDatabase database{DatabaseOptions{GetParam()}};
};

// Embedded, the ODS is read before the attach; a server's engine refuses the
// file itself, and its text gets the same advice.
TEST_P(OtherOdsTest, AFileOfAnotherEngineIsRefusedWithWhatItNeeds) {
    // value() throws if the test database has no readable ODS, which fails the test at once
    // instead of leaving it with no matching cases.
    const int ods = db::odsMajorOfFile(database.file().string()).value();
    struct Case {
        std::uint16_t claimed;
        const char* words;
    };
    // ODS 11 belongs to neither engine, so this case holds whichever release is installed.
    std::vector<Case> cases = {{11, kNeither}};
    // Firebird 3's engine would take a Firebird 4 file that claims ODS 12 for its own.
    if (ods == 12) cases.push_back({13, kNeedsFirebird4});
    if (ods == 13 && GetParam() == Access::Server) cases.push_back({12, kNeedsFirebird3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        const std::filesystem::path copy = withOds(database, c.claimed);
        dbtest::Connected connection(database.settings());
        // The server part is kept up to and including the first colon: from "host:/a/b.fdb" it is
        // "host:", and the path of the copy follows. Embedded access takes the bare path.
        const std::string prefix =
            GetParam() == Access::Server
                ? database.connectionName().substr(0, database.connectionName().find(':') + 1)
                : std::string();
        connection.dbMain.setDatabaseName(prefix + copy.string());
        const std::string message = dbtest::failureOf([&] { connection.dbMain.connect(); });
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
        // A refused attach must not leave the object looking connected.
        EXPECT_FALSE(connection.dbMain.connected());
    }
}

INSTANTIATE_TEST_SUITE_P(Access, OtherOdsTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

/*
 * Exercises db::Database and db::Transaction on Firebird: attaching, refused calls, commits, lock
 * conflicts, the SQL dialect and the forced close. A name must be set before connect(), and an
 * attachment must exist before a transaction can start. Connection adds execute() to the shared
 * pair dbMain and traMain, and countPractica() looks at the result through isql, outside the
 * connection under test, so it counts committed rows only. The tests of the parameter blocks and
 * of the dialect answer compare bytes and attach to nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/ClientLibrary.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/SqlDialectAnswer.h"
#include "db/Transaction.h"
#include "tests/support/Connected.h"
#include "tests/support/TestDatabase.h"

namespace {

using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

std::shared_ptr<const db::ClientApi> api() { return db::loadClientLibrary(db::kDefaultClientLibrary); }

// A connection that can also run a statement with no result.
struct Connection : dbtest::Connected {
    using dbtest::Connected::Connected;
    // The length 0 tells the client library that the text ends at its null character, and the
    // final nullptr that there are no parameters. The call itself only fills status; check() turns
    // a failure into the DbError that NoWaitLockConflictFailsAtOnce catches.
    void execute(const std::string& sql) {
        traMain.requireActive();
        ISC_STATUS_ARRAY status;
        dbMain.api().isc_dsql_execute_immediate(status, dbMain.handle(), traMain.handle(), 0, sql.c_str(),
                                                dbMain.sqlDialect(), nullptr);
        dbMain.check(status);
    }
};

// Cuts `rows=N` out of the isql output, up to the first blank or line end. Without the marker the
// whole output is returned, so a failed comparison shows what isql printed. The table starts with
// one row, so one committed insert gives `rows=2`.
std::string countPractica(const TestDatabase& database) {
    const std::string out = database.isql("select 'rows=' || count(*) from practica;");
    const auto at = out.find("rows=");
    return at == std::string::npos ? out : out.substr(at, out.find_first_of("\r\n ", at) - at);
}

class ConnectionTest : public testing::TestWithParam<Access> {
  protected:
    TestDatabase database{DatabaseOptions{GetParam()}};
};

TEST_P(ConnectionTest, ConnectsAndDisconnects) {
    Connection c(database);
    c.dbMain.connect();
    EXPECT_TRUE(c.dbMain.connected());
    EXPECT_EQ(c.dbMain.sqlDialect(), 3);
    EXPECT_EQ(c.dbMain.throughServer(), GetParam() == Access::Server);
    c.dbMain.disconnect();
    EXPECT_FALSE(c.dbMain.connected());
    c.dbMain.disconnect();  // nothing while not attached
}

TEST_P(ConnectionTest, EmptyNameIsRefusedBeforeAnything) {
    // Built from the settings alone, so no database name has been set.
    Connection c(database.settings());
    EXPECT_EQ(dbtest::failureOf([&] { c.dbMain.connect(); }), "Database name is missing");
    EXPECT_FALSE(c.dbMain.connected());
}

TEST_P(ConnectionTest, MissingFileFailsWithTheServerMessage) {
    Connection c(database.settings());
    const std::string missing = database.connectionName() + ".missing";
    c.dbMain.setDatabaseName(missing);
    const std::string message = dbtest::failureOf([&] { c.dbMain.connect(); });
    EXPECT_NE(message.find("\r\n"), std::string::npos) << message;
    EXPECT_NE(message.back(), '.');
    EXPECT_EQ(message.find("SQL"), std::string::npos) << message;
    EXPECT_FALSE(c.dbMain.connected());
}

TEST_P(ConnectionTest, SecondConnectWithTheSamePathGoesOnInTheSameAttachment) {
    Connection c(database);
    c.dbMain.connect();
    c.traMain.start();
    // Copies the handle itself, because handle() returns a pointer to where it is kept, and that
    // place would be the same after a new attachment.
    const isc_db_handle attachment = *c.dbMain.handle();
    c.execute("insert into practica (id) values (2)");

    // The same name is accepted while attached, and connect() then leaves the attachment and its
    // transaction alone. Both inserts therefore belong to one transaction, and its commit brings
    // the count from 1 to 3.
    c.dbMain.setDatabaseName(database.connectionName());
    c.dbMain.connect();
    EXPECT_EQ(*c.dbMain.handle(), attachment);
    EXPECT_TRUE(c.traMain.active());
    c.execute("insert into practica (id) values (3)");
    c.dbMain.disconnect();  // commits by the default action
    EXPECT_EQ(countPractica(database), "rows=3");
}

TEST_P(ConnectionTest, AnotherPathWhileAttachedIsRefused) {
    Connection c(database);
    c.dbMain.connect();
    EXPECT_EQ(dbtest::failureOf([&] { c.dbMain.setDatabaseName("/elsewhere.fdb"); }),
              "Cannot perform operation -- DB is currently open");
    // A refused name must change nothing: the old name and the attachment stay in use.
    EXPECT_EQ(c.dbMain.databaseName(), database.connectionName());
    EXPECT_TRUE(c.dbMain.connected());
}

TEST_P(ConnectionTest, TransactionNeedsAnAttachmentAndCommitsNeedATransaction) {
    Connection c(database);
    EXPECT_EQ(dbtest::failureOf([&] { c.traMain.start(); }), "Cannot perform operation -- DB is not open");
    c.dbMain.connect();
    // Tried with an attachment in place, so that the missing transaction is the only reason left
    // to fail.
    EXPECT_EQ(dbtest::failureOf([&] { c.traMain.commit(); }), "Transaction is not active");
    EXPECT_EQ(dbtest::failureOf([&] { c.traMain.commitRetaining(); }), "Transaction is not active");
}

TEST_P(ConnectionTest, NoWaitLockConflictFailsAtOnce) {
    Connection first(database);
    Connection second(database);
    first.dbMain.connect();
    second.dbMain.connect();
    first.traMain.start();
    second.traMain.start();
    // This change stays uncommitted, so the row is held while the second transaction tries to
    // change it. Both run in the same thread: if the second one waited for the first to end, the
    // test would hang.
    first.execute("update pacient set egn = egn where id = 1");
    try {
        second.execute("update pacient set egn = egn where id = 1");
        FAIL() << "the second change did not collide";
    } catch (const db::DbError& error) {
        EXPECT_TRUE(error.isLockConflict()) << error.what();
        EXPECT_NE(std::string(error.what()).find("concurrent"), std::string::npos) << error.what();
    }
    // The conflict fails the statement only, and the attachment can still be used.
    EXPECT_TRUE(second.dbMain.connected());
}

TEST_P(ConnectionTest, PasswordThatCannotBeTrustedStopsTheConnection) {
    db::ConnectionSettings settings = database.settings();
    // A problem noted in the settings makes connect() fail with exactly this text, although the
    // database name is a good one.
    settings.passwordProblem = "The password in /x/quorvane.conf is not used";
    Connection c(settings);
    c.dbMain.setDatabaseName(database.connectionName());
    EXPECT_EQ(dbtest::failureOf([&] { c.dbMain.connect(); }), settings.passwordProblem);
    EXPECT_FALSE(c.dbMain.connected());
}

INSTANTIATE_TEST_SUITE_P(Access, ConnectionTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

TEST(ServerConnectionTest, CommitRetainingAndCommitAreSeenFromAnotherConnection) {
    TestDatabase database(DatabaseOptions{Access::Server});
    Connection c(database);
    c.dbMain.connect();
    c.traMain.start();
    c.execute("insert into practica (id) values (2)");
    // The insert is not committed yet, so another connection still sees only the first row.
    EXPECT_EQ(countPractica(database), "rows=1");
    // Makes the row visible to others but keeps the transaction active, so the next insert needs
    // no new start().
    c.traMain.commitRetaining();
    EXPECT_TRUE(c.traMain.active());
    EXPECT_EQ(countPractica(database), "rows=2");
    c.execute("insert into practica (id) values (3)");
    c.traMain.commit();
    EXPECT_FALSE(c.traMain.active());
    EXPECT_EQ(countPractica(database), "rows=3");
}

TEST(ServerConnectionTest, WrongPasswordFailsWithoutShowingIt) {
    TestDatabase database(DatabaseOptions{Access::Server});
    db::ConnectionSettings settings = database.settings();
    // The prefix makes the password wrong whatever the right one is. The search below looks for
    // the whole text that was sent.
    settings.password = "wrong-" + settings.password;
    Connection c(settings);
    c.dbMain.setDatabaseName(database.connectionName());
    const std::string message = dbtest::failureOf([&] { c.dbMain.connect(); });
    EXPECT_NE(message.find("password"), std::string::npos) << message;
    EXPECT_EQ(message.find(settings.password), std::string::npos);
    EXPECT_FALSE(c.dbMain.connected());
}

// The dialect once lowered stays with the Database object: after a dialect 1 database it remains
// 1, even on a second database created with the default options, for which a fresh connection
// reports 3.
TEST(DialectTest, DialectOneDatabaseLowersTheDialectForGood) {
    TestDatabase dialectOne(DatabaseOptions{Access::Embedded, 1});
    TestDatabase dialectThree;
    Connection c(dialectOne);
    c.dbMain.connect();
    EXPECT_EQ(c.dbMain.sqlDialect(), 1);
    c.dbMain.disconnect();
    c.dbMain.setDatabaseName(dialectThree.connectionName());
    c.dbMain.connect();
    EXPECT_EQ(c.dbMain.sqlDialect(), 1);
}

struct AnswerCase {
    const char* name;
    ISC_STATUS failure;  // 0: the query succeeded
    std::string answer;
    unsigned short dialect;
};

// Only a lost connection fails the connect; any other failure of the query,
// like an answer without the item, counts as dialect 1 and keeps the attachment.
TEST(DialectTest, AFailedOrMissingAnswerCountsAsDialectOne) {
    // An item of the answer is a code byte, a length of two bytes with the low one first, and the
    // value. Here the length is 1, so a single byte with the dialect has to follow.
    const std::string dialectItem{static_cast<char>(isc_info_db_sql_dialect), 1, 0};
    // In `after another item` the reader must skip 3 + 2 bytes to reach the dialect, and the end
    // mark may be absent. `item longer than the answer` announces 9 bytes but brings one, which
    // must not be read as a dialect. `query refused` carries a good answer of 3 that does not
    // count, because the status says the query failed.
    const std::vector<AnswerCase> cases = {
        {"dialect 3", 0, dialectItem + '\x03' + static_cast<char>(isc_info_end), 3},
        {"dialect 1", 0, dialectItem + '\x01' + static_cast<char>(isc_info_end), 1},
        {"after another item", 0,
         std::string{static_cast<char>(isc_info_db_id), 2, 0, 'a', 'b'} + dialectItem + '\x03', 3},
        {"no answer for the item", 0, std::string(1, static_cast<char>(isc_info_end)), 1},
        {"answer cut short", 0, std::string(1, static_cast<char>(isc_info_truncated)), 1},
        {"item longer than the answer", 0, std::string{static_cast<char>(isc_info_db_sql_dialect), 9, 0, 3},
         1},
        {"query refused", isc_bad_db_handle, dialectItem + '\x03', 1},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The shortest status vector: one error code and the end mark. The code 0 in the second
        // place is what the client library leaves on success.
        const ISC_STATUS status[] = {isc_arg_gds, c.failure, isc_arg_end};
        EXPECT_EQ(db::sqlDialectOfAnswer(status, c.answer.data(), c.answer.size()), c.dialect);
    }
}

TEST(ParameterBlockTest, AttachAndTransactionBlocksHoldExactlyTheirItems) {
    db::ConnectionSettings settings;
    settings.password = "pw";
    db::Database database(api(), settings);
    // The text items are a tag byte, a length byte and the characters: 08 for the eight letters of
    // ZELMORAN, 02 for pw and hex 25, that is 37, for the last text. A changed text needs its
    // length byte changed too. The first part has 1 + 2 + 8 + 2 + 2 = 15 bytes.
    EXPECT_EQ(database.attachParameters(), std::string("\x01\x1c\x08ZELMORAN\x1d\x02pw", 15) +
                                               "\x5d\x25int128 to legacy; time zone to legacy");
    EXPECT_EQ(db::Transaction::parameterBlock(), std::string("\x03\x0f\x11\x07", 4));
}

TEST_P(ConnectionTest, ReadOnlyTransactionReadsButRefusesWrites) {
    Connection c(database.settings());
    db::Transaction readOnly(c.dbMain, db::Transaction::Mode::ReadOnly);
    c.dbMain.setDefaultTransaction(&readOnly);
    c.dbMain.setDatabaseName(database.connectionName());
    c.dbMain.connect();
    readOnly.start();
    ISC_STATUS_ARRAY status;
    // Called directly, because execute() would use traMain and throw on a failure. Here the
    // refusal is the expected result and is read from status.
    c.dbMain.api().isc_dsql_execute_immediate(status, c.dbMain.handle(), readOnly.handle(), 0,
                                              "insert into practica (id) values (2)", c.dbMain.sqlDialect(),
                                              nullptr);
    EXPECT_TRUE(db::failed(status));
    readOnly.commit();
    c.dbMain.disconnect();
    EXPECT_EQ(countPractica(database), "rows=1");
}

TEST(EndOfProgramTest, DefaultActionCommitsAndForcedCloseLeavesNothingAttached) {
    TestDatabase database;
    {
        // Lives in a block of its own, so the connection object is gone before isql counts the
        // rows.
        Connection c(database);
        c.dbMain.connect();
        c.traMain.start();
        c.execute("insert into practica (id) values (2)");
        // The transaction must end before the forced close: the default action commits the row,
        // and closeByForce() then only has to detach.
        c.traMain.endByDefaultAction();
        c.dbMain.closeByForce();
        EXPECT_FALSE(c.dbMain.connected());
    }
    EXPECT_EQ(countPractica(database), "rows=2");
}

}  // namespace

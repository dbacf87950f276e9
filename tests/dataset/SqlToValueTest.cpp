/*
 * Runs SQL through dataset::SqlToValue on a Firebird database and compares the single value, or
 * the failure text, that comes back. For each test the fixture creates a database, loads one table
 * into it, opens a connection with a transaction and ties a SqlStatement to that transaction;
 * run() then passes this one statement to every call. The suite runs once with embedded access and
 * once through the server. The last test needs no database and checks the conversions of
 * SingleValue alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dataset/SqlStatement.h"
#include "dataset/SqlToValue.h"
#include "db/DateTime.h"
#include "tests/support/Connected.h"

namespace {

using dataset::SingleValue;
using dataset::SqlParam;
using dbtest::Connected;
using dbtest::failureOf;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

// Row 1 fills every column but n, so each type has a known value to read. Rows 2 and 3 set only
// id, i and v: the text '5' can be cast to an integer, while 'x' cannot, which gives a failure
// that depends on the row. The commit makes the rows visible to the connection that the tests open
// afterwards.
const char* const kSchema = R"(
create table kinds (id integer, i integer, s smallint, big bigint, d date, t time, ts timestamp,
                    c char(2), v varchar(20), f float, dp double precision, n integer);
insert into kinds values (1, 42, -7, 5000000000, '2005-03-14', '10:15:30.7', '2005-03-14 10:15:30.7',
                          'ab', 'Текст', 1.5, 2.25, null);
insert into kinds (id, i, v) values (2, 43, '5');
insert into kinds (id, i, v) values (3, 44, 'x');
commit;
)";

struct ValueCase {
    const char* name;
    std::string sql;
    std::vector<SqlParam> params;
    SingleValue expected;
};

class SqlToValueTest : public testing::TestWithParam<Access> {
  protected:
    // The table is created and committed before the transaction of the test starts. begin() both
    // attaches and starts traMain, as KeptStatementsGoWithTheConnection shows by calling it again
    // after a disconnect and querying at once.
    void SetUp() override {
        database.isql(kSchema);
        c.begin();
        sqlValue.setTransaction(&c.traMain);
    }

    // Uses the same sqlValue for every call, so whatever the statement keeps from one call is
    // still there in the next. The checks after a failure and after a reconnect depend on this.
    SingleValue run(const std::string& sql, const std::vector<SqlParam>& params = {}) {
        return dataset::SqlToValue(sqlValue, sql, params);
    }

    // The cases run in order and in one transaction, so a later case sees the rows that an earlier
    // one changed.
    void expectCases(const std::vector<ValueCase>& cases) {
        for (const ValueCase& v : cases) {
            SCOPED_TRACE(v.name);
            EXPECT_EQ(run(v.sql, v.params), v.expected);
        }
    }

    // The order of these members matters: c is built from database, and destruction goes in
    // reverse, so the statement goes first, then the connection, and the database last.
    TestDatabase database{DatabaseOptions{GetParam()}};
    Connected c{database};
    dataset::SqlStatement sqlValue;
};

// A bigint gives an integer when it fits 32 bits; 5000000000 is beyond 2147483647 and comes as a
// double. Fractions of a second are cut, so 10:15:30.7 gives 10:15:30. Parameters take the `?`
// places in order and are never read as SQL: `x' or '1' = '1` is compared as text and matches no
// row, where as a part of the statement it would have matched all three.
TEST_P(SqlToValueTest, ValueOfTheFirstColumnHasTheKindOfItsType) {
    expectCases({
        {"integer", "select i from kinds where id = 1", {}, std::int32_t{42}},
        {"smallint", "select s from kinds where id = 1", {}, std::int32_t{-7}},
        {"date, at midnight", "select d from kinds where id = 1", {}, db::makeDateTime(2005, 3, 14)},
        {"time, fraction cut", "select t from kinds where id = 1", {}, db::makeTime(10, 15, 30)},
        {"timestamp, fraction cut",
         "select ts from kinds where id = 1",
         {},
         db::makeDateTime(2005, 3, 14, 10, 15, 30)},
        {"char", "select c from kinds where id = 1", {}, "ab"},
        {"varchar, bytes unchanged", "select v from kinds where id = 1", {}, "Текст"},
        {"float", "select f from kinds where id = 1", {}, 1.5},
        {"double precision", "select dp from kinds where id = 1", {}, 2.25},
        {"null", "select n from kinds where id = 1", {}, SingleValue()},
        {"bigint that fits", "select count(*) from kinds", {}, std::int32_t{3}},
        {"bigint that does not fit", "select big from kinds where id = 1", {}, 5000000000.0},
        {"first row of several", "select i from kinds order by id desc", {}, std::int32_t{44}},
        {"text and integer parameters",
         "select id from kinds where v = ? and i = ?",
         {std::string("Текст"), std::int32_t{42}},
         std::int32_t{1}},
        {"a quote in a parameter stays a value",
         "select count(*) from kinds where v = ?",
         {std::string("x' or '1' = '1")},
         std::int32_t{0}},
        {"date as text converted by the server",
         "select cast(? as date) from rdb$database",
         {std::string("2005-03-14")},
         db::makeDateTime(2005, 3, 14)},
    });
}

// A missing row is not the same as a null in a row: n of row 1 gives the null value in the test
// above, while n without a row gives 0.
TEST_P(SqlToValueTest, SelectWithoutRowsGivesTheZeroValueOfItsType) {
    expectCases({
        {"integer", "select i from kinds where id = 0", {}, std::int32_t{0}},
        {"nullable integer", "select n from kinds where id = 0", {}, std::int32_t{0}},
        {"date", "select d from kinds where id = 0", {}, db::DateTime{}},
        {"time", "select t from kinds where id = 0", {}, db::DateTime{}},
        {"timestamp", "select ts from kinds where id = 0", {}, db::DateTime{}},
        {"coalesced time",
         "select coalesce(t, cast('00:00:00.000' as time)) from kinds where id = 0",
         {},
         db::DateTime{}},
    });
    // Ties the empty result to the calendar: day 0 of the count is 17 November 1858, so a date
    // select without rows reads as that day at midnight.
    EXPECT_EQ(db::makeDateTime(1858, 11, 17), db::DateTime{});
}

// The cases build on one another: the insert adds id 9, so the delete of ids 2, 3 and 9 gives 3.
// The result -1 keeps a statement that reports no row count apart from an update that matched
// nothing, which gives 0.
TEST_P(SqlToValueTest, OtherStatementsGiveTheRowsTheyChangedOrMinusOne) {
    expectCases({
        {"insert of one row", "insert into kinds (id) values (?)", {std::int32_t{9}}, std::int32_t{1}},
        {"update matching no row", "update kinds set i = 0 where id = 0", {}, std::int32_t{0}},
        {"update of two rows", "update kinds set n = 1 where id in (1, 2)", {}, std::int32_t{2}},
        {"delete", "delete from kinds where id in (2, 3, 9)", {}, std::int32_t{3}},
        {"select for update", "select i from kinds for update", {}, std::int32_t{-1}},
        {"execute block", "execute block as begin end", {}, std::int32_t{-1}},
        {"definition", "create table other (a integer)", {}, std::int32_t{-1}},
    });
}

TEST_P(SqlToValueTest, FailureCarriesTheServerMessageAndTheNextCallWorks) {
    struct FailureCase {
        const char* name;
        std::string sql;
        std::vector<SqlParam> params;
        // Only a part of the expected text, searched for anywhere in the message, because the
        // server may put more lines around it.
        std::string message;
    };
    // The failures come at different steps: the unknown names when the server prepares the
    // statement, the bad date and the cast of 'x' when it works with the values, and the missing
    // parameter when the values given are counted against the `?` marks.
    const std::vector<FailureCase> cases = {
        {"unknown column", "select nosuch from kinds", {}, "Column unknown\r\nNOSUCH"},
        {"unknown table", "select 1 from nosuch", {}, "Table unknown\r\nNOSUCH"},
        {"text the server cannot take as a date",
         "select cast(? as date) from rdb$database",
         {std::string("2005-13-45")},
         "conversion error from string \"2005-13-45\""},
        {"failure while fetching",
         "select cast(v as integer) from kinds where id = ?",
         {std::int32_t{3}},
         "conversion error from string \"x\""},
        {"too few values",
         "select i from kinds where id = ?",
         {},
         "The statement has 1 parameters, 0 values were given"},
    };
    for (const FailureCase& f : cases) {
        SCOPED_TRACE(f.name);
        const std::string message = failureOf([&] { run(f.sql, f.params); });
        EXPECT_NE(message.find(f.message), std::string::npos) << message;
        EXPECT_NE(message.back(), '.') << message;
        // Runs after each failure with the same statement object and transaction, so a cursor left
        // open or a statement left half prepared would show up here. The SQL is that of the
        // fetching case with another id: row 2 holds '5', so the cast now gives 5.
        EXPECT_EQ(run("select cast(v as integer) from kinds where id = ?", {std::int32_t{2}}),
                  SingleValue(5));
    }
}

TEST_P(SqlToValueTest, NothingReachesTheServerWithoutConnectionOrTransaction) {
    // Never given a transaction, and so without a connection to ask; this counts as a database
    // that is not open.
    dataset::SqlStatement unbound;
    EXPECT_EQ(failureOf([&] { dataset::SqlToValue(unbound, "select 1 from rdb$database", {}); }),
              "Cannot perform operation -- DB is not open");

    // The commit ends the transaction but keeps the attachment, so the failure is about the
    // transaction. After the disconnect below neither is there, and the message about the database
    // shows that the connection is checked first.
    c.traMain.commit();
    EXPECT_EQ(failureOf([&] { run("select 1 from rdb$database"); }), "Transaction is not active");
    c.dbMain.disconnect();
    EXPECT_EQ(failureOf([&] { run("select 1 from rdb$database"); }),
              "Cannot perform operation -- DB is not open");
}

// A statement kept from one connection must not be used on the next one.
TEST_P(SqlToValueTest, KeptStatementsGoWithTheConnection) {
    const std::string sql = "select count(*) from kinds";
    EXPECT_EQ(run(sql), SingleValue(3));
    c.dbMain.disconnect();

    TestDatabase other{DatabaseOptions{GetParam()}};
    // This table has the same name but one row instead of three, so a result of 3 below would come
    // from the old database.
    other.isql("create table kinds (id integer); insert into kinds values (1); commit;");
    // The name can change only while nothing is attached, hence the disconnect above. sqlValue
    // needs no new setTransaction(), since traMain is still the same object.
    c.dbMain.setDatabaseName(other.connectionName());
    c.begin();
    EXPECT_EQ(run(sql), SingleValue(1));
}

// What a statement gives: a value, or a failure whose text holds the words.
struct Given {
    // Set when a value is expected; when empty, the text in failure is searched for in the message
    // instead.
    std::optional<SingleValue> value;
    std::string failure;
};
Given value(SingleValue v) { return {std::move(v), {}}; }
Given failure(std::string words) { return {std::nullopt, std::move(words)}; }

// Firebird 4 makes a sum of BIGINTs an INT128 and knows DECFLOAT and the
// time zone types, which Firebird 3 refuses to parse. A number is read
// exactly or refused (an INT128 comes as a BIGINT, an overflow beyond it); a
// time with a time zone comes as the session's local time, as the server
// itself would cast it.
TEST_P(SqlToValueTest, TypesFirebird4AddedAreReadExactlyOrRefused) {
    // The version text begins with the major number, so its first character is enough to tell 3
    // from 4.
    const SingleValue engine =
        run("select cast(substring(rdb$get_context('SYSTEM', 'ENGINE_VERSION') from 1 for 1) as integer) "
            "from rdb$database");
    // An assertion that stops the test, because on another engine neither column of expected
    // results below would apply.
    ASSERT_TRUE(engine == SingleValue(3) || engine == SingleValue(4));
    const bool firebird4 = engine == SingleValue(4);
    const std::string unknownType = "Dynamic SQL Error";
    const std::string notRead = "which is not read: cast it in the statement";
    // The integers add up to 42 + 43 + 44 = 129. The column big is set in row 1 only, so its sum
    // is 5000000000, which is beyond 32 bits and comes as a double. The long number is 2^127 - 1,
    // the largest INT128, and must fail rather than lose digits. Firebird 3 knows NUMERIC but
    // allows it 18 digits at most, so numeric(38, 2) fails there over its precision and not as an
    // unknown type.
    const struct {
        const char* name;
        std::string sql;
        Given firebird3;
        Given firebird4;
    } cases[] = {
        {"sum of bigints that fits an integer", "select sum(cast(i as bigint)) from kinds", value(129),
         value(129)},
        {"sum of bigints beyond an integer", "select sum(big) from kinds", value(5000000000.0),
         value(5000000000.0)},
        {"int128 beyond a bigint",
         "select cast('170141183460469231731687303715884105727' as int128) from rdb$database",
         failure(unknownType), failure("Integer overflow")},
        {"negative int128", "select cast(-5000000000 as int128) from rdb$database", failure(unknownType),
         value(-5000000000.0)},
        {"numeric(38, 2)", "select cast(12.34 as numeric(38, 2)) from rdb$database", failure("Precision"),
         value(12.34)},
        {"decfloat(16)", "select cast(1.5 as decfloat(16)) from rdb$database", failure(unknownType),
         failure("The first column is a DECFLOAT(16), " + notRead)},
        {"decfloat(34)", "select cast(1.5 as decfloat(34)) from rdb$database", failure(unknownType),
         failure("The first column is a DECFLOAT(34), " + notRead)},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const Given& expected = firebird4 ? t.firebird4 : t.firebird3;
        if (expected.value) {
            EXPECT_EQ(run(t.sql), *expected.value);
        } else {
            const std::string message = failureOf([&] { run(t.sql); });
            EXPECT_NE(message.find(expected.failure), std::string::npos) << message;
        }
    }

    // The expected value is asked from the server too, because it depends on the time zone of the
    // session and cannot be written down here. The date may move as well: 23:15:30 -05:00 on 14
    // March is 04:15:30 on 15 March in UTC.
    const struct {
        const char* name;
        std::string withZone;
        std::string local;
    } zoned[] = {
        {"time with time zone", "cast('10:15:30 +05:00' as time with time zone)",
         "cast(cast('10:15:30 +05:00' as time with time zone) as time)"},
        {"timestamp with time zone", "cast('2005-03-14 23:15:30 -05:00' as timestamp with time zone)",
         "cast(cast('2005-03-14 23:15:30 -05:00' as timestamp with time zone) as timestamp)"},
    };
    for (const auto& z : zoned) {
        SCOPED_TRACE(z.name);
        const std::string withZone = "select " + z.withZone + " from rdb$database";
        if (firebird4) {
            EXPECT_EQ(run(withZone), run("select " + z.local + " from rdb$database"));
        } else {
            EXPECT_NE(failureOf([&] { run(withZone); }).find(unknownType), std::string::npos);
        }
    }
    // A TIME WITH TIME ZONE on Firebird 4.
    EXPECT_EQ(run("select current_time from rdb$database").kind(), SingleValue::Kind::DateTime);
}

INSTANTIATE_TEST_SUITE_P(Access, SqlToValueTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

TEST(SingleValueTest, ConversionsFailOnNullAndOtherKinds) {
    EXPECT_EQ(dataset::toInteger(SingleValue(17)), 17);
    EXPECT_EQ(dataset::toDateTime(SingleValue(db::makeTime(8, 30, 0))), db::makeTime(8, 30, 0));
    for (const SingleValue& value : {SingleValue(), SingleValue("17"), SingleValue(1.0)}) {
        EXPECT_THROW(dataset::toInteger(value), db::DbError);
        EXPECT_THROW(dataset::toDateTime(value), db::DbError);
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "db/Statement.h"
#include "tests/support/Connected.h"

namespace {

using dbtest::Connected;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

class StatementTest : public testing::TestWithParam<Access> {
  protected:
    TestDatabase database{DatabaseOptions{GetParam(), 3, false}};
};

// More columns and parameters than the descriptors first have room for.
TEST_P(StatementTest, WideStatementIsDescribedWhole) {
    constexpr int kWidth = 40;
    std::string sql = "select ";
    for (int i = 1; i <= kWidth; ++i) {
        sql += (i > 1 ? ", " : "") + std::string("cast(? as integer) + 1000 as C") + std::to_string(i);
    }
    sql += " from rdb$database";
    Connected c(database);
    c.begin();
    db::Statement statement(c.dbMain);
    statement.prepare(c.traMain, sql);
    ASSERT_EQ(statement.columnCount(), std::size_t{kWidth});
    ASSERT_EQ(statement.parameterCount(), std::size_t{kWidth});
    EXPECT_EQ(statement.type(), isc_info_sql_stmt_select);
    for (int i = 0; i < kWidth; ++i) statement.bindInt32(static_cast<std::size_t>(i), i);
    statement.execute(c.traMain);
    ASSERT_TRUE(statement.fetch());
    for (int i = 0; i < kWidth; ++i) {
        const auto column = static_cast<std::size_t>(i);
        EXPECT_EQ(statement.column(column).name, "C" + std::to_string(i + 1));
        EXPECT_EQ(statement.value(column).integer(), 1000 + i);
    }
    EXPECT_FALSE(statement.fetch());
    statement.closeCursor();
}

// The text's length goes into a 16-bit field: texts at its limit and beyond
// run whole; one cut short would leave its comment open and fail.
TEST_P(StatementTest, TextsLongerThanA16BitLengthRunWhole) {
    Connected c(database);
    c.begin();
    const std::string head = "select 7 as C from rdb$database /*";
    const auto padded = [&](std::size_t length, char padding) {
        return head + std::string(length - head.size() - 2, padding) + "*/";
    };
    for (const std::size_t length :
         {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, std::size_t{100000}}) {
        SCOPED_TRACE(length);
        db::Statement statement(c.dbMain);
        statement.prepare(c.traMain, padded(length, 'x'));
        statement.execute(c.traMain);
        ASSERT_TRUE(statement.fetch());
        EXPECT_EQ(statement.value(0).integer(), 7);
        statement.closeCursor();
    }

    // Past the 16-bit length the text ends at its first zero byte.
    std::string zero = padded(70000, 'x');
    zero[head.size()] = '\0';
    db::Statement statement(c.dbMain);
    EXPECT_EQ(dbtest::failureOf([&] { statement.prepare(c.traMain, zero); }),
              "A statement text longer than 65535 bytes holds a zero byte");
}

// A statement left over from a forced close reads as unprepared and without a
// cursor; after a reconnect it prepares afresh, and dropping it leaves the new
// attachment's statements alone.
TEST_P(StatementTest, StatementLeftOverAForcedCloseTouchesNothingOfTheNextAttachment) {
    Connected c(database);
    c.begin();
    auto stale = std::make_unique<db::Statement>(c.dbMain);
    auto reused = std::make_unique<db::Statement>(c.dbMain);
    for (db::Statement* statement : {stale.get(), reused.get()}) {
        statement->prepare(c.traMain, "select 1 from rdb$database");
        statement->execute(c.traMain);
    }
    c.dbMain.closeByForce();
    EXPECT_FALSE(stale->prepared());
    EXPECT_FALSE(stale->cursorOpen());
    EXPECT_EQ(dbtest::failureOf([&] { stale->fetch(); }), "The statement has no open cursor");
    stale->closeCursor();  // nothing: the cursor went with the attachment

    c.begin();
    db::Statement fresh(c.dbMain);
    fresh.prepare(c.traMain, "select 2 from rdb$database");
    reused->prepare(c.traMain, "select 3 from rdb$database");
    stale.reset();
    for (auto [statement, expected] : {std::pair{&fresh, 2}, std::pair{reused.get(), 3}}) {
        statement->execute(c.traMain);
        ASSERT_TRUE(statement->fetch());
        EXPECT_EQ(statement->value(0).integer(), expected);
        statement->closeCursor();
    }
}

INSTANTIATE_TEST_SUITE_P(Access, StatementTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace

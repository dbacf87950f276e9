/*
 * Checks what SqlValue does with types that do not fit its readers: INT128, the decimal floats and
 * the times with a zone. Values are built by hand as type, scale and raw bytes, the form int128
 * and ofType fill in, so no server has to support these types. An INT128 is read only when a
 * BIGINT could hold it, and the other types must fail with their own name in the message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "db/DbError.h"
#include "db/SqlValue.h"
#include "tests/support/FailureOf.h"

namespace {

using db::SqlValue;
using testsupport::failureOf;

// __extension__ keeps GCC and Clang from warning about the non-standard type in pedantic builds.
__extension__ using Int128 = __int128;

SqlValue int128(Int128 whole, short scale = 0) {
    SqlValue value;
    value.type = db::kSqlInt128;
    value.scale = scale;
    value.null = false;
    // All 16 bytes are copied in the machine's own byte order.
    value.bytes.assign(reinterpret_cast<const char*>(&whole), sizeof whole);
    return value;
}

SqlValue ofType(short type, std::size_t size) {
    SqlValue value;
    value.type = type;
    value.null = false;
    // The content does not matter, as these tests expect the type alone to cause the refusal.
    value.bytes.assign(size, '\0');
    return value;
}

// An INT128 is as many bytes as two BIGINTs: read as one, its high half
// would be dropped, and a negative one would lose its sign.
TEST(SqlValueTest, AnInt128IsReadWholeWithinTheRangeOfABigint) {
    const struct {
        const char* name;
        Int128 whole;
    } cases[] = {
        {"zero", 0},
        {"minus one", -1},
        {"above 32 bits", Int128{5'000'000'000}},
        {"largest bigint", Int128{INT64_MAX}},
        {"smallest bigint", Int128{INT64_MIN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(int128(c.whole).integer(), static_cast<std::int64_t>(c.whole));
        // The expected value goes through the same rounding: the largest BIGINT has no exact
        // double and becomes 2 to the power 63 on both sides.
        EXPECT_EQ(int128(c.whole).floating(), static_cast<double>(c.whole));
    }
    // A scale of -2 means 1234 * 10^-2, which is 12.34.
    EXPECT_EQ(int128(1234, -2).floating(), 12.34);
    EXPECT_THROW(int128(1234, -2).integer(), db::DbError) << "a scaled number is no integer";
}

TEST(SqlValueTest, AnInt128BeyondABigintIsRefusedNeverCut) {
    const std::string refused = "The INT128 value is beyond the range of BIGINT and is not read";
    // The nearest values outside the range on either side, and one far beyond it. The low 64 bits
    // of 1 << 100 are all zero, so a reader that took just those would report 0 instead of
    // failing.
    for (const Int128 whole : {Int128{INT64_MAX} + 1, Int128{INT64_MIN} - 1, Int128{1} << 100}) {
        EXPECT_EQ(failureOf<db::DbError>([&] { int128(whole).integer(); }), refused);
        // A double could hold these numbers roughly, yet floating() is held to the same BIGINT
        // range as integer().
        EXPECT_EQ(failureOf<db::DbError>([&] { int128(whole).floating(); }), refused);
    }
}

// A server that gives these types anyway is told apart from one that gives another wrong type.
TEST(SqlValueTest, TypesThatAreNeverReadAreNamedInTheFailure) {
    const struct {
        short type;
        std::size_t size;
        const char* name;
    } cases[] = {
        {db::kSqlDecFloat16, 8, "DECFLOAT(16)"},
        {db::kSqlDecFloat34, 16, "DECFLOAT(34)"},
        {db::kSqlTimeTz, 6, "TIME WITH TIME ZONE"},
        {db::kSqlTimeTzEx, 8, "TIME WITH TIME ZONE"},
        {db::kSqlTimestampTz, 10, "TIMESTAMP WITH TIME ZONE"},
        {db::kSqlTimestampTzEx, 12, "TIMESTAMP WITH TIME ZONE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SqlValue value = ofType(c.type, c.size);
        EXPECT_EQ(failureOf<db::DbError>([&] { value.floating(); }),
                  std::string("The value is a ") + c.name + ", which is not read as a number");
        EXPECT_EQ(failureOf<db::DbError>([&] { value.time(); }),
                  std::string("The value is a ") + c.name + ", which is not read as a time");
    }
    // SQL_TEXT is simply a wrong type here and gets the general text without a type name.
    EXPECT_EQ(failureOf<db::DbError>([] { ofType(SQL_TEXT, 1).time(); }), "The value is not a time");
}

}  // namespace

#pragma once

#include <ibase.h>

#include <cstdint>
#include <string>

namespace db {

// The types Firebird 4 added, which Firebird 3's headers do not name. The
// connection asks for INT128 as BIGINT and for the time zone types as TIME
// and TIMESTAMP of the session's zone, so only a server that ignores that
// request sends them.
inline constexpr short kSqlInt128 = 32752;
inline constexpr short kSqlDecFloat16 = 32760;
inline constexpr short kSqlDecFloat34 = 32762;
inline constexpr short kSqlTimeTz = 32756;
inline constexpr short kSqlTimestampTz = 32754;
inline constexpr short kSqlTimeTzEx = 32750;
inline constexpr short kSqlTimestampTzEx = 32748;

// The SQL name of a type the values here are never read as ("DECFLOAT(34)",
// "TIME WITH TIME ZONE"), for the failure that says so; empty for the others.
std::string unreadTypeName(short type);

// One value as the client library passes it: its SQL type (without the null
// flag; VARCHAR is held as CHAR, the text alone), scale and subtype, and the
// value's bytes in the library's layout.
struct SqlValue {
    short type = SQL_TEXT;
    short scale = 0;
    short subtype = 0;
    bool null = true;
    std::string bytes;

    static SqlValue makeNull() { return SqlValue{}; }
    static SqlValue fromInt32(std::int32_t value);
    static SqlValue fromText(std::string text);
    static SqlValue fromBlob(const ISC_QUAD& id);
    static SqlValue fromDate(ISC_DATE date);
    static SqlValue fromTime(ISC_TIME time);

    bool isText() const noexcept { return type == SQL_TEXT; }
    // Integer types of scale 0 (SMALLINT, INTEGER, BIGINT, and an INT128 within
    // BIGINT's range); throws DbError otherwise or when null.
    std::int64_t integer() const;
    ISC_QUAD blobId() const;
    ISC_DATE date() const;
    ISC_TIME time() const;
    ISC_TIMESTAMP timestamp() const;
    // FLOAT, DOUBLE PRECISION, and scaled or unscaled integers (an INT128 within BIGINT's range).
    double floating() const;
};

}  // namespace db

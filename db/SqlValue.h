#pragma once

#include <ibase.h>

#include <cstdint>
#include <string>

namespace db {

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
    // Integer types of scale 0 (SMALLINT, INTEGER, BIGINT); throws DbError otherwise or when null.
    std::int64_t integer() const;
    ISC_QUAD blobId() const;
    ISC_DATE date() const;
    ISC_TIME time() const;
    ISC_TIMESTAMP timestamp() const;
    double floating() const;  // FLOAT, DOUBLE PRECISION, and scaled or unscaled integers
};

}  // namespace db

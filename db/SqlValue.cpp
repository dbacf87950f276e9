/*
 * Turns values into the raw bytes the client library uses and back, checking type, null and size
 * before bytes are read. Fixed-size values go in through make and come out through read; fromText
 * takes the text as it is. BLOB ids, dates, times and timestamps demand one exact SQL type, while
 * integer and floating accept several and widen them. What cannot be read is refused with a
 * DbError.
 */
#include "db/SqlValue.h"

#include <cmath>
#include <cstring>

#include "db/DbError.h"

namespace db {

namespace {

// Copies the object's own bytes, so T must be the type the client library uses for that SQL type.
// Scale and subtype stay 0.
template <typename T>
SqlValue make(short type, const T& value) {
    SqlValue result;
    result.type = type;
    result.null = false;
    result.bytes.assign(reinterpret_cast<const char*>(&value), sizeof value);
    return result;
}

template <typename T>
T read(const SqlValue& value, const char* what) {
    // The size must match exactly: with fewer bytes the memcpy would read past the string, with
    // more it would cut the value.
    if (value.null || value.bytes.size() != sizeof(T)) {
        throw DbError(std::string("The value is not ") + (value.null ? "set" : what));
    }
    T result;
    std::memcpy(&result, value.bytes.data(), sizeof result);
    return result;
}

// The failure of a value of a type that is not what was asked, naming a type that is never read.
DbError wrongType(short type, const char* what) {
    const std::string unread = unreadTypeName(type);
    if (!unread.empty()) return DbError("The value is a " + unread + ", which is not read as " + what);
    return DbError(std::string("The value is not ") + what);
}

// Null is looked at before the type here, the reverse of readAs.
DbError notA(const SqlValue& value, const char* what) {
    return value.null ? DbError("The value is not set") : wrongType(value.type, what);
}

// The value of one SQL type: a value of another type is "not" what was asked for, even when null.
template <typename T>
T readAs(const SqlValue& value, short type, const char* what) {
    // A null SQL_LONG asked for a date therefore fails as "not a date"; only a null SQL_TYPE_DATE
    // gets as far as "not set".
    if (value.type != type) throw wrongType(value.type, what);
    return read<T>(value, what);
}

__extension__ using Int128 = __int128;

// An INT128 as the BIGINT it equals. A sum or a product of BIGINTs is an
// INT128 on Firebird 4; one beyond BIGINT's range is refused, never cut.
std::int64_t int128Value(const SqlValue& value) {
    const auto whole = read<Int128>(value, "an integer");
    // The comparison is made in 128 bits, before the cast: 9223372036854775808, one above
    // INT64_MAX, is still seen as too large.
    if (whole < INT64_MIN || whole > INT64_MAX)
        throw DbError("The INT128 value is beyond the range of BIGINT and is not read");
    return static_cast<std::int64_t>(whole);
}

}  // namespace

std::string unreadTypeName(short type) {
    switch (type) {
        case kSqlDecFloat16:
            return "DECFLOAT(16)";
        case kSqlDecFloat34:
            return "DECFLOAT(34)";
        case kSqlTimeTz:
        case kSqlTimeTzEx:
            return "TIME WITH TIME ZONE";
        case kSqlTimestampTz:
        case kSqlTimestampTzEx:
            return "TIMESTAMP WITH TIME ZONE";
        default:
            return {};
    }
}

SqlValue SqlValue::fromInt32(std::int32_t value) { return make<ISC_LONG>(SQL_LONG, value); }

SqlValue SqlValue::fromText(std::string text) {
    SqlValue result;
    result.type = SQL_TEXT;
    result.null = false;
    result.bytes = std::move(text);
    return result;
}

SqlValue SqlValue::fromBlob(const ISC_QUAD& id) { return make(SQL_BLOB, id); }
SqlValue SqlValue::fromDate(ISC_DATE date) { return make(SQL_TYPE_DATE, date); }
SqlValue SqlValue::fromTime(ISC_TIME time) { return make(SQL_TYPE_TIME, time); }

std::int64_t SqlValue::integer() const {
    // A scaled value is refused, not rounded: 12.50 is held as 1250 with scale -2, and returning
    // 1250 would be a hundred times too much.
    if (!null && scale == 0) {
        switch (type) {
            case SQL_SHORT:
                return read<ISC_SHORT>(*this, "an integer");
            case SQL_LONG:
                return read<ISC_LONG>(*this, "an integer");
            case SQL_INT64:
                return read<ISC_INT64>(*this, "an integer");
            case kSqlInt128:
                return int128Value(*this);
            default:
                break;
        }
    }
    throw notA(*this, "an integer");
}

ISC_QUAD SqlValue::blobId() const { return readAs<ISC_QUAD>(*this, SQL_BLOB, "a BLOB"); }
ISC_DATE SqlValue::date() const { return readAs<ISC_DATE>(*this, SQL_TYPE_DATE, "a date"); }
ISC_TIME SqlValue::time() const { return readAs<ISC_TIME>(*this, SQL_TYPE_TIME, "a time"); }
ISC_TIMESTAMP SqlValue::timestamp() const {
    return readAs<ISC_TIMESTAMP>(*this, SQL_TIMESTAMP, "a timestamp");
}

double SqlValue::floating() const {
    switch (type) {
        case SQL_FLOAT:
            return read<float>(*this, "a number");
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return read<double>(*this, "a number");
        case SQL_SHORT:
            // Decimals have a negative scale: 1250 with scale -2 becomes 1250 * 0.01, about 12.5.
            return read<ISC_SHORT>(*this, "a number") * std::pow(10.0, scale);
        case SQL_LONG:
            return read<ISC_LONG>(*this, "a number") * std::pow(10.0, scale);
        case SQL_INT64:
            return static_cast<double>(read<ISC_INT64>(*this, "a number")) * std::pow(10.0, scale);
        case kSqlInt128:
            // An INT128 beyond BIGINT's range throws here too, although a double could hold it
            // roughly.
            return static_cast<double>(int128Value(*this)) * std::pow(10.0, scale);
        default:
            throw notA(*this, "a number");
    }
}

}  // namespace db

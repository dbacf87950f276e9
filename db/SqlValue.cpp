#include "db/SqlValue.h"

#include <cmath>
#include <cstring>

#include "db/DbError.h"

namespace db {

namespace {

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
    if (value.null || value.bytes.size() != sizeof(T)) {
        throw DbError(std::string("The value is not ") + (value.null ? "set" : what));
    }
    T result;
    std::memcpy(&result, value.bytes.data(), sizeof result);
    return result;
}

// The value of one SQL type: a value of another type is "not" what was asked for, even when null.
template <typename T>
T readAs(const SqlValue& value, short type, const char* what) {
    if (value.type != type) throw DbError(std::string("The value is not ") + what);
    return read<T>(value, what);
}

}  // namespace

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
    if (!null && scale == 0) {
        switch (type) {
            case SQL_SHORT:
                return read<ISC_SHORT>(*this, "an integer");
            case SQL_LONG:
                return read<ISC_LONG>(*this, "an integer");
            case SQL_INT64:
                return read<ISC_INT64>(*this, "an integer");
            default:
                break;
        }
    }
    throw DbError(null ? "The value is not set" : "The value is not an integer");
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
            return read<ISC_SHORT>(*this, "a number") * std::pow(10.0, scale);
        case SQL_LONG:
            return read<ISC_LONG>(*this, "a number") * std::pow(10.0, scale);
        case SQL_INT64:
            return static_cast<double>(read<ISC_INT64>(*this, "a number")) * std::pow(10.0, scale);
        default:
            throw DbError(null ? "The value is not set" : "The value is not a number");
    }
}

}  // namespace db

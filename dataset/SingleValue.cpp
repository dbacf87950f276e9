/*
 * Names the kinds of a value and reads it as an integer or a date and time, strictly: a value of
 * another kind throws, with no attempt to convert it.
 */
#include "dataset/SingleValue.h"

#include "db/DbError.h"

namespace dataset {

namespace {

[[noreturn]] void cannotConvert(const SingleValue& value, const char* target) {
    throw db::DbError(std::string("Cannot convert a value of kind ") + kindName(value.kind()) + " to " +
                      target);
}

}  // namespace

const char* kindName(SingleValue::Kind kind) noexcept {
    switch (kind) {
        case SingleValue::Kind::Null:
            return "Null";
        case SingleValue::Kind::Integer:
            return "Integer";
        case SingleValue::Kind::DateTime:
            return "DateTime";
        case SingleValue::Kind::Text:
            return "Text";
        case SingleValue::Kind::Floating:
            return "Floating";
    }
    return "Unknown";
}

// Even the text "12" is refused, with "Cannot convert a value of kind Text to Integer";
// cannotConvert() does not return, so nothing follows it.
std::int32_t toInteger(const SingleValue& value) {
    if (value.kind() == SingleValue::Kind::Integer) return value.integer();
    cannotConvert(value, "Integer");
}

db::DateTime toDateTime(const SingleValue& value) {
    if (value.kind() == SingleValue::Kind::DateTime) return value.dateTime();
    cannotConvert(value, "DateTime");
}

}  // namespace dataset

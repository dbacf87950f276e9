#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "db/DateTime.h"

namespace dataset {

// The result of a single-value query: null, a 32-bit integer, a date/time in
// whole seconds, a text (bytes as the server sent them) or a floating-point number.
class SingleValue {
  public:
    enum class Kind { Null, Integer, DateTime, Text, Floating };

    SingleValue() = default;
    SingleValue(std::int32_t value) : value_(value) {}
    SingleValue(db::DateTime value) : value_(value) {}
    SingleValue(std::string value) : value_(std::move(value)) {}
    SingleValue(const char* value) : value_(std::string(value)) {}
    SingleValue(double value) : value_(value) {}

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }

    // The content of the kind held; asking for another kind throws std::bad_variant_access.
    std::int32_t integer() const { return std::get<std::int32_t>(value_); }
    const db::DateTime& dateTime() const { return std::get<db::DateTime>(value_); }
    const std::string& text() const { return std::get<std::string>(value_); }
    double floating() const { return std::get<double>(value_); }

    friend bool operator==(const SingleValue&, const SingleValue&) = default;

  private:
    std::variant<std::monostate, std::int32_t, db::DateTime, std::string, double> value_;
};

const char* kindName(SingleValue::Kind kind) noexcept;

// An integer is taken as it is; null and the other kinds fail with DbError.
std::int32_t toInteger(const SingleValue& value);
// A date/time is taken as it is; null and the other kinds fail with DbError.
db::DateTime toDateTime(const SingleValue& value);

}  // namespace dataset

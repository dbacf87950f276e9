#pragma once

#include <ibase.h>

#include <chrono>
#include <cstdint>

namespace db {

// A date and a time of day in whole seconds, counted as the server counts dates.
struct DateTime {
    std::int32_t days = 0;      // since 17 November 1858
    std::uint32_t seconds = 0;  // of the day

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

inline constexpr std::uint32_t kSecondsPerDay = 86400;

// The server's day 0.
inline constexpr std::chrono::sys_days kFirstDay = std::chrono::year{1858} / std::chrono::November / 17;

// Days since 17 November 1858 of a date of the proleptic Gregorian calendar.
constexpr std::int32_t daysFromCivil(int year, unsigned month, unsigned day) {
    const std::chrono::sys_days date =
        std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
    return static_cast<std::int32_t>((date - kFirstDay).count());
}

// The calendar date of the value's day.
constexpr std::chrono::year_month_day civilDate(const DateTime& value) {
    return std::chrono::year_month_day{kFirstDay + std::chrono::days{value.days}};
}

constexpr DateTime makeDateTime(int year, unsigned month, unsigned day, unsigned hour = 0,
                                unsigned minute = 0, unsigned second = 0) {
    return DateTime{daysFromCivil(year, month, day), hour * 3600 + minute * 60 + second};
}

constexpr DateTime makeTime(unsigned hour, unsigned minute, unsigned second) {
    return DateTime{0, hour * 3600 + minute * 60 + second};
}

// The server keeps times in ten-thousandths of a second; fractions are cut off.
constexpr DateTime fromIscDate(ISC_DATE date) { return DateTime{date, 0}; }
constexpr DateTime fromIscTime(ISC_TIME time) { return DateTime{0, time / ISC_TIME_SECONDS_PRECISION}; }
constexpr DateTime fromIscTimestamp(ISC_TIMESTAMP stamp) {
    return DateTime{stamp.timestamp_date, stamp.timestamp_time / ISC_TIME_SECONDS_PRECISION};
}
constexpr ISC_DATE toIscDate(const DateTime& value) { return value.days; }
constexpr ISC_TIME toIscTime(const DateTime& value) {
    return (value.seconds % kSecondsPerDay) * ISC_TIME_SECONDS_PRECISION;
}

}  // namespace db

/*
 * Checks that db::daysFromCivil and db::civilDate undo each other, on a table of calendar dates
 * and their day numbers. Day 0 is 17 November 1858, and earlier days are negative.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "db/DateTime.h"

namespace {

using namespace std::chrono;

struct DayCase {
    const char* name;
    year_month_day date;
    std::int32_t days;  // as the server counts them
};

class CivilDateTest : public testing::TestWithParam<DayCase> {};

TEST_P(CivilDateTest, DaysAndCalendarDatesConvertBothWays) {
    const DayCase& c = GetParam();
    EXPECT_EQ(db::daysFromCivil(static_cast<int>(c.date.year()), static_cast<unsigned>(c.date.month()),
                                static_cast<unsigned>(c.date.day())),
              c.days);
    EXPECT_EQ(db::civilDate(db::DateTime{c.days, 0}), c.date);
}

// The dates sit where calendar arithmetic easily goes wrong: the day before zero, 1 March in 1900,
// which had no leap day, 29 February in 2000, which had one, and both ends of the range, years 1
// and 9999. An error of one day in a leap year rule would shift the later numbers.
INSTANTIATE_TEST_SUITE_P(Days, CivilDateTest,
                         testing::Values(DayCase{"dayZero", 1858y / November / 17, 0},
                                         DayCase{"dayBeforeZero", 1858y / November / 16, -1},
                                         DayCase{"firstServerDay", 1y / January / 1, -678575},
                                         DayCase{"unixEpoch", 1970y / January / 1, 40587},
                                         DayCase{"noLeapDayIn1900", 1900y / March / 1, 15079},
                                         DayCase{"leapDayIn2000", 2000y / February / 29, 51603},
                                         DayCase{"lastServerDay", 9999y / December / 31, 2973483}),
                         [](const testing::TestParamInfo<DayCase>& day) { return day.param.name; });

}  // namespace

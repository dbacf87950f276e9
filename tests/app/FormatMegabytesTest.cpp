/*
 * Checks the text made from a byte count in megabytes of 1,048,576 bytes, at four significant
 * digits. Each expected text is written once with "." and rewritten for the separator under test,
 * so every count runs with every separator.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

#include "app/FormatMegabytes.h"

namespace {

struct MegabyteCase {
    const char* label;
    std::int64_t bytes;
    const char* text;  // with "." as the separator
};

void PrintTo(const MegabyteCase& c, std::ostream* out) { *out << c.label; }

// The rows sit in pairs around the limits. 104 bytes are below 0.0001 MB and take an exponent, 105
// do not. 1,049,100,288 bytes are exactly 1000.5 MB and give 1001, so halves round up.
// 10,485,235,712 bytes are exactly 9999.5 MB, round to a fifth digit and become 1E4; one byte less
// stays 9999.
const MegabyteCase megabyteCases[] = {
    {"Zero", 0, "0"},
    {"OneByte", 1, "9.537E-7"},
    {"JustBelowTenThousandth", 104, "9.918E-5"},
    {"JustAboveTenThousandth", 105, "0.0001001"},
    {"Half", 524'288, "0.5"},
    {"One", 1'048'576, "1"},
    {"OneAndHalf", 1'572'864, "1.5"},
    {"RoundedDown", 123'456'789, "117.7"},
    {"NineNinetyNinePointFive", 1'048'051'712, "999.5"},
    {"HalfRoundsUp", 1'049'100'288, "1001"},
    {"TrailingZerosDropped", 1'073'741'824, "1024"},
    {"LargestFixed", 10'484'711'424, "9999"},
    {"JustBelowCarry", 10'485'235'711, "9999"},
    {"CarryOutOfAllDigits", 10'485'235'712, "1E4"},
    {"CarryIntoNewDigit", 10'485'236, "10"},
    {"AboveFourGigabytes", 21'474'836'480, "2.048E4"},
    {"MinusOne", -1'048'576, "-1"},
    {"NegativeFraction", -524'288, "-0.5"},
    {"NegativeSmall", -1, "-9.537E-7"},
    {"Int64Max", std::numeric_limits<std::int64_t>::max(), "8.796E12"},
    {"Int64Min", std::numeric_limits<std::int64_t>::min(), "-8.796E12"},
    // 8000499999999.99999523... MB: the 18-digit rounding carries into the
    // fifth digit, which then rounds the figure up.
    {"RoundedAtEighteenDigitsFirst", 8'389'132'287'999'999'995, "8.001E12"},
};

// Texts without a point, such as "1E4", come back unchanged.
std::string withSeparator(std::string text, const std::string& separator) {
    const std::size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

class FormatMegabytesTest : public testing::TestWithParam<std::tuple<MegabyteCase, std::string>> {};

TEST_P(FormatMegabytesTest, GivesFourSignificantDigits) {
    const auto& [c, separator] = GetParam();
    EXPECT_EQ(FormatMegabytes(c.bytes, separator), withSeparator(c.text, separator));
}

INSTANTIATE_TEST_SUITE_P(
    Totals, FormatMegabytesTest,
    testing::Combine(testing::ValuesIn(megabyteCases),
                     // "," is the common case; U+066B shows a separator longer than one byte.
                     testing::Values(std::string("."), std::string(","), std::string("\xD9\xAB"))),
    [](const testing::TestParamInfo<std::tuple<MegabyteCase, std::string>>& caseInfo) {
        // GoogleTest allows only letters, digits and underscores in test names, so the separator
        // is spelled as a word.
        const std::string& separator = std::get<1>(caseInfo.param);
        const char* name = separator == "." ? "Point" : separator == "," ? "Comma" : "ArabicSeparator";
        return std::string(std::get<0>(caseInfo.param).label) + "_" + name;
    });

}  // namespace

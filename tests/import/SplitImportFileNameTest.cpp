/*
 * Table-driven check of how import::SplitImportFileName cuts a name at its first two low lines.
 * Each SplitCase pairs an input with the two pieces expected, and the instantiation at the end
 * feeds them to the one test body. The cases fix that a piece is empty when its closing "_" is not
 * found, that bytes come back unaltered, and that the second "_" is sought only in the 255 bytes
 * after the first.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "import/SplitImportFileName.h"

namespace {

struct SplitCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or low
    // lines.
    const char* label;
    std::string name;
    std::string egn;
    std::string date;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SplitCase.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.label; }

// A name of `length` bytes of 'x' with "_" at the given 1-based positions.
std::string nameWithLowLinesAt(std::size_t length, std::initializer_list<std::size_t> positions) {
    std::string name(length, 'x');
    // Positions must lie in 1 to length: 0 would wrap around. {10, 265} sets indexes 9 and 264,
    // leaving 254 bytes between.
    for (std::size_t position : positions) name[position - 1] = '_';
    return name;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Makes bytes and characters differ: 127 letters put the closing "_" at byte 255 of the search,
// 130 put it at byte 261.
const std::string cyrillicA = "\xD0\x90";  // "А", two bytes in UTF-8

class SplitImportFileNameTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitImportFileNameTest, GivesBothPieces) {
    const SplitCase& c = GetParam();
    const import::ImportNameParts parts = import::SplitImportFileName(c.name);
    EXPECT_EQ(parts.EgnPiece, c.egn);
    EXPECT_EQ(parts.DatePiece, c.date);
}

// The bound runs from the first "_", not from the name's start: with low lines at 280 and 290 both
// pieces are still found.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitImportFileNameTest,
    testing::Values(
        SplitCase{"Plain", "1234567_2005-03-14_1.jpg", "1234567", "2005-03-14"},
        SplitCase{"TailWithMoreLowLines", "1234567_14.03.2005_front_left.jpg", "1234567", "14.03.2005"},
        SplitCase{"ExtensionDoesNotCloseDate", "1234567_2005-03-14.jpg", "1234567", ""},
        SplitCase{"EmptyDate", "1234567__1.jpg", "1234567", ""},
        SplitCase{"LeadingLowLine", "_2005-03-14_1.jpg", "", "2005-03-14"},
        SplitCase{"NoLowLine", "scan.jpg", "", ""},
        SplitCase{"BlanksInsidePieces", "a b_c d_e.jpg", "a b", "c d"},
        SplitCase{"BlanksOnlyPiecesKept", "   _  _e.jpg", "   ", "  "}, SplitCase{"EmptyName", "", "", ""},
        SplitCase{"OnlyLowLines", "__", "", ""}, SplitCase{"CaseKept", "AbC_DeF_x.JPG", "AbC", "DeF"},
        SplitCase{"CyrillicUnchanged", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD_\xD0\x94\xD0\xB5\xD0\xBD_1.jpg",
                  "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xD0\x94\xD0\xB5\xD0\xBD"},
        SplitCase{"InvalidUtf8Unchanged", "\xFF\xFE_\xE9t\xE9\x80_1.jpg", "\xFF\xFE", "\xE9t\xE9\x80"},
        // 300-byte names, first "_" at 10: the rest searched is bytes 11 to 265.
        SplitCase{"LongSecondWithinBound", nameWithLowLinesAt(300, {10, 200}), std::string(9, 'x'),
                  std::string(189, 'x')},
        SplitCase{"LongSecondBeyondBound", nameWithLowLinesAt(300, {10, 280}), std::string(9, 'x'), ""},
        SplitCase{"SecondOnLastByteOfBound", nameWithLowLinesAt(300, {10, 265}), std::string(9, 'x'),
                  std::string(254, 'x')},
        SplitCase{"SecondJustPastBound", nameWithLowLinesAt(300, {10, 266}), std::string(9, 'x'), ""},
        SplitCase{"LongWithoutFirst", nameWithLowLinesAt(300, {}), "", ""},
        SplitCase{"LongEgnPiece", nameWithLowLinesAt(300, {280, 290}), std::string(279, 'x'),
                  std::string(9, 'x')},
        // 130 two-byte letters: within 255 characters but not within 255 bytes.
        SplitCase{"BoundCountsBytes", "1_" + repeated(cyrillicA, 130) + "_x.jpg", "1", ""},
        SplitCase{"MultiByteWithinBound", "1_" + repeated(cyrillicA, 127) + "_x.jpg", "1",
                  repeated(cyrillicA, 127)}),
    [](const testing::TestParamInfo<SplitCase>& caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace

/*
 * Checks how a text is cut to a size in bytes: a valid UTF-8 text loses whole characters at its
 * end, any other is cut at the exact byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/AttachmentField.h"

namespace {

struct CutCase {
    const char* name;
    std::string text;
    std::size_t size;
    std::string expected;
};

std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(CutTextTest, CutsAtTheSizeWithoutSplittingACharacter) {
    const std::string ya = "\xD1\x8F";             // Cyrillic ya, two bytes
    const std::string euro = "\xE2\x82\xAC";       // three bytes
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
    // Sizes are bytes, so the expected counts follow from the character's width: 33 * 3 = 99 for
    // the three-byte one, since a 34th would need 102, and 2 + 24 * 4 = 98 for the four-byte one.
    // In the last case the bad first byte turns off backing off: 1 + 49 * 2 = 99, and the 100th
    // byte is half a letter.
    const std::vector<CutCase> cases = {
        {"short text stays", "abc.jpg", 100, "abc.jpg"},
        {"exactly the size stays", std::string(100, 'a'), 100, std::string(100, 'a')},
        {"ASCII is cut at the size", std::string(150, 'a'), 100, std::string(100, 'a')},
        {"cut between two-byte characters", repeat(ya, 60), 100, repeat(ya, 50)},
        {"cut inside a two-byte character backs off", "a" + repeat(ya, 60), 100, "a" + repeat(ya, 49)},
        {"cut inside a three-byte character backs off", repeat(euro, 40), 100, repeat(euro, 33)},
        {"cut inside a four-byte character backs off", "ab" + repeat(emoji, 30), 100,
         "ab" + repeat(emoji, 24)},
        // A code-page name (here Windows-1251 bytes) is no UTF-8: every byte is a character.
        {"bytes that are no UTF-8 are cut at the byte", repeat("\xEF\xE0", 60), 100, repeat("\xEF\xE0", 50)},
        {"one bad byte makes the whole text bytes", "\xFF" + repeat(ya, 60), 100,
         "\xFF" + repeat(ya, 49) + "\xD1"},
    };
    for (const CutCase& c : cases) {
        // Names the case in a failure's message, as all of them share one check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dataset::cutText(c.text, c.size), c.expected);
    }
}

}  // namespace

/*
 * Checks how dataset::parseNamedParameters turns `:NAME` markers into `?` placeholders and
 * collects their names. One table of cases feeds one loop that compares both the rewritten text
 * and the list of names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/NamedParameters.h"

namespace {

struct ParameterCase {
    const char* name;
    std::string text;
    std::string sql;
    // One entry for each placeholder, in order of appearance, so a name used twice is listed
    // twice: `where A = :X or B = :X` gives X, X.
    std::vector<std::string> names;
};

TEST(NamedParametersTest, MarkersBecomePlaceholdersOnlyOutsideQuotesAndComments) {
    // The last two cases expect the text back unchanged and no names: a colon followed by a blank
    // is no marker, and a literal that is never closed runs to the end, so its `:A` stays text.
    const std::vector<ParameterCase> cases = {
        {"plain",
         "update T set A = :A where ID = :OLD_ID",
         "update T set A = ? where ID = ?",
         {"A", "OLD_ID"}},
        {"list without blanks", "values (:ID,:NAME)\n", "values (?,?)\n", {"ID", "NAME"}},
        {"same name twice", "where A = :X or B = :X", "where A = ? or B = ?", {"X", "X"}},
        {"string literal",
         "select ':A', 'it''s :B' from T where C = :C",
         "select ':A', 'it''s :B' from T where C = ?",
         {"C"}},
        {"quoted identifier",
         "select \"a:b\" from T where D = :D",
         "select \"a:b\" from T where D = ?",
         {"D"}},
        {"line comment", "select 1 -- :E\nfrom T where F = :F", "select 1 -- :E\nfrom T where F = ?", {"F"}},
        {"block comment",
         "select /* :G */ 1 from T where H = :H",
         "select /* :G */ 1 from T where H = ?",
         {"H"}},
        {"colon without a name", "select 1 from T where A = : B", "select 1 from T where A = : B", {}},
        {"unterminated literal", "select ':A", "select ':A", {}},
    };
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const dataset::NamedParameters parsed = dataset::parseNamedParameters(c.text);
        EXPECT_EQ(parsed.sql, c.sql);
        EXPECT_EQ(parsed.names, c.names);
    }
}

}  // namespace

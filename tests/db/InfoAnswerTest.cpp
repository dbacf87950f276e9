/*
 * Checks that InfoAnswer finds an item in the byte buffer of an info call and reads its value as a
 * signed or unsigned integer. The buffers are put together by item and kEnd in the server's
 * layout, so no connection is needed. Broken or incomplete buffers must give no value, which is
 * different from a value of zero.
 */
#include <gtest/gtest.h>
#include <ibase.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/InfoAnswer.h"

namespace {

// One tag byte, two length bytes with the low one first, then the value: four value bytes give the
// length bytes 04 00. The length field allows at most 65535 bytes.
std::string item(int tag, const std::string& value) {
    return std::string{static_cast<char>(tag), static_cast<char>(value.size() & 0xFF),
                       static_cast<char>(value.size() >> 8)} +
           value;
}

const std::string kEnd(1, static_cast<char>(isc_info_end));

struct ReadCase {
    const char* name;
    std::string answer;
    // The same bytes are read both ways, and the two differ only when the top bit of the value is
    // set.
    std::optional<std::int64_t> integer;
    std::optional<std::uint64_t> unsignedInteger;
};

// The sought item is isc_info_req_insert_count throughout.
TEST(InfoAnswerTest, ReadsTheItemAsTheServerWritesIt) {
    const int tag = isc_info_req_insert_count;
    // The bytes 05 01 00 00 are 5 + 1 * 256 = 261. Values holding zero bytes are built with an
    // explicit length, because a plain literal would end at the first zero. "longer than the
    // answer" keeps the three header bytes and two of the four promised, so its length points past
    // the buffer.
    const std::vector<ReadCase> cases = {
        {"four bytes", item(tag, std::string("\x05\x01\x00\x00", 4)) + kEnd, 261, 261},
        {"high bit set", item(tag, "\xFF\xFF\xFF\xFF") + kEnd, -1, 0xFFFFFFFFu},
        {"eight bytes", item(tag, std::string("\x01\x00\x00\x00\x00\x00\x00\x80", 8)), INT64_MIN + 1,
         0x8000000000000001u},
        {"empty value", item(tag, "") + kEnd, 0, 0},
        {"after another item", item(isc_info_req_update_count, "\x07") + item(tag, "\x02"), 2, 2},
        {"missing", item(isc_info_req_update_count, "\x07") + kEnd, std::nullopt, std::nullopt},
        {"after the end", kEnd + item(tag, "\x02"), std::nullopt, std::nullopt},
        {"cut short", std::string(1, static_cast<char>(isc_info_truncated)) + item(tag, "\x02"), std::nullopt,
         std::nullopt},
        {"longer than the answer", item(tag, std::string("\x02\x00\x00\x00", 4)).substr(0, 5), std::nullopt,
         std::nullopt},
        {"no room for a header", std::string(1, static_cast<char>(tag)), std::nullopt, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const db::InfoAnswer answer(c.answer);
        EXPECT_EQ(answer.integer(tag), c.integer);
        EXPECT_EQ(answer.unsignedInteger(tag), c.unsignedInteger);
    }
}

// isc_info_sql_records holds the counts as items of their own.
TEST(InfoAnswerTest, AnItemsValueReadsAsAnAnswer) {
    const std::string counts =
        item(isc_info_req_select_count, "\x09") + item(isc_info_req_delete_count, "\x04") + kEnd;
    // The inner kEnd is part of the value and must not end the outer answer. The outer search
    // steps over the whole value, which is why the delete count is found only through the inner
    // answer.
    const std::string answer = item(isc_info_sql_records, counts) + kEnd;
    const auto records = db::InfoAnswer(answer).find(isc_info_sql_records);
    ASSERT_TRUE(records);
    EXPECT_EQ(db::InfoAnswer(*records).integer(isc_info_req_delete_count), 4);
    EXPECT_EQ(db::InfoAnswer(answer).find(isc_info_req_delete_count), std::nullopt);
}

}  // namespace

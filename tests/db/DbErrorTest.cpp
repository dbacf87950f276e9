/*
 * Checks how status vectors become message text and error kinds, and how the client library is
 * loaded. The parameterised cases hand status vectors built in memory to db::statusMessage along
 * with a loaded library, so they need the client library installed. The remaining tests load a
 * library by a missing and by the default name, and ask DbError and saysConnectionLost what a code
 * means.
 */
#include <gtest/gtest.h>

#include <vector>

#include "db/ClientLibrary.h"
#include "db/DbError.h"

namespace {

struct StatusCase {
    const char* name;
    // Kept without its isc_arg_end, which the test body appends. String arguments are pointers
    // cast to ISC_STATUS, so their text must outlive the case; literals and kLongText do.
    std::vector<ISC_STATUS> status;
    const char* expected;
};

class StatusMessageTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusMessageTest, JoinsLinesWithCrLfAndDropsTheFinalStop) {
    const auto api = db::loadClientLibrary(db::kDefaultClientLibrary);
    std::vector<ISC_STATUS> status = GetParam().status;
    status.push_back(isc_arg_end);
    EXPECT_EQ(db::statusMessage(*api, status.data()), GetParam().expected);
}

// Already ends in a line feed, so the join must not put CR LF after it.
const char kLongText[] = "first line ends in a line feed\n";

// In noSqlCode the isc_sqlerr pair with -204 leaves no line of its own: the text goes from
// "Dynamic SQL Error" straight to "Table unknown". In finalStopRemovedOnce the text ends in two
// stops and keeps one.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMessageTest,
    testing::Values(
        StatusCase{"oneLine", {isc_arg_gds, isc_lock_conflict}, "lock conflict on no wait transaction"},
        StatusCase{
            "twoLines",
            {isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_concurrent_transaction, isc_arg_number, 42},
            "lock conflict on no wait transaction\r\nconcurrent transaction number is 42"},
        StatusCase{"noSqlCode",
                   {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -204, isc_arg_gds,
                    isc_dsql_relation_err, isc_arg_gds, isc_random, isc_arg_string,
                    reinterpret_cast<ISC_STATUS>("ATTACHMENTS")},
                   "Dynamic SQL Error\r\nTable unknown\r\nATTACHMENTS"},
        StatusCase{
            "finalStopRemovedOnce",
            {isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<ISC_STATUS>("Ends in two stops..")},
            "Ends in two stops."},
        StatusCase{"noBreakAfterLineFeed",
                   {isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<ISC_STATUS>(kLongText),
                    isc_arg_gds, isc_random, isc_arg_string, reinterpret_cast<ISC_STATUS>("second")},
                   "first line ends in a line feed\nsecond"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ClientLibraryTest, MissingLibraryGivesTheFixedText) {
    try {
        db::loadClientLibrary("/nonexistent/libfbclient.so.2");
        FAIL() << "loading a missing library succeeded";
    } catch (const db::DbError& error) {
        EXPECT_STREQ(
            error.what(),
            "InterBase library gds32.dll not found in the path. Please install InterBase to use this "
            "functionality");
    }
}

TEST(ClientLibraryTest, LoadsOncePerName) {
    const auto first = db::loadClientLibrary(db::kDefaultClientLibrary);
    const auto second = db::loadClientLibrary(db::kDefaultClientLibrary);
    // Both pointers are still held here, so equal addresses mean one shared object and not memory
    // used again.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first->isc_attach_database, nullptr);
}

TEST(DbErrorTest, NamesConnectionLossAndLockConflict) {
    EXPECT_TRUE(db::DbError("x", isc_network_error).isConnectionLost());
    EXPECT_TRUE(db::DbError("x", isc_lock_conflict).isLockConflict());
    EXPECT_FALSE(db::DbError("x").isConnectionLost());
    // The network code stands second, behind isc_io_error, so looking at the first code alone
    // would miss it. isc_io_error by itself, as in the next vector, is not a lost connection.
    const ISC_STATUS nested[] = {isc_arg_gds, isc_io_error, isc_arg_gds, isc_net_read_err, isc_arg_end};
    EXPECT_TRUE(db::saysConnectionLost(nested));
    const ISC_STATUS other[] = {isc_arg_gds, isc_io_error, isc_arg_end};
    EXPECT_FALSE(db::saysConnectionLost(other));
}

}  // namespace

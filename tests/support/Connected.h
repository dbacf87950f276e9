#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "db/ClientLibrary.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Transaction.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TestDatabase.h"

namespace dbtest {

// A connection and its transaction, wired as the window wires dbMain and traMain.
struct Connected {
    explicit Connected(const testsupport::TestDatabase& database)
        : dbMain(db::loadClientLibrary(db::kDefaultClientLibrary), database.settings()), traMain(dbMain) {
        dbMain.setDefaultTransaction(&traMain);
        dbMain.setDatabaseName(database.connectionName());
    }
    // Only the account: the test names the database itself.
    explicit Connected(const db::ConnectionSettings& settings)
        : dbMain(db::loadClientLibrary(db::kDefaultClientLibrary), settings), traMain(dbMain) {
        dbMain.setDefaultTransaction(&traMain);
    }
    // Attached, with the transaction running.
    void begin() {
        dbMain.connect();
        traMain.start();
    }
    db::Database dbMain;
    db::Transaction traMain;
};

// The message of the DbError the action throws; a test failure when it throws none.
inline std::string failureOf(const std::function<void()>& action) {
    return testsupport::failureOf<db::DbError>(action);
}

// Bytes that differ from place to place, so a lost or repeated piece shows.
}  // namespace dbtest

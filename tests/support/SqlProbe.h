#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataset/SingleValue.h"
#include "dataset/SqlStatement.h"
#include "dataset/SqlToValue.h"
#include "db/ConnectionSettings.h"
#include "db/Database.h"
#include "db/SqlValue.h"
#include "db/Transaction.h"

namespace testsupport {

class TestDatabase;

// A second connection of its own, for looking at (or changing) a database
// while the code under test holds its connection. Its transaction starts at
// once; what it changed is rolled back when it goes unless committed.
class SqlProbe {
  public:
    explicit SqlProbe(const TestDatabase& database);
    SqlProbe(const db::ConnectionSettings& settings, const std::string& connectionName);
    SqlProbe(const SqlProbe&) = delete;
    SqlProbe& operator=(const SqlProbe&) = delete;

    // The statement's single value (rows changed, for a statement that is not a select).
    dataset::SingleValue scalar(const std::string& sql, const std::vector<dataset::SqlParam>& params = {});
    void execute(const std::string& sql, const std::vector<dataset::SqlParam>& params = {}) {
        scalar(sql, params);
    }
    // The first row, or nothing when there is none.
    std::optional<std::vector<db::SqlValue>> row(const std::string& sql,
                                                 const std::vector<dataset::SqlParam>& params = {});
    // The bytes of the BLOB in the first column of the first row; nothing when null or no row.
    std::optional<std::string> blob(const std::string& sql,
                                    const std::vector<dataset::SqlParam>& params = {});
    // Commits and goes on in a new transaction.
    void commit();

    db::Database& database() noexcept { return database_; }
    db::Transaction& transaction() noexcept { return transaction_; }

  private:
    db::Statement& run(const std::string& sql, const std::vector<dataset::SqlParam>& params);

    db::Database database_;
    db::Transaction transaction_;
    dataset::SqlStatement statement_;
};

}  // namespace testsupport

#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/SqlValue.h"
#include "db/Statement.h"

namespace dataset {

// A row of the data set: one value per column of its select, in their order.
using Row = std::vector<db::SqlValue>;

// One of the data set's statements, prepared, with the place among the
// select's columns that each parameter takes its value from and that each
// result column goes to. Worked out once per opening, not once per row.
class MappedStatement {
  public:
    // `parameterNames` in the order of the statement's parameters. A name is
    // a column's, or "OLD_" or "NEW_" before a column's; a name that is no
    // column's gives a null parameter.
    MappedStatement(db::Statement statement, const std::vector<std::string>& parameterNames,
                    const db::Statement& select);

    // Each parameter from the row's values, an "OLD_" one from the old values;
    // null where there are none.
    void bind(const Row& values, const Row* old);
    // Each result column of the current result row into its column of the row.
    void copyResult(Row& values) const;

    db::Statement& statement() noexcept { return statement_; }

  private:
    struct ParameterSource {
        std::size_t column = db::Statement::npos;
        bool old = false;
    };

    db::Statement statement_;
    std::vector<ParameterSource> sources_;
    std::vector<std::size_t> resultColumns_;  // npos for a column the select lacks
};

}  // namespace dataset

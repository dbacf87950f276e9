/*
 * Pairs a statement's parameters and result columns with the select's columns once, by name, so
 * that bind() and copyResult() can move values by position for each row.
 */
#include "dataset/MappedStatement.h"

#include <utility>

#include "db/AsciiUpper.h"

namespace dataset {

MappedStatement::MappedStatement(db::Statement statement, const std::vector<std::string>& parameterNames,
                                 const db::Statement& select)
    : statement_(std::move(statement)) {
    for (const std::string& name : parameterNames) {
        std::string column = db::upperAscii(name);
        const bool oldValue = column.starts_with("OLD_");
        bool fromOld = false;
        // The prefix goes only when a column's name follows it: OLD_ID reads ID from the old row,
        // while a column itself named NEW_X keeps its name unless X is a column too.
        if ((oldValue || column.starts_with("NEW_")) &&
            select.findColumn(column.substr(4)) != db::Statement::npos) {
            column.erase(0, 4);
            fromOld = oldValue;
        }
        sources_.push_back({select.findColumn(column), fromOld});
    }
    for (std::size_t i = 0; i < statement_.columnCount(); ++i)
        resultColumns_.push_back(select.findColumn(statement_.column(i).name));
}

void MappedStatement::bind(const Row& values, const Row* old) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        const ParameterSource& from = sources_[i];
        const Row* source = from.old ? old : &values;
        // An empty row counts as no values; any other must have a value for each column of the
        // select, as the index is not checked.
        if (from.column == db::Statement::npos || source == nullptr || source->empty()) {
            statement_.bindNull(i);
        } else {
            statement_.bind(i, (*source)[from.column]);
        }
    }
}

void MappedStatement::copyResult(Row& values) const {
    for (std::size_t i = 0; i < resultColumns_.size(); ++i) {
        if (resultColumns_[i] != db::Statement::npos) values[resultColumns_[i]] = statement_.value(i);
    }
}

}  // namespace dataset

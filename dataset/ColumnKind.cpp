/*
 * Names the kind of a column from its Firebird type, scale and BLOB subtype, and decides from type
 * and scale whether a field can hold it.
 */
#include "dataset/ColumnKind.h"

#include <ibase.h>

namespace dataset {

std::string columnKindName(const db::ColumnInfo& column) {
    // The cases are bare type codes: one that still carries the null flag in its lowest bit would
    // end as "Unknown".
    switch (column.type) {
        case SQL_SHORT:
        case SQL_LONG:
            // A scaled integer holds a decimal: NUMERIC(9,2) comes as SQL_LONG with scale -2 and
            // is named "BCD".
            return column.scale == 0 ? (column.type == SQL_SHORT ? "SmallInt" : "Integer") : "BCD";
        case SQL_INT64:
            return column.scale == 0 ? "Largeint" : "BCD";
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return "Float";
        case SQL_TEXT:
        case SQL_VARYING:
            return "String";
        case SQL_BLOB:
            return column.subtype == 1 ? "Memo" : "Blob";
        case SQL_TYPE_DATE:
            return "Date";
        case SQL_TYPE_TIME:
            return "Time";
        case SQL_TIMESTAMP:
            return "DateTime";
        case SQL_BOOLEAN:
            return "Boolean";
        default:
            return "Unknown";
    }
}

bool fits(FieldKind kind, const db::ColumnInfo& column) {
    switch (kind) {
        case FieldKind::Integer:
            // A 64-bit or scaled column is turned away, as either may hold what a plain INTEGER
            // cannot.
            return (column.type == SQL_SHORT || column.type == SQL_LONG) && column.scale == 0;
        case FieldKind::String:
            return column.type == SQL_TEXT || column.type == SQL_VARYING;
        case FieldKind::Blob:
            return column.type == SQL_BLOB;
        case FieldKind::Date:
            return column.type == SQL_TYPE_DATE;
        case FieldKind::Time:
            return column.type == SQL_TYPE_TIME;
    }
    return false;
}

}  // namespace dataset

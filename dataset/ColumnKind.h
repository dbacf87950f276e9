#pragma once

#include <string>

#include "dataset/AttachmentField.h"
#include "db/Statement.h"

namespace dataset {

// The kind a column would give a field, in the names the type-mismatch message uses.
std::string columnKindName(const db::ColumnInfo& column);
// Whether a field of the kind can hold the column.
bool fits(FieldKind kind, const db::ColumnInfo& column);

}  // namespace dataset

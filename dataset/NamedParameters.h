#pragma once

#include <string>
#include <vector>

namespace dataset {

// A statement text whose ":NAME" markers are replaced by "?", with the names in
// their order. Markers inside string literals, quoted identifiers and comments
// are left alone.
struct NamedParameters {
    std::string sql;
    std::vector<std::string> names;
};

NamedParameters parseNamedParameters(const std::string& text);

}  // namespace dataset

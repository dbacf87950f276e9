#pragma once

#include <string>

namespace dataset {

// The generator statement: the name quoted in dialect 3, bare, trimmed and in capitals below.
std::string generatorStatement(const std::string& generator, int increment, unsigned short dialect);

}  // namespace dataset

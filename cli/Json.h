#pragma once

#include <string>

namespace cli {

// A JSON string holding the bytes decoded as UTF-8, invalid bytes replaced by U+FFFD.
std::string jsonString(const std::string& bytes);
// The bytes in lower-case hexadecimal.
std::string hexOf(const std::string& bytes);

}  // namespace cli

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace import {

// Replaces the file with the names, each followed by CR LF, as bytes. Gives
// false when the file cannot be created or written completely.
bool writeErrorLog(const std::filesystem::path& file, const std::vector<std::string>& names) noexcept;

}  // namespace import

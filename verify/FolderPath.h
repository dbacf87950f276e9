#pragma once

#include <string>

namespace verify {

// The path of a file in the folder: the folder, "/" unless it ends in one, and the name.
std::string pathInFolder(const std::string& folder, const std::string& name);

}  // namespace verify

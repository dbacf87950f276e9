#pragma once

#include <optional>
#include <string>

namespace import {

// Why ORIGINAL_FILENAME cannot hold the name whole: it is longer than the column's bytes
// (dataset::kOriginalFilenameSize; the connection declares no character set, so the column counts
// bytes). Nothing when it fits. A name is stored whole or not at all: a cut one would lose its
// extension and could be taken for another file's.
std::optional<std::string> nameTooLong(const std::string& name);

}  // namespace import

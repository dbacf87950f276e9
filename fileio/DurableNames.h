#pragma once

#include <string>

namespace fileio {

// Gives the entry at `from` the name `to` unless something stands there
// already; false with errno set otherwise (EEXIST when the name is taken,
// EXDEV when the two are on different file systems).
bool renameWithoutReplacing(const std::string& from, const std::string& to);

// Flushes the folder's entries to disk, so that a name made or removed there
// survives a power loss; 0, or the errno of the failure.
int flushFolder(const std::string& folder);

}  // namespace fileio

#pragma once

#include <cstdint>
#include <string>

#include "fileio/ByteSource.h"

namespace fileio {

// The folder part of a path: "." when it has none.
std::string folderOf(const std::string& path);

// True when an entry that is not a directory stands at the path.
bool fileExists(const std::string& path);

// Writes the source's content to the target so that a partial file never stands
// there: the bytes go to a temporary file in the target's folder, which is
// flushed to disk, checked by the source and only then renamed to the target
// (never over an existing entry). The folder is not flushed here: its new entry
// must be made durable before it is relied on.
// Fails with "Cannot create file %s" when the file cannot be made there, and
// with "Cannot write file %s: <reason>" when writing fails; the temporary file
// is removed on every failure, the source's own failures included. Gives the
// number of bytes the file holds.
std::uint64_t writeFileSafely(const std::string& target, ByteSource& source);

}  // namespace fileio

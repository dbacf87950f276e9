#pragma once

#include <string>

#include "dataset/AttachmentField.h"

namespace extract {

// The folder part of a path: "." when it has none.
std::string folderOf(const std::string& path);

// True when an entry that is not a directory stands at the path.
bool fileExists(const std::string& path);

// Writes the BLOB's content to the target so that a partial file never stands
// there: the bytes go to a temporary file in the target's folder, which is
// flushed to disk, checked against the BLOB's length and only then renamed to
// the target (never over an existing entry). The folder is not flushed here:
// its new entry must be made durable before a commit (FolderFlushes).
// Fails with "Cannot create file %s" when the file cannot be made there, and
// with a text naming the target when writing or the length check fails; the
// temporary file is removed on every failure.
void writeFileSafely(const std::string& target, const dataset::BlobField& blob);

}  // namespace extract

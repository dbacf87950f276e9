#pragma once

#include <string>

#include "fileio/FileMove.h"

namespace cli {

// Moves a file that failed for a reason of its own into the failed folder,
// with a text file beside it that gives its name, the reason and the time:
// NAME.reason, or for a name too long for that, the name's
// first bytes, "~", 16 hexadecimal digits of a hash of the whole name and
// ".reason", as long as the folder's names may be.
// The reason is written whole and flushed before the file moves, so the file
// never arrives there without it; it is removed again when the file stays.
// A different file of that name already there keeps the new one in the
// folder; an identical one counts as the move made, and this copy is removed.
fileio::MoveResult moveToFailed(const std::string& path, const std::string& name,
                                const std::string& failedDir, const std::string& reason,
                                const fileio::FileStamp& stamp);

}  // namespace cli

#pragma once

#include <string>

#include "fileio/FileStamp.h"

namespace fileio {

struct MoveResult {
    bool moved = false;
    // Why the file stayed; or, once moved, what else happened ("" when nothing).
    std::string reason;
};

// Moves the file at source to target, never over an existing entry, unless it
// no longer has the given stamp. Both names are durable once it returns moved:
// on one file system the file is renamed and both folders are flushed; across
// file systems it is copied to a temporary name in the target's folder,
// flushed, compared with the source, renamed into place, the folder flushed,
// and only then is the source removed and its folder flushed. At no moment is
// the file at neither name, nor partial at either. A file of that name already
// in the target's folder and identical to the source (a move cut short after
// its rename) counts as the move made: the source is removed.
MoveResult moveFile(const std::string& source, const std::string& target, const FileStamp& expected);

}  // namespace fileio

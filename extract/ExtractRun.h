#pragma once

#include "runs/RunComponents.h"
#include "runs/RunWindow.h"

namespace extract {

// What the run does with a row whose target file exists: the window leaves it
// alone; a resumed run takes the file for the row's when it holds the same bytes.
enum class ExistingFile { Skip, Resume };

// Writes the BLOB of every row whose BLOB is set and whose target file does
// not exist yet to "<folder text><ID>_<ORIGINAL_FILENAME>", then replaces the
// BLOB by the one byte "A". A row that holds that placeholder already (its
// FILE_SIZE is not 1) is never written out: with its file missing it is
// reported as extracted earlier. Failures after connecting are thrown to the
// caller. Existing files are taken as `existing` says (extract::resumeRow).
void runExtraction(const runs::RunComponents& components, runs::RunWindow& window,
                   ExistingFile existing = ExistingFile::Skip);

}  // namespace extract

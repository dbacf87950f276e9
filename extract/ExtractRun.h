#pragma once

#include "runs/RunComponents.h"
#include "runs/RunWindow.h"

namespace extract {

// What the run does with a row whose target file exists: the window leaves it
// alone; a resumed run takes the file for the row's when it holds the same bytes.
enum class ExistingFile { Skip, Resume };

// How the run goes about its rows. The window's walks its data set, posts
// each row's placeholder as an edit and stops at the first row whose file
// cannot be written. The command line's walks with statements of its own
// (dataset::ExtractWalk: one wait for the server per row of a small scan)
// and reports such a row as failed, going on with the next.
struct ExtractionWay {
    ExistingFile existing = ExistingFile::Skip;
    bool ownStatements = false;
    bool fileFailureStops = true;
};

// Writes the BLOB of every row whose BLOB is set and whose target file does
// not exist yet to "<folder text><ID>_<ORIGINAL_FILENAME>", then replaces the
// BLOB by the one byte "A". A row that holds that placeholder already (its
// FILE_SIZE is not 1) is never written out: with its file missing it is
// reported as extracted earlier. Failures after connecting are thrown to the
// caller. Existing files are taken as `existing` says (extract::resumeRow).
void runExtraction(const runs::RunComponents& components, runs::RunWindow& window,
                   ExistingFile existing = ExistingFile::Skip);
void runExtraction(const runs::RunComponents& components, runs::RunWindow& window, const ExtractionWay& way);

}  // namespace extract

#pragma once

#include "runs/RunComponents.h"
#include "runs/RunWindow.h"

namespace extract {

// Writes the BLOB of every row whose BLOB is set and whose target file does
// not exist yet to "<folder text><ID>_<ORIGINAL_FILENAME>", then replaces the
// BLOB by the one byte "A". Failures after connecting are thrown to the caller.
void runExtraction(const runs::RunComponents& components, runs::RunWindow& window);

}  // namespace extract

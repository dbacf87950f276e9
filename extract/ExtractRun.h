#pragma once

#include "runs/RunComponents.h"
#include "runs/RunWindow.h"

namespace extraction {

// Writes the BLOB of every row whose BLOB is set and whose target file does
// not exist yet to "<folder text><ID>_<ORIGINAL_FILENAME>", then replaces the
// BLOB by the one byte "A". Failures after connecting are thrown to the caller.
void runExtraction(const run::RunComponents& components, run::RunWindow& window);

}  // namespace extraction

#pragma once

#include <filesystem>
#include <optional>

#include "runs/RunComponents.h"
#include "runs/RunWindow.h"

namespace import {

// "error_log_file.txt" in the user's home folder.
std::filesystem::path defaultErrorLogPath();

// Imports every "*.jpg" entry of the folder typed in the window into
// ATTACHMENTS, one row per file; files that fail are skipped and their names
// written to the error log, when there is one. Each entry's outcome and each
// failure's reason reach the window's per-entry report. Failures after
// connecting, other than those of a single file, are thrown to the caller.
void runImport(const runs::RunComponents& components, runs::RunWindow& window,
               const std::optional<std::filesystem::path>& errorLog);

}  // namespace import

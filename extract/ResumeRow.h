#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "extract/ExtractedRow.h"
#include "extract/FolderFlushes.h"
#include "runs/EntryRecord.h"

namespace extract {

// What became of one row, and why when it was not extracted.
struct RowEnd {
    RowEnd() = default;
    RowEnd(runs::Outcome how, std::string why, std::optional<std::uint64_t> bytes = std::nullopt)
        : outcome(how), reason(std::move(why)), written(bytes) {}

    runs::Outcome outcome = runs::Outcome::Skip;
    std::string reason;
    std::optional<std::uint64_t> written;  // the bytes written to its file, when one was
};

// A row whose target file already stands there, as a resumed extraction takes
// it: a row that holds the placeholder already is skipped; a file that holds
// the row's BLOB byte for byte (compared streaming, lengths first) is flushed
// and the row gets its placeholder as if the file had been written now
// (Resume); otherwise the row and the file are left alone (Differs, with why).
// Throws fileio::FileError when the file cannot be flushed.
RowEnd resumeRow(ExtractedRow& row, FolderFlushes& flushes, const std::string& target);

}  // namespace extract

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/DateTime.h"

namespace runs {

enum class Operation { Import, Extraction };

// What became of one folder entry (import) or one row (extraction).
struct FileOutcome {
    // Resumed and Differs: a resumed extraction's rows whose file was there already.
    enum class Kind { Done, Failed, Skipped, Resumed, Differs };
    Kind kind = Kind::Done;
    std::string name;        // the entry's bare name, or the row's ORIGINAL_FILENAME; bytes
    std::string path;        // the file read or written
    std::uint64_t size = 0;  // the file's size, or the row's FILE_SIZE
    std::string reason;      // why it failed or was left out
    // The row as stored, once imported; the row's ID for an extraction.
    std::optional<std::int32_t> id;
    std::optional<std::int32_t> patient;
    std::optional<std::int32_t> examination;
    std::optional<db::DateTime> creationDate;
    std::optional<db::DateTime> creationTime;
};

inline FileOutcome fileOutcome(FileOutcome::Kind kind, std::string name, std::string path, std::uint64_t size,
                               std::string reason = {}) {
    FileOutcome outcome;
    outcome.kind = kind;
    outcome.name = std::move(name);
    outcome.path = std::move(path);
    outcome.size = size;
    outcome.reason = std::move(reason);
    return outcome;
}

// What an import or extraction run needs of the window. The window implements
// it; the runs include no widget header. Texts are bytes: a path typed into an
// edit arrives in the file system's encoding, unchanged.
class RunWindow {
  public:
    virtual std::string databasePath() = 0;  // text of edtPathtoDB
    virtual std::string folderText() = 0;    // text of edtPathtoBLOB, as it reads now

    virtual void setImportEnabled(bool enabled) = 0;
    virtual void setHourglass(bool hourglass) = 0;

    // Modal message box; returns when confirmed (or at once when the window is closing).
    virtual void showMessage(const std::string& text) = 0;
    // Lets pending window events run once. "Отказ" pressed then ends the process.
    virtual void processEvents() = 0;

    // Progress display.
    virtual void resetTotal() = 0;
    virtual void setRange(std::int32_t max) = 0;
    virtual void countAndShow(std::optional<std::int32_t> fileSize, Operation operation) = 0;
    virtual void step() = 0;
    virtual void finish(Operation operation) = 0;

    // Per-entry report, for callers that show more than the window does. The
    // window shows none of it.
    virtual void fileDone(const FileOutcome& /*outcome*/) {}
    // Asked before an entry is imported: a reason to leave it out, or nothing
    // to import it. The window leaves nothing out.
    virtual std::optional<std::string> reasonToLeaveOut(const std::string& /*name*/, std::uint64_t /*size*/,
                                                        const std::string& /*path*/) {
        return std::nullopt;
    }

  protected:
    ~RunWindow() = default;
};

}  // namespace runs

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runs/EntryRecord.h"
#include "runs/ImportRules.h"

namespace runs {

enum class Operation { Import, Extraction };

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
    // Whether the import counts ATTACHMENTS for setRange. The count reads the whole table; the
    // window's bar is scaled by it, a caller that shows no such bar spares the server the scan.
    virtual bool wantsRowCount() { return true; }
    // Whether the import stays attached when it ends, its transaction committed: a caller that runs
    // one import after another spares the server an attach each time. The window detaches.
    virtual bool keepsAttachment() { return false; }
    virtual void countAndShow(std::optional<std::int32_t> fileSize, Operation operation) = 0;
    virtual void step() = 0;
    virtual void finish(Operation operation) = 0;

    // Per-entry report, for callers that show more than the window does. The
    // window shows none of it.
    virtual void fileDone(const EntryRecord& /*entry*/) {}
    // Asked before an entry is imported: a reason to leave it out, or nothing
    // to import it. The window leaves nothing out.
    virtual std::optional<std::string> reasonToLeaveOut(const std::string& /*name*/, std::uint64_t /*size*/,
                                                        const std::string& /*path*/) {
        return std::nullopt;
    }
    // What the import refuses beyond the window's own rules; the window refuses nothing more.
    virtual ImportRules importRules() { return {}; }

  protected:
    ~RunWindow() = default;
};

}  // namespace runs

#include "extract/ExtractRun.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "extract/SafeFileWrite.h"

namespace extraction {

namespace {

constexpr const char* kFinished = "Изваждането приключи успешно";

std::string targetPath(const db::AttachmentDataSet& set, const std::string& folderText) {
    return folderText + std::to_string(set.setAttachmentsID.asInteger()) + "_" +
           set.setAttachmentsORIGINAL_FILENAME.asText();
}

// True when the row's file was written and its BLOB replaced.
bool extractRow(db::AttachmentDataSet& set, const std::string& folderText) {
    const std::string name = set.setAttachmentsORIGINAL_FILENAME.asText();
    const std::string target = targetPath(set, folderText);
    if (fileExists(target) || set.setAttachmentsATTACHMENT.isNull()) return false;
    // The name names a file, never a path: nothing is written anywhere. A zero
    // byte would cut the path short and lead to another file than the target.
    if (name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        throw std::runtime_error("Cannot create file " + target);

    writeFileSafely(target, set.setAttachmentsATTACHMENT);
    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    set.post();
    return true;
}

run::FileOutcome rowOutcome(const db::AttachmentDataSet& set, const std::string& folderText,
                            run::FileOutcome::Kind kind, std::string reason) {
    run::FileOutcome outcome = run::fileOutcome(
        kind, set.setAttachmentsORIGINAL_FILENAME.asText(), targetPath(set, folderText),
        static_cast<std::uint64_t>(std::max(set.setAttachmentsFILE_SIZE.asInteger(), 0)), std::move(reason));
    outcome.id = set.setAttachmentsID.asInteger();
    return outcome;
}

}  // namespace

void runExtraction(const run::RunComponents& c, run::RunWindow& window) {
    window.resetTotal();
    if (!run::connectForRun(c.dbMain, window.databasePath(), window)) return;

    auto& set = c.setAttachments;
    set.open();
    // A run stopped at its post leaves that row being edited. Posting it now
    // could write "A" over a BLOB another user stored since; dropped, the row
    // keeps its BLOB, which is never a loss.
    set.cancel();
    set.fetchAll();
    window.setRange(static_cast<std::int32_t>(set.recordCount()));
    set.first();
    while (!set.eof()) {
        window.processEvents();
        const std::string folderText = window.folderText();
        bool written = false;
        try {
            written = extractRow(set, folderText);
        } catch (const std::exception& failure) {
            window.fileDone(rowOutcome(set, folderText, run::FileOutcome::Kind::Failed, failure.what()));
            throw;
        }
        if (written)
            window.fileDone(rowOutcome(set, folderText, run::FileOutcome::Kind::Done, {}));
        else
            window.fileDone(
                rowOutcome(set, folderText, run::FileOutcome::Kind::Skipped,
                           set.setAttachmentsATTACHMENT.isNull() ? "no stored content" : "file exists"));
        window.step();
        window.countAndShow(set.setAttachmentsFILE_SIZE.isNull()
                                ? std::nullopt
                                : std::optional<std::int32_t>(set.setAttachmentsFILE_SIZE.asInteger()),
                            run::Operation::Extraction);
        set.next();
    }
    c.traMain.commit();
    c.dbMain.disconnect();
    window.showMessage(kFinished);
    window.finish(run::Operation::Extraction);
}

}  // namespace extraction

#include "extract/ExtractRun.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "extract/BlobSource.h"
#include "extract/FolderFlushes.h"
#include "extract/ResumeRow.h"
#include "fileio/FileError.h"
#include "fileio/SafeFileWrite.h"

namespace extract {

namespace {

constexpr const char* kFinished = "Изваждането приключи успешно";

// The row's ORIGINAL_FILENAME and its target "<folder text><ID>_<ORIGINAL_FILENAME>", made
// once per row: a long history walks a million rows for a few new files.
struct RowNames {
    std::string name;
    std::string target;
};

RowNames namesOf(const dataset::AttachmentDataSet& set, const std::string& folderText) {
    RowNames names{set.setAttachmentsORIGINAL_FILENAME.asText(), {}};
    const std::string id = std::to_string(set.setAttachmentsID.asInteger());
    names.target.reserve(folderText.size() + id.size() + 1 + names.name.size());
    names.target.append(folderText).append(id).append("_").append(names.name);
    return names;
}

// The one byte "A" that an earlier extraction left in place of a scan. A
// one-byte scan of "A" (FILE_SIZE 1) is a scan. Asked only of rows whose file
// is missing, whose content is about to be read anyway.
bool holdsPlaceholder(const dataset::AttachmentDataSet& set) {
    const auto& blob = set.setAttachmentsATTACHMENT;
    return set.setAttachmentsFILE_SIZE.asInteger() != 1 && blob.length() == 1 && blob.asText() == "A";
}

RowEnd noContent() { return {runs::Outcome::Skip, "no stored content"}; }

// Written out, the placeholder would stand as a scan of one byte; the scan itself lives on wherever its file
// went.
RowEnd extractedEarlier() {
    return {runs::Outcome::ExtractedEarlier, "extracted earlier; its file is not in the folder"};
}

std::optional<RowEnd> withoutScan(const dataset::AttachmentDataSet& set) {
    if (set.setAttachmentsATTACHMENT.isNull()) return noContent();
    if (holdsPlaceholder(set)) return extractedEarlier();
    return std::nullopt;
}

RowEnd extractRow(dataset::AttachmentDataSet& set, FolderFlushes& flushes, const RowNames& names,
                  ExistingFile existing) {
    if (set.setAttachmentsATTACHMENT.isNull()) return noContent();
    const std::string& name = names.name;
    const std::string& target = names.target;
    // No file name holds a zero byte, so no file stands at such a target. Told
    // before the file system is asked: cut at the zero byte, the path would
    // name another file, whose existence would skip the row.
    if (target.find('\0') != std::string::npos)
        throw fileio::FileError(fileio::FileError::Kind::Create, target);
    if (fileio::fileExists(target)) {
        // A name with a "/" never had its file written by an extraction.
        if (existing == ExistingFile::Resume && name.find('/') == std::string::npos)
            return resumeRow(set, flushes, target);
        return {runs::Outcome::Skip, "file exists"};
    }
    if (holdsPlaceholder(set)) return extractedEarlier();
    // The name names a file, never a path: nothing is written anywhere.
    if (name.find('/') != std::string::npos) throw fileio::FileError(fileio::FileError::Kind::Create, target);

    // The row as the cursor read it may have been extracted elsewhere since;
    // claimed, it is the table's own, and no one else can extract it before the commit.
    if (!set.claimCurrentRow()) return {runs::Outcome::Skip, "no longer in the table"};
    if (std::optional<RowEnd> end = withoutScan(set)) return *end;

    BlobSource content(set.setAttachmentsATTACHMENT, target);
    const std::uint64_t written = fileio::writeFileSafely(target, content);
    // Before the row changes: no commit may make its "A" durable before the file's name is.
    flushes.add(target);
    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    set.post();
    return {runs::Outcome::Extract, {}, written};
}

runs::EntryRecord rowRecord(const dataset::AttachmentDataSet& set, RowNames names, runs::Outcome outcome,
                            std::string reason, std::optional<std::uint64_t> written = std::nullopt) {
    runs::EntryRecord record = runs::entryRecord(
        outcome, std::move(names.name), std::move(names.target),
        static_cast<std::uint64_t>(std::max(set.setAttachmentsFILE_SIZE.asInteger(), 0)), std::move(reason));
    record.id = set.setAttachmentsID.asInteger();
    record.written = written;
    return record;
}

}  // namespace

void runExtraction(const runs::RunComponents& c, runs::RunWindow& window, ExistingFile existing) {
    window.resetTotal();
    if (!runs::connectForRun(c.dbMain, window.databasePath(), window)) return;

    auto& set = c.setAttachments;
    auto& flushes = c.traMain.prerequisite<FolderFlushes>();
    set.open();
    // Read committed: rows that other users commit during the walk may reach
    // the cursor. The walk ends at the rows counted, so the bar never runs past its end.
    const std::size_t rows = set.countRows();
    window.setRange(static_cast<std::int32_t>(rows));
    set.first();
    for (std::size_t walked = 0; walked < rows && !set.eof(); ++walked) {
        window.processEvents();
        RowNames names = namesOf(set, window.folderText());
        RowEnd end;
        try {
            end = extractRow(set, flushes, names, existing);
        } catch (const std::exception& failure) {
            window.fileDone(rowRecord(set, std::move(names), runs::Outcome::Fail, failure.what()));
            throw;
        }
        window.fileDone(rowRecord(set, std::move(names), end.outcome, std::move(end.reason), end.written));
        window.step();
        window.countAndShow(set.setAttachmentsFILE_SIZE.isNull()
                                ? std::nullopt
                                : std::optional<std::int32_t>(set.setAttachmentsFILE_SIZE.asInteger()),
                            runs::Operation::Extraction);
        set.next();
    }
    c.traMain.commit();
    c.dbMain.disconnect();
    window.showMessage(kFinished);
    window.finish(runs::Operation::Extraction);
}

}  // namespace extract

#include "extract/ExtractRun.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "dataset/ExtractWalk.h"
#include "extract/BlobSource.h"
#include "extract/DataSetRow.h"
#include "extract/FolderFlushes.h"
#include "extract/ResumeRow.h"
#include "extract/WalkRow.h"
#include "fileio/FileError.h"
#include "fileio/SafeFileWrite.h"

namespace extract {

namespace {

constexpr const char* kFinished = "Изваждането приключи успешно";
constexpr std::size_t kSegmentBuffer = 65536;

// The row's ORIGINAL_FILENAME and its target "<folder text><ID>_<ORIGINAL_FILENAME>", made
// once per row: a long history walks a million rows for a few new files.
struct RowNames {
    std::string name;
    std::string target;
};

RowNames namesOf(const ExtractedRow& row, const std::string& folderText) {
    RowNames names{row.name(), {}};
    const std::string id = std::to_string(row.id());
    names.target.reserve(folderText.size() + id.size() + 1 + names.name.size());
    names.target.append(folderText).append(id).append("_").append(names.name);
    return names;
}

// The one byte "A" that an earlier extraction left in place of a scan. A
// one-byte scan of "A" (FILE_SIZE 1) is a scan. Asked only of rows whose file
// is missing: the data set's row opens its BLOB for it, once for the copy too.
bool holdsPlaceholder(const ExtractedRow& row) { return row.fileSize().value_or(0) != 1 && row.onlyA(); }

RowEnd noContent() { return {runs::Outcome::Skip, "no stored content"}; }

// Written out, the placeholder would stand as a scan of one byte; the scan itself lives on wherever its file
// went.
RowEnd extractedEarlier() {
    return {runs::Outcome::ExtractedEarlier, "extracted earlier; its file is not in the folder"};
}

RowEnd extractRow(ExtractedRow& row, FolderFlushes& flushes, const RowNames& names, ExistingFile existing) {
    if (row.contentNull()) return noContent();
    const std::string& name = names.name;
    const std::string& target = names.target;
    // No file name holds a zero byte, so no file stands at such a target. Told
    // before the file system is asked: cut at the zero byte, the path would
    // name another file, whose existence would skip the row.
    if (target.find('\0') != std::string::npos)
        throw fileio::NameRefused(target, "the name holds a zero byte");
    if (fileio::fileExists(target)) {
        // A name with a "/" never had its file written by an extraction.
        if (existing == ExistingFile::Resume && name.find('/') == std::string::npos)
            return resumeRow(row, flushes, target);
        return {runs::Outcome::Skip, "file exists"};
    }
    if (holdsPlaceholder(row)) return extractedEarlier();
    // The name names a file, never a path: nothing is written anywhere.
    if (name.find('/') != std::string::npos) throw fileio::NameRefused(target, "the name is a path");

    // The row as the walk read it may have been extracted elsewhere since; taken, it is the table's own, and
    // no one else can extract it before the commit. Its content may come with its placeholder set:
    // uncommitted, as an edit's would be.
    if (!row.take()) return {runs::Outcome::Skip, "changed since the walk found it; left for the next run"};
    if (row.contentNull()) return noContent();
    if (holdsPlaceholder(row)) {
        row.giveBack();
        return extractedEarlier();
    }
    BlobSource content(row, target);
    std::uint64_t written = 0;
    try {
        written = fileio::writeFileSafely(target, content);
    } catch (...) {
        row.giveBack();
        throw;
    }
    // Before the row changes: no commit may make its "A" durable before the file's name is.
    flushes.add(target);
    row.setPlaceholder();
    return {runs::Outcome::Extract, {}, written};
}

runs::EntryRecord rowRecord(const ExtractedRow& row, RowNames names, runs::Outcome outcome,
                            std::string reason, std::optional<std::uint64_t> written = std::nullopt) {
    runs::EntryRecord record = runs::entryRecord(
        outcome, std::move(names.name), std::move(names.target),
        static_cast<std::uint64_t>(std::max(row.fileSize().value_or(0), 0)), std::move(reason));
    record.id = row.id();
    record.written = written;
    return record;
}

// One row, from its names to its step of the bar.
void visitRow(const runs::RunComponents& c, ExtractedRow& row, runs::RunWindow& window,
              const ExtractionWay& way) {
    auto& flushes = c.traMain.prerequisite<FolderFlushes>();
    window.processEvents();
    RowNames names = namesOf(row, window.folderText());
    RowEnd end;
    try {
        end = extractRow(row, flushes, names, way.existing);
    } catch (const fileio::NameRefused& failure) {
        // The row's own: no other row's file depends on its name.
        if (way.fileFailureStops) {
            window.fileDone(rowRecord(row, std::move(names), runs::Outcome::Fail, failure.what()));
            throw;
        }
        end = {runs::Outcome::Fail, failure.what() + std::string(": ") + failure.cause()};
    } catch (const std::exception& failure) {
        window.fileDone(rowRecord(row, std::move(names), runs::Outcome::Fail, failure.what()));
        throw;
    }
    window.fileDone(rowRecord(row, std::move(names), end.outcome, std::move(end.reason), end.written));
    window.step();
    window.countAndShow(row.fileSize(), runs::Operation::Extraction);
}

}  // namespace

void runExtraction(const runs::RunComponents& c, runs::RunWindow& window, ExistingFile existing) {
    runExtraction(c, window, ExtractionWay{existing, false, true});
}

void runExtraction(const runs::RunComponents& c, runs::RunWindow& window, const ExtractionWay& way) {
    window.resetTotal();
    if (!runs::connectForRun(c.dbMain, window.databasePath(), window)) return;

    auto& set = c.setAttachments;
    // Its own statements walk the table: the data set only checks it and counts its rows.
    if (way.ownStatements)
        set.openWithoutRows();
    else
        set.open();
    // Read committed: rows that other users commit during the walk may reach
    // the cursor. The walk ends at the rows counted, so the bar never runs past its end.
    const std::size_t rows = set.countRows();
    window.setRange(static_cast<std::int32_t>(rows));
    const auto buffer = std::make_unique_for_overwrite<char[]>(kSegmentBuffer);
    if (way.ownStatements) {
        dataset::ExtractWalk walk(c.dbMain, c.traMain);
        walk.start();
        for (std::size_t walked = 0; walked < rows && walk.next(); ++walked) {
            WalkRow row(walk, c.dbMain, c.traMain, {buffer.get(), kSegmentBuffer});
            visitRow(c, row, window, way);
        }
    } else {
        set.first();
        for (std::size_t walked = 0; walked < rows && !set.eof(); ++walked) {
            DataSetRow row(set, {buffer.get(), kSegmentBuffer});
            visitRow(c, row, window, way);
            set.next();
        }
    }
    c.traMain.commit();
    c.dbMain.disconnect();
    window.showMessage(kFinished);
    window.finish(runs::Operation::Extraction);
}

}  // namespace extract

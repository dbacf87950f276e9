#include "import/ImportRun.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fileio/FileError.h"
#include "import/EntryFailure.h"
#include "import/ErrorLog.h"
#include "import/FileRefusal.h"
#include "import/FolderSearch.h"
#include "import/ImportLookups.h"
#include "import/SplitImportFileName.h"

namespace import {

namespace {

constexpr const char* kFinished = "Импортирането приключи успешно";

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
        return user->pw_dir;
    return ".";
}

// FILE_SIZE comes from the listing and the BLOB from the file opened since:
// they tell one version of the file only when its size has not changed in
// between. The reader refuses any change after it opened the file.
void requireListedSize(const FolderEntry& entry, const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != entry.size)
        throw fileio::FileChanged(path);
}

// The path is the one the run loop made of the folder text: no event runs between the two.
void importEntry(const runs::RunComponents& c, runs::RunWindow& window, ImportLookups& lookups,
                 const runs::ImportRules& rules, const FolderEntry& entry, const std::string& fullPath) {
    const ImportNameParts pieces = SplitImportFileName(entry.name);
    auto& set = c.setAttachments;
    if (auto refused = refusalBeforeRow(entry, fullPath, rules)) throw FileRefused(*refused);

    set.insert();
    set.setAttachmentsATTACHMENT.loadFromFile(fullPath);
    requireListedSize(entry, fullPath);
    set.setAttachmentsORIGINAL_FILENAME.setText(entry.name);
    // FILE_SIZE is a 32-bit column: a larger file would be stored with a wrong size.
    if (entry.size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("File " + fullPath + " is too large for FILE_SIZE");
    set.setAttachmentsFILE_SIZE.setInteger(static_cast<std::int32_t>(entry.size));

    set.setAttachmentsDESCRIPTION.setText("");
    // One request for the look-ups, the key, the insert and the read-back, where the row can go that way.
    const OneRequest sent = postInOneRequest(set, pieces, rules.patientRequired);
    if (sent == OneRequest::NoPatient) throw FileRefused(noPatientReason(pieces));
    if (sent == OneRequest::NotSent) {
        const LookedUp found = lookups.lookUp(pieces);
        if (auto refused = refusalOfLookUp(found, pieces, rules)) throw FileRefused(*refused);
        set.setAttachmentsPACIENT_ID.setInteger(found.patient);
        set.setAttachmentsPREGLED_ID.setInteger(found.examination);
        set.setAttachmentsCREATION_DATE.setDate(found.creationDate);
        set.setAttachmentsCREATION_TIME.setTime(found.creationTime);
        set.post();
    }

    window.countAndShow(set.setAttachmentsFILE_SIZE.isNull()
                            ? std::nullopt
                            : std::optional<std::int32_t>(set.setAttachmentsFILE_SIZE.asInteger()),
                        runs::Operation::Import);
    window.step();
    window.processEvents();
}

void dropPendingRow(dataset::AttachmentDataSet& set) noexcept {
    try {
        if (set.state() == dataset::AttachmentDataSet::State::Insert) set.cancel();
    } catch (...) {
        // The row stays out of the table either way: its insert never ran or is undone with the run's end.
    }
}

std::string closingMessage(const std::vector<std::string>& failed, bool logWritten,
                           const std::optional<std::filesystem::path>& errorLog) {
    std::string message = kFinished;
    if (failed.empty()) return message;
    message += "\nНеуспешни файлове: " + std::to_string(failed.size()) + ".";
    if (!errorLog) return message;
    message += logWritten ? " Списъкът им е записан в " + errorLog->string() + "."
                          : " Списъкът им не можа да бъде записан в " + errorLog->string() + ".";
    return message;
}

runs::EntryRecord importedRecord(const dataset::AttachmentDataSet& set, const FolderEntry& entry,
                                 const std::string& path) {
    runs::EntryRecord record = runs::entryRecord(runs::Outcome::Import, entry.name, path, entry.size);
    record.id = set.setAttachmentsID.asInteger();
    record.patient = set.setAttachmentsPACIENT_ID.asInteger();
    record.examination = set.setAttachmentsPREGLED_ID.asInteger();
    record.creationDate = set.setAttachmentsCREATION_DATE.asDateTime();
    record.creationTime = set.setAttachmentsCREATION_TIME.asDateTime();
    if (record.patient == 0) record.warnings.emplace_back("no-patient");
    if (record.examination == 0) record.warnings.emplace_back("no-examination");
    return record;
}

}  // namespace

std::filesystem::path defaultErrorLogPath() {
    return std::filesystem::path(homeFolder()) / "error_log_file.txt";
}

void runImport(const runs::RunComponents& c, runs::RunWindow& window,
               const std::optional<std::filesystem::path>& errorLog) {
    window.setImportEnabled(false);
    window.setHourglass(true);
    std::vector<std::string> failed;
    window.resetTotal();
    if (!runs::connectForRun(c.dbMain, window.databasePath(), window)) {
        window.setHourglass(false);
        return;
    }

    try {
        c.setAttachments.openWithoutRows();
        if (window.wantsRowCount()) window.setRange(static_cast<std::int32_t>(c.setAttachments.countRows()));
    } catch (...) {
        window.setHourglass(false);
        throw;
    }

    ImportLookups lookups(c.sqlValue);
    const runs::ImportRules rules = window.importRules();
    FolderSearch search(window.folderText());
    while (const auto entry = search.next()) {
        const std::string path = window.folderText() + "/" + entry->name;
        if (auto reason = window.reasonToLeaveOut(entry->name, entry->size, path)) {
            window.fileDone(
                runs::entryRecord(runs::Outcome::Skip, entry->name, path, entry->size, std::move(*reason)));
            continue;
        }
        try {
            importEntry(c, window, lookups, rules, *entry, path);
        } catch (...) {
            window.setHourglass(false);
            dropPendingRow(c.setAttachments);
            try {
                failed.push_back(entry->name);
                window.fileDone(
                    failedRecord(*entry, path, entryFailure(*entry, path, std::current_exception())));
            } catch (...) {
                // Out of memory: the name is missing from the log, the run goes on.
            }
            continue;
        }
        try {
            window.fileDone(importedRecord(c.setAttachments, *entry, path));
        } catch (...) {
            // The row is stored whatever becomes of its report.
        }
    }

    window.setHourglass(false);
    window.setImportEnabled(true);
    // The disconnect would commit again what a commit retaining kept open: one commit is one wait less.
    c.traMain.commit();
    if (!window.keepsAttachment()) c.dbMain.disconnect();
    // The log is written before the message so the message can say where it is, or that it is missing.
    const bool logWritten = errorLog && writeErrorLog(*errorLog, failed);
    window.showMessage(closingMessage(failed, logWritten, errorLog));
    window.finish(runs::Operation::Import);
    window.setImportEnabled(false);
}

}  // namespace import

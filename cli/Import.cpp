#include <filesystem>
#include <optional>

#include "cli/Bytes.h"
#include "cli/CliWindow.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/Folder.h"
#include "cli/Report.h"
#include "cli/Session.h"
#include "import/ImportRun.h"
#include "verify/StoredAttachments.h"

namespace cli {

namespace {

Entry importEntry(const runs::FileOutcome& outcome) {
    Entry entry = makeEntry(outcome.name, "import");
    entry.size = outcome.size;
    switch (outcome.kind) {
        case runs::FileOutcome::Kind::Done:
            entry.id = outcome.id;
            entry.patient = outcome.patient;
            entry.examination = outcome.examination;
            entry.creationDate = outcome.creationDate;
            entry.creationTime = outcome.creationTime;
            if (outcome.patient == 0) entry.warnings.push_back("no-patient");
            if (outcome.examination == 0) entry.warnings.push_back("no-examination");
            break;
        case runs::FileOutcome::Kind::Failed:
            entry.outcome = "fail";
            entry.reason = outcome.reason;
            entry.failing = true;
            break;
        case runs::FileOutcome::Kind::Skipped:
            entry.outcome = "skip";
            entry.reason = outcome.reason;
            break;
    }
    return entry;
}

// The window's import run, with every file's outcome reported.
class Import final : public Command {
  public:
    Import()
        : Command(
              "import", "Imports the *.jpg files of FOLDER, with a reason for every failed file.",
              "Imports every *.jpg file of FOLDER into ATTACHMENTS with the window's own import run, and\n"
              "gives each file's outcome; a failed file gets its reason.") {}

  protected:
    QList<QCommandLineOption> options() const override {
        return {
            QCommandLineOption("skip-existing",
                               "Leaves out files already stored (same name, size and bytes)."),
            QCommandLineOption("error-log",
                               "Also writes the names of failed files to FILE, as the window does.", "FILE")};
    }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        const FolderTotals totals = requireEntries(common.folder);
        std::optional<std::filesystem::path> errorLog;
        if (parser.isSet("error-log")) errorLog = toBytes(parser.value("error-log"));

        Session session;
        session.connect(common.database);
        std::optional<verify::StoredAttachments> stored;
        if (parser.isSet("skip-existing")) {
            session.transaction().start();
            stored.emplace(verify::StoredAttachments::load(session.database(), session.transaction()));
        }

        Report report(common.json, {"import", "fail", "skip"}, false);
        report.setTotal(totals.entries, totals.bytes);
        CliWindow::LeaveOut leaveOut;
        if (stored)
            leaveOut = [&stored](const std::string& name, std::uint64_t size,
                                 const std::string& path) -> std::optional<std::string> {
                if (const auto id = stored->find(name, static_cast<std::int64_t>(size), path))
                    return "already stored as row " + std::to_string(*id);
                return std::nullopt;
            };
        CliWindow window(
            common.database, folderForImport(common.folder),
            [&](const runs::FileOutcome& outcome) { report.add(importEntry(outcome)); }, leaveOut);
        import::runImport(session.components(), window, errorLog);
        report.summary();
        return report.anyFailing() ? kEntryFailed : kSuccess;
    }
};

}  // namespace

std::unique_ptr<Command> makeImportCommand() { return std::make_unique<Import>(); }

}  // namespace cli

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

        Report report(common.json, {runs::Outcome::Import, runs::Outcome::Fail, runs::Outcome::Skip}, false);
        report.setTotal(totals.entries, totals.bytes);
        CliWindow::LeaveOut leaveOut;
        if (stored)
            leaveOut = [&stored](const std::string& name, std::uint64_t size,
                                 const std::string& path) -> std::optional<std::string> {
                if (const auto id = stored->find(name, size, path))
                    return "already stored as row " + std::to_string(*id);
                return std::nullopt;
            };
        CliWindow window(
            common.database, folderForImport(common.folder),
            [&report](const runs::EntryRecord& entry) { report.add(entry); }, leaveOut);
        import::runImport(session.components(), window, errorLog);
        report.summary();
        return report.anyFailing() ? kEntryFailed : kSuccess;
    }
};

}  // namespace

std::unique_ptr<Command> makeImportCommand() { return std::make_unique<Import>(); }

}  // namespace cli

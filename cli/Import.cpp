#include <filesystem>
#include <optional>

#include "cli/Bytes.h"
#include "cli/CliWindow.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/Folder.h"
#include "cli/ImportMoves.h"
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
              "gives each file's outcome; a failed file gets its reason. With --move-to, once the run has\n"
              "committed, every file it stored (and with --skip-existing, every file found stored) is moved\n"
              "to DIR, never over a file already there.") {}

  protected:
    QList<QCommandLineOption> options() const override {
        return {
            QCommandLineOption("skip-existing",
                               "Leaves out files already stored (same name, size and bytes)."),
            QCommandLineOption("error-log",
                               "Also writes the names of failed files to FILE, as the window does.", "FILE"),
            QCommandLineOption("move-to",
                               "After the commit, moves each stored file to DIR (not inside FOLDER); a file "
                               "whose name is taken there, or that changed since its import, stays.",
                               "DIR")};
    }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        const FolderTotals totals = requireEntries(common.folder);
        std::optional<std::filesystem::path> errorLog;
        if (parser.isSet("error-log")) errorLog = toBytes(parser.value("error-log"));
        std::optional<ImportMoves> moves;
        if (parser.isSet("move-to")) {
            const std::string dir = toBytes(parser.value("move-to"));
            if (const int refused = checkMoveTarget(dir, common.folder); refused != kSuccess) return refused;
            moves.emplace(dir);
        }

        Session session;
        session.connect(common.database);
        std::optional<verify::StoredAttachments> stored;
        if (parser.isSet("skip-existing")) {
            session.transaction().start();
            stored.emplace(verify::StoredAttachments::loadFor(
                session.database(), session.transaction(), folderForImport(common.folder),
                [this](const std::string& text) { note(text); }));
        }

        using runs::Outcome;
        Report report(
            common.json,
            moves ? std::vector{Outcome::Import, Outcome::Fail, Outcome::Skip, Outcome::Moved, Outcome::Kept}
                  : std::vector{Outcome::Import, Outcome::Fail, Outcome::Skip},
            moves.has_value());
        report.giveReasons(Outcome::Moved);
        report.giveReasons(Outcome::Kept);
        report.setTotal(totals.entries, totals.bytes);
        CliWindow::LeaveOut leaveOut;
        if (stored || moves)
            leaveOut = [&stored, &moves](const std::string& name, std::uint64_t size,
                                         const std::string& path) -> std::optional<std::string> {
                if (moves) moves->look(path);
                if (!stored) return std::nullopt;
                if (const auto id = stored->find(name, size, path)) {
                    if (moves) moves->take(name, path);
                    return "already stored as row " + std::to_string(*id);
                }
                return std::nullopt;
            };
        CliWindow window(
            common.database, folderForImport(common.folder),
            [&](const runs::EntryRecord& entry) {
                if (!moves) return report.add(entry);
                // With moves the path column names where a file went: the import's own lines have none.
                runs::EntryRecord shown = entry;
                shown.path.clear();
                report.add(shown);
                if (entry.outcome == Outcome::Import) moves->take(entry.name, entry.path);
            },
            leaveOut);
        import::runImport(session.components(), window, errorLog);
        // runImport returns once its commit has succeeded: only stored files leave FOLDER.
        if (moves) {
            report.setTotal(totals.entries + moves->count(), totals.bytes + moves->bytes());
            moves->moveAll(report);
        }
        report.summary();
        return report.anyFailing() ? kEntryFailed : kSuccess;
    }
};

}  // namespace

std::unique_ptr<Command> makeImportCommand() { return std::make_unique<Import>(); }

}  // namespace cli

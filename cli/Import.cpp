/*
 * Builds the import command, which checks FOLDER and DIR, runs the import in a session of its own
 * and then moves files out of FOLDER. Outcomes pass through one Report, while ImportMoves gathers
 * during the import the files that may leave once it has committed. The two meet in the callbacks
 * given to CliWindow: the leave-out callback stamps a file before it is read, and the entry sink
 * takes it once it is stored. A signal surfaces as Interrupted where stopIfInterrupted is called,
 * and the committed flag then decides what the report says was kept.
 */
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/Bytes.h"
#include "cli/CliWindow.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/Folder.h"
#include "cli/ImportMoves.h"
#include "cli/Interrupt.h"
#include "cli/Report.h"
#include "cli/RunLocks.h"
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
              "gives each file's outcome; a failed file gets its reason. A file that is no whole JPEG, or\n"
              "whose EGN no patient has (unless --allow-no-patient), fails. With --move-to, once the run "
              "has\n"
              "committed, every file it stored (and with --skip-existing, every file found stored) is moved\n"
              "to DIR, never over a file already there.") {}

  protected:
    QList<QCommandLineOption> options() const override {
        return {
            QCommandLineOption("skip-existing",
                               "Leaves out files already stored (same name, size and bytes)."),
            QCommandLineOption("allow-no-patient",
                               "Stores a file whose EGN no patient has, with PACIENT_ID 0, as the window "
                               "does; without it such a file fails."),
            QCommandLineOption("error-log",
                               "Also writes the names of failed files to FILE, as the window does.", "FILE"),
            QCommandLineOption("move-to",
                               "After the commit, moves each stored file to DIR (not inside FOLDER); a file "
                               "whose name is taken there, or that changed since its import, stays.",
                               "DIR"),
            waitOption()};
    }

    bool stopsBetweenEntries() const override { return true; }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        requireFolder(common.folder);
        std::optional<std::filesystem::path> errorLog;
        if (parser.isSet("error-log")) errorLog = toBytes(parser.value("error-log"));
        std::optional<ImportMoves> moves;
        // The folders this run locks: FOLDER, and DIR as well when files are to be moved there.
        std::vector<std::string> held{common.folder};
        if (parser.isSet("move-to")) {
            const std::string dir = toBytes(parser.value("move-to"));
            // Checked before any lock is taken or any file imported, so an unusable DIR ends the
            // run with nothing stored.
            if (const int refused = checkMoveTarget(dir, common.folder); refused != kSuccess) return refused;
            moves.emplace(dir);
            held.push_back(dir);
        }
        using runs::Outcome;
        Report report(common.json, outcomes(moves.has_value()), moves.has_value());
        report.giveReasons(Outcome::Moved);
        report.giveReasons(Outcome::Kept);
        // Declared outside the try block because the catch below needs it to tell a signal during
        // the import from one during the moves.
        bool committed = false;
        try {
            // Lives until the end of the try block, so the same locks cover the count, the import
            // and the moves. The count comes after it, because with --wait the folder may have
            // changed by the time the locks are held.
            const RunLocks locks("import", held, parser.isSet("wait"));
            const FolderTotals totals = countEntries(common.folder);
            if (totals.entries == 0) {
                // A night without scans is no failure: a timer's unit stays green.
                std::cerr << "quorvane-cli import: " << common.folder << ": nothing to import\n";
                // A signal that came while the run waited or counted still gives the interrupted
                // exit code, even though there was nothing to do.
                stopIfInterrupted();
                report.summary();
                return kSuccess;
            }
            report.setTotal(totals.entries, totals.bytes);
            importAll(common, parser, errorLog, moves, report);
            // importAll returns once its commit has succeeded: only stored files leave FOLDER, and what
            // comes now is kept whatever happens; a signal stops the moves between two files.
            committed = true;
            stopIfInterrupted();
            if (moves) {
                // A moved file is reported twice, once by the import and once by its move, so the
                // total grows by the files taken. With 10 entries of which 8 were taken, the
                // progress line now counts to 18, and the bytes grow in the same way.
                report.setTotal(totals.entries + moves->count(), totals.bytes + moves->bytes());
                // The record is added before the signal check, so a move already made is counted
                // in what an interrupted run reports.
                moves->moveAll([&report](const runs::EntryRecord& entry) {
                    report.add(entry);
                    stopIfInterrupted();
                });
            }
            stopIfInterrupted();
        } catch (const Interrupted& stop) {
            // The --move-to text is empty when the option was not given; it is used only when
            // moves holds a value.
            interrupted(report, stop.signal, committed, moves, toBytes(parser.value("move-to")),
                        common.folder);
            report.summary();
            return interruptedExitCode(stop.signal);
        }
        report.summary();
        return report.anyFailing() ? kEntryFailed : kSuccess;
    }

  private:
    // The import itself, in a session of its own: once it returns, what it stored is committed; when
    // it throws, what it did is rolled back, the connection is gone, and nothing was moved.
    void importAll(const CommonArguments& common, const QCommandLineParser& parser,
                   const std::optional<std::filesystem::path>& errorLog, std::optional<ImportMoves>& moves,
                   Report& report) {
        Session session;
        session.connect(common.database);
        std::optional<verify::StoredAttachments> stored;
        if (parser.isSet("skip-existing")) {
            // Only --skip-existing needs the database before the import itself starts, because the
            // stored attachments are loaded through this transaction.
            session.transaction().start();
            stored.emplace(verify::StoredAttachments::loadFor(
                session.database(), session.transaction(), folderForImport(common.folder),
                [this](const std::string& text) { note(text); }));
            stored->readAhead();
        }

        using runs::Outcome;
        CliWindow::LeaveOut leaveOut;
        // Left empty when neither option is given. Otherwise it serves both: it returns a reason
        // to leave the file out, or nullopt to let the import take it.
        if (stored || moves)
            leaveOut = [&stored, &moves](const std::string& name, std::uint64_t size,
                                         const std::string& path) -> std::optional<std::string> {
                // Must come before the file is read or compared, so that a change made from here
                // on shows as a different stamp when the file is to be moved.
                if (moves) moves->look(path);
                if (!stored) return std::nullopt;
                if (const auto id = stored->find(name, size, path)) {
                    // The entry sink below takes only files with the outcome Import, so a file
                    // found already stored has to be taken here to be moved as well.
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
                // Uses the original record, as the path in the copy has been cleared. The path has
                // to equal the one last looked at, or take() records no stamp and the file stays
                // in FOLDER. Failed and skipped entries are not taken here.
                if (entry.outcome == Outcome::Import) moves->take(entry.name, entry.path);
            },
            leaveOut);
        // Set before runImport, which drives the window: the import then asks between entries
        // whether a signal came, and the Interrupted thrown there unwinds through importAll before
        // the commit.
        window.stopBetweenEntries(runs::Operation::Import, stopIfInterrupted);
        if (parser.isSet("allow-no-patient"))
            window.setImportRules({.wholeJpegsOnly = true, .patientRequired = false});
        import::runImport(session.components(), window, errorLog);
    }

    // What the database keeps of a run that a signal stopped: nothing before the commit, every row
    // after it, and the files already moved stay where they went.
    static void interrupted(Report& report, int signal, bool committed,
                            const std::optional<ImportMoves>& moves, const std::string& dir,
                            const std::string& folder) {
        if (!committed) {
            // The rollback has undone the rows, so zero is given as stored even when entries had
            // already been reported as imported. The moved count is zero with --move-to and absent
            // without it.
            report.interrupted(signal, "nothing stored", 0,
                               moves ? std::optional<std::uint64_t>(0) : std::nullopt);
            return;
        }
        const std::uint64_t stored = report.count(runs::Outcome::Import);
        const std::string kept = std::to_string(stored) + " stored, the run had committed";
        if (!moves) {
            report.interrupted(signal, kept, stored);
            return;
        }
        const std::uint64_t moved = report.count(runs::Outcome::Moved);
        // The total comes from the files taken, which can exceed those stored, since
        // --skip-existing adds files found stored. With 8 stored, 2 found and 3 moved, the text
        // reads "8 stored, the run had committed; 3 of 10 files moved to DIR", and the other 7
        // stay.
        report.interrupted(signal,
                           kept + "; " + std::to_string(moved) + " of " + std::to_string(moves->count()) +
                               " files moved to " + dir + ", the others stay in " + folder,
                           stored, moved);
    }

    static std::vector<runs::Outcome> outcomes(bool moving) {
        using runs::Outcome;
        // Moved and Kept are listed only with --move-to, as no other run can produce them.
        return moving
                   ? std::vector{Outcome::Import, Outcome::Fail, Outcome::Skip, Outcome::Moved, Outcome::Kept}
                   : std::vector{Outcome::Import, Outcome::Fail, Outcome::Skip};
    }
};

}  // namespace

std::unique_ptr<Command> makeImportCommand() { return std::make_unique<Import>(); }

}  // namespace cli

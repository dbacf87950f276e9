/*
 * Writes the stored scans to a folder and has them replaced in the database, once the user has
 * confirmed with --yes. run checks the arguments, sets up the Report, takes the locks and calls
 * extractAll, which connects a session, ties a CliWindow to the report and hands both to the
 * extraction. The Report belongs to run and outlives the session, so its counts are still there to
 * describe an interrupted run.
 */
#include <iostream>

#include "cli/CliWindow.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/Folder.h"
#include "cli/Interrupt.h"
#include "cli/Report.h"
#include "cli/RunLocks.h"
#include "cli/Session.h"
#include "extract/ExtractRun.h"

namespace cli {

namespace {

// The window's extraction run: every stored scan whose file is not there yet
// is written to FOLDER and then replaced in the database by "A".
class Extract final : public Command {
  public:
    Extract()
        : Command(
              "extract", "Writes the stored scans to FOLDER and replaces them by \"A\" (needs --yes).",
              "Writes the content of every stored scan to FOLDER/<ID>_<ORIGINAL_FILENAME> and then replaces\n"
              "it in the database by the one-byte placeholder \"A\", with the window's own extraction run.\n"
              "Needs --yes. With --resume, a file already there that holds its row's bytes takes the\n"
              "place of the write, so that a second run finishes an interrupted one. A row that holds\n"
              "the placeholder already is never written out: with its file gone it is listed as\n"
              "extracted-earlier. Rows left out (their file is there, or they hold no content) are\n"
              "counted in the summary and listed only with --verbose.") {}

    bool stopsBetweenEntries() const override { return true; }

  protected:
    QList<QCommandLineOption> options() const override {
        return {QCommandLineOption("yes", "Goes ahead: the stored scans are replaced by their files."),
                QCommandLineOption("resume",
                                   "Finishes an interrupted extraction: a row whose file is there and holds "
                                   "its bytes is replaced by \"A\" too (resume); one whose file differs is "
                                   "left alone (differs)."),
                QCommandLineOption("verbose", "Lists the rows left out (skip) too."), waitOption()};
    }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        // Refused before the folder, the locks or the database are touched.
        if (!parser.isSet("yes")) {
            std::cerr
                << "quorvane-cli extract: not started. Extraction replaces every stored scan in the database "
                   "by the placeholder \"A\" once its file is written; the scans then live only in the "
                   "folder. Run it again with --yes to go ahead.\n";
            return kBadUsage;
        }
        requireFolder(common.folder);
        const bool resume = parser.isSet("resume");
        using runs::Outcome;
        Report report(
            common.json,
            resume ? std::vector{Outcome::Extract, Outcome::Resume, Outcome::Differs, Outcome::Fail,
                                 Outcome::Skip, Outcome::ExtractedEarlier}
                   : std::vector{Outcome::Extract, Outcome::Fail, Outcome::Skip, Outcome::ExtractedEarlier},
            true);
        report.giveReasons(Outcome::Differs);
        report.giveReasons(Outcome::ExtractedEarlier);
        // A long history is mostly rows extracted before: listed, they would bury the night's work.
        if (!parser.isSet("verbose")) report.unlisted(Outcome::Skip);
        // Becomes true only after extractAll has returned. The handler below uses it to tell a
        // signal that stopped the run from one that came when the rows were already replaced.
        bool committed = false;
        try {
            // Held for the whole try block, so it covers all of extractAll. On an interrupt it is
            // destroyed before the handler reports.
            const RunLocks locks("extract", {common.folder}, parser.isSet("wait"));
            extractAll(common, resume, report);
            committed = true;
            // Picks up a signal that arrived after the last check between rows. committed is true
            // by then, so the report names the replaced rows, yet the exit code is still the
            // signal's.
            stopIfInterrupted();
        } catch (const Interrupted& stop) {
            interrupted(report, stop.signal, committed, common.folder);
            report.summary();
            return interruptedExitCode(stop.signal);
        }
        report.summary();
        return report.anyFailing() ? kEntryFailed : kSuccess;
    }

  private:
    // The session is gone by now: before the commit every row the run changed is as it was, and the
    // files it wrote stay; after it, the signal came too late to stop anything.
    static void interrupted(Report& report, int signal, bool committed, const std::string& folder) {
        using runs::Outcome;
        if (committed) {
            // Both outcomes end with the row replaced: 5 extracted and 2 resumed make 7 rows.
            const std::uint64_t replaced = report.count(Outcome::Extract) + report.count(Outcome::Resume);
            report.interrupted(
                signal, std::to_string(replaced) + " rows replaced by their files, the run had committed",
                replaced);
            return;
        }
        // Only Extract counts here, because a resumed row's file was there before this run. With 3
        // extracted and 2 resumed the message speaks of 3 files; with none extracted that clause
        // is dropped. The final 0 says that no row was replaced.
        const std::uint64_t written = report.count(Outcome::Extract);
        report.interrupted(
            signal,
            "nothing stored, every row keeps its scan" +
                (written == 0 ? std::string()
                              : "; the " + std::to_string(written) + " files written stay in " + folder +
                                    " (extract --resume takes them)"),
            0);
    }

    // The extraction in a session of its own: when it throws, the session is gone and what the run did
    // to the rows rolled back.
    static void extractAll(const CommonArguments& common, bool resume, Report& report) {
        // Connecting happens outside the try below, so a failed connection leaves with its own
        // exception and no summary.
        Session session;
        session.connect(common.database);
        CliWindow window(common.database, folderForExtraction(common.folder),
                         [&report](const runs::EntryRecord& entry) { report.add(entry); });
        // The range gives the progress its number of rows; the bytes are not known here and stay
        // 0.
        window.onRange(
            [&report](std::int32_t rows) { report.setTotal(static_cast<std::uint64_t>(rows), 0); });
        // Set before the run starts, so that a signal can stop it ahead of the first row. Naming
        // Extraction makes processEvents do the check.
        window.stopBetweenEntries(runs::Operation::Extraction, stopIfInterrupted);
        try {
            extract::runExtraction(
                session.components(), window,
                {resume ? extract::ExistingFile::Resume : extract::ExistingFile::Skip, true, false});
        } catch (const std::exception& failure) {
            // run prints a summary only on normal return or on Interrupted, so the counts so far
            // have to be printed here before RunStopped passes it by. Interrupted must not derive
            // from std::exception: this handler would turn it into RunStopped, and run would lose
            // the signal.
            report.summary();
            throw RunStopped{std::string("extraction stopped: ") + failure.what()};
        }
    }
};

}  // namespace

std::unique_ptr<Command> makeExtractCommand() { return std::make_unique<Extract>(); }

}  // namespace cli

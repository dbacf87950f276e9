/*
 * Runs a command's entries callback in a read-only transaction and turns the records it hands over
 * into a report and an exit code. An interrupted run still prints its summary, with the code of
 * the signal.
 */
#include "cli/ReadOnlyRun.h"

#include "cli/ExitCode.h"
#include "cli/Interrupt.h"
#include "cli/Report.h"

namespace cli {

QCommandLineOption quietOption() {
    return QCommandLineOption("quiet", "Lists only the problems; the summary still counts every entry.");
}

int runReadOnly(const CommonArguments& common, const ReadOnlyRun& run) {
    Report report(common.json, run.outcomes, run.withPath);
    if (run.failOnWarnings) report.failOnWarnings();
    if (run.quiet) {
        // Quiet hides the outcomes that are no failure from the list; their records still go
        // through report.add().
        for (const runs::Outcome outcome : run.outcomes)
            if (!runs::isFailure(outcome)) report.unlisted(outcome);
    }
    report.setTotal(run.totals.entries, run.totals.bytes);
    try {
        Session session(db::Transaction::Mode::ReadOnly);
        session.connect(common.database);
        session.transaction().start();
        // The record is added before the check, so the entry just finished is counted. Interrupted
        // then passes through run.entries, and the session is destroyed before the catch block
        // reports.
        run.entries(session, [&report](const runs::EntryRecord& entry) {
            report.add(entry);
            stopIfInterrupted();
        });
        session.transaction().commit();
        session.database().disconnect();
        stopIfInterrupted();
    } catch (const Interrupted& stop) {
        report.interrupted(stop.signal, "the entries not counted below were not looked at");
        report.summary();
        return interruptedExitCode(stop.signal);
    }
    report.summary();
    return report.anyFailing() ? kEntryFailed : kSuccess;
}

}  // namespace cli

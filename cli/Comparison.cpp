/*
 * Runs a comparison inside one read-only transaction and prints its records through a Report.
 * Commit and disconnect come before the summary, so an exception from either, or from compare,
 * leaves without a summary or an exit code.
 */
#include "cli/Comparison.h"

#include "cli/ExitCode.h"
#include "cli/Report.h"

namespace cli {

int runComparison(const CommonArguments& common, const FolderTotals& totals,
                  std::vector<runs::Outcome> outcomes, bool withPath,
                  const std::function<void(Session&, const runs::EntrySink&)>& compare) {
    Session session(db::Transaction::Mode::ReadOnly);
    session.connect(common.database);
    session.transaction().start();

    Report report(common.json, std::move(outcomes), withPath);
    report.setTotal(totals.entries, totals.bytes);
    compare(session, [&report](const runs::EntryRecord& entry) { report.add(entry); });
    session.transaction().commit();
    session.database().disconnect();
    report.summary();
    return report.anyFailing() ? kEntryFailed : kSuccess;
}

}  // namespace cli

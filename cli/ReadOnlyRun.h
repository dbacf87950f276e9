#pragma once

#include <QCommandLineOption>
#include <functional>
#include <vector>

#include "cli/Command.h"
#include "cli/Folder.h"
#include "cli/Session.h"
#include "runs/EntryRecord.h"

namespace cli {

// A command that writes nothing (check, verify, verify-extracted): what its report prints, and
// `entries`, which hands every entry's record to the sink it is given.
struct ReadOnlyRun {
    FolderTotals totals{};                  // for the progress line; zeros when not known beforehand
    std::vector<runs::Outcome> outcomes{};  // as for Report
    bool withPath = false;
    bool failOnWarnings = false;
    bool quiet = false;  // only the entries that count as failed are listed
    std::function<void(Session&, const runs::EntrySink&)> entries{};
};

// --quiet, for the commands that list every entry.
QCommandLineOption quietOption();

// Runs it in a read-only session and prints each record as it comes; gives the exit code.
int runReadOnly(const CommonArguments& common, const ReadOnlyRun& run);

}  // namespace cli

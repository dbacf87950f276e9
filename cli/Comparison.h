#pragma once

#include <functional>
#include <vector>

#include "cli/Command.h"
#include "cli/Folder.h"
#include "cli/Session.h"
#include "runs/EntryRecord.h"

namespace cli {

// What verify and verify-extracted share: a read-only session in which compare hands every entry's
// record to the sink it is given. Each record is printed as it comes; any that is not ok makes the exit
// code 3. outcomes and withPath as for Report; totals for the progress line, zeros when not known.
int runComparison(const CommonArguments& common, const FolderTotals& totals,
                  std::vector<runs::Outcome> outcomes, bool withPath,
                  const std::function<void(Session&, const runs::EntrySink&)>& compare);

}  // namespace cli

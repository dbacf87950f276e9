#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "import/FolderSearch.h"
#include "import/ImportLookups.h"
#include "import/SplitImportFileName.h"
#include "runs/ImportRules.h"

namespace import {

// A file the import refuses for what it is, not for a failure of the database or the folder:
// trying it again gives the same.
class FileRefused final : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Why the import refuses the file before its row is started: a name ORIGINAL_FILENAME cannot hold
// whole, in every run; bytes that are no whole JPEG, when the rules ask for one. Nothing when it takes
// it. Throws fileio::FileError when the file cannot be read, fileio::FileChanged when it is no longer
// the size the listing gave.
std::optional<std::string> refusalBeforeRow(const FolderEntry& entry, const std::string& path,
                                            const runs::ImportRules& rules);

// Why the import refuses the file once the look-ups have given its row's values: no patient has its
// identity number, when the rules ask for one.
std::string noPatientReason(const ImportNameParts& pieces);
// No patient can have an EGN longer than PACIENT.EGN: the look-ups refuse it in every run, the window's
// included, as the server refuses to compare it.
std::string egnTooLongReason(const ImportNameParts& pieces);
std::optional<std::string> refusalOfLookUp(const LookedUp& found, const ImportNameParts& pieces,
                                           const runs::ImportRules& rules);

}  // namespace import

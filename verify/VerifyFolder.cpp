#include "verify/VerifyFolder.h"

#include <dirent.h>

#include <cerrno>
#include <system_error>

#include "import/FolderSearch.h"
#include "verify/FolderPath.h"
#include "verify/StoredAttachments.h"

namespace verify {

namespace {

// The folder search takes a folder it cannot open for an empty one; here that must not pass for "nothing to
// verify".
void requireReadableFolder(const std::string& folder) {
    DIR* dir = ::opendir(pathInFolder(folder, "").c_str());
    if (dir == nullptr)
        throw std::system_error(errno, std::generic_category(), "Cannot open folder " + folder);
    ::closedir(dir);
}

}  // namespace

void verifyFolder(db::Database& database, db::Transaction& transaction, const std::string& folder,
                  const runs::EntrySink& report, const StoredAttachments::Notice& notice) {
    requireReadableFolder(folder);
    StoredAttachments stored = StoredAttachments::loadFor(database, transaction, folder, notice);
    stored.readAhead();
    import::FolderSearch search(folder);
    while (const auto entry = search.next())
        report(stored.lookUp(entry->name, entry->size, pathInFolder(folder, entry->name)));
}

}  // namespace verify

/*
 * Joins folder and name; an empty folder gives "/" and the name.
 */
#include "verify/FolderPath.h"

namespace verify {

std::string pathInFolder(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace verify

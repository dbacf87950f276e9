#pragma once

#include <string>

namespace watch {

// True when the folder is on a file system whose writes from other machines
// reach no inotify event here (CIFS/SMB, NFS, FUSE, and the other network
// file systems), as statfs tells; false when it cannot be told.
bool missesRemoteWrites(const std::string& folder);

}  // namespace watch

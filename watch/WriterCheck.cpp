#include "watch/WriterCheck.h"

#include <fcntl.h>

#include <cerrno>

#include "fileio/FileDescriptor.h"

namespace watch {

Writers writersOf(const std::string& path) {
    const fileio::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) return Writers::Unknown;
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return Writers::None;
    }
    // EAGAIN: a writer has it open. EACCES, EPERM: neither its owner nor CAP_LEASE. EINVAL: the file
    // system gives no leases (NFS, CIFS, FUSE).
    return errno == EAGAIN ? Writers::Some : Writers::Unknown;
}

}  // namespace watch

#include "watch/FileSystemKind.h"

#include <sys/statfs.h>

#include <algorithm>
#include <array>

namespace watch {

namespace {

// The magic numbers of linux/magic.h and of the file systems' own sources.
constexpr std::array<unsigned long, 10> kRemote{
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x517B,      // SMB
    0x6969,      // NFS
    0x65735546,  // FUSE
    0x00C36400,  // Ceph
    0x47504653,  // GPFS
    0x5346414F,  // AFS
    0x564C,      // NCP
    0x0BD00BD0,  // Lustre
};

}  // namespace

bool missesRemoteWrites(const std::string& folder) {
    struct statfs info{};
    if (::statfs(folder.c_str(), &info) != 0) return false;
    const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFUL;
    return std::ranges::find(kRemote, type) != kRemote.end();
}

}  // namespace watch

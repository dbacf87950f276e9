/*
 * Mounts a tmpfs of the size asked on a new folder inside a temporary one and detaches it on
 * destruction. A refused first mount is kept as text for the caller to check, while a refused
 * remount throws.
 */
#include "tests/support/TmpfsMount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

std::string sizeOption(std::size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

}  // namespace

TmpfsMount::TmpfsMount(std::size_t bytes, bool readOnly) : point_(dir_.path() / "disk") {
    std::filesystem::create_directory(point_);
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", point_.c_str(), "tmpfs", flags, sizeOption(bytes).c_str()) == 0) {
        mounted_ = true;
    } else {
        problem_ = "cannot mount a tmpfs on " + point_.string() + ": " + std::strerror(errno);
    }
}

TmpfsMount::~TmpfsMount() {
    // Detached, so that a file still open somewhere cannot keep the folder from being removed.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
}

void TmpfsMount::remount(std::size_t bytes, bool readOnly) {
    // MS_REMOUNT changes the mount in place, so its files stay. The other flags are given again
    // because a remount sets them anew.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", point_.c_str(), "tmpfs", flags, sizeOption(bytes).c_str()) != 0)
        throw std::runtime_error("cannot remount " + point_.string() + ": " + std::strerror(errno));
}

}  // namespace testsupport

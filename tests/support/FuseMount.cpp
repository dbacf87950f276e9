#include "tests/support/FuseMount.h"

#include <sys/mount.h>

#include <chrono>

#include "tests/support/ChildProcess.h"

namespace testsupport {

namespace {

constexpr const char* kBindfs = "/usr/bin/bindfs";

}  // namespace

FuseMount::FuseMount() : mirrored_(dir_.path() / "mirrored"), point_(dir_.path() / "fuse") {
    std::filesystem::create_directory(mirrored_);
    std::filesystem::create_directory(point_);
    if (!std::filesystem::exists(kBindfs)) {
        problem_ = std::string(kBindfs) + " is missing (Debian package bindfs)";
        return;
    }
    // bindfs returns once the file system is mounted and serves it from a process of its own.
    const ChildExit run =
        runChild(kBindfs, {.arguments = {mirrored_.string(), point_.string()}}, std::chrono::seconds(30));
    if (run.exitedWith(0))
        mounted_ = true;
    else
        problem_ = "cannot mount bindfs on " + point_.string() + ": " + run.summary();
}

FuseMount::~FuseMount() {
    // Detached, so that a file still open somewhere cannot keep the folder from being removed; the
    // bindfs process ends once its file system is unmounted.
    if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
}

}  // namespace testsupport

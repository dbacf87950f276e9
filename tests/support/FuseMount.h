#pragma once

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

// A FUSE file system on a fresh folder (bindfs mirroring another fresh folder), unmounted when it
// goes: what statfs calls FUSE, as a network share mounted through FUSE is. Without bindfs or the
// right to mount, mounted() is false and problem() says why.
class FuseMount {
  public:
    FuseMount();
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const noexcept { return mounted_; }
    const std::string& problem() const noexcept { return problem_; }
    const std::filesystem::path& path() const noexcept { return point_; }

  private:
    TempDir dir_;
    std::filesystem::path mirrored_;
    std::filesystem::path point_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace testsupport

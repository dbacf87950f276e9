#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

// A small file system of its own (tmpfs) on a fresh folder, unmounted when it
// goes: a disk that fills up, or one that turns read-only, without touching
// any other. Tests run as root, which ignores permission bits and most quotas,
// so this is what makes writing fail for root too. Mounting needs the right to
// mount; without it mounted() is false and problem() says why.
class TmpfsMount {
  public:
    TmpfsMount(std::size_t bytes, bool readOnly);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const noexcept { return mounted_; }
    const std::string& problem() const noexcept { return problem_; }
    const std::filesystem::path& path() const noexcept { return point_; }

    // Changes the size or the write permission of the mounted file system; throws when refused.
    void remount(std::size_t bytes, bool readOnly);

  private:
    TempDir dir_;
    std::filesystem::path point_;
    bool mounted_ = false;
    std::string problem_;
};

}  // namespace testsupport

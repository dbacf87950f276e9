#pragma once

#include <string>
#include <string_view>

#include "fileio/FileDescriptor.h"

namespace fileio {

// The prefixes of this program's temporary names, the only ones a run removes
// as left over by a killed run.
inline constexpr const char* kExtractTemporaryPrefix = ".quorvane-extract-";
inline constexpr const char* kMoveTemporaryPrefix = ".quorvane-move-";
inline constexpr const char* kReasonTemporaryPrefix = ".quorvane-reason-";

// Whether the name is one a TemporaryFile with one of those prefixes takes.
bool isTemporaryName(std::string_view name) noexcept;

// A new file under a random hidden name in a folder, removed unless kept: the
// content is made whole there before it takes a name anyone looks at.
class TemporaryFile {
  public:
    // Created as any new file is (0666 less the umask), not kept to its owner as
    // mkstemp would: it becomes the final file itself. The name is
    // "<folder>/<prefix><16 hex digits>". created() is false when it could not be made.
    TemporaryFile(const std::string& folder, const char* prefix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool created() const noexcept { return fd_.valid(); }
    int fd() const noexcept { return fd_.get(); }
    const std::string& path() const noexcept { return path_; }

    // Throws std::system_error when the last writes did not reach the file.
    void closeFile();
    // The file has taken its final name: nothing is removed.
    void keep() noexcept { path_.clear(); }

  private:
    FileDescriptor fd_;
    std::string path_;
};

}  // namespace fileio

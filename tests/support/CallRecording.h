#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

// The file system calls a child process makes in one folder, its commits and its statements,
// as recorded by the preloaded fs_recorder library, which can also make one
// kind of those calls fail (its faults are listed in preload/fs_recorder.c).
class CallRecording {
  public:
    explicit CallRecording(const std::filesystem::path& folder, std::string fault = {});

    // To add to the child's environment.
    std::vector<std::pair<std::string, std::string>> environment() const;

    // One line per call in order: "create <name>", "write <name>", "fsync <name>",
    // "close <name>", "rename <from> <to> noreplace|replace", "link <from> <to>",
    // "unlink <name>", "commit". Names are relative to the folder ("." is the
    // folder itself); a hidden name that the program made is shown as "tmp1",
    // "tmp2"... in the order of their creation.
    std::vector<std::string> calls() const;

    // The text of every statement the child prepared, in order, its line breaks made blanks.
    std::vector<std::string> statements() const;

  private:
    std::filesystem::path folder_;
    std::string fault_;
    TempDir logDir_;
};

}  // namespace testsupport

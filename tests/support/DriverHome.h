#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/ConnectionSettings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {

// A home folder for a program that a test runs as a child process: its
// settings file, found through XDG_CONFIG_HOME as the program looks for it,
// and $HOME, where an import writes its error log.
class DriverHome {
  public:
    explicit DriverHome(const std::string& settings = "user_name=ZELMORAN\n");
    // A settings file with the account's user name and password.
    explicit DriverHome(const db::ConnectionSettings& account);

    // The program's arguments and an environment pointing at this home.
    ChildOptions options(std::vector<std::string> arguments = {}) const;
    std::filesystem::path errorLog() const { return home_.path() / "error_log_file.txt"; }
    const std::filesystem::path& path() const noexcept { return home_.path(); }

  private:
    TempDir home_;
};

}  // namespace testsupport

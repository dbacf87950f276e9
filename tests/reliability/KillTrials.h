#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/reliability/PrivateServer.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SqlProbe.h"

namespace reliability {

// What the kill trials of the command line and of the watch share: how many trials, and the two ways
// of reaching a database copy.

// QUORVANE_KILL_TRIALS, else a few.
inline int trialCount() {
    if (const char* value = std::getenv("QUORVANE_KILL_TRIALS"); value != nullptr && *value != '\0')
        return std::max(1, std::atoi(value));
    return kSanitized ? 4 : 8;
}

enum class Way { Embedded, Server };

inline std::string wayName(const testing::TestParamInfo<Way>& info) {
    return info.param == Way::Embedded ? "Embedded" : "Server";
}

// How the program and the checks reach a copy of the database: by the embedded engine, or through a
// server of the test's own.
class Access {
  public:
    explicit Access(Way way) {
        if (way == Way::Server) server_.emplace();
    }
    std::string name(const std::filesystem::path& database) const {
        return server_ ? server_->connectionName(database) : database.string();
    }
    db::ConnectionSettings account() const { return server_ ? server_->settings() : embeddedSettings(); }
    std::unique_ptr<testsupport::SqlProbe> probe(const std::filesystem::path& database) const {
        return std::make_unique<testsupport::SqlProbe>(account(), name(database));
    }
    Validation validate(const std::filesystem::path& database) const {
        return server_ ? validateDatabase(name(database), account()) : validateDatabase(database);
    }
    testsupport::ChildOptions cli(const std::filesystem::path& home,
                                  std::vector<std::string> arguments) const {
        testsupport::ChildOptions options;
        options.arguments = std::move(arguments);
        options.environment = {{"HOME", home.string()},
                               {"XDG_CONFIG_HOME", (home / "config").string()},
                               {"ISC_USER", account().userName},
                               {"ISC_PASSWORD", account().password}};
        return options;
    }

  private:
    std::optional<PrivateServer> server_;
};

}  // namespace reliability

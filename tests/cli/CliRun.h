#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace clitest {

// How quorvane-cli is started: HOME and the settings folder in `home` (so no settings file is found)
// and the database's account in ISC_USER / ISC_PASSWORD; `environment` adds or replaces variables.
testsupport::ChildOptions cliOptions(const testsupport::TestDatabase& database,
                                     const std::filesystem::path& home, std::vector<std::string> arguments,
                                     std::vector<std::pair<std::string, std::string>> environment = {});

// Runs quorvane-cli with HOME and the settings folder in `home` (so no
// settings file is found) and the database's account in ISC_USER / ISC_PASSWORD.
testsupport::ChildExit runCli(const testsupport::TestDatabase& database, const std::filesystem::path& home,
                              std::vector<std::string> arguments,
                              std::vector<std::pair<std::string, std::string>> environment = {});

// Every line of JSON Lines output as an object; a line that is not a JSON object fails the test.
std::vector<QJsonObject> jsonLines(const std::string& out);

// The entry objects by their exact name bytes (decoded from name_hex), and the summary object.
struct JsonRun {
    std::map<std::string, QJsonObject> entries;
    std::vector<std::string> order;  // names in output order
    QJsonObject summary;
};
JsonRun parseRun(const std::string& out);

std::string fromHex(const std::string& hex);

}  // namespace clitest

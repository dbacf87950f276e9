/*
 * Starts quorvane-cli as a child process for the tests and turns what it prints into objects they
 * can look up. The arguments and environment are put together from the test database's account and
 * a private home folder, then handed to runChild. JSON output goes through the parser line by
 * line, and the entries are then filed under their decoded names, apart from the summary.
 */
#include "tests/cli/CliRun.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <algorithm>
#include <chrono>
#include <sstream>

namespace clitest {

testsupport::ChildOptions cliOptions(const testsupport::TestDatabase& database,
                                     const std::filesystem::path& home, std::vector<std::string> arguments,
                                     std::vector<std::pair<std::string, std::string>> environment) {
    const db::ConnectionSettings settings = database.settings();
    testsupport::ChildOptions options;
    options.arguments = std::move(arguments);
    options.environment = {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"ISC_USER", settings.userName},
                           {"ISC_PASSWORD", settings.password}};
    // A variable the caller names replaces the default in place, so the list never holds a second
    // HOME or ISC_PASSWORD.
    for (auto& [name, value] : environment) {
        const auto same = std::find_if(options.environment.begin(), options.environment.end(),
                                       [&name](const auto& variable) { return variable.first == name; });
        if (same != options.environment.end())
            same->second = std::move(value);
        else
            options.environment.emplace_back(std::move(name), std::move(value));
    }
    return options;
}

testsupport::ChildExit runCli(const testsupport::TestDatabase& database, const std::filesystem::path& home,
                              std::vector<std::string> arguments,
                              std::vector<std::pair<std::string, std::string>> environment) {
    return testsupport::runChild(QUORVANE_CLI,
                                 cliOptions(database, home, std::move(arguments), std::move(environment)),
                                 std::chrono::minutes(2));
}

std::vector<QJsonObject> jsonLines(const std::string& out) {
    std::vector<QJsonObject> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            // ADD_FAILURE marks the test failed without leaving the function, so the lines after a
            // bad one are still parsed. A blank line is no JSON either and fails the same way.
            ADD_FAILURE() << "not a JSON object: " << line;
            continue;
        }
        objects.push_back(document.object());
    }
    return objects;
}

std::string fromHex(const std::string& hex) {
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
    return bytes.toStdString();
}

JsonRun parseRun(const std::string& out) {
    JsonRun run;
    for (const QJsonObject& object : jsonLines(out)) {
        // The summary line is known by this key alone, and the object under the key is what is
        // kept.
        if (object.contains("summary")) {
            run.summary = object["summary"].toObject();
            continue;
        }
        const std::string name = fromHex(object["name_hex"].toString().toStdString());
        // A name that comes twice stands twice in order but once in entries, where the later
        // object wins, so rows are counted by order.
        run.order.push_back(name);
        run.entries[name] = object;
    }
    return run;
}

}  // namespace clitest

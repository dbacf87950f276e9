/*
 * Gathers the connection settings and builds the database components of one run on them. The
 * constructor loads the client library and links the components; connect() then opens the database
 * and turns what goes wrong into ConnectFailed with a readable text.
 */
#include "cli/Session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/Credential.h"
#include "cli/ExitCode.h"
#include "db/ClientLibrary.h"

namespace cli {

namespace {

std::shared_ptr<const db::ClientApi> clientLibrary(const db::ConnectionSettings& settings) {
    try {
        return db::loadClientLibrary(settings.clientLibrary);
    } catch (const std::exception& failure) {
        throw RunStopped{std::string("cannot load the Firebird client library: ") + failure.what()};
    }
}

}  // namespace

bool namesLocalFile(const std::string& path) {
    // The leading slash is tested before the colon, so "/data/a:b.fdb" is local while
    // "host:/data/a.fdb" is not. An empty name counts as local; connect() refuses it beforehand.
    return path.empty() || path[0] == '/' || path.find(':') == std::string::npos;
}

db::ConnectionSettings connectionSettings() {
    db::ConnectionSettings settings = db::loadConnectionSettings(db::defaultSettingsFile());
    // An empty ISC_USER is ignored, whereas an empty ISC_PASSWORD below does replace the password.
    if (const char* user = std::getenv("ISC_USER"); user != nullptr && *user != '\0')
        settings.userName = user;
    if (Credential credential = systemdCredential("isc-password"); credential.found) {
        settings.password = std::move(credential.value);
        // The problem text belongs to the password it came with, so both are replaced together. A
        // credential that was found wins even if it has a problem, and ISC_PASSWORD is then not
        // looked at.
        settings.passwordProblem = std::move(credential.problem);
    } else if (const char* password = std::getenv("ISC_PASSWORD"); password != nullptr) {
        settings.password = password;
        settings.passwordProblem.clear();
    }
    return settings;
}

Session::Session(db::Transaction::Mode mode) : Session(connectionSettings(), mode) {}

Session::Session(const db::ConnectionSettings& settings, db::Transaction::Mode mode)
    : dbMain_(clientLibrary(settings), settings),
      traMain_(dbMain_, mode),
      setAttachments_(dbMain_, traMain_) {
    // These are pointers to this object's own members, so a session must stay where it was built.
    dbMain_.setDefaultTransaction(&traMain_);
    sqlValue_.setTransaction(&traMain_);
    sqlValue_.setDatabase(&dbMain_);
}

void Session::connect(const std::string& databasePath) {
    if (databasePath.empty()) throw ConnectFailed{"no database given", std::nullopt};
    if (namesLocalFile(databasePath)) {
        struct stat status{};
        // stat() follows links, so a link to a regular file is accepted.
        if (::stat(databasePath.c_str(), &status) != 0)
            throw ConnectFailed{"database " + databasePath + ": " + std::strerror(errno), std::nullopt};
        if (!S_ISREG(status.st_mode))
            throw ConnectFailed{"database " + databasePath + ": not a regular file", std::nullopt};
    }
    try {
        dbMain_.setDatabaseName(databasePath);
        dbMain_.connect();
    } catch (const db::DbError& failure) {
        // The database failure is kept as the cause, so a caller can tell it from the other
        // failures, which carry none.
        throw ConnectFailed{"cannot connect to " + databasePath + ": " + failure.what(), failure};
    } catch (const std::exception& failure) {
        throw ConnectFailed{"cannot connect to " + databasePath + ": " + failure.what(), std::nullopt};
    }
}

}  // namespace cli
